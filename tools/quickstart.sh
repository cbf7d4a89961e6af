#!/usr/bin/env bash
# Installs what the build needs, builds every plug-in and plughost (nothing is
# installed system-wide), makes the demo sound and renders it through every
# plug-in into out/, one file per plug-in.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)"

plughost=build/tools/plughost/plughost
mkdir -p out
python3 tools/make_demo_sound.py out/demo.wav

# Echoes and the reverb get time to ring out; tempo-synced effects a tempo.
extra=()
if "$plughost" render --help 2>/dev/null | grep -q -- "--tail"; then extra+=(--tail 2); fi
if "$plughost" render --help 2>/dev/null | grep -q -- "--tempo"; then extra+=(--tempo 120); fi

for plugin in build/plugins/*.so; do
  name=$(basename "$plugin" .so)
  "$plughost" render "$plugin" out/demo.wav "out/$name.wav" --quiet "${extra[@]}" 2>/dev/null \
    || "$plughost" render "$plugin" out/demo.wav "out/$name.wav" "${extra[@]}"
  echo "rendered out/$name.wav"
done
