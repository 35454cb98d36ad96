#!/bin/sh
# Fails on C++ that .clang-format would change, naming each file; ./dev format fixes it.
# Usage: check_format.sh <source root>
set -u
root="$1"
cd "$root" || exit 1
if [ -d .git ] || [ -f .git ]; then
  files=$(git ls-files '*.cpp' '*.h')
else
  files=$(find src platform tools tests examples -name '*.cpp' -o -name '*.h')
fi
bad=0
for f in $files; do
  if ! clang-format --dry-run -Werror "$f" >/dev/null 2>&1; then
    echo "not formatted: $f"
    bad=$((bad + 1))
  fi
done
if [ "$bad" -ne 0 ]; then
  echo "$bad file(s) not formatted as .clang-format says: run ./dev format"
  exit 1
fi
echo "every C++ file is formatted"
