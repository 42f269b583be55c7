#!/usr/bin/env bash
# What kvex-capture adds to ffmpeg's own time: for each kind of video, the
# frames are dumped once with --raw (compressed by zstd), then, side by side
# in turns, ffmpeg alone encodes them, zstd feeding it through a pipe, with
# the same settings (the encode.sh that --raw writes, the very commands of
# --out) and kvex-capture makes the same video from the demo (drawing,
# scaling, piping and sound on top of ffmpeg). By default the whole demo,
# every effect with the rotozoomer's phases that cost the encoder most. The
# two videos must be the same bytes. Printed for each: the best time of each
# side, kvex-capture's over ffmpeg's, and the seconds it takes per minute of
# demo. Run it on a quiet machine, and under nice on a shared one.
#
# usage: bench/capture_overhead.sh [options] [KIND...]
#   KIND        party, online, plain (--scale 4 --fps 60, 1280x960); default all three
#   --build DIR the build holding kvex-capture (default build)
#   --seconds S only the first S seconds of the demo for each (default the whole demo)
#   --rounds N  turns of each side (default 1)
#   --before K  also times another kvex-capture K for plain, e.g. one built from an older commit
#   --keep DIR  keeps kvex-capture's video of each kind as DIR/KIND.mp4
# The raw files go to a folder of their own under ${TMPDIR:-/tmp}, removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build seconds="" rounds=1 before="" keep="" kinds=()
while [ $# -gt 0 ]; do
  case $1 in
  --build) build=$2; shift 2 ;;
  --seconds) seconds=$2; shift 2 ;;
  --rounds) rounds=$2; shift 2 ;;
  --before) before=$2; shift 2 ;;
  --keep) keep=$2; shift 2 ;;
  party | online | plain) kinds+=("$1"); shift ;;
  *) echo "capture_overhead.sh: unknown argument '$1'" >&2; exit 2 ;;
  esac
done
[ ${#kinds[@]} -gt 0 ] || kinds=(party online plain)
capture=$PWD/$build/kvex-capture
[ -x "$capture" ] || { echo "capture_overhead.sh: no $capture (build it first)" >&2; exit 1; }
for tool in ffmpeg ffprobe zstd; do
  command -v $tool >/dev/null || { echo "capture_overhead.sh: no $tool (scripts/deps.sh capture)" >&2; exit 1; }
done
[ -z "$before" ] || before=$(realpath "$before")

work=$(mktemp -d "${TMPDIR:-/tmp}/kvex-capture-overhead.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Wall seconds of a command, its output thrown away.
wall() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>"$work/last.err" || { cat "$work/last.err" >&2; exit 1; }
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}
least() { printf '%s\n' "$@" | sort -g | head -1; }

printf '%-7s %7s %9s %9s %7s %14s  %s\n' kind seconds "ffmpeg s" "kvex s" ratio "s/min of demo" "same bytes"
for kind in "${kinds[@]}"; do
  case $kind in
  party) args=(--preset party) ;;
  online) args=(--preset online) ;;
  plain) args=(--scale 4 --fps 60) ;;
  esac
  [ -z "$seconds" ] || args+=(--seconds "$seconds")
  rm -rf "$work/raw"
  "$capture" "${args[@]}" --raw "$work/raw" 2>"$work/last.err" || { cat "$work/last.err" >&2; exit 1; }
  alone=() ours=() older=()
  for _ in $(seq "$rounds"); do
    rm -f "$work/alone.mp4" "$work/ours.mp4" "$work/older.mp4"
    alone+=("$(wall sh "$work/raw/encode.sh" "$work/alone.mp4")")
    ours+=("$(wall "$capture" "${args[@]}" --out "$work/ours.mp4")")
    if [ -n "$before" ] && [ "$kind" = plain ]; then
      older+=("$(wall "$before" "${args[@]}" --out "$work/older.mp4")")
    fi
  done
  same=no
  cmp -s "$work/alone.mp4" "$work/ours.mp4" && same=yes
  # The video's seconds.
  s=$(ffprobe -v error -select_streams v:0 -show_entries stream=duration -of csv=p=0 "file:$work/ours.mp4")
  a=$(least "${alone[@]}") o=$(least "${ours[@]}")
  printf '%-7s %7.1f %9.2f %9.2f %7.3f %14.1f  %s\n' "$kind" "$s" "$a" "$o" "$(echo "$o / $a" | bc -l)" \
    "$(echo "$o / $s * 60" | bc -l)" "$same"
  if [ ${#older[@]} -gt 0 ]; then
    b=$(least "${older[@]}")
    printf '%-7s %7.1f %9.2f %9.2f %7.3f %14.1f  %s\n' "before" "$s" "$a" "$b" "$(echo "$b / $a" | bc -l)" \
      "$(echo "$b / $s * 60" | bc -l)" "-"
  fi
  [ -z "$keep" ] || { mkdir -p "$keep" && mv "$work/ours.mp4" "$keep/$kind.mp4"; }
  rm -rf "$work/raw"
done
