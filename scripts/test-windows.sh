#!/usr/bin/env bash
# Builds the 32-bit Windows program in build-win32/ and tests it under Wine on
# a virtual X display, as a user would run it: the run log, the message boxes,
# the sound setup and the registry, the console size, the packed zip, and the
# exe's kind and imports. Skips (exit 0) when the cross compiler cannot be had.
# usage: scripts/test-windows.sh      (./test calls it last)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

if ! scripts/deps.sh windows || ! command -v i686-w64-mingw32-g++-posix >/dev/null || ! command -v wine >/dev/null; then
  echo "test-windows: the mingw-w64 cross compiler or Wine cannot be installed here; Windows tests skipped"
  exit 0
fi
scripts/deps.sh test

jobs=$(( $(nproc) < 6 ? $(nproc) : 6 ))
# The pictures, the module and the icon come from the native build.
if [ ! -f build/data/sleeping.mod ] || [ ! -f build/data/kvex.ico ]; then
  cmake -S . -B build -G Ninja >/dev/null
  cmake --build build -j "$jobs"
fi
scripts/build-libopenmpt-win32.sh build-win32/third_party
cmake -S . -B build-win32 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DKVEX_WERROR=ON \
  -DKVEX_HOST_DATA_DIR="$root/build/data" >/dev/null
cmake --build build-win32 -j "$jobs" --target kvex2000 kvex2000_zip kvex2000-faults
i686-w64-mingw32-gcc -O2 -Wall -Wextra -Werror -o build-win32/wine_window.exe tests/wine/wine_window.c

passed=0
failed=0
pass() { echo "PASS: $1"; passed=$((passed + 1)); }
fail() { echo "FAIL: $1"; failed=$((failed + 1)); }
check() {  # check NAME COMMAND...: passes when the command succeeds
  local name=$1; shift
  if "$@"; then pass "$name"; else fail "$name"; fi
}

