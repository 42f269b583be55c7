#!/usr/bin/env bash
# Builds libopenmpt as a static library for one target from Debian's source
# package, once: for the 32-bit Windows program (mingw-w64), for the web page
# (WebAssembly, emscripten) or for the Linux release (x86-64, with
# scripts/build-static-linux.sh's SDL2, built as it is with this machine's
# clang on the root of scripts/linux-sysroot.sh). Prints the library's prefix
# on stdout; the rest goes to stderr and to logs.
# usage: scripts/build-libopenmpt.sh win32|wasm|linux [PREFIX]
#   (default: the target's folder in the cache of scripts/third-party-cache.sh,
#   shared by ./test and ./release, keyed on the source package's version,
#   this script and the target's compilers, and for linux the root's
#   packages; a PREFIX already there is kept)
# Needs the windows, web or linux-release group of scripts/deps.sh (linux:
# root too, for debootstrap). Downloads nothing but the source package
# through apt (and linux the root's packages once); adds a deb-src entry for
# bookworm main when apt has none.
set -euo pipefail
cd "$(dirname "$0")/.."
name="build-libopenmpt"
usage="usage: scripts/$name.sh win32|wasm|linux [PREFIX]"
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}  # emscripten's tools on a Node that is not Debian's

# Each target's configure host (-: this machine), C and C++ compilers, the
# tools that run configure and make (emscripten's give them its own tools),
# what the build folder's path becomes in the file names the library holds
# (-: nothing, so that they read libopenmpt-0.6.9/... and build/...; the
# Linux program has always had third_party/src/libopenmpt/ before them), and
# the compile flags. The linux compilers get the root as --sysroot below.
#     target host                      C compiler                 C++ compiler               run with           work named                  flags
table=$(cat <<'EOF'
      win32  i686-w64-mingw32          i686-w64-mingw32-gcc-posix i686-w64-mingw32-g++-posix -                  -                           -O2 -msse2 -mfpmath=sse
      wasm   wasm32-unknown-emscripten emcc                       em++                       emconfigure,emmake -                           -O2
      linux  -                         clang                      clang++                    -                  third_party/src/libopenmpt/ -O2
EOF
)
target=${1:-}
row=$(awk -v target="$target" '$1 == target' <<<"$table")
if [ -z "$target" ] || [ -z "$row" ] || [ $# -gt 2 ]; then echo "$usage" >&2; exit 2; fi
read -r _ host cc cxx run work_name flags <<<"$row"
[ "$work_name" != - ] || work_name=
run_configure=() run_make=()
[ "$run" = - ] || { run_configure=("${run%,*}"); run_make=("${run#*,}"); }
host_option=()
[ "$host" = - ] || host_option=(--host="$host")
jobs=${KVEX_JOBS:-6}

# shellcheck source=scripts/third-party-cache.sh
source scripts/third-party-cache.sh
# shellcheck source=scripts/libopenmpt-source.sh
source scripts/libopenmpt-source.sh
folder=libopenmpt-$target sysroot_key=()
if [ "$target" = linux ]; then
  # shellcheck source=scripts/linux-sysroot.sh
  source scripts/linux-sysroot.sh
  root=$(linux_sysroot)
  folder=$folder-$linux_sysroot_suite
  sysroot_key=("$root/.packages")
  cc="$cc --sysroot=$root" cxx="$cxx --sysroot=$root"
  flags="$flags -ffile-prefix-map=$root="
fi
if [ -n "${2:-}" ]; then
  prefix=$(realpath -m "$2")
else
  prefix=$(third_party_folder "$folder" libopenmpt \
    "$(cat scripts/$name.sh scripts/libopenmpt-source.sh "${sysroot_key[@]}"
       ${cc%% *} --version | head -n 1; ${cxx%% *} --version | head -n 1)")
fi

# build PREFIX WORK: configure and make in WORK/build, installed into WORK/stage.
build() {
  local prefix=$1 work=$2
  echo "$name: libopenmpt for $target from Debian's libopenmpt source" >&2
  libopenmpt_source "$work" >&2
  # A config.sub older than the host's system name (emscripten): Debian's (autotools-dev).
  if [ "$host" != - ] && ! "$source_dir/build-aux/config.sub" "$host" >/dev/null 2>&1; then
    cp /usr/share/misc/config.sub /usr/share/misc/config.guess "$source_dir/build-aux/"
  fi
  mkdir -p "$work/build"
  cd "$work/build"
  # The source's place is kept out of the library (assertions name their files).
  local target_flags="$flags -ffile-prefix-map=$work/=$work_name"
  CC=$cc CXX=$cxx CFLAGS="$target_flags" CXXFLAGS="$target_flags" logged configure.log "${run_configure[@]}" \
    "$source_dir/configure" "${host_option[@]}" --prefix="$prefix" --libdir="$prefix/lib" \
    "${libopenmpt_configure_options[@]}"
  logged make.log "${run_make[@]}" make -j "$jobs"
  logged install.log make install DESTDIR="$work/stage"
}
cache_build "$prefix" build
if [ ! -f "$prefix/lib/libopenmpt.a" ] || [ ! -f "$prefix/include/libopenmpt/libopenmpt.h" ]; then
  echo "$name: $prefix holds no libopenmpt (lib/libopenmpt.a, include/libopenmpt/)" >&2
  exit 1
fi
echo "$name: $prefix/lib/libopenmpt.a" >&2
echo "$prefix"
