# shellcheck shell=bash
# The steps the libopenmpt builds share (build-libopenmpt-wasm.sh,
# build-libopenmpt-win32.sh and build-static-linux.sh source this file):
# Debian's source package through apt (debian-source.sh), and the configure
# options of a bare static library. Messages are prefixed with the name of the
# script that sources it.

# True when PREFIX already holds a built libopenmpt.
libopenmpt_built() {
  [ -f "$1/lib/libopenmpt.a" ] && [ -f "$1/include/libopenmpt/libopenmpt.h" ]
}

# shellcheck source=scripts/debian-source.sh
source "$(dirname "${BASH_SOURCE[0]}")/debian-source.sh"

# libopenmpt_source WORK: empties WORK, unpacks Debian's libopenmpt source
# package into it and sets source_dir to the tree, with its configure script
# made. Adds a deb-src entry for bookworm main when apt has none.
libopenmpt_source() {
  debian_source libopenmpt "$1"
  if [ ! -x "$source_dir/configure" ]; then
    (cd "$source_dir" && autoreconf -fi)
  fi
}

# libopenmpt_install PREFIX STAGE: make install into STAGE (a DESTDIR), then
# PREFIX renamed into place whole, so that a build stopped halfway leaves no
# PREFIX that libopenmpt_built takes for a finished one.
libopenmpt_install() {
  local prefix=$1 stage=$2
  make install DESTDIR="$stage" >install.log 2>&1
  rm -rf "$prefix"
  mkdir -p "$(dirname "$prefix")"
  mv "$stage$prefix" "$prefix"
}

# After --host and --prefix: a static library alone, without the codecs,
# player, examples, tests and documentation the demo does not use.
# shellcheck disable=SC2034  # used by the scripts that source this file
libopenmpt_configure_options=(
  --disable-shared --enable-static
  --without-zlib --without-mpg123 --without-ogg --without-vorbis --without-vorbisfile
  --without-pulseaudio --without-portaudio --without-portaudiocpp --without-sdl2
  --without-sndfile --without-flac --disable-openmpt123 --disable-examples --disable-tests
  --disable-doxygen-doc
)
