# shellcheck shell=bash
# The steps the libopenmpt builds share (build-libopenmpt-wasm.sh and
# build-libopenmpt-win32.sh source this file): Debian's source package through
# apt, and the configure options of a bare static library. Messages are
# prefixed with the name of the script that sources it.

# True when PREFIX already holds a built libopenmpt.
libopenmpt_built() {
  [ -f "$1/lib/libopenmpt.a" ] && [ -f "$1/include/libopenmpt/libopenmpt.h" ]
}

# libopenmpt_source WORK: empties WORK, unpacks Debian's libopenmpt source
# package into it and sets source_dir to the tree, with its configure script
# made. Adds a deb-src entry for bookworm main when apt has none.
libopenmpt_source() {
  local work=$1 name sudo=() list
  name=$(basename "$0" .sh)
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  if [ -z "$(apt-cache showsrc libopenmpt 2>/dev/null)" ]; then
    list=/etc/apt/sources.list.d/kvex-deb-src.sources
    echo "$name: adding $list" >&2
    printf '%s\n' 'Types: deb-src' 'URIs: http://deb.debian.org/debian' 'Suites: bookworm' \
      'Components: main' 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' |
      "${sudo[@]}" tee "$list" >/dev/null
    "${sudo[@]}" apt-get update -q
  fi

  rm -rf "$work"
  mkdir -p "$work"
  (cd "$work" && apt-get source -q libopenmpt)
  source_dir=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'libopenmpt-*' | head -n 1)
  [ -n "$source_dir" ] || { echo "$name: no source tree in $work" >&2; exit 1; }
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
