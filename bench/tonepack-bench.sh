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
. "$(dirname "$0")/bench-lib.sh"
tonepack=$(bench_program tonepack soundimage)

bench_workdir tonepack-bench
outputs="out"

# 64 MiB of samples behind a plain 44-byte header.
samples=$((64 * 1024 * 1024))
{
    printf 'RIFF'; le32 $((samples + 36)); printf 'WAVEfmt '
    le32 16; printf '\x01\x00\x01\x00'; le32 8000; le32 8000; printf '\x01\x00\x08\x00'
    printf 'data'; le32 $samples
    head -c $samples /dev/urandom
} > in.wav
cat in.wav > /dev/null  # into the page cache before any timing


"$tonepack" in.wav check.bin > /dev/null
[ "$(stat -c %s check.bin)" -eq $((samples + 12)) ] || { echo "tonepack wrote a wrong image" >&2; exit 1; }
rm -f check.bin

t_tonepack=$(median_us "$tonepack" in.wav out)
t_cp=$(median_us cp in.wav out)
cp_sync() { cp in.wav out && sync out; }
t_cp_sync=$(median_us cp_sync)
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
