# shellcheck shell=bash
# The cache of the third-party builds (build-libopenmpt.sh,
# build-static-linux.sh and test-third-party-cache.sh source this file): each
# build product in a folder of its own, KVEX_CACHE_DIR/NAME-VERSION-KEY, where
# VERSION is that of what it is built from and KEY a hash of what else
# determines the build (the build script's text with its options, the
# compiler's version), so that a change to any of them builds it anew in
# another folder. A folder is there only whole: the product is installed into
# a staging folder and renamed into place at the end, so that a build stopped
# halfway leaves no folder that looks finished. ./test and ./release share
# these folders; KVEX_CACHE_DIR is build-cache/ in the tree unless set.
# Messages are prefixed with the name of the script that sources this file.

# shellcheck source=scripts/debian-source.sh
source "$(dirname "${BASH_SOURCE[0]}")/debian-source.sh"
third_party_cache_tree=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# cache_folder NAME VERSION KEY_TEXT: prints the folder of the product NAME
# made from VERSION with KEY_TEXT.
cache_folder() {
  local name=$1 version=$2 key cache
  key=$(printf '%s' "$3" | sha256sum | cut -c1-12)
  cache=${KVEX_CACHE_DIR:-$third_party_cache_tree/build-cache}
  echo "$(realpath -m "$cache")/$name-$version-$key"
}

# third_party_folder NAME SOURCE_PACKAGE KEY_TEXT: the folder of a library
# built from Debian's source package SOURCE_PACKAGE, in the version apt
# fetches. Adds a deb-src entry for bookworm main when apt has none.
third_party_folder() {
  cache_folder "$1" "$(debian_source_version "$2")" "$3"
}

# cache_build FOLDER FUNCTION [ARG...]: makes FOLDER unless it is there.
# FUNCTION FOLDER WORK [ARG...] builds in WORK (FOLDER.work, not there yet)
# and installs the product as `make install DESTDIR=WORK/stage` lays out the
# prefix FOLDER, into WORK/stage/FOLDER, which is then renamed to FOLDER, and
# WORK goes. A failed build keeps WORK with its logs until the next try. A
# second build of FOLDER waits for the first one, then finds FOLDER there.
# Call it as a command of its own, in no condition: errexit must hold in
# FUNCTION. Any product fits: a library's prefix, or a build root that
# debootstrap makes in WORK/stage/FOLDER.
cache_build() {
  local folder=$1 build=$2 work=$1.work lock
  shift 2
  mkdir -p "$(dirname "$folder")"
  exec {lock}>"$folder.lock"
  if ! flock -n "$lock"; then
    echo "$(basename "$0" .sh): waiting for the other build of $folder" >&2
    flock "$lock"
  fi
  if [ ! -d "$folder" ]; then
    rm -rf "$work"
    ("$build" "$folder" "$work" "$@")
    [ -d "$work/stage$folder" ] ||
      { echo "$(basename "$0" .sh): $build installed nothing into $work/stage$folder" >&2; exit 1; }
    mv -T "$work/stage$folder" "$folder"
    rm -rf "$work"
  fi
  exec {lock}>&-
}

# logged LOG COMMAND...: runs COMMAND with its output in LOG; when it fails,
# says so with the end of LOG, and fails.
logged() {
  local log=$1 status=0
  shift
  "$@" >"$log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    tail -n 20 "$log" >&2
    echo "$(basename "$0" .sh): $1 failed (exit code $status), all of its output in $log" >&2
    return "$status"
  fi
}
