#!/bin/sh
# Runs the benchmarks of a build inside the wine session that ./dev bench opens:
#   tests/bench/run.sh <build dir> [section filter]
# Figures go to <build dir>/bench/*.txt, then are printed.
set -eu
build="${1:?usage: tests/bench/run.sh <build dir> [section filter]}"
shift
here="$(cd "$(dirname "$0")" && pwd)"
out="$build/bench"
mkdir -p "$out"
status=0
"$here/../wine-run" "$build/bin/effect_bench.exe" "$@" >"$out/effect_bench.txt" 2>&1 || status=$?
cat "$out/effect_bench.txt"
if [ "$status" -ne 0 ]; then
  echo "run.sh: effect_bench.exe exited with $status" >&2
fi
exit "$status"
