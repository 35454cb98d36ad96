#!/bin/sh
# A Windows program that crashes fails its test at once, in whichever session runs
# it (./dev test's or a plain ctest's): a nonzero exit well inside the test's time.
#   crash_test.sh <wine-run> <crash_probe.exe>
start=$(date +%s)
"$1" "$2"
status=$?
took=$(($(date +%s) - start))
if [ "$status" -eq 0 ]; then echo "FAIL: the crash exited 0"; exit 1; fi
if [ "$took" -gt 30 ]; then echo "FAIL: the crash took $took s to end (a crash dialog?)"; exit 1; fi
echo "the crash ended in $took s with exit $status"
