#!/usr/bin/env bash
# Makes the release without the videos (./release --no-video) into a folder of
# its own, build-release/archives/ (not out/release/), and tests the archives
# as they ship: SHA256SUMS and BUILD-INFO.txt agree with the files and the
# commit; the Windows zip, the web zip and the Linux tarball hold exactly
# their files; each file_id.diz is plain ASCII of at most 40 columns and 10
# lines; the zip's readme.txt and file_id.diz have CR LF line ends; the
# tarball passes scripts/test-linux-release.sh. ./test then runs the zips'
# programs: scripts/test-windows.sh with KVEX_WINDOWS_ZIP, scripts/test-web.sh
# with KVEX_WEB_ZIP.
# usage: scripts/test-release.sh [--dir DIR]
#   --dir DIR tests the archives already in DIR instead of making them.
# The toolchains missing skip it (scripts/skip.sh: under CI that fails).
set -euo pipefail
cd "$(dirname "$0")/.."
suite=test-release
dir=
if [ "${1:-}" = --dir ] && [ -n "${2:-}" ]; then
  dir=$(realpath "$2")
elif [ $# -gt 0 ]; then
  echo "usage: scripts/test-release.sh [--dir DIR]" >&2
  exit 2
fi

if [ -z "$dir" ]; then
  dir=$PWD/build-release/archives
  # The folder is ./test's own: what an earlier run left there goes, made anew or not.
  rm -rf "$dir"
  missing=()
  scripts/deps.sh build windows web || missing+=("the packages of scripts/deps.sh build windows web")
  for tool in i686-w64-mingw32-g++-posix emcc zip unzip; do
    command -v "$tool" >/dev/null || missing+=("$tool")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    scripts/skip.sh "$suite" "not on this machine: $(printf '%s, ' "${missing[@]}" | sed 's/, $//')"
    exit $?
  fi
  start=$SECONDS
  ./release --no-video --out "$dir"
  echo "$suite: ./release --no-video took $((SECONDS - start)) s"
fi

passed=0
failed=0
check() {  # check NAME COMMAND...: passes when the command succeeds
  local name=$1; shift
  if "$@"; then echo "PASS: $name"; passed=$((passed + 1)); else echo "FAIL: $name"; failed=$((failed + 1)); fi
}
win=$dir/kvex2000-win32.zip web=$dir/kvex2000-web.zip linux=$dir/kvex2000-linux-x86_64.tar.gz

check "SHA256SUMS: the three archives and BUILD-INFO.txt, each sum right" bash -c "
  diff <(printf '%s\n' BUILD-INFO.txt kvex2000-linux-x86_64.tar.gz kvex2000-web.zip kvex2000-win32.zip) \
       <(awk '{print \$2}' '$dir/SHA256SUMS' | LC_ALL=C sort) && cd '$dir' && sha256sum --quiet -c SHA256SUMS"
tree=clean
[ -z "$(git status --porcelain --untracked-files=normal)" ] || tree=dirty
check "BUILD-INFO.txt: commit $(git rev-parse --short HEAD), tree $tree, the tools and sources" bash -c "
  grep -qx 'commit: $(git rev-parse HEAD)' '$dir/BUILD-INFO.txt' && grep -q '^tree: $tree' '$dir/BUILD-INFO.txt' &&
  grep -q '^  mingw-w64 gcc: ' '$dir/BUILD-INFO.txt' && grep -q '^  emcc: ' '$dir/BUILD-INFO.txt' &&
  grep -q '^  libopenmpt [0-9]' '$dir/BUILD-INFO.txt' && grep -q '^  libsdl2 [0-9]' '$dir/BUILD-INFO.txt'"

data=(data/amg1.tga data/biglogo.tga data/credits2.tga data/kvex.ico data/logo.tga data/sleeping.mod)
icons=()
for size in 16 32 48 64 128 256; do icons+=("share/icons/hicolor/${size}x$size/apps/org.velmoria.kvex2000.png"); done
listed() {  # listed FOLDER NAME...: the sorted entry names FOLDER/NAME
  local folder=$1; shift
  printf "$folder/%s\n" "$@" | LC_ALL=C sort
}
check "kvex2000-win32.zip holds exactly kvex2000\\kvex2000.exe, data\\, readme.txt, file_id.diz" \
  diff <(listed kvex2000 "${data[@]}" file_id.diz kvex2000.exe readme.txt) <(unzip -Z1 "$win" | LC_ALL=C sort)
check "kvex2000-web.zip holds exactly the page: index.html, its script and style, kvex2000.js/.wasm, data/" \
  diff <(listed kvex2000-web "${data[@]}" index.html kvex.css kvex.js kvex2000.js kvex2000.wasm) \
       <(unzip -Z1 "$web" | LC_ALL=C sort)
check "kvex2000-linux-x86_64.tar.gz holds exactly the program, data/, the texts, the entry and the icons" \
  diff <(listed kvex2000 "${data[@]}" file_id.diz kvex2000 readme.txt \
                share/applications/org.velmoria.kvex2000.desktop "${icons[@]}") \
       <(tar -tzf "$linux" | grep -v '/$' | LC_ALL=C sort)

# diz_ok FILE: plain printable ASCII (CR LF or LF line ends), at most 40 columns and 10 lines.
diz_ok() {
  local text
  text=$(tr -d '\r' <"$1")
  ! LC_ALL=C grep -q '[^ -~]' <<<"$text" &&
    [ "$(wc -l <<<"$text")" -le 10 ] && [ "$(awk '{ if (length > m) m = length } END { print m + 0 }' <<<"$text")" -le 40 ] ||
    { echo "file_id.diz out of bounds:"; cat -A "$1"; return 1; }
}
crlf_ok() {  # crlf_ok FILE: every line ends in CR LF, the last one too
  [ -s "$1" ] && [ "$(grep -c $'\r$' "$1")" -eq "$(wc -l <"$1")" ] && [ "$(tail -c 2 "$1" | od -An -tx1 | tr -d ' ')" = 0d0a ]
}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
unzip -q "$win" -d "$tmp/win"
tar -xzf "$linux" -C "$tmp" kvex2000/file_id.diz
check "file_id.diz of the zip: ASCII, at most 40 columns and 10 lines" diz_ok "$tmp/win/kvex2000/file_id.diz"
check "file_id.diz of the tarball: ASCII, at most 40 columns and 10 lines" diz_ok "$tmp/kvex2000/file_id.diz"
check "the zip's readme.txt and file_id.diz: CR LF line ends" \
  bash -c "$(declare -f crlf_ok); crlf_ok '$tmp/win/kvex2000/readme.txt' && crlf_ok '$tmp/win/kvex2000/file_id.diz'"
echo "$suite: $passed passed, $failed failed"

# The tarball unpacked, run with nothing installed.
scripts/test-linux-release.sh "$linux"
[ "$failed" -eq 0 ]
