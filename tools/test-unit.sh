#!/usr/bin/env bash
# npm run test:unit. Builds the C++ unit tests (GoogleTest, Debian's libgtest-dev) into build-unit/
# and runs them under CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=system-tools.sh
source tools/system-tools.sh
need_tools unit cmake g++ googletest

cmake -S . -B build-unit -DDIRTALLY_BUILD_TESTS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-unit -j "$(nproc)" >/dev/null
ctest --test-dir build-unit --output-on-failure -j "$(nproc)"
