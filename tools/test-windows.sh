#!/usr/bin/env bash
# The Windows set's tests under Wine, run by build-windows.sh --test on a
# virtual display (Wine draws the editor test's windows there):
#   every test program of build-windows/ (the same tests as on Linux);
#   the demo rendered through each DLL with plughost.exe, its samples
#   compared with the Linux render of the same plug-in when build/ holds the
#   Linux build (its plughost and .so files), and once through standard
#   input and output;
#   a render over an existing output, which must replace it;
#   plughost.exe validate --strictness 10 on every DLL.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-windows
# One wineserver for the whole run: tests start while a server left by the
# previous test may be shutting down, and a client reaching it then fails.
export WINEPREFIX="$PWD/$build/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
"$wine" wineboot -i >/dev/null 2>&1 || true
wineserver -p 2>/dev/null || true  # one already running will do
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT

ctest --test-dir "$build" --output-on-failure -j"$(nproc)"

plughost_exe="$build/tools/plughost/plughost.exe"
renders="$build/renders"
rm -rf "$renders"
mkdir -p "$renders"
python3 tools/make_demo_sound.py "$renders/demo.wav"
linux_plughost=build/tools/plughost/plughost
[ -x "$linux_plughost" ] || echo "no Linux build in build/: the renders are not compared"
for dll in "$build"/plugins/*.dll; do
  name=$(basename "$dll" .dll)
  "$wine" "$plughost_exe" render "$dll" "$renders/demo.wav" "$renders/$name.wav" --quiet
  [ -x "$linux_plughost" ] || continue
  "$linux_plughost" render "build/plugins/$name.so" "$renders/demo.wav" "$renders/$name.linux.wav" --quiet
  python3 tools/compare_wav_samples.py "$renders/$name.wav" "$renders/$name.linux.wav"
  echo "$name: the same samples as on Linux"
done

# Standard input to standard output through pipes gives the file's samples.
first_dll=$(ls "$build"/plugins/*.dll | head -n 1)
"$wine" "$plughost_exe" render "$first_dll" - - --quiet <"$renders/demo.wav" | cat >"$renders/piped.wav"
python3 tools/compare_wav_samples.py "$renders/piped.wav" "$renders/$(basename "$first_dll" .dll).wav"
echo "plughost.exe render - -: the same samples as from files"

# A render over an existing file replaces it, twice over, as on Linux (the C
# runtime's rename would refuse: "File exists").
printf 'old' >"$renders/again.wav"
for round in 1 2; do
  "$wine" "$plughost_exe" render "$first_dll" "$renders/demo.wav" "$renders/again.wav" --quiet
  python3 tools/compare_wav_samples.py "$renders/again.wav" "$renders/$(basename "$first_dll" .dll).wav"
done
echo "plughost.exe render over an existing output: replaced"

# Each DLL in its own plughost.exe, side by side; a report is shown when its
# validation fails.
failed=0
for dll in "$build"/plugins/*.dll; do
  report="$renders/$(basename "$dll" .dll).validate.txt"
  ("$wine" "$plughost_exe" validate "$dll" --strictness 10 >"$report" 2>&1 || { cat "$report"; exit 1; }) &
done
for job in $(jobs -p); do wait "$job" || failed=1; done
[ "$failed" -eq 0 ] || { echo "plughost.exe validate failed" >&2; exit 1; }
echo "plughost.exe validate --strictness 10: every DLL passed"
