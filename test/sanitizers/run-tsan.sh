#!/usr/bin/env bash
# npm run test:tsan. Builds the C++ unit tests with ThreadSanitizer into build-tsan/ and runs them
# under CTest. Node.js is not instrumented, so the JavaScript suite cannot run under it. A report
# ends the test process with a non-zero status, which fails the run.
set -euo pipefail
cd "$(dirname "$0")/../.."
# shellcheck source=../../tools/system-tools.sh
source tools/system-tools.sh
# g++ brings its sanitizer runtimes (libasan8, libubsan1, libtsan2).
need_tools tsan cmake g++ googletest

CC=gcc CXX=g++ cmake -S . -B build-tsan -DDIRTALLY_SANITIZE=thread -DDIRTALLY_BUILD_TESTS=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-tsan --target dirtally_unit_tests -j "$(nproc)"

export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:history_size=4"
ctest --test-dir build-tsan --output-on-failure -j "$(nproc)"
