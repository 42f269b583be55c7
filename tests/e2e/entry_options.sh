#!/usr/bin/env bash
# The demo's own options on the real program, with no display and a sound
# driver that does not exist: --help (-h) and --version print on stdout and
# exit 0, a bad option prints its one line on stderr and exits 2, and none of
# them opens anything. strace shows it: no socket, no connection, no file but
# the program's libraries opened; nothing is left in the current folder or the
# settings folder.
# usage: entry_options.sh PROGRAM VERSION
set -euo pipefail
program=$1
version=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/cwd" "$work/config"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# run EXPECTED_CODE ARGS...: the program in the empty folder, out and err kept.
run() {
  local expected=$1; shift
  local code=0
  (cd "$work/cwd" && env -u DISPLAY -u WAYLAND_DISPLAY SDL_AUDIODRIVER=no-such-driver \
     XDG_CONFIG_HOME="$work/config" HOME="$work/cwd" "$program" "$@" >"$work/out" 2>"$work/err") || code=$?
  [ "$code" = "$expected" ] || fail "$* exited $code, not $expected; stderr: $(cat "$work/err")"
  local left
  left=$(find "$work/cwd" "$work/config" -mindepth 1)
  [ -z "$left" ] || fail "$* left files: $left"
}

for help in --help -h "w --help f"; do
  # shellcheck disable=SC2086  # the words of the case
  run 0 $help
  head -n 1 "$work/out" | grep -q '^usage: kvex2000 ' || fail "$help: no usage on stdout"
  grep -q 'Alt+Enter' "$work/out" || fail "$help: the usage names no Alt+Enter"
  [ ! -s "$work/err" ] || fail "$help wrote on stderr: $(cat "$work/err")"
done
run 0 --version
[ "$(cat "$work/out")" = "kvex2000 $version" ] || fail "--version printed '$(cat "$work/out")'"
[ ! -s "$work/err" ] || fail "--version wrote on stderr"

while IFS='|' read -r words message; do
  # shellcheck disable=SC2086
  run 2 $words
  [ ! -s "$work/out" ] || fail "$words wrote on stdout"
  [ "$(cat "$work/err")" = "$message" ] || fail "$words said '$(cat "$work/err")', not '$message'"
done <<'CASES'
--aspect wide|kvex2000: unknown --aspect 'wide' (accepted: 4:3, square)
w --scaling|kvex2000: --scaling needs a value (accepted: sharp, integer, smooth)
--help --fullscreen|kvex2000: unknown option '--fullscreen' (accepted: --aspect, --scaling, --help, --version)
CASES

if ! command -v strace >/dev/null; then
  "$here/../../scripts/skip.sh" entry_options.strace "strace is not installed (scripts/deps.sh test)" || exit 1
else
  # LeakSanitizer cannot run under a tracer: the runs above look for leaks.
  for case in "0 --help" "0 --version" "2 --aspect wide"; do
    read -r expected words <<<"$case"
    code=0
    # shellcheck disable=SC2086
    (cd "$work/cwd" && env -u DISPLAY -u WAYLAND_DISPLAY SDL_AUDIODRIVER=no-such-driver XDG_CONFIG_HOME="$work/config" \
       ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
       strace -f -qq -e trace=socket,connect,open,openat,creat,mkdir,mkdirat -o "$work/trace" "$program" $words \
       >/dev/null 2>&1) || code=$?
    [ "$code" = "$expected" ] || fail "$words under strace exited $code"
    # Successful calls only: the loader looks for libraries in several places. A sanitizer's
    # runtime reads the process's own entries under /proc.
    opened=$(grep -v -e ' = -1 ' "$work/trace" |
             grep -v -e '\.so[.0-9]*", ' -e '"/etc/ld\.so\.cache"' -e '"/proc/self/' -e '"/proc/[0-9]*/' || true)
    [ -z "$opened" ] || fail "$words opened more than its libraries: $opened"
  done
fi

if [ "$failures" -gt 0 ]; then exit 1; fi
echo "entry options: help, version and errors on the real program, nothing opened"
