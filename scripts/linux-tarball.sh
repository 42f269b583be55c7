#!/usr/bin/env bash
# Makes the Linux release archive: builds a clean Release tree in build-static/
# (KVEX_STATIC_LINUX, with clang on the bullseye root of
# scripts/linux-sysroot.sh and on the static SDL2 and libopenmpt that
# scripts/build-static-linux.sh keeps in build-cache/, so that the program
# needs glibc 2.31 and nothing newer) and packs its folder kvex2000/ (the
# program, data/, readme.txt, file_id.diz, share/ with the desktop entry and
# the icons) into OUT. The data and icons are written by this machine's
# kvex-content, built in build-static/host/ unless KVEX_HOST_CONTENT names
# one already built (./release gives its native tree's). Before it packs, it
# runs the renderers' tests built in that tree (fast paths, pinned frames).
# usage: scripts/linux-tarball.sh OUT.tar.gz
#
# Two runs from any two clones of one commit give the same bytes: names
# sorted, owner and group 0 by number, modes normalised, every time that of
# SOURCE_DATE_EPOCH (by default the commit's time), gzip without name or time.
# The archive is written beside OUT under a working name and renamed to OUT
# only when whole: a failure leaves no OUT. Progress goes to stderr.
set -euo pipefail
name=linux-tarball
if [ $# -ne 1 ] || [ -z "$1" ]; then echo "usage: scripts/$name.sh OUT.tar.gz" >&2; exit 2; fi
out=$(realpath -m "$1")
[ ! -d "$out" ] || { echo "$name: $1 is a folder" >&2; exit 2; }
[ -d "$(dirname "$out")" ] || { echo "$name: no folder $(dirname "$1")" >&2; exit 2; }
cd "$(dirname "$0")/.."
tree=$PWD/build-static
current="starting"
step() { current=$*; echo "$name: $*" >&2; }
trap 'echo "$name: failed: $current" >&2' ERR

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null) ||
    { echo "$name: not a git checkout: set SOURCE_DATE_EPOCH" >&2; exit 1; }
fi
export SOURCE_DATE_EPOCH
jobs=${KVEX_JOBS:-$(( $(nproc) < 6 ? $(nproc) : 6 ))}

step "third-party libraries"
scripts/deps.sh build linux-release
# -DCMAKE_TOOLCHAIN_FILE=..., -DKVEX_SYSROOT=..., -DKVEX_SDL2_PREFIX=..., -DKVEX_OPENMPT_PREFIX=...
options=$(KVEX_JOBS=$jobs scripts/build-static-linux.sh)
mapfile -t options <<<"$options"

# A clean tree: everything but the archives made here goes.
step "clean Release tree in build-static/"
mkdir -p "$tree"
find "$tree" -mindepth 1 -maxdepth 1 ! -name '*.tar.gz' -exec rm -rf {} +
content=${KVEX_HOST_CONTENT:-}
if [ -z "$content" ]; then
  step "kvex-content in build-static/host/"
  content=$tree/host/tools/kvex-content
  cmake -S . -B "$tree/host" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKVEX_REPRODUCIBLE=ON >/dev/null
  cmake --build "$tree/host" -j "$jobs" --target kvex-content >"$tree/host.log" 2>&1 ||
    { tail -n 40 "$tree/host.log" >&2; echo "$name: failed: $current (build-static/host.log)" >&2; exit 1; }
fi
cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKVEX_STATIC_LINUX=ON -DKVEX_WERROR=ON \
  -DKVEX_HOST_CONTENT="$content" "${options[@]}" >/dev/null
step "building kvex2000 and its folder"
if ! cmake --build "$tree" -j "$jobs" --target kvex2000_linux_folder >"$tree/build.log" 2>&1; then
  tail -n 40 "$tree/build.log" >&2
  echo "$name: failed: $current (build-static/build.log)" >&2
  exit 1
fi

# Another compiler and C++ library than the native suite's: the renderers as
# they build them must draw what that suite pins.
step "the renderers of this build: every fast path and the pinned frames (ctest in build-static/)"
if ! { cmake --build "$tree" -j "$jobs" --target fast_renderers_test pinned_frames_test &&
       ctest --test-dir "$tree" --output-on-failure; } >"$tree/test.log" 2>&1; then
  tail -n 40 "$tree/test.log" >&2
  echo "$name: failed: $current (build-static/test.log)" >&2
  exit 1
fi

step "packing $1"
part=$(mktemp "$out.XXXXXX.part")
trap 'rm -f "$part"' EXIT
(cd "$tree/stage" &&
   tar --create --format=gnu --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner \
       --mode='u+rwX,go+rX,go-w' kvex2000 | gzip -n -9) >"$part"
chmod 0644 "$part"
mv -f "$part" "$out"
trap - EXIT
step "$1: $(stat -c %s "$out") bytes, sha256 $(sha256sum "$out" | cut -d' ' -f1)"
