#!/usr/bin/env bash
# CI: cross-builds every program for 64-bit Windows with mingw-w64 in its own
# build tree and packs the zip with the README's own command, checks that the
# zip holds what the README lists (the page and the VS Code extension too),
# unpacks it and runs, under wine, the programs of the zip against the whole
# end-to-end case table (the same expected outputs as on Linux; cases marked
# 'platforms: posix' are skipped and counted) and a shipped example. One
# wineserver stays up for the whole run, the cases run in parallel, and the
# run is bounded in time. The page comes from build-wasm, which
# .ci/wasm-test.sh made before.
set -euo pipefail
cd "$(dirname "$0")/.."

build="build-win"
fail() {
  echo "win-test: $*" >&2
  exit 1
}
build_command=$(grep -E "^    cmake -S \. -B $build .*cpack" README.md | sed 's/^    //')
[ "$(grep -c . <<<"$build_command")" -eq 1 ] || fail "README.md has no single command that packs the zip"

wine=$(command -v wine || command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver64)
[ -x "$wine" ] && [ -x "$wineserver" ] || fail "wine is not installed (apt-get install wine64)"

# Configured first with warnings as errors, which the README's command keeps
# (it sets nothing else), then built and packed by that command.
rm -rf "$build"
cmake -S . -B "$build" -G Ninja --toolchain cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release \
  -DBUILD_TESTING=OFF -DWARNINGS_AS_ERRORS=ON >/dev/null
