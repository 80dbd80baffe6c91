#!/usr/bin/env bash
# The programs and files from the system that the build, the tests and the benchmark need, each
# with the Debian package that brings it: the one table that .ci/run installs from and that every
# stage asks before it starts, so that a missing tool is named with its package, never met as
# `command not found`.
#
# Sourced: `need_tools STAGE TOOL...` returns when every TOOL is there. When one is missing it
# prints one line naming each missing tool and its package; under CI (CI set and not "false") it
# then exits 1, otherwise it exits with DIRTALLY_SKIP_STATUS (0 unless set: tools/run-tests.sh sets
# 77 to tell a skipped stage from a passed one). `missing_tools TOOL...` prints the missing ones,
# `packages_of TOOL...` their packages, one a line. `optional_tools PART TOOL...` returns 1 after
# printing the same line (exit 1 under CI), for a part of a stage that can be left out locally.
#
# DIRTALLY_ASSUME_MISSING="TOOL..." counts those tools as missing, to try a machine without them
# (files cannot be hidden by a PATH as programs can).
#
# Run: `system-tools.sh packages [TOOL...]` prints the packages of the missing TOOLs (all in the
# table by default) on one line, for apt-get install.

# tool|how it is found|package. "command" looks it up on PATH, "path" tests a file or a glob.
system_tool_table() {
  local machine
  machine=$(uname -m)
  cat <<EOF
cmake|command cmake|cmake
g++|command g++|g++
googletest|path /usr/lib/*/cmake/GTest/GTestConfig.cmake|libgtest-dev
objdump|command objdump|binutils
clang-14|command clang++-14|clang-14
clang-format-14|command clang-format-14|clang-format-14
clang-tidy-14|command clang-tidy-14|clang-tidy-14
run-clang-tidy-14|command run-clang-tidy-14|clang-tidy-14
libfuzzer-14|path /usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-$machine.a|libclang-rt-14-dev
llvm-symbolizer-14|path /usr/lib/llvm-14/bin/llvm-symbolizer|llvm-14
aarch64-linux-gnu-g++|command aarch64-linux-gnu-g++|g++-aarch64-linux-gnu
qemu-aarch64|command qemu-aarch64|qemu-user
script|command script|bsdutils
tmux|command tmux|tmux
du|command du|coreutils
gdu|command gdu|gdu
ncdu|command ncdu|ncdu
chromium|command chromium|chromium
EOF
}

system_tool_row() {
  local row
  row=$(system_tool_table | grep -m1 "^$1|") || {
    echo "system-tools: $1 is not in the table of tools/system-tools.sh" >&2
    return 2
  }
  echo "$row"
}

system_tool_present() {
  local row how what
  row=$(system_tool_row "$1") || return 2
  [[ " ${DIRTALLY_ASSUME_MISSING:-} " == *" $1 "* ]] && return 1
  how=$(cut -d'|' -f2 <<<"$row")
  what=${how#* }
  case $how in
    command\ *) command -v "$what" >/dev/null 2>&1 ;;
    path\ *) compgen -G "$what" >/dev/null ;;
  esac
}

system_tool_package() {
  system_tool_row "$1" | cut -d'|' -f3
}

missing_tools() {
  local tool
  for tool in "$@"; do system_tool_present "$tool" || echo "$tool"; done
}

packages_of() {
  local tool
  for tool in "$@"; do system_tool_package "$tool"; done | sort -u
}

in_ci() {
  [ -n "${CI:-}" ] && [ "${CI:-}" != false ]
}

# The line that names what is missing: "<what>: needs clang-14 (Debian clang-14), ...".
describe_missing() {
  local what=$1 tool named="" packages
  shift
  for tool in "$@"; do named+="${named:+, }$tool (Debian $(system_tool_package "$tool"))"; done
  packages=$(packages_of "$@" | tr '\n' ' ')
  echo "${what:+$what }needs $named; apt-get install ${packages% }"
}

need_tools() {
  local stage=$1 missing
  shift
  mapfile -t missing < <(missing_tools "$@")
  [ ${#missing[@]} -eq 0 ] && return 0
  if in_ci; then
    echo "$stage: failed: $(describe_missing "" "${missing[@]}")" >&2
    exit 1
  fi
  echo "$stage: skipped: $(describe_missing "" "${missing[@]}")"
  exit "${DIRTALLY_SKIP_STATUS:-0}"
}

optional_tools() {
  local part=$1 missing
  shift
  mapfile -t missing < <(missing_tools "$@")
  [ ${#missing[@]} -eq 0 ] && return 0
  if in_ci; then
    echo "$part: failed: $(describe_missing "" "${missing[@]}")" >&2
    exit 1
  fi
  echo "$part: skipped: $(describe_missing "" "${missing[@]}")"
  return 1
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  case ${1:-} in
    packages)
      shift
      if [ $# -eq 0 ]; then mapfile -t all < <(system_tool_table | cut -d'|' -f1) && set -- "${all[@]}"; fi
      mapfile -t missing < <(missing_tools "$@")
      [ ${#missing[@]} -eq 0 ] || packages_of "${missing[@]}" | tr '\n' ' ' | sed 's/ $/\n/'
      ;;
    *)
      echo "usage: system-tools.sh packages [TOOL...]" >&2
      exit 2
      ;;
  esac
fi
