# What the shell benchmarks share. Each sets $build and $runs from its
# arguments, then sources this file.

# The absolute path of program $1 under $build (or under $build/$2).
bench_program() {
    local p=$build/$1
    [ -x "$p" ] || p=$build/${2:-.}/$1
    [ -x "$p" ] || { echo "no $1 under $build" >&2; exit 2; }
    echo "$(cd "$(dirname "$p")" && pwd)/$(basename "$p")"
}

# A fresh work directory named after $1, removed at exit, made the current one.
bench_workdir() {
    work=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
    trap 'rm -rf "$work"' EXIT
    cd "$work"
}

# A 32-bit little-endian number, as bytes.
le32() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8 & 255)))\\x$(printf %02x $(($1 >> 16 & 255)))\\x$(printf %02x $(($1 >> 24 & 255)))"; }

now() { date +%s%N; }

# Median wall time in microseconds of "$@" over $runs runs. The files that
# $outputs names (patterns) are removed before every run and after the last,
# outside the timing.
outputs=
median_us() {
    local times=() start end
    for ((i = 0; i < runs; i++)); do
        # shellcheck disable=SC2086  # patterns, expanded on purpose
        rm -f $outputs
        start=$(now)
        "$@" > /dev/null
        end=$(now)
        times+=($(((end - start) / 1000)))
    done
    # shellcheck disable=SC2086
    rm -f $outputs
    printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p"
}

ms() { awk -v us="$1" 'BEGIN { printf "%8.1f ms", us / 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
