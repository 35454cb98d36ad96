#!/usr/bin/env bash
# The main job: plays the bundled showcase scene through the simulated host and the
# built Lumenfall.mfx and prints where its contact sheet is, after the editor face
# of the extension. With arguments, plays what they name instead (a scene of the
# user's, player options, --live for ./dev live), from the folder ./dev was
# started in. Runs inside the wine session of ./dev demo, preview or live:
# tools/demo.sh <build dir> [player options...] [scene.json]
set -euo pipefail
build="${1:?usage: tools/demo.sh <build dir> [player options] [scene.json]}"
shift
root="$(cd -P "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)"
bin="$build/bin"
for file in Lumenfall.mfx mmfs2.dll lumenfall-player.exe editor_face.exe examples/scenes/showcase.json; do
  [[ -f "$bin/$file" ]] || { echo "demo: $bin/$file is not built" >&2; exit 1; }
done

# This run's own output files, removed at the end: what they held has been shown.
runs="$(mktemp -d "$build/demo-run.XXXXXX")"
trap 'rm -rf "$runs"' EXIT

# stream NAME COMMAND...: runs the wine command with its standard output and error
# going to this script's own, as they come. A stream that is a terminal is given
# to wine as it is (the player's progress line needs one). Any other goes through a
# file of this run that tail follows until wine exits, never through a pipe: wine's
# helper processes keep a pipe open after the program ends. CRs at line ends (the
# Windows console's) are dropped on the way. Returns the command's exit code.
stream() {
  local name="$1"
  shift
  local out="/dev/stdout" err="/dev/stderr" followers=() pid status=0
  if [[ ! -t 1 ]]; then out="$runs/$name.out"; : >"$out"; fi
  if [[ ! -t 2 ]]; then err="$runs/$name.err"; : >"$err"; fi
  "$@" >"$out" 2>"$err" </dev/null &
  pid=$!
  if [[ ! -t 1 ]]; then
    tail -s 0.1 -n +1 -f --pid="$pid" "$out" | sed -u 's/\r$//' &
    followers+=($!)
  fi
  if [[ ! -t 2 ]]; then
    tail -s 0.1 -n +1 -f --pid="$pid" "$err" | sed -u 's/\r$//' >&2 &
    followers+=($!)
  fi
  wait "$pid" || status=$?
  for pid in "${followers[@]}"; do wait "$pid" || true; done
  return "$status"
}

if (($# > 0)); then
  # A scene of examples/scenes/ named where it is refers to the compiled samples by
  # paths such as ../effects/fire.efkefc, which resolve only from the copy the build
  # stages beside them: play that copy.
  args=()
  previous=""
  live=0
  for arg in "$@"; do [[ "$arg" == --live ]] && live=1; done
  for arg in "$@"; do
    if [[ "$previous" != --out && "$previous" != --mfx && "$arg" == *.json && -f "$arg" &&
          "$(cd -P "$(dirname -- "$arg")" && pwd -P)" == "$root/examples/scenes" ]]; then
      staged="$bin/examples/scenes/$(basename -- "$arg")"
      [[ -f "$staged" ]] || { echo "demo: $staged, the build's copy of $arg, is missing; run ./dev build" >&2; exit 1; }
      echo "demo: playing $staged, the build's copy of $arg beside the compiled sample effects" >&2
      arg="$staged"
      # Live, the sample effects' sources are watched where they are edited.
      ((live)) && args+=(--sources "$root/examples/effects")
    fi
    args+=("$arg")
    previous="$arg"
  done
  status=0
  stream player wine "$bin/lumenfall-player.exe" "${args[@]}" || status=$?
  exit "$status"
fi

face="$build/editor-face.txt"
rm -f "$face" "$bin/editor-face.txt"
status=0
(cd "$bin" && wine editor_face.exe Lumenfall.mfx editor-face.txt >"$runs/editor-face.log" 2>&1 </dev/null) || status=$?
if ((status != 0)) || [[ ! -f "$bin/editor-face.txt" ]]; then
  echo "demo: editor_face failed (exit $status):" >&2
  sed 's/\r$//' "$runs/editor-face.log" >&2
  exit 1
fi
mv "$bin/editor-face.txt" "$face"
cat "$face"
echo

status=0
(cd "$build" && stream showcase wine bin/lumenfall-player.exe --out showcase) || status=$?
if ((status != 0)); then
  echo "demo: the player failed (exit $status)" >&2
  exit "$status"
fi
echo "editor face: $face"
