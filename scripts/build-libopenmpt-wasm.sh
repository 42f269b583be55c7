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

if [ -f "$prefix/lib/libopenmpt.a" ] && [ -f "$prefix/include/libopenmpt/libopenmpt.h" ]; then
  exit 0
fi

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
if [ -z "$(apt-cache showsrc libopenmpt 2>/dev/null)" ]; then
  list=/etc/apt/sources.list.d/kvex-deb-src.sources
  echo "build-libopenmpt-wasm: adding $list" >&2
  printf '%s\n' 'Types: deb-src' 'URIs: http://deb.debian.org/debian' 'Suites: bookworm' \
    'Components: main' 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' |
    "${sudo[@]}" tee "$list" >/dev/null
  "${sudo[@]}" apt-get update -q
fi

work="$prefix/src"
rm -rf "$work"
mkdir -p "$work"
(cd "$work" && apt-get source -q libopenmpt)
source_dir=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'libopenmpt-*' | head -n 1)
[ -n "$source_dir" ] || { echo "build-libopenmpt-wasm: no source tree in $work" >&2; exit 1; }
if [ ! -x "$source_dir/configure" ]; then
  (cd "$source_dir" && autoreconf -fi)
fi

# The source's config.sub predates emscripten as a system name: take Debian's (autotools-dev).
cp /usr/share/misc/config.sub /usr/share/misc/config.guess "$source_dir/build-aux/"

mkdir -p "$work/build"
cd "$work/build"
CFLAGS="-O2" CXXFLAGS="-O2" \
  emconfigure "$source_dir/configure" --host=wasm32-unknown-emscripten --prefix="$prefix" \
  --disable-shared --enable-static \
  --without-zlib --without-mpg123 --without-ogg --without-vorbis --without-vorbisfile \
  --without-pulseaudio --without-portaudio --without-portaudiocpp --without-sdl2 \
  --without-sndfile --without-flac --disable-openmpt123 --disable-examples --disable-tests \
  --disable-doxygen-doc >configure.log 2>&1
emmake make -j "${KVEX_JOBS:-6}" >make.log 2>&1
emmake make install >install.log 2>&1
echo "build-libopenmpt-wasm: $prefix/lib/libopenmpt.a" >&2