exe=build-win32/kvex2000.exe
check "exe is a 32-bit GUI program" bash -c "file '$exe' | grep -q 'PE32 executable (GUI) Intel 80386'"
# Only DLLs that every Windows has: the system's own, no compiler runtime.
dlls=$(i686-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
echo "imports: $(echo $dlls)"
foreign=$(echo "$dlls" | grep -vxE 'kernel32\.dll|user32\.dll|gdi32\.dll|advapi32\.dll|winmm\.dll|ole32\.dll|rpcrt4\.dll|msvcrt\.dll' || true)
check "exe imports only Windows' own DLLs${foreign:+ (not: $foreign)}" test -z "$foreign"
zip_list=$(unzip -Z1 build-win32/kvex2000-win32.zip)
check "zip holds the exe, the data and the README" bash -c "
  for f in kvex2000/kvex2000.exe kvex2000/README.txt kvex2000/data/sleeping.mod kvex2000/data/amg1.tga \
           kvex2000/data/biglogo.tga kvex2000/data/logo.tga kvex2000/data/credits2.tga; do
    grep -qx \"\$f\" <<<'$zip_list' || { echo \"missing \$f\"; exit 1; }
  done"

# A throwaway Wine prefix and X display; the program runs from the unpacked zip.
tmp=$(mktemp -d)
xvfb_pid=
unwritable=
cleanup() {
  [ -n "$unwritable" ] && chattr -i "$unwritable" 2>/dev/null || true
  WINEPREFIX=$tmp/pfx wineserver -k 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
# 16:9, so that the full-screen picture has black bars left and right.
Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp 3>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do [ -s "$tmp/display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$tmp/display")
export WINEPREFIX=$tmp/pfx WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Sound through ALSA's null device, into a file: the player's waveOut path
# runs, nothing is heard, and what it played can be measured.
export HOME=$tmp/home
mkdir -p "$HOME"
printf 'pcm.!default {\n  type file\n  slave.pcm "null"\n  file "%s"\n  format "raw"\n}\n' "$tmp/sound.raw" \
  >"$HOME/.asoundrc"
wineboot -i >/dev/null 2>&1
(cd "$tmp" && unzip -q "$root/build-win32/kvex2000-win32.zip")
run=$tmp/kvex2000
cp build-win32/wine_window.exe "$tmp/"
helper() { wine "$tmp/wine_window.exe" "$@" 2>/dev/null | tr -d '\r'; }
check "exe has the icon IDI_MAIN that the window classes load" \
  helper icon "$(winepath -w "$run/kvex2000.exe" 2>/dev/null)" IDI_MAIN

TITLE="KVEX 2000 by Tamrel"
SETUP="KVEX 2000 sound setup"
BOX="KVEX 2000"
KEY='HKCU\Software\Velmoria\KVEX'
registry() {  # registry SOUND RATE INTERPOLATION SEPARATION
  wine reg delete "$KEY" /f >/dev/null 2>&1 || true
  wine reg add "$KEY" /v Sound /t REG_DWORD /d "$1" /f >/dev/null 2>&1
  wine reg add "$KEY" /v SampleRate /t REG_DWORD /d "$2" /f >/dev/null 2>&1
  wine reg add "$KEY" /v Interpolation /t REG_DWORD /d "$3" /f >/dev/null 2>&1
  wine reg add "$KEY" /v Separation /t REG_DWORD /d "$4" /f >/dev/null 2>&1
}

# start DIR ARGS...: runs kvex2000.exe (or $program) in DIR in the background;
# finish gives its exit code.
demo_pid=
program=kvex2000.exe
start() {
  local dir=$1; shift
  rm -f "$dir/kvex2000.log"
  (cd "$dir" && exec timeout 90 wine "$program" "$@" >"$tmp/demo.out" 2>&1) &
  demo_pid=$!
}
finish() {
  local status=0
  wait "$demo_pid" || status=$?
  demo_pid=
  return $status
}
keys() {  # keys VK...: one key each, 0.8 s apart, through the demo window's messages
  for key in "$@"; do
    sleep 0.8
    helper key "$TITLE" "$key" >/dev/null
  done
}
log_is() {  # log_is DIR WIDTHxHEIGHT LEAST MOST: title, console, effects 1 to k, LEAST <= k <= MOST
  local file=$1/kvex2000.log
  [ -f "$file" ] || { echo "no kvex2000.log"; return 1; }
  local lines
  mapfile -t lines < <(tr -d '\r' <"$file")
  local effects=$(( ${#lines[@]} - 2 ))
  local ok=1
  [ "${lines[0]:-}" = '%% Logfile of KVEX 2000 by Tamrel' ] || ok=0
  [ "${lines[1]:-}" = "%% Console: $2 with 32 bpp" ] || ok=0
  [ $effects -ge "$3" ] && [ $effects -le "$4" ] || ok=0
  for ((i = 1; i <= effects; i++)); do
    grep -qxE "%% Effect $i running at [0-9]+\.[0-9]{3} fps" <<<"${lines[$((i + 1))]}" || ok=0
  done
  [ $ok -eq 1 ] || { echo "unexpected kvex2000.log:"; cat "$file"; return 1; }
}
x_keys() {  # x_keys KEY...: real key presses through X on the demo window, 0.8 s apart
  local id
  id=$(xwininfo -root -tree | grep -F "\"$TITLE\"" | awk '{print $1}' | head -n 1)
  [ -n "$id" ] || return 1
  xdotool windowfocus --sync "$id" 2>/dev/null || true
  for key in "$@"; do
    sleep 0.8
    xdotool key "$key"
  done
}

# 1. Full screen, Space pressed four times on the X keyboard: the whole
#    sequence, four effect lines.
registry 0 44100 4 40
start "$run" f
helper client "$TITLE" 30 >"$tmp/client" || true
sleep 1
import -window root "$tmp/fullscreen.png" 2>/dev/null || true
x_keys space space space space || true
status=0; finish || status=$?
check "f, Space x4: exit code 0" test "$status" -eq 0
check "f, Space x4: full-screen client is the screen" grep -qx '1280x720' "$tmp/client"
check "f, Space x4: log with title, 320x200 console and four effects" log_is "$run" 320x200 4 4
cp "$run/kvex2000.log" "$tmp/fullscreen.log" 2>/dev/null || true
# The 4:3 picture in the middle of a 16:9 screen: black bars left and right.
if [ -f "$tmp/fullscreen.png" ]; then
  bars=$(convert "$tmp/fullscreen.png" -crop 160x720+0+0 -format '%[fx:maxima.r+maxima.g+maxima.b]' info:)
  check "full screen: black bar left of the picture" test "$bars" = 0
  picture=$(convert "$tmp/fullscreen.png" -crop 960x720+160+0 -format '%[fx:maxima.r+maxima.g+maxima.b]' info:)
  check "full screen: the picture is drawn" test "$picture" != 0
fi

# 2. Windowed at 640x480, Space then Escape: the lines of effects 1 and 2 (of
#    3, should the first effect have ended by itself before Space came). The
#    sound plays (high quality) through ALSA's null device.
registry 1 48000 8 40
rm -f "$tmp/sound.raw"
start "$run" w t f
helper client "$TITLE" 30 >"$tmp/client" || true
keys 32 27
status=0; finish || status=$?
check "w t f, Space, Escape: exit code 0" test "$status" -eq 0
check "w t f: client area 640x480" grep -qx '640x480' "$tmp/client"
# Wine plays whatever the device takes, as 16-bit stereo at the chosen 48 kHz.
rms=$(sox -t raw -r 48000 -e signed -b 16 -c 2 "$tmp/sound.raw" -n stats 2>&1 | awk '/^RMS lev dB/ {print $4}' || true)
echo "music through waveOut: ${rms:-no} dB RMS"
check "high quality: the music plays through waveOut" awk -v rms="${rms:--inf}" 'BEGIN { exit !(rms + 0 > -40) }'
check "w t f, Space, Escape: log with 640x480 console and the effects that ran" log_is "$run" 640x480 2 3
cp "$run/kvex2000.log" "$tmp/windowed.log" 2>/dev/null || true
# "synchronized update": one frame per refresh of the display (60 Hz under Wine),
# never the hundreds a frame takes to draw; an upper bound only, the machine may be slow.
paced() { awk '/running at/ { if ($6 + 0 > 75) bad = 1; n++ } END { exit !(n > 0 && !bad) }' "$@"; }
check "synchronized update: no effect beyond 75 fps" paced "$tmp/fullscreen.log" "$tmp/windowed.log"

# 3. Windowed 320x200 and a close request through the window: no log. The
#    music plays (standard) and is closed by the window procedure.
registry 1 44100 4 40
start "$run" w f
helper client "$TITLE" 30 >"$tmp/client" || true
sleep 1
helper close "$TITLE" >/dev/null || true
status=0; finish || status=$?
check "w f, window closed: exit code 0, no log" bash -c "[ $status -eq 0 ] && [ ! -f '$run/kvex2000.log' ]"
check "w: client area 320x200" grep -qx '320x200' "$tmp/client"

# 4. Bad data: a message box tells what failed, exit code 0. Full screen too,
#    whose display must be gone for the box to be seen.
for case in "missing picture|logo.tga|missing|could not load image|" \
            "missing module|sleeping.mod|missing|could not load module|w"; do
  IFS='|' read -r name file damage message args <<<"$case"
  broken=$tmp/broken
  rm -rf "$broken"
  cp -r "$run" "$broken"
  [ "$damage" = missing ] && rm "$broken/data/$file"
  # shellcheck disable=SC2086
  start "$broken" $args
  helper texts "$BOX" 30 >"$tmp/box" || true
  helper click "$BOX" OK >/dev/null || true
  status=0; finish || status=$?
  check "$name: \"$message\" shown, exit code 0" bash -c "grep -qx '$message' '$tmp/box' && [ $status -eq 0 ]"
done

# 5. The sound setup: without saved settings it asks; Cancel is "Tunra: abort".
wine reg delete "$KEY" /f >/dev/null 2>&1 || true
start "$run" w
helper texts "$SETUP" 30 >"$tmp/setup" || true
check "no settings: the setup offers its four choices" bash -c \
  "grep -qx 'High quality' '$tmp/setup' && grep -qx 'Standard' '$tmp/setup' &&
   grep -qx 'No sound' '$tmp/setup' && grep -qx 'Cancel' '$tmp/setup'"
helper click "$SETUP" Cancel >/dev/null || true
helper texts "$BOX" 30 >"$tmp/box" || true
helper click "$BOX" OK >/dev/null || true
status=0; finish || status=$?
check "setup cancelled: \"Tunra: abort\", exit code 0" bash -c "grep -qx 'Tunra: abort' '$tmp/box' && [ $status -eq 0 ]"
check "setup cancelled: nothing saved" bash -c "! wine reg query '$KEY' >/dev/null 2>&1"

# Completing it saves the choice; the next start does not ask again.
start "$run" w f
helper click "$SETUP" "No sound" >/dev/null || true
helper client "$TITLE" 30 >/dev/null || true
keys 27
status=0; finish || status=$?
wine reg query "$KEY" 2>/dev/null | tr -d '\r' >"$tmp/saved" || true
check "setup completed: the demo runs, exit code 0, log written" bash -c \
  "[ $status -eq 0 ] && grep -q 'Effect 1 running' '$run/kvex2000.log'"
check "setup completed: the choice is in the registry" bash -c \
  "grep -qE 'Sound\s+REG_DWORD\s+0x0$' '$tmp/saved' && grep -qE 'SampleRate\s+REG_DWORD\s+0xac44$' '$tmp/saved' &&
   grep -qE 'Interpolation\s+REG_DWORD\s+0x4$' '$tmp/saved' && grep -qE 'Separation\s+REG_DWORD\s+0x28$' '$tmp/saved'"
start "$run" w f
helper client "$TITLE" 30 >/dev/null || true
asked=0; helper absent "$SETUP" 1 >/dev/null || asked=1
keys 27
status=0; finish || status=$?
check "saved settings: the next start does not ask" bash -c "[ $asked -eq 0 ] && [ $status -eq 0 ]"

# With s the setup runs although settings are saved; a malformed value counts as none.
for case in "s switch|w s|" "malformed value|w|REG_SZ"; do
  IFS='|' read -r name args malformed <<<"$case"
  registry 0 44100 4 40
  [ -n "$malformed" ] && wine reg add "$KEY" /v Interpolation /t REG_SZ /d 4 /f >/dev/null 2>&1
  # shellcheck disable=SC2086
  start "$run" $args
  shown=0; helper texts "$SETUP" 30 >/dev/null && shown=1
  helper click "$SETUP" Cancel >/dev/null || true
  helper click "$BOX" OK >/dev/null || true
  status=0; finish || status=$?
  check "$name: the setup asks" bash -c "[ $shown -eq 1 ] && [ $status -eq 0 ]"
done

# 6. The fault table, Windows half: each data file missing, empty, cut to half
#    and replaced by random bytes; no sound device with the sound on and off.
#    A missing picture and an unusable module are reported; a short or
#    garbled picture is read as far as it goes and the demo runs (Escape
#    through the console ends it in order, with its log).
damage() {  # damage FILE HOW
  case $2 in
    missing) rm "$1" ;;
    empty) : >"$1" ;;
    half) truncate -s $(( $(stat -c %s "$1") / 2 )) "$1" ;;
    random) python3 -c "import random, sys; n = int(sys.argv[2]); open(sys.argv[1], 'wb').write(random.Random(sys.argv[1].rsplit('/', 1)[-1]).randbytes(n))" \
              "$1" "$(stat -c %s "$1")" ;;
  esac
}
fault_case() {  # fault_case NAME EXPECTED: EXPECTED is a message, or "runs"; the demo starts windowed with f
  local name=$1 expected=$2 status=0
  start "$broken" w f
  if [ "$expected" = runs ]; then
    helper client "$TITLE" 30 >/dev/null || true
    keys 27
    finish || status=$?
    check "fault $name: runs, exit code 0, log written" bash -c \
      "[ $status -eq 0 ] && grep -q 'Effect 1 running' '$broken/kvex2000.log'"
  else
    helper texts "$BOX" 30 >"$tmp/box" || true
    helper click "$BOX" OK >/dev/null || true
    finish || status=$?
    check "fault $name: \"$expected\" shown, exit code 0" bash -c "grep -qx '$expected' '$tmp/box' && [ $status -eq 0 ]"
  fi
}
registry 0 44100 4 40
broken=$tmp/broken
for file in amg1.tga biglogo.tga logo.tga credits2.tga sleeping.mod; do
  for how in missing empty half random; do
    expected=runs
    [ "$file" != sleeping.mod ] && [ $how = missing ] && expected="could not load image"
    [ "$file" = sleeping.mod ] && [ $how != half ] && expected="could not load module"
    rm -rf "$broken"
    cp -r "$run" "$broken"
    damage "$broken/data/$file" $how
    fault_case "${file%.*} $how" "$expected"
  done
done
rm -rf "$broken"
cp -r "$run" "$broken"
# Without Wine's sound drivers there is no waveOut device.
saved_overrides=$WINEDLLOVERRIDES
export WINEDLLOVERRIDES="$saved_overrides;winealsa.drv,winepulse.drv,wineoss.drv,winecoreaudio.drv="
registry 1 44100 4 40
fault_case "no sound device, sound on" "Tunra: could not init"
registry 0 44100 4 40
fault_case "no sound device, sound off" runs
export WINEDLLOVERRIDES=$saved_overrides

# Each heap block's allocation failing in turn (kvex2000-faults.exe, the same
# program with KVEX_FAIL_ALLOC=N failing the Nth): "out of memory", exit code 0.
rm -rf "$broken"
cp -r "$run" "$broken"
cp build-win32/kvex2000-faults.exe "$broken/"
program=kvex2000-faults.exe
for case in "1|invDistTable" "2|textureMap" "3|bigLogoMap"; do
  IFS='|' read -r number block <<<"$case"
  KVEX_FAIL_ALLOC=$number fault_case "no memory for $block" "out of memory"
done
program=kvex2000.exe

# The log's folder not writable: the demo runs as usual and writes no log. Root
# writes through a plain chmod, so as root the folder is made immutable as well.
rm -rf "$broken"
cp -r "$run" "$broken"
chmod a-w "$broken"
if [ "$(id -u)" -eq 0 ] && chattr +i "$broken" 2>/dev/null; then
  unwritable=$broken
fi
if touch "$broken/probe" 2>/dev/null; then
  rm -f "$broken/probe"
  echo "SKIP: log folder not writable: this user writes into a read-only folder (root without chattr)"
else
  start "$broken" w f
  helper client "$TITLE" 30 >/dev/null || true
  keys 27
  status=0; finish || status=$?
  check "fault log folder not writable: runs, exit code 0, no log" bash -c \
    "[ $status -eq 0 ] && [ ! -e '$broken/kvex2000.log' ] && [ ! -e '$broken/kvex2000.log.part' ]"
fi
if [ -n "$unwritable" ]; then chattr -i "$unwritable"; unwritable=; fi
chmod u+w "$broken"

echo "frame rates under Wine (full screen 1280x720, then windowed 640x480):"
sed 's/^/  /' "$tmp/fullscreen.log" 2>/dev/null || true
sed 's/^/  /' "$tmp/windowed.log" 2>/dev/null || true
echo "test-windows: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
