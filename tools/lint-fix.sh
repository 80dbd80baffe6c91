#!/usr/bin/env bash
# npm run lint:fix. Formats every C++ file with clang-format-14 and the JavaScript with Prettier,
# and applies ESLint's fixes; the
# list of files not yet formatted is then empty and goes. What is left for `npm run lint` to find
# needs a hand.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=cpp-files.sh
source tools/cpp-files.sh

# shellcheck source=system-tools.sh
source tools/system-tools.sh

if optional_tools "lint:fix: C++ formatting" clang-format-14; then cpp_files | xargs clang-format-14 -i; fi
rm -f tools/unformatted.txt
npx prettier --write --log-level warn .
npx eslint --fix .
