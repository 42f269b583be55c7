#!/usr/bin/env bash
# Builds SDL2 and libopenmpt as static libraries for the Linux release from
# Debian's source packages, once each: a library already in PREFIX is not
# built again.
# usage: scripts/build-static-linux.sh [PREFIX]   (default: build-static/third_party)
# Needs the build and linux-release groups of scripts/deps.sh. Downloads
# nothing but the source packages through apt; adds a deb-src entry for
# bookworm main when apt has none.
#
# libopenmpt has only what a MOD needs (libopenmpt_configure_options). SDL
# keeps its backends out of the library and opens them at run time, as SDL's
# own builds do: X11, Wayland (with libdecor), ALSA, PulseAudio and PipeWire
# are loaded by dlopen when they are there, so the program needs none of them
# to start. Each source tree is compiled with -ffile-prefix-map, so that no
# folder of this machine ends up in the program.
set -euo pipefail
cd "$(dirname "$0")/.."
prefix=$(realpath -m "${1:-build-static/third_party}")
jobs=${KVEX_JOBS:-6}
name=build-static-linux

# shellcheck source=scripts/libopenmpt-source.sh
source scripts/libopenmpt-source.sh

# The flags of a source tree whose folder is $1: its own paths written as ".".
flags() {
  echo "-O2 -ffile-prefix-map=$1=. -ffile-prefix-map=$prefix=third_party"
}

sdl_built() {
  [ -f "$prefix/lib/libSDL2.a" ] && [ -f "$prefix/include/SDL2/SDL.h" ] &&
    [ -f "$prefix/lib/cmake/SDL2/SDL2Config.cmake" ]
}

if ! sdl_built; then
  echo "$name: SDL2 from Debian's libsdl2 source" >&2
  work="$prefix/src/sdl2"
  debian_source libsdl2 "$work"
  cmake -S "$source_dir" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib \
    -DCMAKE_C_FLAGS="$(flags "$work")" -DCMAKE_C_FLAGS_RELEASE="-DNDEBUG" \
    -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_TESTS=OFF -DSDL_INSTALL_TESTS=OFF \
    -DSDL_X11=ON -DSDL_X11_SHARED=ON -DSDL_WAYLAND=ON -DSDL_WAYLAND_SHARED=ON \
    -DSDL_WAYLAND_LIBDECOR=ON -DSDL_WAYLAND_LIBDECOR_SHARED=ON \
    -DSDL_ALSA=ON -DSDL_ALSA_SHARED=ON -DSDL_PULSEAUDIO=ON -DSDL_PULSEAUDIO_SHARED=ON \
    -DSDL_PIPEWIRE=ON -DSDL_PIPEWIRE_SHARED=ON \
    -DSDL_JACK=OFF -DSDL_SNDIO=OFF -DSDL_ESD=OFF -DSDL_ARTS=OFF -DSDL_NAS=OFF -DSDL_FUSIONSOUND=OFF \
    -DSDL_KMSDRM=OFF -DSDL_RPATH=OFF -DSDL_CCACHE=OFF >"$work/configure.log"
  # The backends SDL opens at run time, as configure found them: each must be there.
  for backend in X11 WAYLAND ALSA PULSEAUDIO PIPEWIRE; do
    if ! grep -q "^#define SDL_.*${backend}.*DYNAMIC \"" "$work/build/include-config-release/SDL_config.h"; then
      echo "$name: SDL would not load $backend at run time (see $work/configure.log;" \
           "scripts/deps.sh linux-release installs what it needs)" >&2
      exit 1
    fi
  done
  cmake --build "$work/build" -j "$jobs" >"$work/build.log"
  cmake --install "$work/build" >"$work/install.log"
fi

if ! libopenmpt_built "$prefix"; then
  echo "$name: libopenmpt from Debian's libopenmpt source" >&2
  work="$prefix/src/libopenmpt"
  libopenmpt_source "$work"
  mkdir -p "$work/build"
  (cd "$work/build" &&
     CFLAGS="$(flags "$work")" CXXFLAGS="$(flags "$work")" \
       "$source_dir/configure" --prefix="$prefix" --libdir="$prefix/lib" \
       "${libopenmpt_configure_options[@]}" >configure.log &&
     make -j "$jobs" >make.log &&
     make install >install.log)
fi
echo "$name: $prefix/lib/libSDL2.a, $prefix/lib/libopenmpt.a" >&2
