#!/usr/bin/env bash
# Runs every benchmark program (bin/*_bench.exe, from tests/bench and the suites'
# own folders) under wine and prints its figures. Called by ./dev bench inside its
# X session: run.sh <build dir>.
set -euo pipefail
BUILD="$(cd "${1:?usage: run.sh <build dir>}" && pwd)"
shopt -s nullglob
programs=("$BUILD"/bin/*_bench.exe)
if ((${#programs[@]} == 0)); then
  echo "run.sh: no benchmark programs in $BUILD/bin; build first (./dev build)" >&2
  exit 1
fi
status=0
outs=()
for exe in "${programs[@]}"; do
  name="$(basename "$exe" .exe)"
  out="$BUILD/bench-$name.txt"
  outs+=("$out")
  echo "== $name"
  # wine's output goes to a file, never through a pipe. Run from the build folder, so
  # that whatever a benchmark writes lands there. Its goal lines are printed once,
  # with the others', at the end.
  if (cd "$BUILD" && wine "$exe" >"$out" 2>&1); then ok=1; else ok=0; fi
  grep -v '^goal ' "$out" || true
  ((ok)) || { echo "run.sh: $name failed" >&2; status=1; }
done
# The editor's page, driven in headless Chromium (node, with ./dev's npm packages).
echo "== editor page"
out="$BUILD/bench-editor-page.txt"
outs+=("$out")
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
if LUMENFALL_SOURCE="$ROOT" LUMENFALL_BUILD="$BUILD" node "$ROOT/tests/editor_page/page_bench.mjs" >"$out" 2>&1; then ok=1; else ok=0; fi
grep -v '^goal ' "$out" || true
((ok)) || { echo "run.sh: the editor page's benchmark failed" >&2; status=1; }
echo "== goals"
cat "${outs[@]}" | grep '^goal ' || echo "run.sh: no program reported a goal" >&2
exit $status
