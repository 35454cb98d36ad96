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

# Plays need the X session and wine server of the ./dev test run around ctest (its
# ./dev commands then run in that session); outside one, a test that plays skips.
need_dev_session() {
  local holder pid="$$"
  holder="$(head -n 1 "$build/dev.lock" 2>/dev/null || true)"
  while [[ "$holder" =~ ^[0-9]+$ && "$pid" =~ ^[0-9]+$ ]] && ((pid > 1)); do
    if ((pid == holder)); then
      # Under a plain ctest, its session's display and prefix (tests/harness/ctest_session.sh).
      if [[ -z "${LUMENFALL_DEV_SESSION:-}" && -f "${LUMENFALL_SESSION_FILE:-}" ]]; then
        . "$LUMENFALL_SESSION_FILE"
      fi
      return 0
    fi
    pid="$(awk '/^PPid:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true)"
  done
  echo "skipped: plays only inside ./dev test (run: ./dev test -R '^Dev\.')"
  exit 77
}

finish() {
  if ((failures > 0)); then
    echo "$failures failure(s)"
    exit 1
  fi
  echo "all passed"
}
