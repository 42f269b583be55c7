#!/usr/bin/env bash
# Debian's openmpt123 reads the demo's module as we mean it: a ProTracker
# module of 4 channels lasting between 3:30 and 4:00, without warnings.
# usage: content_openmpt123.sh sleeping.mod
set -euo pipefail
module=$1
info=$(openmpt123 --info "$module" 2>&1)
echo "$info"
fail() { echo "content_openmpt123: $*" >&2; exit 1; }
grep -q '^Type\.*: mod ' <<<"$info" || fail "not read as a ProTracker module"
grep -q '^Channels\.*: 4$' <<<"$info" || fail "not 4 channels"
if grep -qi 'warning\|error' <<<"$info"; then fail "openmpt123 reports a problem"; fi
duration=$(sed -n 's/^Duration\.*: \([0-9]*\):\([0-9.]*\)$/\1 \2/p' <<<"$info")
[ -n "$duration" ] || fail "no duration"
read -r minutes seconds <<<"$duration"
total=$(awk -v m="$minutes" -v s="$seconds" 'BEGIN { print int(m * 60 + s) }')
[ "$total" -ge 210 ] && [ "$total" -le 240 ] || fail "duration ${minutes}:${seconds} is not between 3:30 and 4:00"
echo "ok: 4 channels, ${minutes}:${seconds}"
