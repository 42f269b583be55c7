#!/usr/bin/env bash
# Builds libopenmpt as a static library for 32-bit Windows from Debian's source
# package, once: does nothing when PREFIX/lib/libopenmpt.a is already there.
# Prints PREFIX on stdout; the rest goes to stderr and to logs.
# usage: scripts/build-libopenmpt-win32.sh [PREFIX]
#   (default: the cache folder of scripts/third-party-cache.sh, shared by
#   ./test and ./release, keyed on the source package's version, this script
#   and the compiler)
# Needs the windows group of scripts/deps.sh. Downloads nothing but the source
# package through apt; adds a deb-src entry for bookworm main when apt has none.
set -euo pipefail
cd "$(dirname "$0")/.."
host=i686-w64-mingw32
if [ -n "${1:-}" ]; then
  prefix=$(realpath -m "$1")
else
  prefix=$(scripts/third-party-cache.sh libopenmpt-win32 libopenmpt \
    "$(cat scripts/build-libopenmpt-win32.sh scripts/libopenmpt-source.sh; $host-g++-posix --version)")
fi

# shellcheck source=scripts/libopenmpt-source.sh
source scripts/libopenmpt-source.sh
if ! libopenmpt_built "$prefix"; then
  work="$prefix.work"
  libopenmpt_source "$work" >&2
  mkdir -p "$work/build"
  cd "$work/build"
  # The source's place is kept out of the library (assertions name their files).
  flags="-O2 -msse2 -mfpmath=sse -ffile-prefix-map=$work/="
  CC=$host-gcc-posix CXX=$host-g++-posix CFLAGS="$flags" CXXFLAGS="$flags" \
    "$source_dir/configure" --host=$host --prefix="$prefix" "${libopenmpt_configure_options[@]}" >configure.log
  make -j "${KVEX_JOBS:-6}" >make.log
  libopenmpt_install "$prefix" "$work/stage"
  cd /
  rm -rf "$work"
  echo "build-libopenmpt-win32: $prefix/lib/libopenmpt.a" >&2
fi
echo "$prefix"
