#!/usr/bin/env bash
# CI: the WebAssembly build (Debian's emscripten) in its own build tree, made
# by the README's web commands run as the README gives them. layoutrun and
# layoutcheck, compiled from the same sources, run under Node.js through the
# end-to-end case table and must print the very bytes the native programs
# print. Then the page (web/, built from the engine with the npm packages of
# web/package-lock.json) is driven in headless Chromium (the system's
# chromium; nothing downloads a browser) against the native programs of the
# build tree given as $1 (default build). The page is left in
# build-wasm/web/page/index.html, where the package builds take it from
# (cmake/shipped-extras.cmake), the screenshot in build-wasm/web/test-out/page.png.
set -euo pipefail
cd "$(dirname "$0")/.."

build="build-wasm"
fail() {
  echo "wasm-test: $*" >&2
  exit 1
}
command -v emcmake >/dev/null || fail "emscripten is not installed (apt-get install emscripten)"
command -v node >/dev/null || fail "Node.js is not installed"
command -v npm >/dev/null || fail "npm is not installed"

# The README's web commands: the engine, then the page.
source .ci/readme-line.sh
engine_command=$(readme_line '.*emcmake cmake -S \. -B build-wasm ')
page_command=$(readme_line '.*node web/build\.mjs ')

# The build must not lean on the caller's environment: the README's commands
# run without NODE_PATH, as in a new shell. The tree is configured first with
# warnings as errors (kept in its cache, which the README's configure leaves
# alone), so the one build of the engine's sources serves both.
unset NODE_PATH
rm -rf "$build"
emcmake cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DWARNINGS_AS_ERRORS=ON >/dev/null
bash -c "$engine_command" || fail "the README's command failed: $engine_command"
bash -c "$page_command" || fail "the README's command failed: $page_command"
[ -s "$build/web/page/index.html" ] || fail "the README's commands made no $build/web/page/index.html"
echo "wasm-test: the README's web commands built the page"
cmake --build "$build" --target layoutrun layoutcheck

python3 tests/run-cases.py --bin-dir "$build" --exe-suffix .js --wrapper node --platform wasm \
  -j "$(nproc)" tests/cases/layoutrun/*.case tests/cases/layoutcheck/*.case
echo "wasm-test: layoutrun and layoutcheck under Node.js print what the native programs print"

native=${1:-build}
[ -x "$native/layoutrun" ] && [ -x "$native/layoutcheck" ] ||
  fail "the native programs are not built in $native (cmake --build $native)"
chromium=$(command -v chromium || true)
[ -n "$chromium" ] || fail "chromium is not installed (apt-get install chromium)"
node web/test/page-test.mjs --page "$build/web/page" --bin-dir "$native" --out "$build/web/test-out" \
  --chromium "$chromium"
echo "wasm-test: the page passes its checks in headless Chromium"
