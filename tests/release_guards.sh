#!/usr/bin/env bash
# ./release's guards, which act before its first step: an --out inside a
# folder that a run or a build empties is refused (exit 2, one line naming the
# folder, the user's files there untouched), and a second run in the same
# checkout while one holds build-release/'s lock says that another release is
# running and exits 1, before it empties anything.
# usage: release_guards.sh SOURCE_TREE
set -euo pipefail
root=$(cd "$1" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# expect CODE MESSAGE ARGS...: ./release from the scratch folder, with a time limit should a guard not hold.
expect() {
  local code=$1 message=$2 status=0
  shift 2
  (cd "$scratch" && timeout 60 "$root/release" "$@" >"$scratch/out" 2>"$scratch/err") || status=$?
  [ "$status" = "$code" ] || fail "./release $* exited $status, not $code: $(cat "$scratch/err")"
  grep -qF -- "$message" "$scratch/err" || fail "./release $* said '$(cat "$scratch/err")', not '$message'"
  [ "$(wc -l <"$scratch/err")" -le 1 ] || fail "./release $* said more than one line: $(cat "$scratch/err")"
}

# A file of the user's in a folder that the release empties: it stays.
mkdir -p "$root/build-release/logs"
keep=$root/build-release/logs/kept-by-the-user.txt
[ -e "$keep" ] || echo "mine" >"$keep"
while IFS='|' read -r out owner; do
  expect 2 "release: --out $out is inside $owner/, a build folder that a release or a build empties" --no-video --out "$out"
done <<CASES
$root/build-release/logs|$root/build-release/logs
$root/build-release/trees/native|$root/build-release/trees
$root/build-static|$root/build-static
$root/build/x/y|$root/build
$root/build-release/trees/../logs/deeper|$root/build-release/logs
CASES
[ "$(cat "$keep")" = "mine" ] || fail "the user's file in build-release/logs changed"
rm -f "$keep"
# The cache of the third-party builds, where KVEX_CACHE_DIR puts it.
KVEX_CACHE_DIR=$scratch/cache expect 2 "is inside $scratch/cache/" --no-video --out "$scratch/cache/out"

# A run that holds the lock: the second one stops before anything.
mkdir -p "$root/build-release"
exec 7>>"$root/build-release/release.lock"
flock 7  # waits for a real release to end first
expect 1 "release: another release is running in this checkout ($root/build-release); wait for it to end" \
  --no-video --out "$scratch/out-folder"
[ ! -e "$scratch/out-folder" ] || fail "the second run made its output folder"
exec 7>&-

if [ "$failures" -gt 0 ]; then exit 1; fi
echo "release guards: --out inside the build folders refused, one release at a time"
