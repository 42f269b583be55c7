#!/usr/bin/env bash
# Clones HEAD into two temporary folders whose paths differ in length, runs
# `./release --no-video` in each and compares their SHA256SUMS: every archive
# and BUILD-INFO.txt must be the same bytes. On a difference it names the
# files and, inside the archives, the members that differ.
# The clones share this tree's build-cache/, or KVEX_CACHE_DIR when set (the
# third-party source builds and the Linux build root, made by the first clone
# when missing); with --own-cache each clone makes them itself, from its own
# path, which compares those builds too.
# Uncommitted changes are not in the clones: commit first.
# usage: scripts/check-reproducible.sh [--own-cache] [--keep]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
own_cache=0 keep=0
for arg; do
  case "$arg" in
    --own-cache) own_cache=1 ;;
    --keep) keep=1 ;;
    *) echo "usage: scripts/check-reproducible.sh [--own-cache] [--keep]" >&2; exit 2 ;;
  esac
done

tmp=$(mktemp -d)
cleanup() { if [ "$keep" = 1 ]; then echo "check-reproducible: kept $tmp" >&2; else rm -rf "$tmp"; fi; }
trap cleanup EXIT
a=$tmp/a
b=$tmp/a-folder-with-a-much-longer-name/and-one-more-level/kvex2000
[ -z "$(git status --porcelain --untracked-files=no)" ] ||
  echo "check-reproducible: the tree has uncommitted changes; the clones have HEAD ($(git rev-parse --short HEAD)) only" >&2

head=$(git rev-parse HEAD)  # once: a commit made meanwhile is in neither clone
start=$SECONDS
for dir in "$a" "$b"; do
  mkdir -p "$(dirname "$dir")"
  git clone -q --no-hardlinks "$root" "$dir"
  git -C "$dir" checkout -q --detach "$head"
  cache=${KVEX_CACHE_DIR:-$root/build-cache}
  [ "$own_cache" = 0 ] || cache=$dir/build-cache
  echo "check-reproducible: ./release --no-video in $dir" >&2
  t=$SECONDS
  (cd "$dir" && KVEX_CACHE_DIR=$cache ./release --no-video) 2>"$dir.log" ||
    { tail -n 30 "$dir.log" >&2; echo "check-reproducible: the release in $dir failed" >&2; exit 1; }
  echo "check-reproducible: took $((SECONDS - t)) s" >&2
done

sums_a=$a/out/release/SHA256SUMS sums_b=$b/out/release/SHA256SUMS
if cmp -s "$sums_a" "$sums_b"; then
  sed 's/^/  /' "$sums_a"
  echo "check-reproducible: identical, $(($(wc -l <"$sums_a"))) files of $(git rev-parse --short "$head"), from $a and $b ($((SECONDS - start)) s)"
  exit 0
fi
echo "check-reproducible: the releases differ:"
diff "$sums_a" "$sums_b" || true
while read -r _ name; do
  fa=$a/out/release/$name fb=$b/out/release/$name
  cmp -s "$fa" "$fb" && continue
  echo "== $name"
  case "$name" in
    *.zip)
      diff <(unzip -Z -v "$fa" | grep -vE '^(Archive|  There is no zipfile comment|  Zip archive file)') \
           <(unzip -Z -v "$fb" | grep -vE '^(Archive|  There is no zipfile comment|  Zip archive file)') | head -n 40 || true ;;
    *.tar.gz)
      cmp <(gzip -dc "$fa") <(gzip -dc "$fb") >/dev/null && echo "  the same tar, a different gzip stream" ||
        diff <(tar -tvzf "$fa") <(tar -tvzf "$fb") | head -n 40 || true ;;
    *) diff "$fa" "$fb" | head -n 20 || true ;;
  esac
done <"$sums_a"
exit 1
