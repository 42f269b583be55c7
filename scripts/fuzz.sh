#!/usr/bin/env bash
# Builds the fuzzers in build-fuzz/ (clang, libFuzzer with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for SECONDS, starting from the
# seeds in tests/fuzz/corpus/NAME. What a run finds new is kept in
# build-fuzz/corpus/NAME for the next run; a crashing input is written to
# build-fuzz/findings/ and fails the script. Rounds may run at the same time
# on the one tree, e.g. one per fuzzer in parallel invocations: they build one
# after the other and then run side by side. Skips when clang and libFuzzer
# cannot be had (scripts/skip.sh: under CI that fails).
# usage: scripts/fuzz.sh SECONDS [NAME...]   names: picture settings module command_line tool_arguments
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:?usage: scripts/fuzz.sh SECONDS [NAME...]}
shift
names=("$@")
[ ${#names[@]} -gt 0 ] || names=(picture settings module command_line tool_arguments)

tree=build-fuzz
mkdir -p "$tree"
exec 9>"$tree/.build-lock"
flock 9
scripts/deps.sh build
missing=()
scripts/deps.sh fuzz || missing+=("the packages of scripts/deps.sh fuzz")
for tool in clang clang++; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
  scripts/skip.sh fuzz "not on this machine: $(printf '%s, ' "${missing[@]}" | sed 's/, $//')"
  exit $?
fi
CC=clang CXX=clang++ cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVEX_FUZZ=ON >/dev/null
cmake --build "$tree" -j "$(nproc)" --target kvex_content "${names[@]/#/fuzz_}"
exec 9>&-

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
mkdir -p "$tree/findings"
failed=0
for name in "${names[@]}"; do
  corpus="$tree/corpus/$name"
  mkdir -p "$corpus"
  cp -n tests/fuzz/corpus/"$name"/* "$corpus"/ 2>/dev/null || true
  out="$tree/fuzz_$name.out"
  # SDL's audio stays off the real devices whatever the settings say.
  if SDL_AUDIODRIVER=dummy "$tree/tests/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=60 -print_final_stats=1 \
       -artifact_prefix="$tree/findings/${name}_" "$corpus" >"$out" 2>&1; then
    status=ok
  else
    status=FAILED
    failed=1
  fi
  stat() { sed -n "s/^stat::$1: *//p" "$out" | tail -1; }
  cov=$(grep -o 'cov: [0-9]*' "$out" | tail -1 | grep -o '[0-9]*')
  features=$(grep -o 'ft: [0-9]*' "$out" | tail -1 | grep -o '[0-9]*')
  edges=$(sed -n 's/.*Loaded 1 modules *(\([0-9]*\) inline 8-bit counters.*/\1/p' "$out" | head -1)
  printf 'fuzz_%s: %s, %s runs in %s s, %s exec/s, %s of %s edges, %s features, corpus %s files, peak %s MB\n' \
    "$name" "$status" "$(stat number_of_executed_units)" "$seconds" "$(stat average_exec_per_sec)" "${cov:-?}" \
    "${edges:-?}" "${features:-?}" \
    "$(find "$corpus" -type f | wc -l)" "$(stat peak_rss_mb)"
  if [ "$status" != ok ]; then
    grep -E 'ERROR|SUMMARY|deadly|Test unit written' "$out" | head -20 >&2
  fi
done
exit $failed
