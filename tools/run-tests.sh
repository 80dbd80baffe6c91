#!/usr/bin/env bash
# npm test: every stage, each the npm script of its name, and one closing line for them all.
#
# Usage: run-tests.sh [STAGE...]; with no STAGE, all of them: build, then lint, unit (test:unit),
# js (test:js), fault, asan, tsan and fuzz. The build comes first, as the others load or copy its
# add-on; the others run side by side, DIRTALLY_TEST_STAGES at once (a quarter of the cores, 1 to
# 4, unless set), each writing to <stage>.log in DIRTALLY_TEST_LOGS (build-test/ unless set). A
# stage's result is printed as it ends; the log of a failed stage is printed whole. A stage whose tools are missing is skipped with the
# line that names their Debian packages (under CI it fails instead: tools/system-tools.sh). Every
# stage runs even when one fails. The last line counts the tests of all stages: node's test runner's
# tests, CTest's, the fuzz targets, and one for a stage that counts none (build, lint); a stage that
# failed without saying how many counts one failure. Exits 1 when anything failed.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 2

all_stages=(build lint js asan fault unit tsan fuzz)
declare -A script_of=([build]=build [lint]=lint [unit]=test:unit [js]=test:js [fault]=test:fault
  [asan]=test:asan [tsan]=test:tsan [fuzz]=test:fuzz)

stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=("${all_stages[@]}")
for stage in "${stages[@]}"; do
  [ -n "${script_of[$stage]:-}" ] || {
    echo "run-tests: unknown stage $stage; stages: ${all_stages[*]}" >&2
    exit 2
  }
done

cores=$(nproc)
parallel=${DIRTALLY_TEST_STAGES:-$((cores / 4))}
[ "$parallel" -ge 1 ] || parallel=1
[ -n "${DIRTALLY_TEST_STAGES:-}" ] || [ "$parallel" -le 4 ] || parallel=4

logs=${DIRTALLY_TEST_LOGS:-build-test}
mkdir -p "$logs"
export DIRTALLY_SKIP_STATUS=77

passed=0
failed=0
skipped=0
declare -A started_at=() pid_stage=() summary=()

# The counts that a stage's log states, as "P F S" (passed, failed, skipped).
count_log() {
  local log=$1 status=$2 counts
  counts=$(awk '
    /^(# |ℹ )(pass|fail|cancelled|skipped|todo) [0-9]+$/ {
      n = $NF; k = $2
      if (k == "pass") p += n; else if (k == "fail" || k == "cancelled") f += n; else s += n
      seen = 1
    }
    /tests passed, [0-9]+ tests failed out of [0-9]+$/ {
      total = $NF; bad = $4; p += total - bad; f += bad; seen = 1
    }
    /^fuzz: [0-9]+ passed, [0-9]+ failed$/ { p += $2; f += $4; seen = 1 }
    END { if (seen) printf "%d %d %d", p, f, s }
  ' "$log")
  if [ -z "$counts" ]; then
    if [ "$status" -eq 0 ]; then counts="1 0 0"; else counts="0 1 0"; fi
  fi
  read -r p f s <<<"$counts"
  # A stage that failed although every test it counted passed (a build, a crash) fails once more.
  if [ "$status" -ne 0 ] && [ "$f" -eq 0 ]; then f=1; fi
  echo "$p $f $s"
}

# Adds a stage's counts to the totals and sets `counted` to them as words.
add_counts() {
  local p f s
  read -r p f s <<<"$(count_log "$1" "$2")"
  passed=$((passed + p))
  failed=$((failed + f))
  skipped=$((skipped + s))
  counted="$p passed, $f failed, $s skipped"
}

finish() {
  local stage=$1 status=$2 log="$logs/$1.log" seconds counted
  seconds=$(($(date +%s) - started_at[$stage]))
  if [ "$status" -eq 77 ]; then
    skipped=$((skipped + 1))
    summary[$stage]="skipped: $(grep -m1 ': skipped: ' "$log" | sed 's/^[^:]*: skipped: //')"
  elif [ "$status" -eq 0 ]; then
    add_counts "$log" 0
    summary[$stage]="passed in ${seconds}s ($counted)"
  else
    add_counts "$log" "$status"
    summary[$stage]="FAILED in ${seconds}s ($counted)"
    echo "----- $stage: ${summary[$stage]}; its log, $log:"
    cat "$log"
    echo "----- end of the $stage log"
  fi
  echo "$stage: ${summary[$stage]}"
  # Parts of a stage that were left out for want of their tools.
  grep -E '^[a-z][^:]*(: [^:]+)?: skipped: ' "$log" | grep -v "^$stage: skipped: " | sed "s/^/$stage: /"
}

start() {
  local stage=$1
  started_at[$stage]=$(date +%s)
  echo "$stage: started (npm run ${script_of[$stage]})"
  npm run --silent "${script_of[$stage]}" >"$logs/$stage.log" 2>&1 </dev/null &
  pid_stage[$!]=$stage
}

wall_start=$(date +%s)
rest=()
for stage in "${stages[@]}"; do
  if [ "$stage" = build ]; then
    start build
    wait "$!"
    status=$?
    unset 'pid_stage[$!]'
    finish build "$status"
    if [ "$status" -ne 0 ]; then
      echo "test: the build failed, so no other stage ran"
      echo "test: $passed passed, $failed failed, $skipped skipped"
      exit 1
    fi
  else
    rest+=("$stage")
  fi
done

echo "test: at most $parallel at once of: ${rest[*]}"
next=0
while [ "$next" -lt ${#rest[@]} ] || [ ${#pid_stage[@]} -gt 0 ]; do
  while [ "$next" -lt ${#rest[@]} ] && [ ${#pid_stage[@]} -lt "$parallel" ]; do
    start "${rest[$next]}"
    next=$((next + 1))
  done
  ended=
  wait -n -p ended "${!pid_stage[@]}"
  status=$?
  stage=${pid_stage[$ended]}
  unset 'pid_stage[$ended]'
  finish "$stage" "$status"
done

echo "test: finished in $(($(date +%s) - wall_start))s on $cores cores"
for stage in "${stages[@]}"; do echo "  $stage: ${summary[$stage]}"; done
echo "test: $passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
