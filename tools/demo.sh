#!/usr/bin/env bash
# The main job until the scene player exists: prints the editor face of the built
# Lumenfall.mfx. Runs inside ./dev demo's wine session: tools/demo.sh <build dir>.
set -euo pipefail
build="${1:?usage: tools/demo.sh <build dir>}"
bin="$build/bin"
[[ -f "$bin/Lumenfall.mfx" ]] || { echo "demo: $bin/Lumenfall.mfx is not built" >&2; exit 1; }
[[ -f "$bin/editor_face.exe" ]] || { echo "demo: $bin/editor_face.exe is not built" >&2; exit 1; }
out="$build/editor-face.txt"
log="$build/editor-face.log"
rm -f "$out"
# wine's output goes to files, never through a pipe.
status=0
(cd "$bin" && wine editor_face.exe Lumenfall.mfx editor-face.txt >"$log" 2>&1) || status=$?
if ((status != 0)) || [[ ! -f "$bin/editor-face.txt" ]]; then
  echo "demo: editor_face failed (exit $status):" >&2
  cat "$log" >&2
  exit 1
fi
mv "$bin/editor-face.txt" "$out"
cat "$out"
