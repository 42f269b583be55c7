#!/usr/bin/env bash
# Builds SDL2 and libopenmpt as static libraries for the Linux release from
# Debian's source packages, once each, in their folders of the cache of
# scripts/third-party-cache.sh, both with this machine's clang on the root of
# scripts/linux-sysroot.sh (bullseye: glibc 2.31) as sysroot
# (cmake/linux-sysroot.cmake): SDL2 here, keyed on the source package's
# version, this script with its options, the root's packages and the tools;
# libopenmpt by scripts/build-libopenmpt.sh linux. Prints the CMake arguments
# of the program's tree on stdout, one a line (-DCMAKE_TOOLCHAIN_FILE=...,
# -DKVEX_SYSROOT=..., -DKVEX_SDL2_PREFIX=..., -DKVEX_OPENMPT_PREFIX=...); the
# rest goes to stderr and to logs.
# usage: scripts/build-static-linux.sh
# Needs root (debootstrap makes the root once) and the build and
# linux-release groups of scripts/deps.sh. Downloads nothing but the root's
# packages and the source packages through apt; adds a deb-src entry for
# bookworm main when apt has none.
#
# libopenmpt has only what a MOD needs (libopenmpt_configure_options). SDL
# keeps its backends out of the library and opens them at run time, as SDL's
# own builds do: X11, Wayland, ALSA, PulseAudio and PipeWire are loaded by
# dlopen when they are there, so the program needs none of them to start.
# Their headers are the root's, and so is wayland-scanner (run by the root's
# loader): the code it writes calls only what the root's libwayland 1.18 has.
# Bullseye's PipeWire (0.3.19) is older than SDL's floor (0.3.20 to build,
# 0.3.24 to run), so SDL is built on a copy of the root with this machine's
# PipeWire and SPA headers in their place (libpipewire-0.3-dev,
# libspa-0.2-dev: scripts/deps.sh linux-release); SDL checks the version it
# finds before it uses PipeWire, and takes PulseAudio or ALSA below 0.3.24.
# Bullseye has no libdecor, so SDL is built without it. Each source tree is
# compiled with -ffile-prefix-map, so that no folder of this machine ends up
# in the program.
set -euo pipefail
cd "$(dirname "$0")/.."
name="build-static-linux"
[ $# -eq 0 ] || { echo "usage: scripts/$name.sh" >&2; exit 2; }
jobs=${KVEX_JOBS:-6}

# shellcheck source=scripts/third-party-cache.sh
source scripts/third-party-cache.sh
# shellcheck source=scripts/linux-sysroot.sh
source scripts/linux-sysroot.sh
root=$(linux_sysroot)
toolchain=$PWD/cmake/linux-sysroot.cmake

sdl2_options=(
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_LIBDIR=lib -DCMAKE_C_FLAGS_RELEASE="-DNDEBUG"
  -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_TESTS=OFF -DSDL_INSTALL_TESTS=OFF
  -DSDL_X11=ON -DSDL_X11_SHARED=ON -DSDL_WAYLAND=ON -DSDL_WAYLAND_SHARED=ON
  -DSDL_WAYLAND_LIBDECOR=OFF
  -DSDL_ALSA=ON -DSDL_ALSA_SHARED=ON -DSDL_PULSEAUDIO=ON -DSDL_PULSEAUDIO_SHARED=ON
  -DSDL_PIPEWIRE=ON -DSDL_PIPEWIRE_SHARED=ON
  -DSDL_JACK=OFF -DSDL_SNDIO=OFF -DSDL_ESD=OFF -DSDL_ARTS=OFF -DSDL_NAS=OFF -DSDL_FUSIONSOUND=OFF
  -DSDL_KMSDRM=OFF -DSDL_RPATH=OFF -DSDL_CCACHE=OFF
)

# build_sdl2 PREFIX WORK: configured and built in WORK/build, installed into WORK/stage.
build_sdl2() {
  local prefix=$1 work=$2
  echo "$name: SDL2 from Debian's libsdl2 source" >&2
  debian_source libsdl2 "$work" >&2
  # The root as hard links, with the PipeWire headers replaced (each file
  # removed before it is written, so that the cached root stays as it is).
  local sysroot=$work/root pipewire_dev
  cp -al "$root" "$sysroot"
  rm -rf "$sysroot/usr/include/pipewire-0.3" "$sysroot/usr/include/spa-0.2" \
    "$sysroot/usr/lib/x86_64-linux-gnu/pkgconfig/"{libpipewire-0.3,libspa-0.2}.pc
  pipewire_dev=$(dpkg -L "${pipewire_packages[@]}" | grep -E '^/usr/(include/|lib/x86_64-linux-gnu/pkgconfig/.*\.pc$)')
  while IFS= read -r file; do
    [ ! -f "$file" ] || install -D -m 0644 "$file" "$sysroot$file"
  done <<<"$pipewire_dev"
  # The root's wayland-scanner, started by the root's loader on the root's libraries.
  local scanner=$work/wayland-scanner
  printf '#!/bin/sh\nexec "%s" --library-path "%s" "%s" "$@"\n' "$root/lib64/ld-linux-x86-64.so.2" \
    "$root/lib/x86_64-linux-gnu:$root/usr/lib/x86_64-linux-gnu" "$root/usr/bin/wayland-scanner" >"$scanner"
  chmod +x "$scanner"
  # The program names SDL's source folder third_party/src/sdl2/, as it always has.
  logged "$work/configure.log" cmake -S "$source_dir" -B "$work/build" -G Ninja -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DKVEX_SYSROOT="$sysroot" -DWAYLAND_SCANNER="$scanner" \
    -DCMAKE_C_FLAGS="-O2 -ffile-prefix-map=$work=third_party/src/sdl2 -ffile-prefix-map=$sysroot=" "${sdl2_options[@]}"
  # The backends SDL opens at run time, as configure found them: each must be there.
  for backend in X11 WAYLAND ALSA PULSEAUDIO PIPEWIRE; do
    if ! grep -q "^#define SDL_.*${backend}.*DYNAMIC \"" "$work/build/include-config-release/SDL_config.h"; then
      echo "$name: SDL would not load $backend at run time (see $work/configure.log;" \
           "its headers are the root's packages of scripts/linux-sysroot.sh, PipeWire's this machine's)" >&2
      exit 1
    fi
  done
  logged "$work/build.log" cmake --build "$work/build" -j "$jobs"
  DESTDIR="$work/stage" logged "$work/install.log" cmake --install "$work/build"
}
pipewire_packages=(libpipewire-0.3-dev libspa-0.2-dev)
sdl2=$(third_party_folder "sdl2-linux-$linux_sysroot_suite" libsdl2 \
  "$(cat scripts/$name.sh cmake/linux-sysroot.cmake "$root/.packages"; dpkg-query -W "${pipewire_packages[@]}"
     clang --version | head -n 1; cmake --version | head -n 1)")
cache_build "$sdl2" build_sdl2
if [ ! -f "$sdl2/lib/libSDL2.a" ] || [ ! -f "$sdl2/lib/cmake/SDL2/SDL2Config.cmake" ]; then
  echo "$name: $sdl2 holds no SDL2 (lib/libSDL2.a, lib/cmake/SDL2/)" >&2
  exit 1
fi
echo "$name: $sdl2/lib/libSDL2.a" >&2

openmpt=$(scripts/build-libopenmpt.sh linux)
printf '%s\n' "-DCMAKE_TOOLCHAIN_FILE=$toolchain" "-DKVEX_SYSROOT=$root" "-DKVEX_SDL2_PREFIX=$sdl2" \
  "-DKVEX_OPENMPT_PREFIX=$openmpt"
