#!/usr/bin/env bash
# Builds libopenmpt as a static WebAssembly library with emscripten from
# Debian's source package, once: does nothing when PREFIX/lib/libopenmpt.a is
# already there. Prints PREFIX on stdout; the rest goes to stderr and to logs.
# usage: scripts/build-libopenmpt-wasm.sh [PREFIX]
#   (default: the cache folder of scripts/third-party-cache.sh, shared by
#   ./test and ./release, keyed on the source package's version, this script
#   and emscripten's version)
# Needs the web group of scripts/deps.sh. Downloads nothing but the source
# package through apt; adds a deb-src entry for bookworm main when apt has none.
set -euo pipefail
cd "$(dirname "$0")/.."
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}  # emscripten's tools on a Node that is not Debian's
if [ -n "${1:-}" ]; then
  prefix=$(realpath -m "$1")
else
  prefix=$(scripts/third-party-cache.sh libopenmpt-wasm libopenmpt \
    "$(cat scripts/build-libopenmpt-wasm.sh scripts/libopenmpt-source.sh; emcc --version | head -n 1)")
fi

# shellcheck source=scripts/libopenmpt-source.sh
source scripts/libopenmpt-source.sh
if ! libopenmpt_built "$prefix"; then
  work="$prefix.work"
  libopenmpt_source "$work" >&2
  # The source's config.sub predates emscripten as a system name: take Debian's (autotools-dev).
  cp /usr/share/misc/config.sub /usr/share/misc/config.guess "$source_dir/build-aux/"
  mkdir -p "$work/build"
  cd "$work/build"
  # The source's place is kept out of the library (assertions name their files).
  flags="-O2 -ffile-prefix-map=$work/="
  CFLAGS="$flags" CXXFLAGS="$flags" \
    emconfigure "$source_dir/configure" --host=wasm32-unknown-emscripten --prefix="$prefix" \
    "${libopenmpt_configure_options[@]}" >configure.log 2>&1
  emmake make -j "${KVEX_JOBS:-6}" >make.log 2>&1
  libopenmpt_install "$prefix" "$work/stage"
  cd /
  rm -rf "$work"
  echo "build-libopenmpt-wasm: $prefix/lib/libopenmpt.a" >&2
fi
echo "$prefix"
