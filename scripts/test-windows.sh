#!/usr/bin/env bash
# Builds the 32-bit Windows program in build-win32/ and tests it under Wine on
# a virtual X display, as a user would run it: the run log, the message boxes,
# the sound setup and the registry, the console size, Alt+Enter and Alt+F4,
# the display choices on screen, the command line's own options, the packed
# zip, the exe's kind, imports, manifest and version information, the fault
# table's Windows rows (tests/faults/wine_faults.py), and the renderer tests
# built for i686. Skips
# when the cross compiler or Wine cannot be had (scripts/skip.sh: under CI
# that fails).
# usage: scripts/test-windows.sh      (./test calls it last)
# With KVEX_WINDOWS_ZIP=FILE the program tested is that zip's
# (kvex2000-win32.zip of ./release); build-win32/ then gives the test programs only.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

missing=()
scripts/deps.sh windows || missing+=("the packages of scripts/deps.sh windows")
for tool in i686-w64-mingw32-g++-posix wine wineboot wineserver; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
  scripts/skip.sh test-windows "not on this machine: $(printf '%s, ' "${missing[@]}" | sed 's/, $//')"
  exit $?
fi
scripts/deps.sh test

jobs=$(( $(nproc) < 6 ? $(nproc) : 6 ))
# The pictures, the module and the icon come from the native build.
if [ ! -f build/data/sleeping.mod ] || [ ! -f build/data/kvex.ico ]; then
  cmake -S . -B build -G Ninja >/dev/null
  cmake --build build -j "$jobs"
fi
openmpt=$(scripts/build-libopenmpt.sh win32)  # cached in build-cache/, shared with ./release
cmake -S . -B build-win32 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DKVEX_WERROR=ON \
  -DKVEX_HOST_DATA_DIR="$root/build/data" -DKVEX_OPENMPT_PREFIX="$openmpt" >/dev/null
zip=${KVEX_WINDOWS_ZIP:-}
targets=(kvex2000-faults fast_renderers_test pinned_frames_test files_wine_test kvex_header_check)
[ -n "$zip" ] || targets+=(kvex2000 kvex2000_zip)
cmake --build build-win32 -j "$jobs" --target "${targets[@]}"
zip=$(realpath "${zip:-build-win32/kvex2000-win32.zip}")
echo "test-windows: the program of $zip"
i686-w64-mingw32-gcc -O2 -Wall -Wextra -Werror -o build-win32/wine_window.exe tests/wine/wine_window.c -lversion

passed=0
failed=0
pass() { echo "PASS: $1"; passed=$((passed + 1)); }
fail() { echo "FAIL: $1"; failed=$((failed + 1)); }
check() {  # check NAME COMMAND...: passes when the command succeeds
  local name=$1; shift
  if "$@"; then pass "$name"; else fail "$name"; fi
}

