#!/usr/bin/env bash
# The wine session of a plain `ctest` in the build folder, as ./dev test opens it:
# the build folder held (as one ./dev run holds it), a virtual X display (Xvfb), the
# build's wine prefix with the crash dialog off, and one wineserver for the whole run.
# ctest runs `start` as the setup of the fixture the Windows tests require and `stop`
# as its cleanup; inside ./dev test (which has opened its session) both do nothing.
#   ctest_session.sh start|stop <build dir>
# What the tests need of it is written to <build dir>/ctest-session/session.env, which
# tests/wine-run and tests/dev/lib.sh read (ENVIRONMENT: LUMENFALL_SESSION_FILE).
set -euo pipefail
what="$1"
build="$(realpath -m -- "$2")"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
state="$build/ctest-session"
lock="$build/dev.lock"

if [[ -n "${LUMENFALL_DEV_SESSION:-}" ]]; then
  echo "inside the session of ./dev test; nothing to do"
  exit 0
fi

say() { echo "ctest session: $*" >&2; }

# The keeper: holds the build folder and the display until ctest ends or `stop`.
keep() {
  local ctest_pid="$1"
  exec 9>>"$lock"
  if ! flock -n 9; then
    local pid="" cmd=""
    { read -r pid && read -r cmd; } <"$lock" 2>/dev/null || true
    echo "another run (pid ${pid:-?}, \`${cmd:-?}\`) is using $build; run ctest when it is done" >"$state/failed"
    exit 1
  fi
  # As a ./dev run says who holds the folder: a ./dev started by a test (whose
  # ancestor ctest is) then runs inside this session instead of waiting for it.
  printf '%s\n%s\n' "$ctest_pid" "ctest" >"$lock"

  local prefix="${LUMENFALL_WINEPREFIX:-$build/wine}"
  if [[ -z "${LUMENFALL_WINEPREFIX:-}" && -e "$prefix" && ! -O "$prefix" ]]; then
    prefix="$build/wine-$(id -un 2>/dev/null || id -u)"
  fi
  prefix="$(realpath -m -- "$prefix")"

  local xvfb_pid="" display=""
  Xvfb -displayfd 8 -nolisten tcp -screen 0 1280x1024x24 8>"$state/display" 9>&- </dev/null &
  xvfb_pid=$!
  for ((i = 0; i < 100; i++)); do
    display="$(head -n 1 "$state/display" 2>/dev/null || true)"
    [[ -n "$display" ]] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [[ -z "$display" ]]; then
    echo "Xvfb did not start (see $state/keeper.log)" >"$state/failed"
    kill "$xvfb_pid" 2>/dev/null || true
    exit 1
  fi

  export DISPLAY=":$display" WINEPREFIX="$prefix" LUMENFALL_WINEPREFIX="$prefix" WINEDEBUG=-all WINEARCH=win32
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  if ! bash "$here/wine_prepare.sh" "$build/bin" 9>&-; then
    echo "the wine prefix $prefix could not be made ready (see $state/keeper.log)" >"$state/failed"
    kill "$xvfb_pid" 2>/dev/null || true
    exit 1
  fi
  {
    echo "export DISPLAY=$DISPLAY"
    printf 'export WINEPREFIX=%q LUMENFALL_WINEPREFIX=%q LUMENFALL_BUILD_BIN=%q\n' "$prefix" "$prefix" "$build/bin"
    echo "export WINEDEBUG=-all WINEARCH=win32 WINEDLLOVERRIDES='$WINEDLLOVERRIDES'"
    echo "export LUMENFALL_DEV_SESSION=1"
    echo "export LUMENFALL_CTEST_KEEPER=$$"
  } >"$state/session.env.new"
  mv "$state/session.env.new" "$state/session.env"

  while kill -0 "$ctest_pid" 2>/dev/null && [[ ! -e "$state/stop" ]]; do sleep 0.5; done
  rm -f "$state/session.env"
  wineserver -k 2>/dev/null 9>&- || true
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
}

case "$what" in
  start)
    mkdir -p "$state"
    rm -f "$state/failed" "$state/stop" "$state/session.env" "$state/display"
    # Detached from ctest's pipes (ctest waits for them to close) and its group.
    setsid bash "${BASH_SOURCE[0]}" keep "$build" "$PPID" >"$state/keeper.log" 2>&1 </dev/null &
    for ((i = 0; i < 1200; i++)); do
      if [[ -f "$state/session.env" ]]; then
        echo "session ready: $(grep -o 'DISPLAY=[^ ]*' "$state/session.env"), prefix ${LUMENFALL_WINEPREFIX:-$build/wine}"
        exit 0
      fi
      if [[ -f "$state/failed" ]]; then say "$(cat "$state/failed")"; exit 1; fi
      sleep 0.1
    done
    say "the session was not ready in two minutes (see $state/keeper.log)"
    exit 1 ;;
  keep) keep "$3" ;;
  stop)
    [[ -f "$state/session.env" ]] || { echo "no session to stop"; exit 0; }
    keeper="$(sed -n 's/^export LUMENFALL_CTEST_KEEPER=//p' "$state/session.env")"
    touch "$state/stop"
    for ((i = 0; i < 300; i++)); do
      kill -0 "$keeper" 2>/dev/null || { echo "session stopped"; exit 0; }
      sleep 0.1
    done
    say "the session's keeper (pid $keeper) did not stop in 30 seconds"
    exit 1 ;;
  *) echo "usage: ctest_session.sh start|stop <build dir>" >&2; exit 2 ;;
esac
