#!/usr/bin/env bash
# The Windows suite: builds the 32-bit Windows program and its test programs in
# build-win32/ and runs ctest -L wine there (tests/wine/CMakeLists.txt): each
# case of tests/wine/windows_suite.py, each of the fault table's Windows rows
# and each i686 test program under Wine, on a prefix and X display of its own.
# Skips when the cross compiler or Wine cannot be had (scripts/skip.sh: under
# CI that fails).
# usage: scripts/test-windows.sh [ctest arguments]      (./test calls it)
# With KVEX_WINDOWS_ZIP=FILE the program tested is that zip's
# (kvex2000-win32.zip of ./release); build-win32/ then gives the test programs only.
set -euo pipefail
if [ -n "${KVEX_WINDOWS_ZIP:-}" ]; then
  KVEX_WINDOWS_ZIP=$(realpath "$KVEX_WINDOWS_ZIP")  # the tests run in folders of their own
  export KVEX_WINDOWS_ZIP
fi
cd "$(dirname "$0")/.."

missing=()
scripts/deps.sh windows || missing+=("the packages of scripts/deps.sh windows")
for tool in i686-w64-mingw32-g++-posix wine wineboot wineserver; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
  scripts/skip.sh test-windows "not on this machine: $(printf '%s, ' "${missing[@]}" | sed 's/, $//')"
  exit $?
fi
scripts/deps.sh test

jobs=$(( $(nproc) < 4 ? $(nproc) : 4 ))
# The pictures, the module and the icon come from the native build.
if [ ! -f build/data/sleeping.mod ] || [ ! -f build/data/kvex.ico ]; then
  cmake -S . -B build -G Ninja >/dev/null
  cmake --build build -j "$jobs"
fi
openmpt=$(scripts/build-libopenmpt.sh win32)  # cached in build-cache/, shared with ./release
cmake -S . -B build-win32 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DKVEX_WERROR=ON \
  -DKVEX_HOST_DATA_DIR="$PWD/build/data" -DKVEX_OPENMPT_PREFIX="$openmpt" >/dev/null
targets=(kvex2000-faults wine_window fast_renderers_test pinned_frames_test files_wine_test kvex_header_check)
[ -n "${KVEX_WINDOWS_ZIP:-}" ] || targets+=(kvex2000 kvex2000_zip)
cmake --build build-win32 -j "$jobs" --target "${targets[@]}"
echo "test-windows: the program of ${KVEX_WINDOWS_ZIP:-$PWD/build-win32/kvex2000-win32.zip}"
# Every test once, a failing end-to-end case twice, as in ./test's trees.
exec scripts/run-ctest.sh build-win32 "$jobs" -L wine "$@"
