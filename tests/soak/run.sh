#!/usr/bin/env bash
# Runs the soak program (bin/soak.exe, tests/soak/soak.cpp) under wine and shows its
# figures as they come; they are kept in <build dir>/soak.txt. Called by ./dev soak
# inside its X session: run.sh <build dir> [--generations N] [--seed S].
set -euo pipefail
BUILD="$(cd "${1:?usage: run.sh <build dir> [--generations N] [--seed S]}" && pwd)"
shift
exe="$BUILD/bin/soak.exe"
[[ -f "$exe" ]] || { echo "run.sh: $exe is not built; run ./dev build" >&2; exit 1; }
out="$BUILD/soak.txt"
err="$BUILD/soak.err"
: >"$out"
: >"$err"
# wine's output goes to files that tail follows until wine exits, never through a
# pipe (wine's helper processes would keep it open). CRs of the console dropped.
status=0
(cd "$BUILD/bin" && wine "$exe" "$@" >"$out" 2>"$err" </dev/null) &
pid=$!
tail -s 0.2 -n +1 -f --pid="$pid" "$out" | sed -u 's/\r$//' &
follower=$!
wait "$pid" || status=$?
wait "$follower" || true
sed 's/\r$//' "$err" >&2
sed -i 's/\r$//' "$out"
echo "soak: figures in $out" >&2
exit "$status"
