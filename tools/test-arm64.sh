#!/usr/bin/env bash
# The 64-bit ARM set's tests under qemu-user, run by build-arm64.sh --test on
# a virtual display:
#   the test programs of build-arm64/ through ctest, each under qemu (the
#   toolchain file names it as the emulator): every plug-in's own tests and
#   binary-interface tests, the LV2 tests, the frame, effect library and
#   toolkit tests, the fuzz corpora's replays and plughost's end-to-end tests
#   (see below for what is left out, and --all);
#   the demo sound and a noise signal rendered through each plug-in on both
#   processors, compared sample for sample with the x86-64 renders when
#   build/ holds the Linux build.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-arm64
qemu=(qemu-aarch64 -L /usr/aarch64-linux-gnu)

# qemu-user 7.2 hangs in the child of every fork on some host kernels (6.18
# here): plughost loads each plug-in in a child first, so it and the tests
# that fork run only where a forked child comes back.
plughost="$build/tools/plughost/plughost"
forks=0
timeout 120 "${qemu[@]}" "$plughost" info "$build/plugins/Ketterhollow Nulo.so" >/dev/null 2>&1 && forks=1
# Tests that fork (plughost's end-to-end tests, the fuzzing host's fault
# checks) and the threaded and display tests, which spin for minutes under
# emulation, run only with --all on a host where forks work.
skipped='^(plughost_test|plughost_lv2_test|fuzz_host_catches\..*)$'
if [ "$forks" -eq 1 ] && [ "${1:-}" = "--all" ]; then
  ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
elif [ "$forks" -eq 1 ]; then
  ctest --test-dir "$build" --output-on-failure -j"$(nproc)" -LE 'threaded|display'
else
  echo "qemu cannot fork on this host: plughost's end-to-end tests and the fuzzing host's fault checks are left out"
  ctest --test-dir "$build" --output-on-failure -j"$(nproc)" -LE 'threaded|display' -E "$skipped"
fi

# The demo and a noise signal through every plug-in (defaults, the first
# parameter moving, Fyrel's other curves, UNDULIX's other waves), in process
# through the binary interface, on both processors: the same samples bit for
# bit, or the script fails naming the renders that differ and by how much.
renders="$build/renders"
rm -rf "$renders"
mkdir -p "$renders/arm64" "$renders/x86-64"
python3 tools/make_demo_sound.py "$renders/demo.wav"
"${qemu[@]}" "$build/tests/render_samples" "$renders/demo.wav" "$renders/arm64"
if [ ! -x build/tests/render_samples ]; then
  echo "no x86-64 build in build/: the renders are not compared"
  exit 0
fi
build/tests/render_samples "$renders/demo.wav" "$renders/x86-64"
python3 - "$renders" <<'PY'
import array, os, struct, sys
folder = sys.argv[1]
def ordered(value):
    bits = struct.unpack("<i", struct.pack("<f", value))[0]
    return bits if bits >= 0 else -(bits & 0x7FFFFFFF)
failed = False
for name in sorted(os.listdir(os.path.join(folder, "x86-64"))):
    a, b = array.array("f"), array.array("f")
    with open(os.path.join(folder, "arm64", name), "rb") as f:
        a.frombytes(f.read())
    with open(os.path.join(folder, "x86-64", name), "rb") as f:
        b.frombytes(f.read())
    label = name[:-len(".f32")]
    if a.tobytes() == b.tobytes():
        print("%s: the same samples on 64-bit ARM as on x86-64" % label)
        continue
    failed = True
    pairs = [(x, y) for x, y in zip(a, b) if struct.pack("<f", x) != struct.pack("<f", y)]
    print("%s: %d of %d samples differ (%d and %d samples), by up to %g, %d ULPs"
          % (label, len(pairs), len(b), len(a), len(b), max((abs(x - y) for x, y in pairs), default=0),
             max((abs(ordered(x) - ordered(y)) for x, y in pairs), default=0)))
sys.exit(1 if failed else 0)
PY

# Where plughost runs, the same renders through it as a user makes them.
[ "$forks" -eq 1 ] || exit 0
for library in "$build"/plugins/*.so; do
  name=$(basename "$library" .so)
  "${qemu[@]}" "$plughost" render "$library" "$renders/demo.wav" "$renders/$name.wav" --quiet
  build/tools/plughost/plughost render "build/plugins/$name.so" "$renders/demo.wav" "$renders/$name.x86-64.wav" \
    --quiet
  python3 tools/compare_wav_samples.py "$renders/$name.wav" "$renders/$name.x86-64.wav"
  echo "$name: plughost renders the same samples on 64-bit ARM as on x86-64"
done
