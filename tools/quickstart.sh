#!/usr/bin/env bash
# Installs what the build needs, builds every plug-in (VST 2 and LV2) and
# plughost and nothing else (nothing is installed system-wide), makes the demo
# sound and renders it with plughost through every plug-in into out/, one file
# per plug-in, and through every LV2 build into out/lv2/. It configures build/
# as tools/run-tests.sh does (the release preset), so the tests reuse what it
# built and build only the rest.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)" --target demo_set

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

# The LV2 builds of the same plug-ins, through plughost as well: a bundle's
# path names its plug-in.
mkdir -p out/lv2
for bundle in build/lv2/*.lv2; do
  name=$(basename "$bundle" .lv2)
  "$plughost" render "$bundle" out/demo.wav "out/lv2/$name.wav" --quiet "${extra[@]}"
  echo "rendered out/lv2/$name.wav"
done
