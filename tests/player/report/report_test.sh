#!/usr/bin/env bash
# What a run leaves for a user to look at besides the frames: preview.webp (decoded:
# its canvas, frames and length at the scene's frame rate), frames.csv (a row a
# frame, the same figures as summary.txt, the events of each frame) and report.html
# opened in headless Chromium (opening on the busiest frame, play and pause, plots
# drawn, the scrubber's frame shown, no console error). A player without Chart.js and
# the encoder beside it writes its own preview.png and the rest, and says what is missing.
#   report_test.sh <source dir> <build dir> <scratch dir>
. "$1/tests/dev/lib.sh"
need_dev_session
bin="$build/bin"
encoder="$bin/preview_encoder"
cd "$scratch"

# play NAME ARGS...: the player under this run's wine session, its streams in NAME.out/.err.
play() {
  local name="$1"
  shift
  local status=0
  LUMENFALL_BUILD="$build" "$root/dev" demo "$@" >"$name.out" 2>"$name.err" || status=$?
  ((status == 0)) || fail "$name: the player exited with $status: $(cat "$name.err")"
  return "$status"
}

# describe FILE FIELD: one line of what the encoder reads back from an animated WebP.
describe() { "$encoder" --describe "$1" | sed -n "s/^$2 //p"; }

# The animation: every frame of the run at the scene's frame rate, the frame's size
# fitted into 640 x 480, pictures that change as the effect plays.
cat >big.json <<JSON
{"frame": {"width": 1280, "height": 720}, "frames": 24, "frameRate": 30,
 "objects": [{"name": "fx", "ink": "additive"}],
 "events": [{"frame": 0, "object": "fx", "action": "LoadEffectPool", "params": [0, "$bin/examples/effects/sparks.efk"]},
            {"frame": 0, "object": "fx", "action": "PlayEffect", "params": [0, 640, 360]}]}
