#!/usr/bin/env bash
# cmake --install into a temporary prefix (with a blank and a quote in its
# name), then the installed desktop entry, icons and AppStream metainfo:
# desktop-file-validate and appstreamcli validate --no-net pass without a
# word, appstreamcli validate-tree finds the entry the metainfo launches, one
# id names the entry, the icon and the component, the entry starts the
# installed program in the installed data's folder (its action with s), every
# hicolor size is there at its size, and the release is the project's version.
# usage: desktop_install.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
version=$2
here=$(cd "$(dirname "$0")" && pwd)
for tool in desktop-file-validate appstreamcli; do
  if ! command -v "$tool" >/dev/null; then
    "$here/../scripts/skip.sh" desktop_install "$tool is not installed (scripts/deps.sh test)"
    exit $?
  fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/pre fix's"
cmake --install "$build" --prefix "$prefix" >/dev/null

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
id=org.velmoria.kvex2000
entry="$prefix/share/applications/$id.desktop"
metainfo="$prefix/share/metainfo/$id.metainfo.xml"
[ -f "$entry" ] || { echo "FAIL: no $entry" >&2; exit 1; }
[ -f "$metainfo" ] || { echo "FAIL: no $metainfo" >&2; exit 1; }

said=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $said"
[ -z "$said" ] || fail "desktop-file-validate has something to say: $said"
said=$(appstreamcli validate --no-net "$metainfo" 2>&1) || fail "appstreamcli validate: $said"
echo "$said"
said=$(appstreamcli validate-tree --no-net "$prefix" 2>&1) || fail "appstreamcli validate-tree: $said"

# key NAME [GROUP]: the value of a key of the entry's main group, or of the group named.
key() {
  awk -v name="$1" -v group="[${2:-Desktop Entry}]" '
    /^\[/ { inside = ($0 == group) } inside && index($0, name "=") == 1 { print substr($0, length(name) + 2) }' "$entry"
}
for pair in "Type=Application" "Name=KVEX 2000" "Icon=$id" "Categories=Game;" "Terminal=false" \
            "Actions=sound-setup;"; do
  [ "$(key "${pair%%=*}")" = "${pair#*=}" ] || fail "the entry's ${pair%%=*} is '$(key "${pair%%=*}")'"
done
[ -n "$(key Comment)" ] || fail "the entry has no Comment"
[ "$(key Name 'Desktop Action sound-setup')" = "Sound setup" ] || fail "no action named Sound setup"
# Exec: the installed program, quoted for the blank, its ' standing as it is.
program="\"$prefix/bin/kvex2000\""
[ "$(key Exec)" = "$program" ] || fail "Exec is '$(key Exec)', not '$program'"
action=$(key Exec 'Desktop Action sound-setup')
[ "$action" = "$program s" ] || fail "the action runs '$action'"
[ "$("$prefix/bin/kvex2000" --version)" = "kvex2000 $version" ] || fail "the installed program is not version $version"
[ -f "$(key Path)/data/sleeping.mod" ] || fail "Path '$(key Path)' holds no data folder"

grep -q "<id>$id</id>" "$metainfo" || fail "the metainfo's id is not $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
  fail "the metainfo launches no $id.desktop"
grep -q "<release version=\"$version\" date=\"[0-9-]*\"/>" "$metainfo" || fail "the metainfo has no release $version"
grep -q "<developer_name>Tamrel</developer_name>" "$metainfo" || fail "the developer is not Tamrel"
grep -q '<content_rating type="oars-1.1"/>' "$metainfo" || fail "no OARS content rating"

for size in 16 32 48 64 128 256; do
  icon="$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png"
  if [ ! -f "$icon" ]; then fail "no $icon"; continue; fi
  # The PNG signature, then IHDR's width and height (big-endian), bit depth 8, colour type 6 (RGBA).
  read -r -a head <<<"$(od -An -tu1 -N26 "$icon" | tr "\n" " ")"
  [ "${head[*]:0:8}" = "137 80 78 71 13 10 26 10" ] || fail "$icon is no PNG"
  width=$(( head[16] << 24 | head[17] << 16 | head[18] << 8 | head[19] ))
  height=$(( head[20] << 24 | head[21] << 16 | head[22] << 8 | head[23] ))
  [ "$width x $height ${head[24]} ${head[25]}" = "$size x $size 8 6" ] ||
    fail "$icon is $width x $height, depth ${head[24]}, type ${head[25]}"
done

if [ "$failures" -gt 0 ]; then exit 1; fi
echo "desktop install: entry, metainfo and icons of $id valid in $prefix"
