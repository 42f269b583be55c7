#!/usr/bin/env bash
# Tests the Linux release archive as a user gets it: it holds exactly the
# release's files, owned by 0:0; file_id.diz is plain ASCII of at most 40
# columns and 10 lines; the desktop entry is valid; the program needs nothing
# but the C library (ldd, and the NEEDED entries) and has no build path in
# it; and unpacked in a temporary folder, started from another folder with an
# empty LD_LIBRARY_PATH on a private Xvfb, the demo runs windowed with the log
# (w f) through its four effects on Space, with SDL's X11 backend opened at run
# time (SDL_VIDEODRIVER=x11, libX11 loaded by dlopen, in no NEEDED entry).
# usage: scripts/test-linux-release.sh [TARBALL]
#   without TARBALL, builds build-static/kvex2000-linux-x86_64.tar.gz first
#   (scripts/linux-tarball.sh). ./test calls it after the sanitized tree.
# A missing tool skips it (scripts/skip.sh: under CI that fails).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
suite=test-linux-release

missing=()
scripts/deps.sh test linux-release || missing+=("the packages of scripts/deps.sh test linux-release")
for tool in tar gzip ldd objdump strings Xvfb xdotool desktop-file-validate; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
/usr/bin/python3 -c 'import Xlib' 2>/dev/null || missing+=("python3-xlib")
if [ ${#missing[@]} -gt 0 ]; then
  scripts/skip.sh "$suite" "not on this machine: $(printf '%s, ' "${missing[@]}" | sed 's/, $//')"
  exit $?
fi

if [ $# -ge 1 ]; then
  tarball=$(realpath "$1")
else
  tarball=$root/build-static/kvex2000-linux-x86_64.tar.gz
  scripts/linux-tarball.sh "$tarball"
fi
[ -f "$tarball" ] || { echo "$suite: no archive $tarball" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }
pass() { echo "ok: $*"; }

# ---- the files
sizes="16 32 48 64 128 256"
expected=(kvex2000/ kvex2000/kvex2000 kvex2000/readme.txt kvex2000/file_id.diz kvex2000/data/
          kvex2000/share/ kvex2000/share/applications/ kvex2000/share/applications/org.velmoria.kvex2000.desktop
          kvex2000/share/icons/ kvex2000/share/icons/hicolor/)
for file in amg1.tga biglogo.tga logo.tga credits2.tga sleeping.mod kvex.ico; do
  expected+=("kvex2000/data/$file")
done
for size in $sizes; do
  expected+=("kvex2000/share/icons/hicolor/${size}x${size}/" "kvex2000/share/icons/hicolor/${size}x${size}/apps/"
             "kvex2000/share/icons/hicolor/${size}x${size}/apps/org.velmoria.kvex2000.png")
done
if diff <(printf '%s\n' "${expected[@]}" | LC_ALL=C sort) <(tar -tzf "$tarball" | LC_ALL=C sort) >"$tmp/files.diff"; then
  pass "the archive holds the ${#expected[@]} entries of the release"
else
  fail "the archive's entries differ from the release's (< missing, > extra):"; cat "$tmp/files.diff" >&2
fi
owners=$(tar --numeric-owner -tvzf "$tarball" | awk '{ print $2 }' | sort -u)
if [ "$owners" = 0/0 ]; then pass "every entry owned by 0/0"; else fail "owners in the archive: $owners"; fi

mkdir "$tmp/unpacked"
tar -xzf "$tarball" -C "$tmp/unpacked"
folder=$tmp/unpacked/kvex2000
program=$folder/kvex2000

diz=$folder/file_id.diz
if LC_ALL=C grep -q '[^ -~]' "$diz"; then
  fail "file_id.diz has characters other than printable ASCII: $(LC_ALL=C grep -n '[^ -~]' "$diz" | head -n 3)"
fi
lines=$(wc -l <"$diz")
columns=$(awk '{ if (length($0) > m) m = length($0) } END { print m + 0 }' "$diz")
[ -n "$(tail -c 1 "$diz")" ] && fail "file_id.diz does not end in a line end"
if [ "$lines" -le 10 ] && [ "$columns" -le 40 ]; then
  pass "file_id.diz: $lines lines, at most $columns columns"
else
  fail "file_id.diz has $lines lines and $columns columns (at most 10 and 40)"
fi
if desktop-file-validate "$folder/share/applications/org.velmoria.kvex2000.desktop"; then
  pass "the desktop entry is valid"
else
  fail "desktop-file-validate refuses the entry"
fi
wrong=()
for size in $sizes; do
  icon=$folder/share/icons/hicolor/${size}x${size}/apps/org.velmoria.kvex2000.png
  file -b "$icon" | grep -q "^PNG image data, $size x $size," || wrong+=("${size}x${size}: $(file -b "$icon")")
done
if [ ${#wrong[@]} = 0 ]; then pass "the icons: PNG at $sizes"; else fail "icons not of their folder's size: ${wrong[*]}"; fi

# ---- what the program needs
# The C library's own parts, and nothing else.
libc='^(linux-vdso\.so\.1|libc\.so\.6|libm\.so\.6|ld-linux-x86-64\.so\.2|/lib64/ld-linux-x86-64\.so\.2|libpthread\.so\.0|libdl\.so\.2|librt\.so\.1|libresolv\.so\.2)$'
listed=$(LD_LIBRARY_PATH='' ldd "$program" | awk '{ print $1 }')
others=$(grep -Ev "$libc" <<<"$listed" || true)
if [ -z "$others" ]; then pass "ldd lists only the C library: ${listed//$'\n'/ }"; else fail "ldd lists more: $others"; fi
needed=$(objdump -p "$program" | awk '$1 == "NEEDED" { print $2 }')
others=$(grep -Ev "$libc" <<<"$needed" || true)
if [ -z "$others" ]; then pass "NEEDED: ${needed//$'\n'/ }"; else fail "NEEDED names more: $others"; fi
# SDL names its backends for dlopen: the names are in the program, in no NEEDED entry.
strings "$program" >"$tmp/strings.txt"
unnamed=()
for backend in libX11.so.6 libwayland-client.so.0 libasound.so.2 libpulse-simple.so.0 libpipewire-0.3.so.0; do
  grep -qxF "$backend" "$tmp/strings.txt" || unnamed+=("$backend")
done
if [ ${#unnamed[@]} = 0 ]; then
  pass "SDL's backends named for loading at run time"
else
  fail "the program does not name ${unnamed[*]} for SDL to open"
fi
objdump -h "$program" >"$tmp/sections.txt"
if grep -q ' \.symtab ' "$tmp/sections.txt"; then fail "the program is not stripped"; else pass "stripped"; fi
found=()
for path in "$root" /build-static /third_party/src "$(realpath -m "${KVEX_CACHE_DIR:-$root/build-cache}")"; do
  count=$(grep -cF "$path" "$tmp/strings.txt" || true)
  [ "$count" = 0 ] || found+=("$count strings with $path")
done
if [ ${#found[@]} = 0 ]; then pass "no build path inside"; else fail "the program holds ${found[*]}"; fi

# ---- the demo, unpacked, from another folder
# run_demo.py's case starts the program in a fresh working folder of its own,
# with no data/ in it, and checks the log written there; the loader's record
# (LD_DEBUG=files) shows what was opened and by whom.
mkdir "$tmp/ld"
if env LD_LIBRARY_PATH= SDL_VIDEODRIVER=x11 LD_DEBUG=files LD_DEBUG_OUTPUT="$tmp/ld/trace" \
     /usr/bin/python3 "$root/tests/e2e/run_demo.py" "$program" "$folder/data" windowed_space_four_times \
     >"$tmp/run.txt" 2>"$tmp/run.err"; then
  pass "w f and Space four times, unpacked, started elsewhere: $(grep -c '^%% Effect ' "$tmp/run.txt") effect lines"
  sed 's/^/    /' "$tmp/run.txt"
else
  fail "the unpacked demo did not run: $(cat "$tmp/run.err")"
fi
# Each process of the run writes trace.PID; the demo's names itself as the loader of libX11.
if grep -l "file=libX11.so.6 .*dynamically loaded by $program" "$tmp"/ld/trace.* >/dev/null 2>&1; then
  pass "SDL opened libX11.so.6 with dlopen"
else
  fail "no record of the program opening libX11.so.6 at run time"
fi
[ "$failed" = 0 ] || { echo "$suite: FAILED" >&2; exit 1; }
echo "$suite: passed ($tarball)"
