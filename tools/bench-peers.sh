#!/usr/bin/env bash
# Benchmarks our plug-ins beside the Debian plug-ins people compare them with
# (DISTRHO's, from dpf-plugins-vst, and LSP's, from lsp-plugins-vst), all with
# `plughost bench` at 48 kHz, blocks of 512 frames, stereo noise, every
# parameter at its default unless a row says otherwise. Ratios are to the
# median of DISTRHO's 3 Band EQ, measured first in the same run. Prints a
# Markdown table for docs/performance.md.
#
# Usage: tools/bench-peers.sh [BUILD_DIR] (default: build; a Release build)
# SECONDS_PER_SIGNAL (default 2) and REPEATS (default 7) set the bench.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
plughost="$build/tools/plughost/plughost"
plugins="$build/plugins"
seconds="${SECONDS_PER_SIGNAL:-2}"
repeats="${REPEATS:-15}"
[ -x "$plughost" ] || { echo "bench-peers: no plughost in $build; build a Release tree first" >&2; exit 1; }

peers=(dpf-plugins-vst lsp-plugins-vst)
"$(dirname "$0")/install-deps.sh" "${peers[@]}"

yardstick=/usr/lib/vst/3BandEQ-vst.so
peer_plugins=(
  /usr/lib/vst/lsp-plugins/limiter-stereo.so
  /usr/lib/vst/lsp-plugins/slap-delay-stereo.so
  /usr/lib/vst/MaGigaverb-vst.so
)

bench() {
  "$plughost" bench "$@" --rate 48000 --block 512 --seconds "$seconds" --repeats "$repeats"
}

# A row of bench's text output: name, then min, median and x realtime for
# noise and for silence. Prints "name|noise median|silence median|noise min".
rows() {
  awk 'NR > 2 { name = $1; for (i = 2; i <= NF - 6; ++i) name = name " " $i
                print name "|" $(NF-4) "|" $(NF-1) "|" $(NF-5) }'
}

ours=(Nulo Kerbo Tessur Fyrel Plenathrix Tivenn Zephrin Quorim)
files=("$yardstick" "${peer_plugins[@]}")
for name in "${ours[@]}"; do files+=("$plugins/Ketterhollow $name.so"); done
files+=("$plugins/UNDULIX.so")
main_run="$(bench "${files[@]}" | rows)"
eq="$(echo "$main_run" | awk -F'|' '$1 == "3 Band EQ" { print $2 }')"
eq_min="$(echo "$main_run" | awk -F'|' '$1 == "3 Band EQ" { print $4 }')"

variant() {  # label, file, bench options...
  local label="$1" file="$2"
  shift 2
  bench "$file" "$@" | rows | awk -F'|' -v label="$label" '{ print label "|" $2 "|" $3 "|" $4 }'
}
variants="$(
  variant "Ketterhollow Fyrel, Squash" "$plugins/Ketterhollow Fyrel.so" --param Type=Squash
  variant "Ketterhollow Fyrel, Saturate" "$plugins/Ketterhollow Fyrel.so" --param Type=Saturate
  # The wave's display shows the wave in use, so the values are given as numbers.
  variant "Undulix+, saw (nice)" "$plugins/UNDULIX.so" --param "Osc Wave=0.4"
  variant "Undulix+, square (nice)" "$plugins/UNDULIX.so" --param "Osc Wave=0.75"
  for name in "${ours[@]}"; do
    parameter="Input Gain"
    [ "$name" = Quorim ] && parameter=Depth
    variant "Ketterhollow $name, $parameter gliding" "$plugins/Ketterhollow $name.so" --glide "$parameter"
  done
  variant "Undulix+, Depth moving" "$plugins/UNDULIX.so" --glide Depth
)"

cpu="$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)"
echo "- Measured on: ${cpu:-unknown CPU}, $(nproc) cores, $(. /etc/os-release && echo "$PRETTY_NAME")"
echo "- plughost bench --rate 48000 --block 512 --seconds $seconds --repeats $repeats; ns per frame"
echo "- Load average while measuring: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| Plug-in | noise median | silence median | noise min | median / 3 Band EQ | min / 3 Band EQ | silence / noise |"
echo "|---|---:|---:|---:|---:|---:|---:|"
printf '%s\n%s\n' "$main_run" "$variants" | awk -F'|' -v eq="$eq" -v eqmin="$eq_min" \
  '{ printf "| %s | %.1f | %.1f | %.1f | %.2f | %.2f | %.2f |\n", $1, $2, $3, $4, $2 / eq, $4 / eqmin, $3 / $2 }'

# A minute of stereo noise rendered to a file through Nulo, wall time.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
python3 - "$work/in.wav" <<'EOF'
import os, sys, wave
with wave.open(sys.argv[1], "wb") as out:
    out.setnchannels(2)
    out.setsampwidth(2)
    out.setframerate(48000)
    out.writeframes(os.urandom(60 * 48000 * 4))
EOF
start="$(date +%s.%N)"
"$plughost" render "$plugins/Ketterhollow Nulo.so" "$work/in.wav" "$work/out.wav" --quiet
end="$(date +%s.%N)"
echo
awk -v s="$start" -v e="$end" 'BEGIN { printf "- plughost render, 60 s of 48 kHz stereo through Nulo: %.2f s wall\n", e - s }'
