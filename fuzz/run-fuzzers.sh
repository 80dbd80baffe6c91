#!/usr/bin/env bash
# npm run test:fuzz. Builds the libFuzzer targets (every fuzz/<name>_fuzzer.cpp) with clang-14 into
# build-fuzz/ and runs them side by side, each for DIRTALLY_FUZZ_SECONDS seconds (30 unless set),
# starting from its committed seed corpus in fuzz/corpus/<name>/, which it replays first. New
# inputs go to a scratch corpus, not into the repository. A finding fails the run; its input is kept
# as build-fuzz/findings/<name>-crash-*: once fixed, add it to fuzz/corpus/<name>/ so that every
# later run replays it. Needs clang-14, its fuzzer runtime and llvm-symbolizer: without them the
# stage is skipped with a line naming the packages, except under CI, where it fails.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=../tools/system-tools.sh
source tools/system-tools.sh
need_tools fuzz clang-14 libfuzzer-14 llvm-symbolizer-14

seconds=${DIRTALLY_FUZZ_SECONDS:-30}
# libFuzzer reads anything else as 0, which means no limit at all.
if ! [[ $seconds =~ ^[1-9][0-9]*$ ]]; then
  echo "fuzz: DIRTALLY_FUZZ_SECONDS must be a positive number of seconds, not '$seconds'" >&2
  exit 1
fi
targets=()
for source in fuzz/*_fuzzer.cpp; do
  name=$(basename "$source" .cpp)
  targets+=("${name%_fuzzer}")
done

CC=clang-14 CXX=clang++-14 cmake -S fuzz -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j "$(nproc)" >/dev/null

scratch=$(mktemp -d "${TMPDIR:-/tmp}/dirtally-fuzz-XXXXXX")
trap 'rm -rf -- "$scratch"' EXIT
mkdir -p build-fuzz/findings

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1"
# clang's runtimes name source lines only with llvm-symbolizer.
export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

# Each target is one process on one core: on fewer cores than targets they share, and every target
# still runs its full time.
echo "fuzzing ${#targets[@]} targets side by side for ${seconds}s each"
declare -A pids
for target in "${targets[@]}"; do
  mkdir "$scratch/$target"
  "build-fuzz/${target}_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="build-fuzz/findings/$target-" \
    "$scratch/$target" "fuzz/corpus/$target" >"$scratch/$target.log" 2>&1 &
  pids[$target]=$!
done

failed=0
for target in "${targets[@]}"; do
  if wait "${pids[$target]}"; then
    grep -E '^stat::number_of_executed_units|^#[0-9]+[[:space:]]+DONE' "$scratch/$target.log" |
      sed "s/^/$target: /"
  else
    cat "$scratch/$target.log"
    echo "$target: finding kept in build-fuzz/findings/" >&2
    failed=$((failed + 1))
  fi
done
echo "fuzz: $((${#targets[@]} - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
