#!/usr/bin/env bash
# Makes the wine session ready, on the X display already set: the prefix made once
# with the crash dialog off (a crash then fails at once instead of hanging), a stale
# wineserver of an interrupted run stopped, a persistent server started, and wine's
# helper processes and desktop started detached from the caller's output pipes.
# Shared by ./dev's session and plain ctest's (tests/harness/ctest_session.sh).
#   wine_prepare.sh [bin folder with wine_warmup.exe]
# WINEPREFIX and the other WINE* variables come from the caller.
set -e
bin="${1:-}"
if [[ ! -f "$WINEPREFIX/.lumenfall-ready" ]]; then
  mkdir -p "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1 </dev/null || true
  wine reg add "HKCU\\Software\\Wine\\WineDbg" /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1 </dev/null
  wineserver -w
  touch "$WINEPREFIX/.lumenfall-ready"
fi
# Only this run uses the prefix (it holds the build folder), so a server already
# running in it is left from an interrupted run.
if ! wineserver -p 2>/dev/null; then
  echo "dev: stopping the wineserver an interrupted run left in $WINEPREFIX" >&2
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  wineserver -p || { echo "dev: wine's server does not start in $WINEPREFIX (wineserver -p failed)" >&2; exit 1; }
fi
# Start wine's helper processes (services, rpcss) now, detached from the output pipes
# of what runs next; otherwise they hold ctest's pipes open.
wineboot >/dev/null 2>&1 </dev/null || true
wine cmd /c exit >/dev/null 2>&1 </dev/null || true
# The desktop process too: the first window of the session starts it.
if [[ -n "$bin" && -f "$bin/wine_warmup.exe" ]]; then
  wine "$bin/wine_warmup.exe" >/dev/null 2>&1 </dev/null || true
fi