# A throwaway Wine prefix and X display; the program runs from the unpacked zip.
tmp=$(mktemp -d)
xvfb_pid=
faults_pid=
cleanup() {
  [ -n "$faults_pid" ] && kill "$faults_pid" 2>/dev/null && wait "$faults_pid" 2>/dev/null || true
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
(cd "$tmp" && unzip -q "$zip")
exe=$tmp/kvex2000/kvex2000.exe
check "exe is a 32-bit GUI program" bash -c "file '$exe' | grep -q 'PE32 executable (GUI) Intel 80386'"
# Only DLLs that every Windows has: the system's own, no compiler runtime.
dlls=$(i686-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
echo "imports: $(echo $dlls)"
foreign=$(echo "$dlls" | grep -vxE 'kernel32\.dll|user32\.dll|gdi32\.dll|advapi32\.dll|winmm\.dll|ole32\.dll|rpcrt4\.dll|msvcrt\.dll' || true)
check "exe imports only Windows' own DLLs${foreign:+ (not: $foreign)}" test -z "$foreign"
check "zip holds the exe, the data, readme.txt and file_id.diz, nothing else" diff \
  <(printf 'kvex2000/%s\n' data/amg1.tga data/biglogo.tga data/credits2.tga data/kvex.ico data/logo.tga \
                            data/sleeping.mod file_id.diz kvex2000.exe readme.txt) <(unzip -Z1 "$zip")

run=$tmp/kvex2000
# The fault table's Windows rows run meanwhile on prefixes and displays of their own, from a copy of the
# unpacked folder that the cases below do not touch.
cp -r "$run" "$tmp/faults-run"
tests/faults/wine_faults.py "$tmp/faults-run" build-win32/kvex2000-faults.exe build-win32/wine_window.exe \
  >"$tmp/faults.out" 2>&1 &
faults_pid=$!
wineboot -i >/dev/null 2>&1
cp build-win32/wine_window.exe "$tmp/"
helper() { wine "$tmp/wine_window.exe" "$@" 2>/dev/null | tr -d '\r'; }

# The renderers at the program's 32-bit sizes, on every path this CPU offers
# (the program takes the best): each fast path against the plain one, and the
# pinned frames on all of them.
paths="sse2"
grep -qw avx2 /proc/cpuinfo && paths="sse2 avx2"
renderer_test() {  # renderer_test EXE EXPECTED_LINE: the tests pass and the line names the paths that ran
  local out=$tmp/$(basename "$1").out status=0
  wine "$1" >"$out" 2>&1 || status=$?
  tr -d '\r' <"$out" | grep -E '^(fast paths|pinned frames)|^\[  (PASSED|FAILED|SKIPPED) ' | sed 's/^/  /'
  [ "$status" -eq 0 ] && tr -d '\r' <"$out" | grep -qx "$2" && ! grep -q '^\[  FAILED' "$out" ||
    { tr -d '\r' <"$out" | grep -B2 -A8 'Failure\|FAILED' | head -40; return 1; }
}
check "i686 renderers: every fast path equals the plain one ($paths)" \
  renderer_test build-win32/fast_renderers_test.exe "fast paths on this CPU: $paths$([ "$paths" = sse2 ] && echo ', not: avx2')"
check "i686 renderers: the pinned frames on every path (scalar $paths)" \
  renderer_test build-win32/pinned_frames_test.exe "pinned frames drawn on the paths: scalar $paths"
check "exe has the icon IDI_MAIN that the window classes load" \
  helper icon "$(winepath -w "$run/kvex2000.exe" 2>/dev/null)" IDI_MAIN

# The manifest and the version information, read back from the exe through
# the resource and version calls that Windows' loader and Explorer use.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-win32/CMakeCache.txt)
quad=$(IFS=.; set -- $version 0 0 0; echo "$1.$2.$3.$4")
helper manifest "$(winepath -w "$run/kvex2000.exe" 2>/dev/null)" >"$tmp/manifest.xml" || true
tests/wine/manifest_lines.py "$tmp/manifest.xml" >"$tmp/manifest" || true
sed 's/^/  manifest: /' "$tmp/manifest"
check "manifest: per-monitor DPI aware (PerMonitorV2, then PerMonitor; dpiAware true/pm before Windows 10)" bash -c \
  "grep -qx 'dpiAwareness PerMonitorV2, PerMonitor' '$tmp/manifest' && grep -qx 'dpiAware true/pm' '$tmp/manifest'"
check "manifest: supportedOS Vista, 7, 8, 8.1, 10 and 11" grep -qx 'supportedOS vista 7 8 8.1 10' "$tmp/manifest"
check "manifest: the program's name and version $quad, run as the user" bash -c \
  "grep -qx 'identity Tamrel.KVEX2000 $quad x86' '$tmp/manifest' && grep -qx 'execution asInvoker' '$tmp/manifest'"
helper version "$(winepath -w "$run/kvex2000.exe" 2>/dev/null)" >"$tmp/version" || true
sed 's/^/  version information: /' "$tmp/version"
check "version information: KVEX 2000 by Tamrel, version $version, a description" bash -c \
  "grep -qx 'ProductName: KVEX 2000' '$tmp/version' && grep -qx 'CompanyName: Tamrel' '$tmp/version' &&
   grep -qx 'ProductVersion: $version' '$tmp/version' && grep -qx 'FileVersion: $version' '$tmp/version' &&
   grep -qx 'FixedVersion: $quad' '$tmp/version' && grep -qx 'FileDescription: KVEX 2000, a real-time demo by Tamrel' '$tmp/version'"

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

# start DIR ARGS...: runs kvex2000.exe in DIR in the background; finish gives
# its exit code.
demo_pid=
start() {
  local dir=$1; shift
  rm -f "$dir/kvex2000.log"
  (cd "$dir" && exec timeout 90 wine kvex2000.exe "$@" >"$tmp/demo.out" 2>&1) &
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
  for key in "$@"; do
    sleep 0.8
    # Looked up for each key: a change between window and full screen may give the window another X window.
    id=$(xwininfo -root -tree | grep -F "\"$TITLE\"" | awk '{print $1}' | head -n 1)
    [ -n "$id" ] || return 1
    xdotool windowfocus --sync "$id" 2>/dev/null || true
    xdotool key "$key"
  done
}
masked_log() {  # masked_log FILE: the log's lines with the frame rates left out
  tr -d '\r' <"$1" | sed -E 's/running at [0-9]+\.[0-9]{3} fps/running at N fps/'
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

# The readers alone (files_wine_test.exe) against the names no file can be
# renamed into on a real disk: CON, NUL, \\.\NUL, COM1, data\CON, and a
# folder; a real picture still loads. (The fault table puts a folder, a FIFO
# and Unix links to devices in the real program's data files.)
check "readers: device names (CON, NUL, COM1) and a folder refused, a picture read" bash -c \
  "cd '$run' && wine '$root/build-win32/files_wine_test.exe' data 'data\\amg1.tga' 2>/dev/null | tr -d '\r' >'$tmp/files.out'"
sed 's/^/  /' "$tmp/files.out"

# The log's working name taken by a link to a file elsewhere, the next by a
# link to nothing: neither is written through, the log is written.
broken=$tmp/broken
rm -rf "$broken"
cp -r "$run" "$broken"
echo "not a log" >"$tmp/elsewhere.txt"
ln -s "$tmp/elsewhere.txt" "$broken/kvex2000.log.part"
ln -s "$tmp/nothing.txt" "$broken/kvex2000.log.1.part"
registry 0 44100 4 40
start "$broken" w f
helper client "$TITLE" 30 >/dev/null || true
keys 27
status=0; finish || status=$?
check "log working names taken by links: log written, nothing written through them" bash -c \
  "[ $status -eq 0 ] && grep -q 'Effect 1 running' '$broken/kvex2000.log' && [ \"\$(cat '$tmp/elsewhere.txt')\" = 'not a log' ] &&
   [ ! -e '$tmp/nothing.txt' ] && [ -L '$broken/kvex2000.log.part' ] && [ -L '$broken/kvex2000.log.1.part' ]"
rm -rf "$broken"

# 6. Alt+Enter on the X keyboard switches between the full-screen popup and a
#    window with the switches' client area (320x200; 640x480 with t), the
#    cursor hidden over the popup, shown over the window. The console takes
#    the key: a run with Space x4 and Alt+Enter between them logs the lines
#    of the run without (case 1). The helper moves the mouse into the client
#    area before it reads the cursor that GetCursorInfo reports.
registry 0 44100 4 40
start "$run" f
helper client "$TITLE" 30 >/dev/null || true
sleep 1
{
  helper state "$TITLE"
  for _ in 1 2 3; do
    x_keys space alt+Return
    sleep 0.5
    helper state "$TITLE"
  done
  x_keys space
} >"$tmp/states" || true
status=0; finish || status=$?
sed 's/^/  /' "$tmp/states"
check "Alt+Enter x3 from full screen: window 320x200, full screen, window; cursor hidden only in full screen" \
  diff <(printf '%s\n' 'popup 1280x720 at 0,0 cursor hidden' 'window 320x200 cursor shown' \
                       'popup 1280x720 at 0,0 cursor hidden' 'window 320x200 cursor shown') "$tmp/states"
check "f, Space x4 with Alt+Enter between: exit code 0" test "$status" -eq 0
check "f, Space x4 with Alt+Enter between: the log of the run without" \
  diff <(masked_log "$tmp/fullscreen.log") <(masked_log "$run/kvex2000.log")

start "$run" w t f
helper client "$TITLE" 30 >/dev/null || true
sleep 1
{
  helper state "$TITLE"
  for _ in 1 2; do
    x_keys alt+Return
    sleep 0.5
    helper state "$TITLE"
  done
  x_keys space space space space
} >"$tmp/states" || true
status=0; finish || status=$?
sed 's/^/  /' "$tmp/states"
check "w t, Alt+Enter x2: full screen, then the window again at 640x480" \
  diff <(printf '%s\n' 'window 640x480 cursor shown' 'popup 1280x720 at 0,0 cursor hidden' \
                       'window 640x480 cursor shown') "$tmp/states"
check "w t f, Alt+Enter x2, Space x4: exit code 0" test "$status" -eq 0
check "w t f, Alt+Enter x2, Space x4: log with the 640x480 console and four effects" log_is "$run" 640x480 4 4

# Held down, Alt+Enter repeats: the key-down and five repeats of it switch once.
start "$run" w
helper client "$TITLE" 30 >/dev/null || true
sleep 1
helper altkey "$TITLE" 13 5 >/dev/null || true
sleep 1
helper state "$TITLE" >"$tmp/states" || true
x_keys Escape || true
finish || true
check "w, Alt+Enter held (five repeats): one switch, to full screen" grep -qx 'popup 1280x720 at 0,0 cursor hidden' "$tmp/states"

# 7. Alt+F4 is a close request, which the console passes on to the window
#    procedure: exit code 0 and no log, in full screen and in a window.
for args in "f" "w f"; do
  read -ra words <<<"$args"
  start "$run" "${words[@]}"
  helper client "$TITLE" 30 >/dev/null || true
  x_keys alt+F4 || true
  status=0; finish || status=$?
  check "$args, Alt+F4: exit code 0, no log" bash -c "[ $status -eq 0 ] && [ ! -f '$run/kvex2000.log' ]"
done

# 8. The display choices in full screen on the 1280x720 screen, a screenshot
#    each in the rotozoom scene, whose frames have no black pixel
#    (tests/wine/picture_check.py): the bars black and the picture filling
#    pictureRect's rectangle, exactly; integer: every 3x3 block one frame
#    pixel, exactly; sharp at 4:3: the frame enlarged 3x4 and shown at that
#    width, so runs of 3 along the rows, exactly, and whole rows blended at
#    their edges down the columns; sharp when square (4x4 fitted to 3.6x3.6):
#    whole pixels blended at their edges both ways; smooth: a blend at almost
#    every pixel. Where the console blends (picture_fit.h, tested pixel by
#    pixel in picture_fit_test) only the shares of equal neighbours are
#    compared: the frame on the screen is not known here.
for case in "4:3, sharp (the default)||160 0 960 720|--runs 3 --sharp-down 3.6" \
            "4:3, smooth|--scaling smooth|160 0 960 720|--smooth 3" \
            "4:3, integer|--scaling integer|160 60 960 600|--blocks 3 3" \
            "square, sharp|--aspect square|64 0 1152 720|--sharp 3.6 --sharp-down 3.6" \
            "square, smooth|--aspect=square --scaling=smooth|64 0 1152 720|--smooth 3.6" \
            "square, integer|--scaling integer --aspect square|160 60 960 600|--blocks 3 3"; do
  IFS='|' read -r name args rect checks <<<"$case"
  read -ra words <<<"$args"
  start "$run" "${words[@]}"
  helper client "$TITLE" 30 >/dev/null || true
  sleep 1
  x_keys space space || true
  sleep 2.5  # the scene's first second is one flat colour
  rm -f "$tmp/choice.png"
  import -window root "$tmp/choice.png" 2>/dev/null || true
  x_keys Escape || true
  finish || true
  # shellcheck disable=SC2086
  tests/wine/picture_check.py "$tmp/choice.png" $rect $checks >"$tmp/choice" 2>&1 && shown=1 || shown=0
  sed 's/^/  /' "$tmp/choice"
  check "full screen 1280x720, $name: picture at ${rect// /,}" test "$shown" -eq 1
done

# 9. The command line's own options open nothing: the usage, the version or a
#    bad option's one line in a message box, then exit code 0 (2 for an
#    error). Without saved settings, a program that went on would ask for
#    them: it neither asks nor saves.
wine reg delete "$KEY" /f >/dev/null 2>&1 || true
usage_first='usage: kvex2000 [SWITCHES] [--aspect 4:3|square] [--scaling sharp|integer|smooth]'
for case in "/?|0|$usage_first" "-h|0|$usage_first" "--help|0|$usage_first" "w --version|0|kvex2000 $version" \
            "--aspect wide|2|kvex2000: unknown --aspect 'wide' (accepted: 4:3, square)" \
            "--scaling|2|kvex2000: --scaling needs a value (accepted: sharp, integer, smooth)" \
            "f --bogus w|2|kvex2000: unknown option '--bogus' (accepted: --aspect, --scaling, --help, --version)"; do
  IFS='|' read -r args code line <<<"$case"
  read -ra words <<<"$args"  # no globbing: /? stays itself
  start "$run" "${words[@]}"
  helper texts "$BOX" 30 >"$tmp/box" || true
  helper click "$BOX" OK >/dev/null || true
  asked=0; helper absent "$SETUP" 2 >/dev/null || { asked=1; helper click "$SETUP" Cancel >/dev/null; helper click "$BOX" OK >/dev/null; }
  status=0; finish || status=$?
  check "$args: the box reads \"$line\", exit code $code, nothing else opened" bash -c \
    "grep -qxF -- \"\$1\" '$tmp/box' && [ $status -eq $code ] && [ $asked -eq 0 ] && ! wine reg query '$KEY' >/dev/null 2>&1" \
    _ "$line"
  [ "$args" = "/?" ] && cp "$tmp/box" "$tmp/usage"
done
check "/?: the usage tells the keys with Alt+Enter, the data folder and the registry key" bash -c "
  grep -qF 'small logo, Alt+Enter switches between full screen and a window.' '$tmp/usage' &&
  grep -qxF 'Data: data\\ in the current folder, else the one beside kvex2000.exe.' '$tmp/usage' &&
  grep -qxF 'Sound settings: the registry, HKEY_CURRENT_USER\\Software\\Velmoria\\KVEX.' '$tmp/usage' &&
  grep -qxF '  --scaling sharp    whole-pixel enlargement, then smooth to the size (default)' '$tmp/usage'"

# 10. The fault table's Windows rows (tests/faults/fault_table.py), started above.
faults_status=0
wait "$faults_pid" || faults_status=$?
faults_pid=
cat "$tmp/faults.out"
passed=$((passed + $(grep -c '^PASS:' "$tmp/faults.out" || true)))
failed=$((failed + $(grep -c '^FAIL:' "$tmp/faults.out" || true)))
[ "$faults_status" -eq 0 ] || grep -q '^FAIL:' "$tmp/faults.out" || fail "fault table: the Wine runner failed"

echo "frame rates under Wine (full screen 1280x720, then windowed 640x480):"
sed 's/^/  /' "$tmp/fullscreen.log" 2>/dev/null || true
sed 's/^/  /' "$tmp/windowed.log" 2>/dev/null || true
echo "test-windows: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
