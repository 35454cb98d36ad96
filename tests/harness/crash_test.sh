#!/bin/sh
# A Windows program that crashes ends at once in whichever session runs it (./dev
# test's or a plain ctest's: the prefix's crash dialog is off), instead of waiting
# for someone to close a dialog: it is over well inside the test's time, and never
# goes on past the crash. Wine gives such a process a nonzero exit, but not always
# (now and then 0, when its debugger ends it), so the status is reported, not required.
#   crash_test.sh <wine-run> <crash_probe.exe>
out="${TMPDIR:-/tmp}/crash_test.$$"
start=$(date +%s)
"$1" "$2" >"$out" 2>&1
status=$?
took=$(($(date +%s) - start))
failed=0
if ! grep -q "crashing on purpose" "$out"; then echo "FAIL: the probe did not run: $(cat "$out")"; failed=1; fi
if grep -q "survived the crash" "$out"; then echo "FAIL: the probe went on past its crash"; failed=1; fi
if [ "$took" -gt 30 ]; then echo "FAIL: the crash took $took s to end (a crash dialog?)"; failed=1; fi
rm -f "$out"
[ "$failed" -eq 0 ] || exit 1
echo "the crash ended in $took s with exit $status"