JSON
# name | player arguments | canvas | frames | length in ms
cases=(
  "effect|--effect $bin/examples/effects/sparks.efk --frames 30 --out effect|640 x 480|30|500"
  "scene|--every 0 --out scene big.json|640 x 360|24|800"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name args canvas count length <<<"$row"
  read -ra argv <<<"$args"
  play "$name" "${argv[@]}" || continue
  webp="$name/preview.webp"
  [[ -f "$webp" ]] || { fail "$name: no $webp"; continue; }
  # Named as a Windows user types it: wine's drive Z: is the Unix root.
  shown="Z:$(printf '%s/%s' "$scratch" "$webp" | tr / '\\')"
  contains "$name.out" "animation: $shown" || fail "$name: the run does not name $webp as $shown: $(cat "$name.out")"
  [[ "$(describe "$webp" canvas)" == "$canvas" ]] || fail "$name: canvas $(describe "$webp" canvas), not $canvas"
  [[ "$(describe "$webp" frames)" == "$count" ]] || fail "$name: $(describe "$webp" frames) frames, not $count"
  [[ "$(describe "$webp" duration_ms)" == "$length" ]] || fail "$name: $(describe "$webp" duration_ms) ms, not $length"
  [[ "$(describe "$webp" loops)" == 0 ]] || fail "$name: the animation does not loop"
  (($(describe "$webp" differing_from_previous) >= count - 2)) \
    || fail "$name: only $(describe "$webp" differing_from_previous) of $count frames differ from the one before"
  [[ -z "$(find "$name" -name '*.partial')" ]] || fail "$name: temporaries left: $(find "$name" -name '*.partial')"
done

# frames.csv beside summary.txt: a row a frame, the same figures, each frame's events.
play showcase --out showcase "$bin/examples/scenes/showcase.json" || { finish; exit; }
python3 - showcase <<'PY' || fail "showcase: frames.csv"
import csv, sys
folder = sys.argv[1]
rows = list(csv.DictReader(open(folder + "/frames.csv", newline="")))
summary = [line.split() for line in open(folder + "/summary.txt") if not line.startswith("#")][1:]
problems = []
if len(rows) != 150 or len(summary) != 150:
    problems.append("%d rows in frames.csv and %d in summary.txt, not 150" % (len(rows), len(summary)))
for row, line in zip(rows, summary):
    mine = [row["frame"], row["generation"], row["backdrop.live"] or "-", row["backdrop.rest"] or "-",
            row["front.live"] or "-", row["front.rest"] or "-", row["draw_calls"], row["update_ms"], row["display_ms"],
            row["frame_done_ms"] or "-"]
    if mine != line:
        problems.append("frame %s: frames.csv says %s, summary.txt %s" % (row["frame"], mine, line))
# The device works on after DisplayRunObject returns: the frame is done after the displays began.
late = [r["frame"] for r in rows if r["frame_done_ms"] and float(r["frame_done_ms"]) < float(r["display_ms"])]
if late or not all(r["frame_done_ms"] for r in rows):
    problems.append("frame_done_ms missing or before the displays ended in frames %s" % late[:5])
device = [line for line in open(folder + "/summary.txt") if line.startswith("# device: ")]
if device not in (["# device: hardware vertex processing\n"], ["# device: software vertex processing\n"]):
    problems.append("summary.txt names no device kind: %r" % device)
events = {int(r["frame"]): r["events"] for r in rows}
for frame, text in ((1, "PlayEffect on backdrop; getLastPlayHandle of backdrop into $fire"), (72, "device lost"),
                    (100, "next generation"), (2, "")):
    if not events[frame].startswith(text) or (text == "" and events[frame]):
        problems.append("frame %d's events are %r, not %r" % (frame, events[frame], text))
for problem in problems[:10]:
    print("FAIL: " + problem)
sys.exit(1 if problems else 0)
PY

# The page in a browser.
status=0
python3 "$root/tests/player/report/check_page.py" showcase/report.html 41 --screenshot report.png >page.out 2>&1 \
  || status=$?
if ((status == 77)); then
  cat page.out
elif ((status != 0)); then
  fail "report.html: $(cat page.out)"
fi

# A player with nothing beside it but what it cannot play without, as on Windows: the
# run goes on, the page and the figures are written, the animation is the player's
# own preview.png (decoded by Pillow: its frames, their length, the loop), and the
# missing Chart.js is said, with what to do for a player that is no build's.
mkdir bare
cp "$bin/lumenfall-player.exe" "$bin/mmfs2.dll" "$bin/Lumenfall.mfx" bare/
status=0
(cd bare && wine lumenfall-player.exe --effect "$bin/examples/effects/sparks.efk" --frames 6 --out out \
   >../bare.out 2>../bare.err </dev/null) || status=$?
sed -i 's/\r$//' bare.out bare.err
((status == 0)) || fail "bare: the player exited with $status: $(cat bare.err)"
for file in frames.csv report.html contact-sheet.png frame-0005.png; do
  [[ -f "bare/out/$file" ]] || fail "bare: no $file"
done
[[ ! -e bare/out/preview.webp && ! -e bare/out/chart.min.js ]] || fail "bare: a WebP or Chart.js from nowhere"
contains bare.out "animation: " || fail "bare: the run names no animation: $(cat bare.out)"
/usr/bin/python3 - bare/out/preview.png <<'PY' || fail "bare: preview.png"
import sys
from PIL import Image
image = Image.open(sys.argv[1])
durations = []
for n in range(getattr(image, "n_frames", 1)):
    image.seek(n)
    durations.append(image.info.get("duration"))
    if n == 0:
        first = image.convert("RGB").getextrema()
problems = []
if image.format != "PNG" or not getattr(image, "is_animated", False) or image.size != (640, 480):
    problems.append("not an animated 640 x 480 PNG: %s %s" % (image.format, image.size))
if round(sum(durations)) != 100:  # 6 frames at 60 a second
    problems.append("lasts %s ms, not 100: %s" % (sum(durations), durations))
if image.info.get("loop") != 0:
    problems.append("does not loop: %s" % image.info.get("loop"))
if len(durations) < 4:
    problems.append("only %d different frames of 6" % len(durations))
for problem in problems:
    print("FAIL: " + problem)
sys.exit(1 if problems else 0)
PY
contains bare.err "warning: report.html shows no plots: Chart.js (chart.min.js) is not at " \
  || fail "bare: the missing Chart.js is not said: $(cat bare.err)"
contains bare.err "unpack the zip into your Fusion 2.5 folder again" \
  || fail "bare: no way to get the missing part is said: $(cat bare.err)"
! grep -q '\./dev' bare.err || fail "bare: a player outside a build names ./dev: $(cat bare.err)"
finish
