#!/usr/bin/env bash
# Times tonepack on a 64 MiB 8-bit mono 8000 Hz WAV against cp copying the
# same file and sox extracting its raw samples; prints the medians and ratios.
# tonepack flushes the image to disk before it gives it its name, so the fair
# reference is cp followed by `sync out` (the copy flushed to disk too); the
# plain cp figure shows what the flush costs.
# Not a test: the figures depend on the machine and its load.
#
# Usage: bench/tonepack-bench.sh [BUILD_DIR] [RUNS]   (defaults: build, 7)
set -euo pipefail

build=${1:-build}
runs=${2:-7}
tonepack=$build/tonepack
[ -x "$tonepack" ] || tonepack=$build/soundimage/tonepack
[ -x "$tonepack" ] || { echo "no tonepack under $build" >&2; exit 2; }
tonepack=$(cd "$(dirname "$tonepack")" && pwd)/$(basename "$tonepack")

work=$(mktemp -d "${TMPDIR:-/tmp}/tonepack-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# 64 MiB of samples behind a plain 44-byte header.
samples=$((64 * 1024 * 1024))
le32() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8 & 255)))\\x$(printf %02x $(($1 >> 16 & 255)))\\x$(printf %02x $(($1 >> 24 & 255)))"; }
{
    printf 'RIFF'; le32 $((samples + 36)); printf 'WAVEfmt '
    le32 16; printf '\x01\x00\x01\x00'; le32 8000; le32 8000; printf '\x01\x00\x08\x00'
    printf 'data'; le32 $samples
    head -c $samples /dev/urandom
} > in.wav
cat in.wav > /dev/null  # into the page cache before any timing

now() { date +%s%N; }

# Median wall time in microseconds of "$@" writing to $work/out (removed
# before every run, outside the timing).
median_us() {
    local times=() start end
    for ((i = 0; i < runs; i++)); do
        rm -f out
        start=$(now)
        "$@" > /dev/null
        end=$(now)
        times+=($(((end - start) / 1000)))
    done
    rm -f out
    printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p"
}

"$tonepack" in.wav check.bin > /dev/null
[ "$(stat -c %s check.bin)" -eq $((samples + 12)) ] || { echo "tonepack wrote a wrong image" >&2; exit 1; }
rm -f check.bin

t_tonepack=$(median_us "$tonepack" in.wav out)
t_cp=$(median_us cp in.wav out)
cp_sync() { cp in.wav out && sync out; }
t_cp_sync=$(median_us cp_sync)
ms() { awk -v us="$1" 'BEGIN { printf "%8.1f ms", us / 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "input: 64 MiB 8-bit mono 8000 Hz WAV, median of $runs runs"
echo "  tonepack in.wav out        $(ms "$t_tonepack")"
echo "  cp in.wav out              $(ms "$t_cp")"
echo "  cp in.wav out; sync out    $(ms "$t_cp_sync")"
if command -v sox > /dev/null; then
    t_sox=$(median_us sox in.wav -t raw out)
    echo "  sox in.wav -t raw out      $(ms "$t_sox")"
fi
echo "tonepack / (cp; sync): $(ratio "$t_tonepack" "$t_cp_sync") (limit 1.5)"
echo "tonepack / cp:         $(ratio "$t_tonepack" "$t_cp") (without the flush to disk)"
if [ -n "${t_sox:-}" ]; then
    echo "tonepack / sox:        $(ratio "$t_tonepack" "$t_sox") (must be clearly below 1)"
fi
