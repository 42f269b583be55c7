# shellcheck shell=bash
# Unpacking one of Debian's source packages through apt, for the scripts that
# build a library from it (libopenmpt-source.sh and third-party-cache.sh
# source this file). Messages are prefixed with the name of the script that
# sources it.

# debian_source_known PACKAGE: makes sure apt knows Debian's source package
# PACKAGE, adding a deb-src entry for bookworm main when apt has none.
debian_source_known() {
  local package=$1 name sudo=() list
  name=$(basename "$0" .sh)
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  [ -z "$(apt-cache showsrc "$package" 2>/dev/null)" ] || return 0
  list=/etc/apt/sources.list.d/kvex-deb-src.sources
  if [ ! -f "$list" ]; then
    echo "$name: adding $list" >&2
    printf '%s\n' 'Types: deb-src' 'URIs: http://deb.debian.org/debian' 'Suites: bookworm' \
      'Components: main' 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' |
      "${sudo[@]}" tee "$list" >/dev/null
  fi
  "${sudo[@]}" apt-get update -q >&2
}

# debian_source_version PACKAGE: the newest version of Debian's source package
# PACKAGE that apt knows, the one debian_source unpacks (it keys the build
# caches of scripts/third-party-cache.sh).
debian_source_version() {
  local package=$1 version
  debian_source_known "$package"
  version=$(apt-cache showsrc --only-source "$package" 2>/dev/null | sed -n 's/^Version: //p' | sort -V | tail -n 1)
  [ -n "$version" ] || { echo "$(basename "$0" .sh): apt knows no source package $package" >&2; exit 1; }
  echo "$version"
}

# debian_source PACKAGE WORK: empties WORK, unpacks Debian's source package
# PACKAGE into it and sets source_dir to the tree.
debian_source() {
  local package=$1 work=$2
  debian_source_known "$package"
  rm -rf "$work"
  mkdir -p "$work"
  (cd "$work" && apt-get source -q "$package")
  # The tree is named after the source package, which may differ from the name asked for.
  source_dir=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1)
  [ -n "$source_dir" ] || { echo "$(basename "$0" .sh): no source tree of $package in $work" >&2; exit 1; }
}
