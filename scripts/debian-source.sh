# shellcheck shell=bash
# Unpacking one of Debian's source packages through apt, for the scripts that
# build a library from it (libopenmpt-source.sh, build-static-linux.sh source
# this file). Messages are prefixed with the name of the script that sources it.

# debian_source PACKAGE WORK: empties WORK, unpacks Debian's source package
# PACKAGE into it and sets source_dir to the tree. Adds a deb-src entry for
# bookworm main when apt has none for PACKAGE.
debian_source() {
  local package=$1 work=$2 name sudo=() list
  name=$(basename "$0" .sh)
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  if [ -z "$(apt-cache showsrc "$package" 2>/dev/null)" ]; then
    list=/etc/apt/sources.list.d/kvex-deb-src.sources
    if [ ! -f "$list" ]; then
      echo "$name: adding $list" >&2
      printf '%s\n' 'Types: deb-src' 'URIs: http://deb.debian.org/debian' 'Suites: bookworm' \
        'Components: main' 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' |
        "${sudo[@]}" tee "$list" >/dev/null
    fi
    "${sudo[@]}" apt-get update -q
  fi

  rm -rf "$work"
  mkdir -p "$work"
  (cd "$work" && apt-get source -q "$package")
  # The tree is named after the source package, which may differ from the name asked for.
  source_dir=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1)
  [ -n "$source_dir" ] || { echo "$name: no source tree of $package in $work" >&2; exit 1; }
}
