#!/usr/bin/env bash
# Builds the fuzzing configuration (clang, AddressSanitizer + UBSan,
# libFuzzer) in its own build folder and fuzzes every shipped plug-in for
# SECONDS each (default 60), as many at once as there are cores. Exits
# non-zero when any plug-in gave a finding; its input is kept in
# <build>/fuzz-findings/<plug-in>/ and belongs in tests/fuzz/regressions/
# once fixed.
#
#   tests/fuzz/run-fuzz.sh [SECONDS]
#   FUZZ_BUILD_DIR  build folder (default build-fuzz)
#   FUZZ_JOBS       plug-ins fuzzed at once (default: cores)
#   SUITE_EFFECTS   passed on to cmake: fuzz only these effect folders
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds=${1:-60}
build=${FUZZ_BUILD_DIR:-build-fuzz}
jobs=${FUZZ_JOBS:-$(nproc)}

# clang, libFuzzer and the sanitizer runtimes, and llvm-symbolizer for
# readable stacks.
packages=(clang libclang-rt-14-dev llvm)
tools/install-deps.sh "${packages[@]}"

started=$(date +%s)
# The fuzz preset of CMakePresets.json, in the folder asked for.
cmake --preset fuzz -B "$build" ${SUITE_EFFECTS:+"-DSUITE_EFFECTS=$SUITE_EFFECTS"} >/dev/null
cmake --build "$build" -j"$(nproc)" --target plugin_fuzzer
built=$(date +%s)

fuzzer="$build/tests/fuzz/plugin_fuzzer"
shopt -s nullglob
plugins=("$build"/plugins/*.so)
if [ ${#plugins[@]} -eq 0 ]; then
  echo "no plug-ins in $build/plugins" >&2
  exit 1
fi

export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# Fuzzes one plug-in; the log keeps the fuzzer's report.
fuzz_one() {
  local plugin=$1 name
  name=$(basename "$plugin" .so)
  local corpus="$build/fuzz-corpus/$name" findings="$build/fuzz-findings/$name"
  mkdir -p "$corpus" "$findings"
  # New inputs go to the first folder; the saved ones only seed the run.
  FUZZ_PLUGIN="$plugin" "$fuzzer" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$findings/" "$corpus" tests/fuzz/regressions tests/fuzz/corpus \
    >"$build/fuzz-$name.log" 2>&1
}

pids=()
names=()
for plugin in "${plugins[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 1; done
  fuzz_one "$plugin" &
  pids+=($!)
  names+=("$(basename "$plugin" .so)")
done

status=0
for i in "${!pids[@]}"; do
  name=${names[$i]}
  log="$build/fuzz-$name.log"
  if wait "${pids[$i]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz $name: clean, ${runs:-?} inputs in ${seconds}s"
  else
    status=1
    echo "fuzz $name: FINDING (inputs in $build/fuzz-findings/$name/)"
    grep -E "^(plug-in fault|==[0-9]+==ERROR|SUMMARY|[^ ]*runtime error)" "$log" | head -5 || true
    # The stack without the fuzzer's and the C library's own frames.
    grep -E "^    #[0-9]+ " "$log" | grep -v -E "fuzzer::|__sanitizer_|libc\.so|nptl/|raise\.c|abort\.c" | head -12 || true
  fi
done

finished=$(date +%s)
echo "fuzzing: build $((built - started))s, fuzzing $((finished - built))s, ${#plugins[@]} plug-ins"
exit $status
