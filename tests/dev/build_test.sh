#!/usr/bin/env bash
# A failed build as ./dev shows it: every message of the compiler whole (the lines
# that say no "error" too: the file's context, the caret, the notes), under the step
# it came from, without the progress of the steps that went well, and the log named.
# The build tool is the stand-in of tests/dev/stubs, printing a recorded failure.
. "$1/tests/dev/lib.sh"
export PATH="$stubs:$PATH" STUB_LOG="$scratch/calls"
cat >"$scratch/output" <<'OUT'
[  3%] Building CXX object src/CMakeFiles/lumenfall_core.dir/host/menus.cpp.obj
[  5%] Built target wine_warmup
[  8%] Building CXX object src/CMakeFiles/lumenfall_core.dir/actions/expressions.cpp.obj
/src/actions/expressions.cpp: In function 'int broken()':
/src/actions/expressions.cpp:18:23: error: 'undefined_thing' was not declared in this scope
   18 | int broken() { return undefined_thing; }
      |                       ^~~~~~~~~~~~~~~
/src/actions/expressions.cpp:12:5: note: suggested alternative: 'defined_thing'
gmake[2]: *** [src/CMakeFiles/lumenfall_core.dir/build.make:77: expressions.cpp.obj] Error 1
gmake[1]: Leaving directory '/build'
OUT
status=0
"${clean_env[@]}" LUMENFALL_BUILD="$scratch/build" STUB_BUILD_OUTPUT="$scratch/output" "$root/dev" build \
  >"$scratch/out" 2>"$scratch/err" || status=$?
((status == 1)) || fail "exit $status, not 1"
expected="[  8%] Building CXX object src/CMakeFiles/lumenfall_core.dir/actions/expressions.cpp.obj
/src/actions/expressions.cpp: In function 'int broken()':
/src/actions/expressions.cpp:18:23: error: 'undefined_thing' was not declared in this scope
   18 | int broken() { return undefined_thing; }
      |                       ^~~~~~~~~~~~~~~
/src/actions/expressions.cpp:12:5: note: suggested alternative: 'defined_thing'
gmake[2]: *** [src/CMakeFiles/lumenfall_core.dir/build.make:77: expressions.cpp.obj] Error 1
dev: build failed; full log: $scratch/build/build.log"
[[ "$(cat "$scratch/err")" == "$expected" ]] || fail "standard error:
$(cat "$scratch/err")
expected:
$expected"
finish
