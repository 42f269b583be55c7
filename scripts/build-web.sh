#!/usr/bin/env bash
# Builds the web version in build-web/: libopenmpt for WebAssembly (once, from
# Debian's source package, kept in build-cache/ and shared with ./release),
# then the demo with emscripten's CMake toolchain file. The page is build-web/site/ (index.html, kvex2000.js/.wasm, data/);
# build-web/kvex-render.js is kvex-render's bench for Node.
# The data folder comes from the native build in build/, made first if needed.
# usage: scripts/build-web.sh [extra cmake arguments]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build web
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}  # emscripten's tools on a Node that is not Debian's
jobs=${KVEX_JOBS:-6}

if [ ! -f build/data/sleeping.mod ]; then
  cmake -S . -B build -G Ninja >/dev/null
  cmake --build build -j "$jobs" --target kvex_content
fi
openmpt=$(scripts/build-libopenmpt.sh wasm)
toolchain=/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake
cmake -S . -B build-web -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
  -DKVEX_HOST_DATA_DIR="$PWD/build/data" -DKVEX_OPENMPT_PREFIX="$openmpt" "$@" >/dev/null
cmake --build build-web -j "$jobs"
