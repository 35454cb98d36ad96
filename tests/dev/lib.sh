# Shared by the tests of ./dev. Each test script is run as
#   <test>.sh <source dir> <build dir> <scratch dir>
set -euo pipefail
root="$1"
build="$2"
scratch="$3"
stubs="$root/tests/dev/stubs"
failures=0

rm -rf "$scratch"
mkdir -p "$scratch"

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# contains <file> <text>: the file holds the text.
contains() { grep -qF -- "$2" "$1"; }

# wait_for <file> <text>: waits (a minute at most) until the file holds the text.
wait_for() {
  local i
  for ((i = 0; i < 600; i++)); do
    contains "$1" "$2" && return 0
    sleep 0.1
  done
  return 1
}

# The environment of a ./dev run of this test's own, not of the run around ctest.
clean_env=(env -u LUMENFALL_BUILD -u LUMENFALL_WINEPREFIX -u LUMENFALL_BUILD_BIN -u LUMENFALL_DEV_LOCK_OWNER)

finish() {
  if ((failures > 0)); then
    echo "$failures failure(s)"
    exit 1
  fi
  echo "all passed"
}
