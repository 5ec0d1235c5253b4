#!/usr/bin/env bash
# CI: the WebAssembly build (Debian's emscripten) in its own build tree.
# layoutrun and layoutcheck, compiled from the same sources, run under Node.js
# through the end-to-end case table and must print the very bytes the native
# programs print.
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
cmake --build "$build" --target layoutrun layoutcheck

python3 tests/run-cases.py --bin-dir "$build" --exe-suffix .js --wrapper node --platform wasm \
  -j "$(nproc)" tests/cases/layoutrun/*.case tests/cases/layoutcheck/*.case
echo "wasm-test: layoutrun and layoutcheck under Node.js print what the native programs print"
