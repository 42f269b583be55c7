#!/usr/bin/env bash
# Takes the files named from Debian's source package PACKAGE, in the version
# the third-party builds unpack, once, into a folder of the cache of
# scripts/third-party-cache.sh (notices-PACKAGE-VERSION-KEY, keyed on this
# script and the file names) and prints the folder: the files under their
# paths in the source tree, and `version`, the source package's version.
# scripts/notices.py takes the licence texts of the release from there.
# usage: scripts/notice-sources.sh PACKAGE FILE...
# Needs dpkg-dev (apt-get source); adds a deb-src entry for bookworm main
# when apt has none.
set -euo pipefail
cd "$(dirname "$0")/.."
name=notice-sources
[ $# -ge 2 ] || { echo "usage: scripts/$name.sh PACKAGE FILE..." >&2; exit 2; }
package=$1
shift

# shellcheck source=scripts/third-party-cache.sh
source scripts/third-party-cache.sh

# take FOLDER WORK FILE...: the files from the unpacked source, into WORK/stage/FOLDER.
take() {
  local folder=$1 work=$2 file
  shift 2
  debian_source "$package" "$work/source" >&2
  for file in "$@"; do
    [ -f "$source_dir/$file" ] || { echo "$name: Debian's $package source has no $file" >&2; exit 1; }
    install -D -m 0644 "$source_dir/$file" "$work/stage$folder/$file"
  done
  dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version >"$work/stage$folder/version"
}
folder=$(third_party_folder "notices-$package" "$package" "$(cat "scripts/$name.sh"; printf '%s\n' "$@")")
cache_build "$folder" take "$@"
echo "$folder"
