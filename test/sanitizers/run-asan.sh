#!/usr/bin/env bash
# npm run test:asan. Builds the add-on and the C++ unit tests with AddressSanitizer and
# UndefinedBehaviorSanitizer into build-asan/, runs the unit tests under CTest, then the JavaScript
# suite and the fault tests whose faults only a sanitizer sees (sanitized_faults) from a staged copy
# of the package that holds the sanitized add-on. Any report fails.
set -euo pipefail
cd "$(dirname "$0")/../.."
# shellcheck source=../../tools/system-tools.sh
source tools/system-tools.sh
# g++ brings its sanitizer runtimes (libasan8, libubsan1, libtsan2).
need_tools asan cmake g++ googletest
sanitizers=$(pwd)/test/sanitizers
# shellcheck source=asan-environment.sh
source "$sanitizers/asan-environment.sh"

# The preloaded runtimes are g++'s, so g++ builds.
CC=gcc CXX=g++ npx cmake-js compile -O build-asan --parallel "$(nproc)" \
  --CDDIRTALLY_SANITIZE=address,undefined --CDDIRTALLY_BUILD_TESTS=ON

ctest --test-dir build-asan --output-on-failure -j "$(nproc)"

stage=$(mktemp -d "${TMPDIR:-/tmp}/dirtally-asan-XXXXXX")
trap 'rm -rf -- "$stage"' EXIT
# Some tests run the add-on as uid 65534, which must reach the staged package.
chmod 755 "$stage"
"$sanitizers/stage-package.sh" build-asan/Release/dirtally.node "$stage/package"

# package-install.test.js packs the sources, which builds the prebuilt binaries, and installs them
# in new projects: it never loads the sanitized add-on, and its builds would only add minutes.
suite=()
for file in test/js/*.test.js; do
  [ "$(basename "$file")" = package-install.test.js ] || suite+=("$file")
done

# Faults invisible in a release build: memory touched after the host freed it, or left unfreed,
# when environments end with calls in flight.
sanitized_faults=(test/fault/teardown-storm.test.js test/fault/worker-lifecycle.test.js)

cd "$stage/package"
# Children that run as another user read the suppressions too: from the copy every user may read,
# as the checkout may lie where only root can reach.
export LSAN_OPTIONS="suppressions=$stage/package/test/sanitizers/lsan.supp:print_suppressions=0"
LD_PRELOAD=$(sanitizer_runtimes) node --test "${suite[@]}"
LD_PRELOAD=$(sanitizer_runtimes) node --test "${sanitized_faults[@]}"
