#!/usr/bin/env bash
# A suite, or a case, that cannot run on this machine because a tool or a
# right is missing. Under CI (CI=true) that fails the run: the message names
# the suite and what is missing, exit code 1. Elsewhere it prints one line
# "SKIP: SUITE: REASON", also appended to the file $KVEX_SKIP_LOG names (./test
# repeats them at its end), exit code 0.
# usage: scripts/skip.sh SUITE REASON; exit $?     (a script that cannot run)
set -euo pipefail
suite=${1:?usage: scripts/skip.sh SUITE REASON}
reason=${2:?usage: scripts/skip.sh SUITE REASON}
if [ "${CI:-}" = true ]; then
  echo "FAIL: $suite could not run under CI (CI=true): $reason" >&2
  exit 1
fi
echo "SKIP: $suite: $reason"
if [ -n "${KVEX_SKIP_LOG:-}" ]; then echo "SKIP: $suite: $reason" >>"$KVEX_SKIP_LOG"; fi
