#!/usr/bin/env bash
# ./dev edit: the editor under wine inside ./dev's wine session (a virtual display,
# where the preview's hidden window and device live), and the page opened in the
# browser of the user's own desktop: the editor itself is started with
# --no-browser, since wine's browser would open on the virtual display.
#   tools/editor/dev_edit.sh BUILD [EFFECT.json|FOLDER] [editor options]
set -euo pipefail
build="$1"
shift
exe="$build/bin/lumenfall-editor.exe"
[[ -f "$exe" ]] || { echo "dev: $exe is not built" >&2; exit 1; }
browser=1 args=()
for arg in "$@"; do
  if [[ "$arg" == --no-browser ]]; then browser=0; else args+=("$arg"); fi
done
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
address=""
# Output through a file, never a pipe: wine's helper processes keep a pipe open. In
# a session of its own: the terminal's Ctrl+C would kill the wine process outright
# (it has no console to turn it into a Ctrl+C event); here it asks the editor to end
# through its own api/quit, so that it ends as when the page is closed.
setsid wine "$exe" --no-browser "${args[@]}" >"$out" </dev/null &
pid=$!
stop() {
  if [[ "$address" == http://127.0.0.1:* ]] && curl -s --max-time 10 -X POST -d '{}' "${address}api/quit" >/dev/null; then
    :
  else
    kill -INT "$pid" 2>/dev/null || true
  fi
  wait "$pid" 2>/dev/null || true
  rm -f "$out"
  exit 130
}
trap stop INT TERM
tail -s 0.1 -n +1 -f --pid="$pid" "$out" | sed -u 's/\r$//' &
for _ in $(seq 1 600); do
  [[ -s "$out" ]] || ! kill -0 "$pid" 2>/dev/null && break
  sleep 0.1
done
address="$(head -n 1 "$out" | tr -d '\r')"
if ((browser)) && [[ "$address" == http://* ]]; then
  if [[ -n "${LUMENFALL_USER_DISPLAY:-}" ]] && command -v xdg-open >/dev/null; then
    DISPLAY="$LUMENFALL_USER_DISPLAY" xdg-open "$address" >/dev/null 2>&1 &
  else
    echo "dev: no desktop to open a browser on (DISPLAY is not set): open $address yourself" >&2
  fi
fi
status=0
wait "$pid" || status=$?
exit "$status"
