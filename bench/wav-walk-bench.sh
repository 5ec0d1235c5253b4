#!/usr/bin/env bash
# Times tonepack's chunk walk on inputs made of a WAV header followed by
# 1 GiB of zero bytes (a sparse file: a chunk header every 8 bytes) against
# `cat FILE > /dev/null` of the same file; prints the medians and ratios.
# - rejected: nothing but zeros after "fmt ": UNSUPPORTED FORMAT;
# - packed:   the zeros followed by a "data" chunk of 64 KiB: an image;
# - odd:      256 MiB of 1-byte chunks (a step of 10 bytes, the closest
#             steps that are not all zero), rejected.
# Not a test: the figures depend on the machine and its load.
#
# Usage: bench/wav-walk-bench.sh [BUILD_DIR] [RUNS]   (defaults: build, 7)
set -euo pipefail

build=${1:-build}
runs=${2:-7}
. "$(dirname "$0")/bench-lib.sh"
tonepack=$(bench_program tonepack)

bench_workdir wav-walk-bench
outputs="out.bin"

header() {  # RIFF header and a 16-byte "fmt " chunk: 36 bytes
    printf 'RIFF'; le32 0; printf 'WAVEfmt '
    le32 16; printf '\x01\x00\x01\x00'; le32 8000; le32 8000; printf '\x01\x00\x08\x00'
}
gib=$((1024 * 1024 * 1024))

header > rejected.wav
truncate -s $((36 + gib)) rejected.wav

header > packed.wav
truncate -s $((36 + gib)) packed.wav
{ printf 'data'; le32 65536; head -c 65536 /dev/urandom; } >> packed.wav

header > odd.wav
python3 -c '
import sys
sys.stdout.buffer.write(b"ABCD\x01\x00\x00\x00\x00\x00" * (256 * 1024 * 1024 // 10))
' >> odd.wav

for f in rejected.wav packed.wav odd.wav; do cat "$f" > /dev/null; done  # page cache

cat_file() { cat "$1" > /dev/null; }
# A rejected input is a failure of tonepack, and the run the bench times.
pack() { "$tonepack" "$@" || true; }

verdict=$("$tonepack" rejected.wav out.bin || true)
[ "$verdict" = "ERROR - UNSUPPORTED FORMAT: rejected.wav" ] || { echo "rejected.wav was not rejected" >&2; exit 1; }
"$tonepack" packed.wav out.bin > /dev/null
[ "$(stat -c %s out.bin)" -eq $((65536 + 12)) ] || { echo "packed.wav gave a wrong image" >&2; exit 1; }
rm -f out.bin

echo "median of $runs runs"
for f in rejected packed odd; do
    t_tp=$(median_us pack "$f.wav" out.bin)
    t_cat=$(median_us cat_file "$f.wav")
    printf '  %-9s tonepack %s   cat %s   ratio %s (limit 5)\n' \
        "$f" "$(ms "$t_tp")" "$(ms "$t_cat")" "$(ratio "$t_tp" "$t_cat")"
done
