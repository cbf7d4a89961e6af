#!/usr/bin/env bash
# Checks every C++ file git tracks against .clang-format; lists the files
# that differ and exits non-zero when there are any. Changes nothing.
#
#   tools/check-format.sh [FILE...]    (default: every tracked .h and .cpp)
set -euo pipefail
cd "$(dirname "$0")/.."

format=${CLANG_FORMAT:-clang-format}
if ! command -v "$format" >/dev/null; then
  echo "check-format: $format not found (Debian package clang-format)" >&2
  exit 2
fi

if [ $# -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(git ls-files '*.h' '*.cpp')
fi

differing=0
for file in "${files[@]}"; do
  if ! "$format" --style=file --dry-run --Werror "$file" >/dev/null 2>&1; then
    echo "$file"
    differing=$((differing + 1))
  fi
done

if [ "$differing" -gt 0 ]; then
  echo "check-format: $differing of ${#files[@]} files differ from .clang-format (clang-format -i FILE fixes one)" >&2
  exit 1
fi
