# shellcheck shell=bash
# What the libopenmpt builds of build-libopenmpt.sh take from Debian's source
# package (through debian-source.sh), and the configure options of a bare
# static library; ./release names the package's version in BUILD-INFO.txt.
# Messages are prefixed with the name of the script that sources this file.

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
