#!/usr/bin/env bash
# The main job: plays the bundled showcase scene through the simulated host and the
# built Lumenfall.mfx and prints where its contact sheet is, after the editor face
# of the extension. With arguments, plays what they name instead (a scene of the
# user's, player options), from the folder ./dev was started in. Runs inside
# ./dev demo's wine session:
# tools/demo.sh <build dir> [player options...] [scene.json]
set -euo pipefail
build="${1:?usage: tools/demo.sh <build dir> [player options] [scene.json]}"
shift
bin="$build/bin"
for file in Lumenfall.mfx mmfs2.dll lumenfall-player.exe editor_face.exe examples/scenes/showcase.json; do
  [[ -f "$bin/$file" ]] || { echo "demo: $bin/$file is not built" >&2; exit 1; }
done

# wine's output goes to files, never through a pipe.
if (($# > 0)); then
  log="$build/player.log"
  status=0
  if [[ -t 2 ]]; then
    wine "$bin/lumenfall-player.exe" "$@" >"$log" || status=$?
  else
    wine "$bin/lumenfall-player.exe" "$@" >"$log" 2>&1 || status=$?
  fi
  cat "$log"
  exit "$status"
fi

face="$build/editor-face.txt"
log="$build/editor-face.log"
rm -f "$face" "$bin/editor-face.txt"
status=0
(cd "$bin" && wine editor_face.exe Lumenfall.mfx editor-face.txt >"$log" 2>&1) || status=$?
if ((status != 0)) || [[ ! -f "$bin/editor-face.txt" ]]; then
  echo "demo: editor_face failed (exit $status):" >&2
  cat "$log" >&2
  exit 1
fi
mv "$bin/editor-face.txt" "$face"
cat "$face"
echo

out="$build/showcase"
log="$build/showcase.log"
status=0
if [[ -t 2 ]]; then
  # A terminal is no pipe: the player's progress line goes straight to it.
  (cd "$build" && wine bin/lumenfall-player.exe --out showcase >"$log") || status=$?
else
  (cd "$build" && wine bin/lumenfall-player.exe --out showcase >"$log" 2>&1) || status=$?
fi
cat "$log"
if ((status != 0)); then
  echo "demo: the player failed (exit $status)" >&2
  exit "$status"
fi
echo "editor face: $face"
