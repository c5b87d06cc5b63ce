#!/usr/bin/env bash
# Formats every C++ source the repository tracks with the one .clang-format at its root.
# --check changes nothing and fails when a file is not formatted (the test suite runs it).
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.hpp' '*.h' 2>/dev/null || find src tests bench fuzz -name '*.[ch]pp' 2>/dev/null)
((${#files[@]})) || exit 0
if [[ ${1:-} == --check ]]; then
  exec clang-format --dry-run -Werror "${files[@]}"
fi
exec clang-format -i "${files[@]}"
