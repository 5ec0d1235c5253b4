#!/usr/bin/env bash
# Times tonetool loops (the candidate search) and split --auto on 30-second
# sounds at 8000 samples per second, made with sox: a steady hum with a fade
# at each end, white noise (a crossing at most samples, so the search works
# on its most points) and pink noise; prints the medians against the limit
# of 1 s. Not a test: the figures depend on the machine and its load.
#
# Usage: bench/tonetool-loops-bench.sh [BUILD_DIR] [RUNS]   (defaults: build, 7)
set -euo pipefail

build=${1:-build}
runs=${2:-7}
. "$(dirname "$0")/bench-lib.sh"
tonetool=$(bench_program tonetool)
command -v sox > /dev/null || { echo "sox is not installed (apt-get install sox)" >&2; exit 2; }

bench_workdir tonetool-loops-bench
outputs="s.wav r.wav e.wav"

u8="-r 8000 -c 1 -b 8 -e unsigned-integer"
sox -D -n $u8 hum.wav synth 30 sine 150 fade 0.5 30 5
sox -D -R -n $u8 white.wav synth 30 whitenoise
sox -D -R -n $u8 pink.wav synth 30 pinknoise

"$tonetool" loops white.wav > /dev/null || { echo "tonetool loops refuses the bench sound" >&2; exit 1; }

echo "30 s at 8000 samples per second (240000 samples), median of $runs runs"
for sound in hum white pink; do
    t_loops=$(median_us "$tonetool" loops $sound.wav)
    t_auto=$(median_us "$tonetool" split --auto $sound.wav s.wav r.wav e.wav)
    printf '  %-6s  loops %s   split --auto %s\n' "$sound" "$(ms "$t_loops")" "$(ms "$t_auto")"
done
echo "limit: 1000 ms"
