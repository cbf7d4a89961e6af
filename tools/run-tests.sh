#!/usr/bin/env bash
# Builds (Release, in build/, the release preset of CMakePresets.json) and
# runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)"
# Editor tests need an X display; without one they run on a private Xvfb.
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
  xvfb-run -a ctest --preset release -j"$(nproc)"
else
  ctest --preset release -j"$(nproc)"
fi