bash -c "$build_command" || fail "the README's command failed: $build_command"
zips=("$build"/*.zip)
[ ${#zips[@]} -eq 1 ] && [ -f "${zips[0]}" ] || fail "expected one zip, found: ${zips[*]}"
zip=${zips[0]}
version=$(sed -n 's/^#define TOOLS_VERSION "\(.*\)"$/\1/p' "$build/generated/version.h")
[ -n "$version" ] || fail "no version in $build/generated/version.h"
[ "$(basename "$zip")" = "layoutrun-tools-$version-windows-x64.zip" ] ||
  fail "$zip does not carry version $version"

unpacked=$build/unpacked
mkdir -p "$unpacked"
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$zip" "$unpacked"
top=$unpacked/$(basename "$zip" .zip)
[ -d "$top" ] || fail "the zip does not unpack into $(basename "$top")"
# What the README says the zip holds besides the programs and their pages:
# the script guide, the examples, the editor files with the VS Code
# extension, the page, this README and the copyright file.
vsix=$(python3 -c "import json; m = json.load(open('editors/vscode/package.json')); print(m['name'] + '-' + m['version'] + '.vsix')")
for file in script-language.md ato-reverse-graph.svg ato-reverse-timeline.svg README.md copyright.txt examples/ato-reverse.txt \
            editors/vim/syntax/layoutscript.vim editors/vscode/layout-script.tmLanguage.json \
            "editors/vscode/$vsix" web/index.html; do
  [ -f "$top/$file" ] || fail "$file is not in the zip (configure names what it leaves out, and why)"
done
cmp -s "$top/web/index.html" build-wasm/web/page/index.html ||
  fail "the zip's web/index.html is not the page of build-wasm/web/page/index.html"
cmp -s "$top/editors/vscode/$vsix" "editors/vscode/$vsix" || fail "the zip's $vsix is not editors/vscode/$vsix"
# Every program with a case table is in the zip, with its manual page as text.
programs=()
for dir in tests/cases/*/; do
  program=$(basename "$dir")
  [ -f "$top/$program.exe" ] || fail "$program.exe is not in the zip"
  [ -f "$top/man/$program.txt" ] || fail "man/$program.txt is not in the zip"
  programs+=("$program")
done

# One prefix and one wineserver for every run: starting wine cold costs
# seconds per program. No Mono or Gecko: nothing here needs them, and
# asking for them would wait for a download.
export WINEPREFIX=$PWD/$build/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
"$wine" wineboot --init >/dev/null 2>&1 || fail "wine cannot create its prefix $WINEPREFIX"
"$wineserver" -w
"$wineserver" -p
trap '"$wineserver" -k >/dev/null 2>&1 || true' EXIT
# The first program started brings up wine's own services; programs started
# in parallel before that can hang.
"$wine" "$top/layoutrun.exe" >/dev/null 2>&1 || fail "layoutrun.exe does not start under wine"

jobs=$(nproc)
log=$build/cases.log
if ! timeout 900 python3 tests/run-cases.py --bin-dir "$top" --platform windows \
     --exe-suffix .exe --wrapper "$wine" -j "$jobs" tests/cases/*/*.case >"$log" 2>&1; then
  # Wine on a loaded machine now and then loses a program's output; a case
  # file that failed is run once more on its own, and only a second failure
  # counts. The first failures stay in the log.
  mapfile -t again < <(grep -oE '^tests/cases/[^ :[]+\.case' "$log" | sort -u)
  if [ ${#again[@]} -eq 0 ] || [ ${#again[@]} -gt 5 ] ||
     ! timeout 600 python3 tests/run-cases.py --bin-dir "$top" --platform windows \
       --exe-suffix .exe --wrapper "$wine" "${again[@]}" >"$log.again" 2>&1; then
    tail -n 60 "$log"
    [ -f "$log.again" ] && tail -n 60 "$log.again"
    fail "the Windows programs fail the case table under wine (log: $log)"
  fi
  echo "win-test: ${again[*]} failed under wine once and passed when run again (log: $log)"
fi
tail -n 1 "$log"

# layoutcheck --lsp through whole editor sessions over pipes, as on Linux.
timeout 600 python3 tests/layoutcheck-lsp.py --bin-dir "$top" --exe-suffix .exe --wrapper "$wine" ||
  fail "layoutcheck.exe --lsp fails its sessions under wine"

# Ctrl-C in the console stops a long run as SIGINT does on Linux: status
# 130, and the trace so far written out, ending with a complete line and no
# line missing. wine gives a program a console only on a terminal: `script`
# lends it one.
x86_64-w64-mingw32-g++-posix -std=c++20 -O2 -Wall -Wextra -static -o "$build/console-interrupt.exe" \
  tests/console-interrupt.cpp
trace=$build/interrupted-trace.txt
status_file=$build/interrupted-status.txt
windows_path() { echo "Z:$(realpath -m "$1" | tr / '\\')"; }
rm -f "$status_file"
timeout 120 script -qec "$(printf '%q ' "$wine" "$build/console-interrupt.exe" 300 \
  "$(windows_path "$trace")" "$(windows_path "$status_file")" "$(windows_path "$top/layoutrun.exe")" \
  -h 2000000000 -shuttle)" /dev/null </dev/null >/dev/null || true
status=$(tr -d '\r\n' <"$status_file" 2>/dev/null || true)
[ "$status" = 130 ] || fail "layoutrun.exe interrupted by Ctrl-C: status '$status', expected 130"
python3 - "$trace" <<'PY' || fail "layoutrun.exe interrupted by Ctrl-C: the trace is cut or has a gap"
import sys
data = open(sys.argv[1], "rb").read()
numbers = [int(line.split(b" ")[0]) for line in data.split(b"\n") if line[:1].isdigit()]
sys.exit(0 if data.endswith(b"\n") and numbers and numbers == list(range(1, len(numbers) + 1)) else 1)
PY
rm -f "$trace" "$status_file"

# A shipped example from the zip, run the way the README shows.
out=$(cd "$top" && "$wine" layoutrun.exe -r 7 -h 2 examples/ato-reverse.txt)
[ "$(grep -c '^HOME POSITION$' <<<"$out")" -eq 2 ] || fail "layoutrun.exe did not come home twice"
for program in "${programs[@]}"; do
  case $program in
    layoutrun | tonepack) ;;  # their output is fixed: no --version
    *) "$wine" "$top/$program.exe" --version | grep -qF "$version" ||
         fail "$program.exe --version does not say $version" ;;
  esac
done
echo "win-test: $(basename "$zip"): ${programs[*]} cross-built, packed and passing their cases under wine"
