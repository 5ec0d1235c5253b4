#!/usr/bin/env bash
# CI: the WebAssembly build (Debian's emscripten) in its own build tree.
# layoutrun and layoutcheck, compiled from the same sources, run under Node.js
# through the end-to-end case table and must print the very bytes the native
# programs print. Then the page (web/) is built from the engine with the npm
# packages of web/package-lock.json and driven in headless Chromium (the
# system's chromium; nothing downloads a browser) against the native programs
# of the build tree given as $1 (default build). The page is left in
# build-wasm/web/page/index.html for the packages, the screenshot in
# build-wasm/web/test-out/page.png.
set -euo pipefail
cd "$(dirname "$0")/.."

build="build-wasm"
fail() {
  echo "wasm-test: $*" >&2
  exit 1
}
command -v emcmake >/dev/null || fail "emscripten is not installed (apt-get install emscripten)"
command -v node >/dev/null || fail "Node.js is not installed"
# Debian's emscripten looks for its Node.js modules (acorn) where Debian's
# Node.js keeps them, which another Node.js does not search.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

rm -rf "$build"
emcmake cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DWARNINGS_AS_ERRORS=ON
cmake --build "$build" --target layoutrun layoutcheck layoutengine

python3 tests/run-cases.py --bin-dir "$build" --exe-suffix .js --wrapper node --platform wasm \
  -j "$(nproc)" tests/cases/layoutrun/*.case tests/cases/layoutcheck/*.case
echo "wasm-test: layoutrun and layoutcheck under Node.js print what the native programs print"

native=${1:-build}
[ -x "$native/layoutrun" ] && [ -x "$native/layoutcheck" ] ||
  fail "the native programs are not built in $native (cmake --build $native)"
command -v npm >/dev/null || fail "npm is not installed"
chromium=$(command -v chromium || true)
[ -n "$chromium" ] || fail "chromium is not installed (apt-get install chromium)"
(cd web && npm ci --no-audit --no-fund)
node web/build.mjs --engine "$build/web/engine/layoutengine.js" --out "$build/web/page"
node web/test/page-test.mjs --page "$build/web/page" --bin-dir "$native" --out "$build/web/test-out" \
  --chromium "$chromium"
echo "wasm-test: the page passes its checks in headless Chromium"
