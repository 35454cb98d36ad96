#!/bin/sh
# The editor page's JavaScript and its unit tests, formatted by Prettier
# (.prettierrc.json) and checked by ESLint (eslint.config.js), as clang-format does the
# C++. The third-party modules of page/vendor/ are left as npm ships them.
# Usage: page_scripts.sh --write|--check|--lint <source root> <node_modules folder>
#   --write  applies ESLint's fixes and Prettier's layout (./dev format)
#   --check  fails on a file Prettier would change
#   --lint   fails on what ESLint finds
set -u
mode="$1" root="$2" modules="$3"
cd "$root" || exit 1
for tool in prettier eslint; do
  [ -x "$modules/.bin/$tool" ] || { echo "no $tool in $modules: ./dev test or ./dev format installs the npm packages"; exit 1; }
done
export NODE_PATH="$modules"
# Prettier's globs: page/*.js leaves vendor/ out; ESLint's config ignores it.
formatted="tools/editor/page/*.js tests/editor_unit/*.mjs eslint.config.js"
linted="tools/editor/page tests/editor_unit eslint.config.js"
case "$mode" in
  --write)
    # shellcheck disable=SC2086
    "$modules/.bin/eslint" --fix $linted
    lint=$?
    # shellcheck disable=SC2086
    "$modules/.bin/prettier" --log-level warn --write $formatted || exit 1
    exit "$lint"
    ;;
  --check)
    # shellcheck disable=SC2086
    if ! "$modules/.bin/prettier" --check $formatted; then
      echo "the page's JavaScript is not laid out as .prettierrc.json says: run ./dev format"
      exit 1
    fi
    ;;
  --lint)
    # shellcheck disable=SC2086
    if ! "$modules/.bin/eslint" --max-warnings 0 $linted; then
      echo "ESLint finds the faults above in the page's JavaScript (eslint.config.js has its rules)"
      exit 1
    fi
    echo "ESLint finds nothing in the page's JavaScript"
    ;;
  *) echo "usage: page_scripts.sh --write|--check|--lint <source root> <node_modules folder>"; exit 2 ;;
esac
