#!/usr/bin/env bash
# Builds libopenmpt as a static WebAssembly library with emscripten from
# Debian's source package, once: does nothing when PREFIX/lib/libopenmpt.a is
# already there.
# usage: scripts/build-libopenmpt-wasm.sh [PREFIX]   (default: build-web/third_party)
# Needs the web group of scripts/deps.sh. Downloads nothing but the source
# package through apt; adds a deb-src entry for bookworm main when apt has none.
set -euo pipefail
cd "$(dirname "$0")/.."
prefix=$(realpath -m "${1:-build-web/third_party}")
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}  # emscripten's tools on a Node that is not Debian's

# shellcheck source=scripts/libopenmpt-source.sh
source scripts/libopenmpt-source.sh
libopenmpt_built "$prefix" && exit 0

work="$prefix/src"
libopenmpt_source "$work"

# The source's config.sub predates emscripten as a system name: take Debian's (autotools-dev).
cp /usr/share/misc/config.sub /usr/share/misc/config.guess "$source_dir/build-aux/"

mkdir -p "$work/build"
cd "$work/build"
CFLAGS="-O2" CXXFLAGS="-O2" \
  emconfigure "$source_dir/configure" --host=wasm32-unknown-emscripten --prefix="$prefix" \
  "${libopenmpt_configure_options[@]}" >configure.log 2>&1
emmake make -j "${KVEX_JOBS:-6}" >make.log 2>&1
emmake make install >install.log 2>&1
echo "build-libopenmpt-wasm: $prefix/lib/libopenmpt.a" >&2
