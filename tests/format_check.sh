#!/usr/bin/env bash
# Every C and C++ source of the tree is laid out as .clang-format says:
# clang-format (Debian's) would change nothing. Run clang-format -i on the
# files it names to mend them.
# usage: format_check.sh SOURCE_DIR
set -euo pipefail
cd "${1:?usage: format_check.sh SOURCE_DIR}"
if ! command -v clang-format >/dev/null; then
  scripts/skip.sh clang_format "clang-format is not installed (scripts/deps.sh test)"
  exit $?
fi
mapfile -t files < <(find src tests tools bench web \( -name '*.cpp' -o -name '*.h' -o -name '*.inc' -o -name '*.c' \) \
                       -not -path 'tests/fuzz/corpus/*' | sort)
clang-format --dry-run --Werror "${files[@]}"
echo "format_check: ${#files[@]} files as .clang-format lays them out"
