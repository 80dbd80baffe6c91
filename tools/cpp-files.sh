# Sourced, not run: lists the C++ sources and headers that the formatter covers, tracked or new
# (not ignored), one a line.
cpp_files() {
  git ls-files --cached --others --exclude-standard -- \
    'src/*.cpp' 'src/*.h' 'test/unit/*.cpp' 'test/unit/*.h' 'fuzz/*.cpp' 'fuzz/*.h' |
    sort -u | while read -r file; do [ -f "$file" ] && echo "$file"; done
}
