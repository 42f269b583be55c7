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

# shellcheck source=scripts/libopenmpt-source.sh
source scripts/libopenmpt-source.sh
libopenmpt_built "$prefix" && exit 0

work="$prefix/src"
libopenmpt_source "$work"

mkdir -p "$work/build"
cd "$work/build"
CC=$host-gcc-posix CXX=$host-g++-posix \
CFLAGS="-O2 -msse2 -mfpmath=sse" CXXFLAGS="-O2 -msse2 -mfpmath=sse" \
  "$source_dir/configure" --host=$host --prefix="$prefix" "${libopenmpt_configure_options[@]}" >configure.log
make -j "${KVEX_JOBS:-6}" >make.log
make install >install.log
echo "build-libopenmpt-win32: $prefix/lib/libopenmpt.a" >&2
