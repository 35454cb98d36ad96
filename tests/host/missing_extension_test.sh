#!/usr/bin/env bash
# The host suite's cases on Lumenfall.mfx fail, saying why, when the DLL cannot be
# loaded: a copy of the suite in a folder without it (ctest would count a skip as
# a pass, and a broken build would look green).
#   missing_extension_test.sh SOURCE_ROOT BIN_FOLDER SCRATCH
set -euo pipefail
root="$1" bin="$2" scratch="$3"
rm -rf "$scratch"
mkdir -p "$scratch"
cp "$bin/host_tests.exe" "$bin/mmfs2.dll" "$scratch/"
cd "$scratch"
status=0
"$root/tests/wine-run" ./host_tests.exe --gtest_filter='LumenfallHostTest.*' >out.txt 2>&1 || status=$?
if ((status == 0)); then
  echo "FAIL: the cases on Lumenfall.mfx passed without it (exit 0):"
  cat out.txt
  exit 1
fi
if ! grep -q 'Lumenfall.mfx does not load' out.txt || ! grep -q 'FAILED' out.txt; then
  echo "FAIL: the cases on Lumenfall.mfx failed (exit $status) without saying the DLL does not load:"
  cat out.txt
  exit 1
fi
echo "without Lumenfall.mfx the cases on it fail and say why (exit $status)"
