#!/usr/bin/env bash
# Runs every benchmark program (tests/bench/*_bench.cpp) under wine and prints
# its figures. Called by ./dev bench inside its X session: run.sh <build dir>.
set -euo pipefail
BUILD="${1:?usage: run.sh <build dir>}"
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
status=0
for source in "$HERE"/*_bench.cpp; do
  name="$(basename "$source" .cpp)"
  exe="$BUILD/bin/$name.exe"
  out="$BUILD/bench-$name.txt"
  if [[ ! -f "$exe" ]]; then
    echo "run.sh: $exe is missing; build first (./dev build)" >&2
    status=1
    continue
  fi
  echo "== $name"
  # wine's output goes to a file, never through a pipe.
  if wine "$exe" >"$out" 2>&1; then cat "$out"; else cat "$out"; echo "run.sh: $name failed" >&2; status=1; fi
done
exit $status
