#!/usr/bin/env bash
# Makes a minimal Debian system in a folder (debootstrap --variant=minbase),
# once for each suite and package list, in a folder of the cache of
# scripts/third-party-cache.sh keyed on the suite, the packages and this
# script, and prints the folder on stdout. The build of the Linux release
# uses one as its sysroot (glibc and the GCC runtime of an old Debian); the
# release's tests run the tarball in others, as on a viewer's bare system.
# usage: scripts/debian-root.sh SUITE [PACKAGE...]
#   e.g. scripts/debian-root.sh bullseye libx11-6 libxext6
# The packages come from the archive that apt already uses (its first
# http(s) URI for Debian); debootstrap is installed when it is missing.
# Needs root, as debootstrap does.
set -euo pipefail
name=debian-root
cd "$(dirname "$0")/.."
if [ $# -lt 1 ] || ! [[ $1 =~ ^[a-z]+$ ]]; then
  echo "usage: scripts/$name.sh SUITE [PACKAGE...]" >&2
  exit 2
fi
suite=$1
shift
packages=()
for p in "$@"; do
  [[ $p =~ ^[a-z0-9][a-z0-9+.-]*(:[a-z0-9]+)?$ ]] || { echo "$name: '$p' is not a package name" >&2; exit 2; }
  packages+=("$p")
done
[ "$(id -u)" -eq 0 ] || { echo "$name: debootstrap needs root" >&2; exit 1; }

# shellcheck source=scripts/third-party-cache.sh
source scripts/third-party-cache.sh

if ! command -v debootstrap >/dev/null && [ ! -x /usr/sbin/debootstrap ]; then
  echo "$name: installing debootstrap" >&2
  apt-get -o DPkg::Lock::Timeout=900 update -q >&2
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -q debootstrap >&2
fi
export PATH=$PATH:/usr/sbin:/sbin

# The Debian archive apt reads, so that a machine with a mirror of its own uses it.
mirror=$(grep -rhoE '^(URIs:|deb) *https?://[^ ]*/debian/?( |$)' /etc/apt/sources.list /etc/apt/sources.list.d/ 2>/dev/null |
           grep -oE 'https?://[^ ]*' | head -n 1 || true)
mirror=${mirror:-http://deb.debian.org/debian}

# build_root FOLDER WORK: the system, made in WORK/stage/FOLDER.
build_root() {
  local folder=$1 work=$2 include=()
  local target=$work/stage$folder
  mkdir -p "$target"
  [ ${#packages[@]} -eq 0 ] || include=("--include=$(IFS=,; echo "${packages[*]}")")
  echo "$name: debootstrap $suite${packages[*]:+ with ${packages[*]}} (from $mirror)" >&2
  logged "$work/debootstrap.log" debootstrap --variant=minbase "${include[@]}" "$suite" "$target" "$mirror"
  # Links to absolute paths made relative, so that the folder also serves as a
  # compiler's sysroot (libc.so names /lib64/ld-linux-x86-64.so.2, itself such a link).
  find "$target" -xdev -type l -lname '/*' -print0 |
    while IFS= read -r -d '' link; do
      ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$target$(readlink "$link")")" "$link"
    done
  # What the system holds, for the keys of builds made on it.
  chroot "$target" dpkg-query -W -f='${Package} ${Version}\n' >"$target/.packages"
}

key="$suite ${packages[*]}
$(cat "scripts/$name.sh")"
root=$(cache_folder root "$suite" "$key")
cache_build "$root" build_root
echo "$root"
