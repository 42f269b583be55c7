#!/usr/bin/env bash
# Tests the keyed folders of scripts/third-party-cache.sh on products that
# take no compiler: a folder is named by its key, appears only whole (after a
# failed, an interrupted or an empty build there is none), is built once,
# also when two builds of it start together, and a try after a failure starts
# from an empty work folder.
# usage: scripts/test-third-party-cache.sh      (./test calls it)
set -euo pipefail
cd "$(dirname "$0")/.."
suite=test-third-party-cache
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export KVEX_CACHE_DIR=$tmp/cache
# shellcheck source=scripts/third-party-cache.sh
source scripts/third-party-cache.sh

passed=0
failed=0
check() {  # check NAME COMMAND...: passes when the command succeeds
  local name=$1; shift
  if "$@"; then echo "PASS: $name"; passed=$((passed + 1)); else echo "FAIL: $name"; failed=$((failed + 1)); fi
}

# The products: each build counts itself in $tmp/builds, installs into its
# stage as `make install DESTDIR` would, and then does what its name says.
product() {  # product PREFIX WORK: a whole product, lib/product.a
  echo "$1" >>"$tmp/builds"
  mkdir -p "$2/stage$1/lib" && echo product >"$2/stage$1/lib/product.a"
}
fails_halfway() {  # lib/ half-made, then a failing step
  mkdir -p "$2/stage$1/lib" && echo half >"$2/stage$1/lib/half.a"
  false
  echo "not reached" >"$2/stage$1/lib/rest.a"
}
stopped_halfway() {  # lib/ half-made, then stopped from outside
  mkdir -p "$2/stage$1/lib" && echo half >"$2/stage$1/lib/product.a"
  touch "$tmp/halfway"
  sleep 60
}
installs_nothing() { mkdir -p "$2/build"; }
slow_product() { sleep 1; product "$@"; }
# built PREFIX: the product is there whole, and the work folder is gone.
built() { [ "$(cat "$1/lib/product.a" 2>/dev/null)" = product ] && [ ! -e "$1.work" ]; }
builds() { grep -cxF "$1" "$tmp/builds" 2>/dev/null || true; }
# try_build PREFIX FUNCTION: cache_build's exit code in $status. Called
# outside any condition, so that errexit holds in FUNCTION.
try_build() { set +e; (set -e; cache_build "$@") 2>/dev/null; status=$?; set -e; }

a=$(cache_folder lib 1.0-1 "script A")
check "the folder is KVEX_CACHE_DIR/NAME-VERSION-KEY" \
  bash -c "[[ '$a' =~ ^$tmp/cache/lib-1\.0-1-[0-9a-f]{12}$ ]]"
check "the same key text, the same folder; another key text or version, another folder" \
  bash -c "[ '$a' = '$(cache_folder lib 1.0-1 "script A")' ] && [ '$a' != '$(cache_folder lib 1.0-1 "script B")' ] &&
           [ '$a' != '$(cache_folder lib 1.0-2 "script A")' ]"

cache_build "$a" product
check "a build puts the product in its folder whole" built "$a"
cache_build "$a" product
check "a folder that is there is not built again" [ "$(builds "$a")" = 1 ]

b=$(cache_folder lib 1.0-1 "fails")
try_build "$b" fails_halfway
check "a failing build fails and leaves no folder" bash -c "[ $status -ne 0 ] && [ ! -e '$b' ]"
check "... and keeps its work folder with what it made" [ -f "$b.work/stage$b/lib/half.a" ]
cache_build "$b" product
check "the next try builds the product from an empty work folder" \
  bash -c "[ \"\$(ls '$b/lib')\" = product.a ] && [ \"\$(cat '$b/lib/product.a')\" = product ] && [ ! -e '$b.work' ]"

c=$(cache_folder lib 1.0-1 "stopped")
set -m  # the build in a process group of its own, stopped whole as by Ctrl-C
(cache_build "$c" stopped_halfway) >/dev/null 2>&1 &
stopped=$!
set +m
for _ in $(seq 100); do [ -e "$tmp/halfway" ] && break; sleep 0.05; done
kill -TERM -- -"$stopped"
wait "$stopped" 2>/dev/null || true
check "a build stopped halfway leaves no folder" bash -c "[ -e '$tmp/halfway' ] && [ ! -e '$c' ]"

d=$(cache_folder lib 1.0-1 "nothing")
try_build "$d" installs_nothing
check "a build that installs nothing fails and leaves no folder" bash -c "[ $status -ne 0 ] && [ ! -e '$d' ]"

e=$(cache_folder lib 1.0-1 "together")
(cache_build "$e" slow_product) 2>/dev/null &
first=$!
(cache_build "$e" slow_product) 2>/dev/null &
second=$!
statuses=0
wait "$first" || statuses=$((statuses + $?))
wait "$second" || statuses=$((statuses + $?))
built_once() { [ "$statuses" = 0 ] && [ "$(builds "$1")" = 1 ] && built "$1"; }
check "two builds of one folder at once: both succeed, built once, whole" built_once "$e"

echo "$suite: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
