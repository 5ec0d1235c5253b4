#!/usr/bin/env bash
# Times tonetool unpack and play on a 64 MiB sound image against cp copying
# the same image; prints the medians and ratios. Not a test: the figures
# depend on the machine and its load.
#
# Two images of 64 MiB of samples: a one-shot image, and a repeat image whose
# start and end parts hold nearly all of it around a short repeat part, so
# that play (three loops by default) writes about as many bytes as cp does.
#
# Every output of tonetool is flushed to disk before it gets its name (a
# crash must never leave a half-written file under it); cp does not flush.
# The figures are therefore given against cp alone and against cp followed
# by sync of the copy, which is the same work.
#
# Usage: bench/tonetool-bench.sh [BUILD_DIR] [RUNS]   (defaults: build, 7)
set -euo pipefail

build=${1:-build}
runs=${2:-7}
. "$(dirname "$0")/bench-lib.sh"
tonetool=$(bench_program tonetool)

bench_workdir tonetool-bench
outputs="out out*.wav"

samples=$((64 * 1024 * 1024))
head -c $samples /dev/urandom > samples.raw
{ printf '\xda\xdb\xab\xe1'; le32 12; le32 $samples; cat samples.raw; } > oneshot.bin
s1=$((samples / 2 - 4000)); s2=8000; s3=$((samples - s1 - s2))
{
    printf '\xda\xdb\xab\xe0'
    le32 28; le32 $s1; le32 $((28 + s1)); le32 $s2; le32 $((28 + s1 + s2)); le32 $s3
    cat samples.raw
} > repeat.bin
rm samples.raw
cat oneshot.bin repeat.bin > /dev/null  # into the page cache before any timing


"$tonetool" info oneshot.bin > /dev/null && "$tonetool" info repeat.bin > /dev/null ||
    { echo "tonetool refuses the bench images" >&2; exit 1; }

t_cp=$(median_us cp oneshot.bin out)
t_cpsync=$(median_us sh -c 'cp oneshot.bin out && sync out')
t_unpack1=$(median_us "$tonetool" unpack oneshot.bin out.wav)
t_unpack3=$(median_us "$tonetool" unpack repeat.bin out1.wav out2.wav out3.wav)
t_play1=$(median_us "$tonetool" play oneshot.bin out.wav)
t_play3=$(median_us "$tonetool" play repeat.bin out.wav)
echo "images: 64 MiB of samples, one-shot and repeat, median of $runs runs"
echo "  cp oneshot.bin out                    $(ms "$t_cp")"
echo "  cp oneshot.bin out && sync out       $(ms "$t_cpsync")"
line() {
    echo "  $1 $(ms "$2")   / cp: $(ratio "$2" "$t_cp")   / cp+sync: $(ratio "$2" "$t_cpsync")"
}
line "tonetool unpack oneshot.bin (1 WAV)  " "$t_unpack1"
line "tonetool unpack repeat.bin (3 WAVs)  " "$t_unpack3"
line "tonetool play oneshot.bin            " "$t_play1"
line "tonetool play repeat.bin (3 loops)   " "$t_play3"
echo "limit: 1.5"
