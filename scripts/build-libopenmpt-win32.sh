#!/usr/bin/env bash
# Builds libopenmpt as a static library for 32-bit Windows from Debian's source
# package, once: does nothing when PREFIX/lib/libopenmpt.a is already there.
# usage: scripts/build-libopenmpt-win32.sh [PREFIX]   (default: build-win32/third_party)
# Needs the windows group of scripts/deps.sh. Downloads nothing but the source
# package through apt; adds a deb-src entry for bookworm main when apt has none.
set -euo pipefail
cd "$(dirname "$0")/.."
prefix=$(realpath -m "${1:-build-win32/third_party}")
host=i686-w64-mingw32

if [ -f "$prefix/lib/libopenmpt.a" ] && [ -f "$prefix/include/libopenmpt/libopenmpt.h" ]; then
  exit 0
fi

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
if [ -z "$(apt-cache showsrc libopenmpt 2>/dev/null)" ]; then
  list=/etc/apt/sources.list.d/kvex-deb-src.sources
  echo "build-libopenmpt-win32: adding $list" >&2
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
[ -n "$source_dir" ] || { echo "build-libopenmpt-win32: no source tree in $work" >&2; exit 1; }
if [ ! -x "$source_dir/configure" ]; then
  (cd "$source_dir" && autoreconf -fi)
fi

mkdir -p "$work/build"
cd "$work/build"
CC=$host-gcc-posix CXX=$host-g++-posix \
CFLAGS="-O2 -msse2 -mfpmath=sse" CXXFLAGS="-O2 -msse2 -mfpmath=sse" \
  "$source_dir/configure" --host=$host --prefix="$prefix" --disable-shared --enable-static \
  --without-zlib --without-mpg123 --without-ogg --without-vorbis --without-vorbisfile \
  --without-pulseaudio --without-portaudio --without-portaudiocpp --without-sdl2 \
  --without-sndfile --without-flac --disable-openmpt123 --disable-examples --disable-tests \
  --disable-doxygen-doc >configure.log
make -j "${KVEX_JOBS:-6}" >make.log
make install >install.log
echo "build-libopenmpt-win32: $prefix/lib/libopenmpt.a" >&2
