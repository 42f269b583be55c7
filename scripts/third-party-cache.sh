#!/usr/bin/env bash
# Prints the cache folder of one source build of a third-party library:
# KVEX_CACHE_DIR/NAME-VERSION-KEY, where VERSION is the Debian source package's
# version that apt fetches and KEY a hash of KEY_TEXT (the build script and the
# compiler's version, so that a change to either builds it anew). ./test
# (scripts/test-windows.sh, scripts/test-web.sh) and ./release share these
# folders; KVEX_CACHE_DIR is build-cache/ in the tree unless set. Adds a
# deb-src entry for bookworm main when apt has none.
# usage: scripts/third-party-cache.sh NAME SOURCE_PACKAGE KEY_TEXT
set -euo pipefail
name=${1:?usage: scripts/third-party-cache.sh NAME SOURCE_PACKAGE KEY_TEXT}
package=${2:?usage: scripts/third-party-cache.sh NAME SOURCE_PACKAGE KEY_TEXT}
key_text=${3-}
root=$(cd "$(dirname "$0")/.." && pwd)

# shellcheck source=scripts/debian-source.sh
source "$root/scripts/debian-source.sh"
version=$(debian_source_version "$package")
key=$(printf '%s' "$key_text" | sha256sum | cut -c1-12)
cache=${KVEX_CACHE_DIR:-$root/build-cache}
echo "$(realpath -m "$cache")/$name-$version-$key"
