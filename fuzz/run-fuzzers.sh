#!/usr/bin/env bash
# npm run test:fuzz. Builds the libFuzzer targets with clang-14 into build-fuzz/ and runs each for
# DIRTALLY_FUZZ_SECONDS seconds (30 unless set), starting from its committed seed corpus in
# fuzz/corpus/<target>/, which it replays first. New inputs go to a scratch corpus, not into the
# repository. A finding stops the run; its input is kept as build-fuzz/findings/<target>-crash-*:
# once fixed, add it to fuzz/corpus/<target>/ so that every later run replays it.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${DIRTALLY_FUZZ_SECONDS:-30}
targets=(lossy_utf8 debug_form worker_count_variable walk_error cgroup_membership mountinfo cpu_quota_files)

CC=clang-14 CXX=clang++-14 cmake -S fuzz -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-fuzz -j "$(nproc)"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/dirtally-fuzz-XXXXXX")
trap 'rm -rf -- "$scratch"' EXIT
mkdir -p build-fuzz/findings

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1"
# clang's runtimes name source lines only with llvm-symbolizer, which llvm-14 installs here.
if [ -x /usr/lib/llvm-14/bin/llvm-symbolizer ]; then
  export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer
fi
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
for target in "${targets[@]}"; do
  mkdir "$scratch/$target"
  echo "fuzzing $target for ${seconds}s"
  log="$scratch/$target.log"
  if ! "build-fuzz/${target}_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="build-fuzz/findings/$target-" \
      "$scratch/$target" "fuzz/corpus/$target" >"$log" 2>&1; then
    cat "$log"
    echo "$target: finding kept in build-fuzz/findings/" >&2
    exit 1
  fi
  grep -E '^stat::number_of_executed_units|^#[0-9]+[[:space:]]+DONE' "$log" | sed "s/^/$target: /"
done
