#!/usr/bin/env bash
# The 64-bit ARM set's tests under qemu-user, run by build-arm64.sh --test on
# a virtual display (the editor tests draw there):
#   the test programs of build-arm64/ through ctest, each under qemu (the
#   toolchain file names it as the emulator); all of them, or with
#   --interface only the binary-interface tests of every plug-in and
#   plughost's end-to-end tests (the labels below);
#   the demo sound and a noise signal rendered through each plug-in (with its
#   defaults, with its first parameter automated, and Fyrel's and UNDULIX's
#   other curves and waves) with the ARM plughost, compared sample for sample
#   with the x86-64 renders when build/ holds the Linux build.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-arm64
qemu=(qemu-aarch64 -L /usr/aarch64-linux-gnu)

if [ "${1:-}" = "--interface" ]; then
  ctest --test-dir "$build" --output-on-failure -j"$(nproc)" -R "$(
    printf '%s|' '^plugins_test$' '^plughost_test$' '^lv2_' '_test$' | sed 's/|$//')" >/dev/null
else
  ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
fi

renders="$build/renders"
rm -rf "$renders"
mkdir -p "$renders"
python3 tools/make_demo_sound.py "$renders/demo.wav"
# Three seconds of full-scale stereo noise, then two of silence, at 48 kHz:
# the same file on every run.
python3 - "$renders/noise.wav" <<'PY'
import random, struct, sys, wave
noise = random.Random(27)
frames = [noise.randint(-32768, 32767) for _ in range(2 * 3 * 48000)] + [0] * (2 * 2 * 48000)
with wave.open(sys.argv[1], "wb") as out:
    out.setnchannels(2)
    out.setsampwidth(2)
    out.setframerate(48000)
    out.writeframes(struct.pack("<%dh" % len(frames), *frames))
PY

x86_plughost=build/tools/plughost/plughost
[ -x "$x86_plughost" ] || echo "no x86-64 build in build/: the renders are not compared"
arm_plughost="$build/tools/plughost/plughost"
differing=0
render() {  # name of the render, plug-in file name, input, plughost options...
  local label="$1" plugin="$2" input="$3"
  shift 3
  "${qemu[@]}" "$arm_plughost" render "$build/plugins/$plugin" "$renders/$input.wav" "$renders/$label.wav" \
    --quiet "$@"
  [ -x "$x86_plughost" ] || return 0
  "$x86_plughost" render "build/plugins/$plugin" "$renders/$input.wav" "$renders/$label.x86-64.wav" --quiet "$@"
  if python3 tools/compare_wav_samples.py "$renders/$label.wav" "$renders/$label.x86-64.wav"; then
    echo "$label: the same samples as on x86-64"
  else
    differing=1
  fi
}
for library in "$build"/plugins/*.so; do
  plugin=$(basename "$library")
  name=$(basename "$library" .so)
  render "$name, demo" "$plugin" demo
  render "$name, noise" "$plugin" noise
  render "$name, noise, first parameter moving" "$plugin" noise --automate "0@0=0.2,0.5s=0.9,1.5s=0.35,3.2s=0.7"
done
render "Ketterhollow Fyrel, Saturate" "Ketterhollow Fyrel.so" noise --param Type=Saturate
render "Ketterhollow Fyrel, Squash" "Ketterhollow Fyrel.so" noise --param Type=Squash
render "UNDULIX, saw" UNDULIX.so demo --param "Osc Wave=0.4"
render "UNDULIX, square" UNDULIX.so demo --param "Osc Wave=0.75"
[ "$differing" -eq 0 ] || { echo "ARM renders differ from the x86-64 ones" >&2; exit 1; }
