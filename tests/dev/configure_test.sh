#!/usr/bin/env bash
# A configure that failed is not the end of a build folder: the next ./dev command
# configures again (a folder left with a cache and no Makefile, as CMake leaves one,
# used to fail every later run with "Makefile: No such file or directory"), and a
# folder whose configure finished is not configured again. cmake is the stand-in of
# tests/dev/stubs, which records its calls.
. "$1/tests/dev/lib.sh"
export PATH="$stubs:$PATH" STUB_LOG="$scratch/calls"
folder="$scratch/build"
configures() { grep -c -- "^cmake -S " "$STUB_LOG" 2>/dev/null || true; }
run_build() { "${clean_env[@]}" LUMENFALL_BUILD="$folder" "$@" "$root/dev" build >"$scratch/out" 2>"$scratch/err"; }

status=0
run_build env STUB_CONFIGURE_FAIL="httplib.h could not be found" || status=$?
((status == 1)) || fail "a failed configure: exit $status, not 1"
contains "$scratch/err" "cmake configure failed (the next ./dev command configures again)" \
  || fail "a failed configure is not said: $(cat "$scratch/err")"
[[ -f "$folder/CMakeCache.txt" && ! -f "$folder/Makefile" ]] || fail "the stand-in did not leave a half-configured folder"

# Each case: what is done to the folder before the run, and how many configures the
# run adds.
while IFS='|' read -r name prepare expected; do
  eval "$prepare"
  before="$(configures)"
  status=0
  run_build env || status=$?
  ((status == 0)) || { fail "$name: exit $status: $(cat "$scratch/err")"; continue; }
  added=$(($(configures) - before))
  ((added == expected)) || fail "$name: $added configure(s), not $expected"
  [[ -f "$folder/Makefile" ]] || fail "$name: no Makefile after the run"
done <<'CASES'
after a failed configure, configured again|:|1
after a finished configure, not again|:|0
a Makefile deleted, configured again|rm -f "$folder/Makefile"|1
a cache from a configure that dev did not finish, configured again|rm -f "$folder/.dev-configured"|1
CASES
finish
