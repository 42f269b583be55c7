#!/usr/bin/env bash
# Packs PARENT/FOLDER into OUT.zip, the entries FOLDER/...: the same bytes from
# the same files on any machine and in any folder. Every file gets the time
# SOURCE_DATE_EPOCH (the commit's time when unset) and mode 644 (755 for the
# programs named with --exec), the entries go in byte order, files only, with
# no extra fields (zip -X) and DOS times in UTC. The files named with --crlf
# get CR LF line ends first. PARENT/FOLDER is changed in place: give it a
# staging copy. OUT.zip appears whole or not at all (written as OUT.zip.part).
# usage: scripts/pack-zip.sh OUT.zip PARENT FOLDER [--crlf RELPATH]... [--exec RELPATH]...
set -euo pipefail
usage="usage: scripts/pack-zip.sh OUT.zip PARENT FOLDER [--crlf RELPATH]... [--exec RELPATH]..."
[ $# -ge 3 ] || { echo "$usage" >&2; exit 2; }
out=$(realpath -m "$1") parent=$2 folder=$3
shift 3
crlf=() exec=()
while [ $# -gt 0 ]; do
  case "$1" in
    --crlf) crlf+=("${2:?$usage}"); shift 2 ;;
    --exec) exec+=("${2:?$usage}"); shift 2 ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done
[ -d "$parent/$folder" ] || { echo "pack-zip: no folder $parent/$folder" >&2; exit 1; }
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$(dirname "$0")/.." log -1 --format=%ct 2>/dev/null || echo 315532800)}

cd "$parent"
for f in "${crlf[@]}"; do
  sed -i 's/\r*$/\r/' "$folder/$f"
done
find "$folder" -type d -exec chmod 755 {} +
find "$folder" -type f -exec chmod 644 {} +
for f in "${exec[@]}"; do chmod 755 "$folder/$f"; done
find "$folder" -exec touch -h -d "@$epoch" {} +

rm -f "$out.part"
find "$folder" -type f -print | LC_ALL=C sort | TZ=UTC zip -q -X -D -@ "$out.part"
mv -f "$out.part" "$out"
