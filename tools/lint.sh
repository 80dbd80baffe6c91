#!/usr/bin/env bash
# npm run lint. Fails on the first kind of finding, in this order:
# 1. formatting: clang-format-14 with .clang-format over the C++ of src/, test/unit/ and fuzz/
#    (files still named in tools/unformatted.txt are skipped until `npm run lint:fix` formats them);
# 2. the lock annotations: a clang-14 build of the add-on into build-lint/ with -Wthread-safety,
#    warnings as errors;
# 3. clang-tidy-14 with .clang-tidy over src/, from that build's compile commands;
# 4. Prettier's formatting of the JavaScript and TypeScript (.prettierrc.json);
# 5. ESLint over the JavaScript, warnings as errors.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=cpp-files.sh
source tools/cpp-files.sh

pending=()
if [ -f tools/unformatted.txt ]; then mapfile -t pending < <(grep -v '^#' tools/unformatted.txt); fi
is_pending() {
  local file
  for file in "${pending[@]}"; do [ "$file" = "$1" ] && return 0; done
  return 1
}
checked=()
while read -r file; do is_pending "$file" || checked+=("$file"); done < <(cpp_files)
echo "lint: formatting of ${#checked[@]} C++ files"
clang-format-14 --dry-run -Werror "${checked[@]}"

echo "lint: thread-safety build"
CC=clang-14 CXX=clang++-14 cmake -S . -B build-lint -DCMAKE_BUILD_TYPE=Debug \
  -DDIRTALLY_THREAD_SAFETY=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
cmake --build build-lint --target dirtally -j "$(nproc)" >/dev/null

echo "lint: clang-tidy"
run-clang-tidy-14 -clang-tidy-binary clang-tidy-14 -p build-lint -quiet -j "$(nproc)" \
  "$(pwd)/src/.*" >build-lint/clang-tidy.log 2>&1 || {
  grep -E -A3 'warning:|error:' build-lint/clang-tidy.log || cat build-lint/clang-tidy.log
  exit 1
}

echo "lint: prettier"
npx prettier --check --log-level warn .

echo "lint: eslint"
npx eslint --max-warnings 0 .
