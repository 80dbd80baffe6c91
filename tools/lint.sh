#!/usr/bin/env bash
# npm run lint. Fails on the first kind of finding, in this order:
# 1. formatting: clang-format-14 with .clang-format over the C++ of src/, test/unit/ and fuzz/
#    (files still named in tools/unformatted.txt are skipped until `npm run lint:fix` formats them);
# 2. the lock annotations: a clang-14 build of the add-on into build-lint/ with -Wthread-safety,
#    warnings as errors;
# 3. clang-tidy-14 with .clang-tidy over src/, from that build's compile commands;
# 4. Prettier's formatting of the JavaScript and TypeScript (.prettierrc.json);
# 5. ESLint over the JavaScript, warnings as errors;
# 6. the TypeScript compiler over the JavaScript of bin/ and lib/ (tsconfig.json, checkJs).
# A step whose tools are missing (tools/system-tools.sh names their packages) is skipped with a
# line saying so, except under CI, where it fails.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=cpp-files.sh
source tools/cpp-files.sh
# shellcheck source=system-tools.sh
source tools/system-tools.sh

pending=()
if [ -f tools/unformatted.txt ]; then mapfile -t pending < <(grep -v '^#' tools/unformatted.txt); fi
is_pending() {
  local file
  for file in "${pending[@]}"; do [ "$file" = "$1" ] && return 0; done
  return 1
}
checked=()
while read -r file; do is_pending "$file" || checked+=("$file"); done < <(cpp_files)
if optional_tools "lint: C++ formatting" clang-format-14; then
  echo "lint: formatting of ${#checked[@]} C++ files"
  clang-format-14 --dry-run -Werror "${checked[@]}"
fi

if optional_tools "lint: thread-safety build and clang-tidy" cmake clang-14 clang-tidy-14 \
  run-clang-tidy-14; then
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
fi

echo "lint: prettier"
npx prettier --check --log-level warn .

echo "lint: eslint"
npx eslint --max-warnings 0 .

echo "lint: tsc --checkJs over bin/ and lib/"
npx tsc --project tsconfig.json
