#!/usr/bin/env bash
# Runs a build tree's tests with ctest, every test once. An end-to-end case
# (label e2e: the real program on an X display of its own, natively or under
# Wine) that fails gets one more run, as they share the machine with many X
# servers at once; a case that fails twice, or any other test that fails,
# fails the run.
# usage: scripts/run-ctest.sh DIR JOBS [ctest arguments]
set -euo pipefail
dir=${1:?usage: scripts/run-ctest.sh DIR JOBS [ctest arguments]}
jobs=${2:?usage: scripts/run-ctest.sh DIR JOBS [ctest arguments]}
shift 2
failed=$dir/Testing/Temporary/LastTestsFailed.log
rm -f "$failed"
(cd "$dir" && ctest --output-on-failure -j "$jobs" "$@") && exit 0
[ -s "$failed" ] || exit 1
e2e=$(cd "$dir" && ctest -N -L e2e | sed -n 's/^ *Test *#[0-9]*: //p')
again=()
while IFS=: read -r _ name; do
  grep -qxF -- "$name" <<<"$e2e" || exit 1
  again+=("$name")
done <"$failed"
echo "run-ctest: once more, the end-to-end cases that failed: ${again[*]}"
cd "$dir" && ctest --output-on-failure -j "$jobs" -R "^($(IFS='|'; echo "${again[*]}"))\$"
