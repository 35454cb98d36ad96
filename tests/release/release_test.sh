#!/bin/sh
# The release zip, as a game maker installs and uses it: unpacked into a folder laid
# out as Fusion 2.5's (which already holds files of Fusion's own), its layout, its
# text files and its docs checked, then its tools run there under wine with the paths
# a Windows user types, and what they print checked for words only a checkout has.
# Usage:
#   release_test.sh <source root> <build dir> <version> <wine-run> <scratch dir>
set -u
root="$1" build="$2" version="$3" winerun="$4" scratch="$5"
python=/usr/bin/python3
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

rm -rf "$scratch"
mkdir -p "$scratch/zip"
if ! "$python" "$root/tools/release/package.py" "$root" "$build" "$version" "$scratch/zip" >"$scratch/package.log" 2>&1; then
  cat "$scratch/package.log"
  echo "FAIL: packaging"
  exit 1
fi
zip="$scratch/zip/Lumenfall-$version.zip"
[ -f "$zip" ] || { echo "FAIL: no $zip"; exit 1; }

# A Fusion 2.5 folder, with files of Fusion's own where the zip puts Lumenfall's.
fusion="$scratch/Fusion 2.5"
mkdir -p "$fusion/Extensions/Unicode" "$fusion/Data/Runtime/Unicode" "$fusion/Help" "$fusion/Tools" "$fusion/Examples"
for own in Extensions/Unicode/kcpica.mfx Data/Runtime/Unicode/kcpica.mfx README.txt LICENSE.txt Help/index.html; do
  echo "Fusion's own $own" >"$fusion/$own"
done

# Unpacked into it as Windows' "Extract all" does: every file at its path, none
# of Fusion's replaced; then the layout, line ends and docs of what it unpacked.
"$python" - "$zip" "$fusion" "$root" >"$scratch/content.log" 2>&1 <<'PY' || { cat "$scratch/content.log"; fail "the zip's content"; }
import fnmatch, glob, html.parser, os, re, sys, zipfile, urllib.parse
zip_path, fusion, root = sys.argv[1:]
archive = zipfile.ZipFile(zip_path)
names = [n for n in archive.namelist() if not n.endswith("/")]
problems = []
for name in names:
    if "\\" in name or name.startswith("/") or ".." in name.split("/"):
        problems.append(f"not a plain relative path: {name}")
    elif os.path.exists(os.path.join(fusion, name)):
        problems.append(f"would replace a file of Fusion's own: {name}")
archive.extractall(fusion)
shipped = set(names)

required = {"Extensions/Unicode/Lumenfall.mfx", "Data/Runtime/Unicode/Lumenfall.mfx", "Lumenfall-README.txt",
            "Tools/Lumenfall/effect_compiler.exe", "Tools/Lumenfall/lumenfall-player.exe",
            "Tools/Lumenfall/lumenfall-editor.exe",
            "Tools/Lumenfall/mmfs2.dll", "Tools/Lumenfall/chart.min.js", "Tools/Lumenfall/effect.schema.json",
            "Help/Lumenfall/index.html", "Help/Lumenfall/installing.html", "Help/Lumenfall/effect-format.html",
            "Help/Lumenfall/editor.html", "Help/Lumenfall/scenes.html", "Help/Lumenfall/player.html", "Help/Lumenfall/LICENSE.txt",
            "Help/Lumenfall/THIRD-PARTY-NOTICES.txt", "Help/Lumenfall/release-notes.html"}
for folder in ("effects", "starting"):
    required |= {f"Examples/Lumenfall/{folder}/" + os.path.basename(p) for p in glob.glob(os.path.join(root, f"examples/{folder}/*.json"))}
required |= {"Examples/Lumenfall/starting/" + os.path.basename(p)[:-5] + ".efk" for p in glob.glob(os.path.join(root, "examples/starting/*.json"))}
required |= {"Examples/Lumenfall/scenes/" + os.path.basename(p) for p in glob.glob(os.path.join(root, "examples/scenes/*.json"))}
allowed = ["Examples/Lumenfall/effects/*.efk", "Examples/Lumenfall/effects/*.efkefc",
           "Examples/Lumenfall/effects/textures/*.png", "Examples/Lumenfall/effects/models/*.obj",
           "Examples/Lumenfall/starting/textures/*.png",
           "Help/Lumenfall/images/*.png", "Help/Lumenfall/*.html", "Tools/Lumenfall/*"]
problems += [f"missing: {n}" for n in sorted(required - shipped)]
problems += [f"not part of a release: {n}" for n in sorted(shipped - required)
             if not any(fnmatch.fnmatch(n, a) for a in allowed)]
for name in ("efk", "efkefc", "png", "obj"):
    if not any(n.startswith("Examples/Lumenfall/") and n.endswith("." + name) for n in shipped):
        problems.append(f"no .{name} sample file")
if archive.read("Extensions/Unicode/Lumenfall.mfx") != archive.read("Data/Runtime/Unicode/Lumenfall.mfx"):
    problems.append("the editor's and the runtime's Lumenfall.mfx differ")

# Text files are read in Notepad: CRLF line ends only, and UTF-8.
for name in sorted(shipped):
    if name.lower().endswith((".txt", ".html", ".json", ".obj")):
        data = archive.read(name)
        if re.search(rb"(?<!\r)\n", data) or re.search(rb"\r(?!\n)", data) or b"\r\n" not in data:
            problems.append(f"not CRLF throughout: {name}")
        try:
            data.decode("utf-8")
        except UnicodeDecodeError as e:
            problems.append(f"not UTF-8: {name}: {e}")

readme = archive.read("Lumenfall-README.txt").decode("utf-8")
first = readme.split("\r\n\r\n")[1] if "\r\n\r\n" in readme else ""
if "Unpack this zip into your Fusion 2.5 folder" not in first:
    problems.append("Lumenfall-README.txt does not open with where to unpack it: " + first[:120])
for fact in ("Direct3D 9", "Display mode", "Add", "Display Options", "chart.min.js", "Extensions\\Unicode\\Lumenfall.mfx",
             "Data\\Runtime\\Unicode\\Lumenfall.mfx"):
    if fact not in readme:
        problems.append(f"Lumenfall-README.txt does not say {fact!r}")
installing = archive.read("Help/Lumenfall/installing.html").decode("utf-8")
for fact in ("Direct3D 9", "Display mode", "ink effect must be Add", "Display Options"):
    if fact not in installing:
        problems.append(f"installing.html does not say {fact!r}")
# Every file of the tools' folder is named where a user reads what goes where.
for tool in sorted(n[len("Tools/Lumenfall/"):] for n in shipped if n.startswith("Tools/Lumenfall/")):
    for page, text in (("Lumenfall-README.txt", readme), ("installing.html", installing)):
        if tool not in text:
            problems.append(f"{page} does not name Tools\\Lumenfall\\{tool}")

# Every link and picture of a shipped page names a file of the zip (and an anchor of
# the page it names); no page sends the user to a checkout's files or commands.
class Links(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.links, self.ids, self.text = [], set(), []
    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if "id" in attrs:
            self.ids.add(attrs["id"])
        for key in ("href", "src"):
            if attrs.get(key):
                self.links.append(attrs[key])
    def handle_data(self, data):
        self.text.append(data)
pages = {}
for name in shipped:
    if name.endswith(".html"):
        page = Links()
        page.feed(archive.read(name).decode("utf-8"))
        pages[name] = page
for name, page in sorted(pages.items()):
    for link in page.links:
        parts = urllib.parse.urlsplit(link)
        if parts.scheme or parts.netloc:
            problems.append(f"{name}: a link off the zip: {link}")
            continue
        target = os.path.normpath(os.path.join(os.path.dirname(name), urllib.parse.unquote(parts.path))) \
            if parts.path else name
        if target not in shipped:
            problems.append(f"{name}: a link to a file the zip does not hold: {link}")
        elif parts.fragment and (target not in pages or parts.fragment not in pages[target].ids):
            problems.append(f"{name}: a link to an anchor that is not there: {link}")
    # Every fenced block of the page's Markdown is a block on the page, those
    # inside list items too.
    source = os.path.join(root, "docs", os.path.basename(name)[:-5] + ".md")
    if os.path.exists(source):
        with open(source, encoding="utf-8") as f:
            fences = sum(1 for line in f if line.lstrip().startswith("```")) // 2
        blocks = archive.read(name).decode("utf-8").count("<pre")
        if blocks != fences:
            problems.append(f"{name}: {fences} code blocks in its Markdown, {blocks} on the page")
    text = "".join(page.text)
    words = r"\./dev\b|\bbuild/bin\b|\bbuild/native\b|\b(?:platform|src|tests|tools)/[\w./-]+|[\w/.-]+\.md\b"
    # ... and a maker's: packages, libraries, headers, the paths of a Linux machine.
    words += r"|\bDebian\b|\blibjs-\w+|\bCLI11\b|\w+\.h\b|/home/|/mnt/|\bpreview\.webp\b"
    for word in re.findall(words, text):
        problems.append(f"{name}: a checkout's word: {word}")
# The release notes are a user's: what changed for them, version by version.
notes = pages.get("Help/Lumenfall/release-notes.html")
if notes is not None:
    notes_text = "".join(notes.text)
    for word in re.findall(r"\btest\w*|\bbench\w*|\bctest\b|\bwine\b|\bCMake\w*|\bnpm\b|\bcommit\w*", notes_text):
        problems.append(f"release-notes.html: a developer's word: {word}")
if problems:
    sys.exit("\n".join(problems))
PY

# Under wine, from the Fusion folder, with nothing of the build on the path; the
# streams of each run in $scratch/runs/<name>.out and .err, its status in $status.
mkdir -p "$scratch/runs"
run() {  # run <name> <exe> <args...>
  name="$1"; shift
  status=0
  (cd "$fusion" && env -u WINEPATH PATH=/usr/bin:/bin "$winerun" "$@" >"$scratch/runs/$name.out" 2>"$scratch/runs/$name.err") || status=$?
}
compiler='Tools\Lumenfall\effect_compiler.exe'
player='Tools\Lumenfall\lumenfall-player.exe'

run compile "$compiler" 'Examples\Lumenfall\effects\fire.json' 'Examples\Lumenfall\effects\fire-again.efkefc'
[ "$status" -eq 0 ] || fail "effect_compiler.exe: exit $status: $(cat "$scratch/runs/compile.err")"
magic=$(head -c 4 "$fusion/Examples/Lumenfall/effects/fire-again.efkefc" 2>/dev/null)
[ "$magic" = SKFE ] || [ "$magic" = EFKE ] || fail "effect_compiler.exe wrote no effect"

# The shipped schema is the one the shipped compiler writes (with the zip's CRLF), and
# the samples name it by a path that leads to it from where they are unpacked.
run schema "$compiler" --schema
[ "$status" -eq 0 ] || fail "effect_compiler.exe --schema: exit $status: $(cat "$scratch/runs/schema.err")"
tr -d '\r' <"$fusion/Tools/Lumenfall/effect.schema.json" | cmp -s - "$scratch/runs/schema.out" \
  || fail "Tools/Lumenfall/effect.schema.json is not what effect_compiler.exe --schema writes"
for sample in "$fusion"/Examples/Lumenfall/effects/*.json "$fusion"/Examples/Lumenfall/starting/*.json; do
  named=$(sed -n 's/^ *"\$schema": *"\([^"]*\)".*/\1/p' "$sample" | head -1)
  [ -n "$named" ] && [ -f "$(dirname "$sample")/$named" ] \
    || fail "$(basename "$sample"): its \"\$schema\" (\"$named\") does not lead to the shipped schema"
done

# The showcase, as the player finds it with no scene: from Examples\Lumenfall\, with
# the Lumenfall.mfx of Data\Runtime\Unicode\.
run play "$player" --every 50
[ "$status" -eq 0 ] || fail "lumenfall-player.exe: exit $status: $(cat "$scratch/runs/play.err")"
for file in frame-0000.png frame-0050.png frame-0100.png contact-sheet.png summary.txt report.html chart.min.js preview.png; do
  [ -s "$fusion/player-out/showcase/$file" ] || fail "the showcase wrote no $file"
done

# Played again into the same folder, as a user does: the folder is the player's own,
# and the run replaces it.
run play_again "$player" --every 50
[ "$status" -eq 0 ] || fail "lumenfall-player.exe, again into player-out\\showcase: exit $status: $(cat "$scratch/runs/play_again.err")"

run preview "$player" --effect 'Examples\Lumenfall\effects\fire-again.efkefc' --frames 10 --out preview-out
[ "$status" -eq 0 ] || fail "lumenfall-player.exe --effect: exit $status: $(cat "$scratch/runs/preview.err")"
[ -s "$fusion/preview-out/frame-0009.png" ] || fail "the preview wrote no frame-0009.png"

# The starting effects as a maker meets them: each source compiled by the shipped
# compiler into what the zip ships beside it, then played by the shipped player for
# 120 frames, neither saying a word on its error stream, every frame lit while the
# effect plays (its live instances above 0), from the first drawn frame on, and its
# contact sheet the one the docs show (docs/images/starting-*.png, as close as
# tests/pictures/sheets.py holds them).
for source in "$fusion"/Examples/Lumenfall/starting/*.json; do
  stem=$(basename "$source" .json)
  run "starting_compile_$stem" "$compiler" "Examples\\Lumenfall\\starting\\$stem.json" "Examples\\Lumenfall\\starting\\$stem-again.efk"
  [ "$status" -eq 0 ] && [ ! -s "$scratch/runs/starting_compile_$stem.err" ] \
    || fail "effect_compiler.exe $stem.json: exit $status: $(cat "$scratch/runs/starting_compile_$stem.err")"
  cmp -s "$fusion/Examples/Lumenfall/starting/$stem.efk" "$fusion/Examples/Lumenfall/starting/$stem-again.efk" \
    || fail "the shipped starting/$stem.efk is not what effect_compiler.exe makes of $stem.json"
  rm -f "$fusion/Examples/Lumenfall/starting/$stem-again.efk"
  run "starting_play_$stem" "$player" --effect "Examples\\Lumenfall\\starting\\$stem.efk" --frames 120 --sheet 8 --out "starting-out\\$stem"
  [ "$status" -eq 0 ] && [ ! -s "$scratch/runs/starting_play_$stem.err" ] \
    || fail "lumenfall-player.exe --effect starting\\$stem.efk: exit $status: $(cat "$scratch/runs/starting_play_$stem.err")"
  "$python" "$root/tests/pictures/sheets.py" "$root/docs/images/starting-$stem.png" "$fusion/starting-out/$stem/contact-sheet.png" \
    || fail "the shipped starting/$stem.efk does not play as its contact sheet in the docs shows"
done
"$python" - "$fusion/Examples/Lumenfall/starting" "$fusion/starting-out" >"$scratch/starting.log" 2>&1 <<'PY' \
  || { cat "$scratch/starting.log"; fail "the starting effects' frames"; }
import csv, glob, os, sys
from PIL import Image
sources, out = sys.argv[1:3]
problems = []
for source in sorted(glob.glob(os.path.join(sources, "*.json"))):
    name = os.path.basename(source)[:-5]
    with open(os.path.join(out, name, "frames.csv"), newline="") as f:
        rows = list(csv.DictReader(f))
    playing = [int(r["frame"]) for r in rows if int(r["frame"]) >= 1 and int(r["effect.live"]) > 0]
    if 1 not in playing:
        problems.append(f"{name}: nothing plays on frame 1")
    black = [frame for frame in playing
             if Image.open(os.path.join(out, name, f"frame-{frame:04d}.png")).convert("L").getextrema()[1] == 0]
    if black:
        problems.append(f"{name}: frames {black} are black while it plays")
    print(f"{name}: plays {len(playing)} of {len(rows) - 1} frames")
if problems:
    sys.exit("\n".join(problems))
PY

# The editor from the Fusion folder, as its page meets it: the address on its first
# line, the session of the sample it was given, a request without the token refused,
# then api/quit ends it. Requests go to the loopback address only.
editor='Tools\Lumenfall\lumenfall-editor.exe'
(cd "$fusion" && env -u WINEPATH PATH=/usr/bin:/bin "$winerun" "$editor" --no-browser 'Examples\Lumenfall\effects\sparks.json' \
  >"$scratch/runs/editor.out" 2>"$scratch/runs/editor.err") &
editor_pid=$!
address=""
for _ in $(seq 1 600); do
  address=$(head -n 1 "$scratch/runs/editor.out" 2>/dev/null | tr -d '\r')
  [ -n "$address" ] || ! kill -0 "$editor_pid" 2>/dev/null && break
  sleep 0.1
done
case "$address" in
  http://127.0.0.1:*/*/)
    session=$(curl -s --max-time 30 "${address}api/session")
    echo "$session" | grep -q '"source":"sparks.json"' || fail "lumenfall-editor.exe api/session: $session"
    echo "$session" | grep -q '"readOnly":false' || fail "lumenfall-editor.exe opened the sample read-only: $session"
    port=${address#http://127.0.0.1:}; port=${port%%/*}
    refused=$(curl -s -o /dev/null -w '%{http_code}' --max-time 30 "http://127.0.0.1:$port/api/session")
    [ "$refused" = 403 ] || fail "lumenfall-editor.exe answered $refused to a request without its token"
    # The page, in a real browser, as the editor serves it.
    "$python" "$root/tests/release/check_editor.py" "$address" flash sparks >"$scratch/editor-page.log" 2>&1
    page_status=$?
    [ "$page_status" -eq 0 ] || [ "$page_status" -eq 77 ] || { cat "$scratch/editor-page.log"; fail "the editor's page"; }
    # The page's close sends api/quit itself; this ends an editor whose page did not.
    curl -s --max-time 10 -X POST -d '{}' "${address}api/quit" >/dev/null 2>&1 || true
    ;;
  *) fail "lumenfall-editor.exe printed no address: $(cat "$scratch/runs/editor.err")" ;;
esac
wait "$editor_pid"; status=$?
[ "$status" -eq 0 ] || fail "lumenfall-editor.exe: exit $status: $(cat "$scratch/runs/editor.err")"
# The released editor's page in headless Chromium, as the page test drives the build's:
# a node's colour, scale and curve key read back in the preview's pixels, undo, a save
# compiled alike by effect_compiler, a refused count, nodes added (npm packages from
# ./dev's build/node).
if ! LUMENFALL_SOURCE="$root" LUMENFALL_BUILD="$build" LUMENFALL_NODE="$build/node" \
    LUMENFALL_COMPILER="$build/native/bin/effect_compiler" LUMENFALL_SCREENSHOTS="$scratch/screens" \
    LUMENFALL_EDITOR="$winerun|$fusion|$editor" \
    node --test --test-name-pattern='^edit a node' "$root/tests/editor_page/page_test.mjs" \
    >"$scratch/editor_page.out" 2>&1; then
  cat "$scratch/editor_page.out"
  fail "the released editor's page, driven in Chromium"
fi
run editor_version "$editor" --version
grep -qx "lumenfall-editor $version" "$scratch/runs/editor_version.out" \
  || fail "lumenfall-editor.exe --version: $(cat "$scratch/runs/editor_version.out")"

# The Windows player's animation, read back by a decoder (Pillow's APNG reader): the
# showcase's 150 frames at 60 a second, looping, and frames that change; the effect's
# frames the same as the frame PNGs the run wrote.
"$python" - "$fusion/player-out/showcase/preview.png" "$fusion/preview-out/preview.png" >"$scratch/apng.log" 2>&1 <<'PY' \
  || { cat "$scratch/apng.log"; fail "the player's animations"; }
import sys
from PIL import Image, ImageChops
problems = []
for path, size, length in ((sys.argv[1], (640, 360), 2500), (sys.argv[2], (640, 480), 167)):
    image = Image.open(path)
    frames = getattr(image, "n_frames", 1)
    durations, changed, previous = [], 0, None
    for n in range(frames):
        image.seek(n)
        durations.append(image.info.get("duration", 0))
        frame = image.convert("RGB")
        if previous is not None and ImageChops.difference(frame, previous).getbbox():
            changed += 1
        previous = frame
    if image.format != "PNG" or not getattr(image, "is_animated", False) or image.size != size:
        problems.append(f"{path}: not an animated PNG of {size}: {image.format} {image.size}")
    if abs(sum(durations) - length) > 1:
        problems.append(f"{path}: lasts {sum(durations):.0f} ms, not {length}")
    if image.info.get("loop") != 0:
        problems.append(f"{path}: does not loop")
    if changed < frames // 2:
        problems.append(f"{path}: only {changed} of {frames} frames differ from the one before")
    print(f"{path}: {frames} frames, {sum(durations):.0f} ms")
# The effect's preview is of the frame's own size: each of its frames, as a browser
# composes it, is the run's frame PNG to the pixel.
image, frame = Image.open(sys.argv[2]), 0
folder = sys.argv[2].rsplit("/", 1)[0]
for n in range(image.n_frames):
    image.seek(n)
    shown = image.convert("RGB")
    for _ in range(round(image.info["duration"] * 60 / 1000)):
        written = Image.open(f"{folder}/frame-{frame:04d}.png").convert("RGB")
        if ImageChops.difference(shown, written).getbbox():
            problems.append(f"{sys.argv[2]}: its frame for run frame {frame} is not frame-{frame:04d}.png: "
                            f"they differ in {ImageChops.difference(shown, written).getbbox()}")
        frame += 1
if frame != 10:
    problems.append(f"{sys.argv[2]}: its frames cover {frame} run frames, not 10")
if problems:
    sys.exit("\n".join(problems))
PY

# The help and the Windows player's report, opened in headless Chromium as a user
# opens them: every picture shows, the report plays preview.png, no error.
# The report again, as a user who moved it without its chart.min.js opens it.
rm -rf "$fusion/player-out/no-chart"
cp -r "$fusion/player-out/showcase" "$fusion/player-out/no-chart"
rm -f "$fusion/player-out/no-chart/chart.min.js"
"$python" "$root/tests/release/check_pages.py" "$fusion"/Help/Lumenfall/*.html \
  --report "$fusion/player-out/showcase/report.html" --no-chart "$fusion/player-out/no-chart/report.html" \
  >"$scratch/pages.log" 2>&1
case $? in
  0 | 77) ;;
  *) cat "$scratch/pages.log"; fail "the help's or the report's pages" ;;
esac

# What the tools print to a user of the zip, in trouble and out: no ./dev, no
# checkout path. A scene loading an effect source, a source with a mistake, the
# help, and the player's shipped files gone one at a time.
mkdir -p "$fusion/mine"
printf '{"nodes": [{"life": 0}]}\r\n' >"$fusion/mine/wrong.json"
cat >"$fusion/mine/source-scene.json" <<'JSON'
{"frame": {"width": 64, "height": 64}, "frames": 2, "objects": [{"name": "fx", "ink": "additive"}],
 "events": [{"frame": 0, "object": "fx", "action": "LoadEffectPool", "params": [0, "../Examples/Lumenfall/effects/fire.json"]}]}
JSON
run help_compiler "$compiler" --help
run help_player "$player" --help
run wrong "$compiler" 'mine\wrong.json' 'mine\wrong.efk'
run source_check "$player" --check 'mine\source-scene.json'
# The compile line it gives works as it stands, typed from the Fusion folder: Windows
# paths, from the drive, as the compiler's own messages write them.
said=$(sed -n 's/.*compile it first, with \(.*\), and use the .efk it writes.*/\1/p' "$scratch/runs/source_check.err" | head -1)
case "$said" in
  *'Tools\Lumenfall\effect_compiler.exe'*fire.json*fire.efk*)
    eval "set -- $said"
    run compile_as_said "$@"
    [ "$status" -eq 0 ] && [ -s "$fusion/Examples/Lumenfall/effects/fire.efk" ] \
      || fail "the compile line the check gives did not compile: $said: $(cat "$scratch/runs/compile_as_said.err")" ;;
  *) fail "a JSON source in a scene: the check does not say how to compile it: $(cat "$scratch/runs/source_check.err")" ;;
esac
run source_effect "$player" --effect 'Examples\Lumenfall\effects\fire.json'
run source_play "$player" --out source-play 'mine\source-scene.json'
# A Windows user's slips, each said with its mend (and, below, in a user's words).
cp "$fusion/Examples/Lumenfall/effects/textures/spark.png" "$fusion/mine/spark.png"
cat >"$fusion/mine/picture-scene.json" <<'JSON'
{"frame": {"width": 64, "height": 64}, "frames": 2, "objects": [{"name": "fx", "ink": "additive"}],
 "events": [{"frame": 0, "object": "fx", "action": "LoadEffectPool", "params": [0, "spark.png"]}]}
JSON
slip() {  # slip <run name> <what it must say> <exe> <args...>
  name="$1" says="$2"; shift 2
  run "$name" "$@"
  grep -qF -- "$says" "$scratch/runs/$name.err" || fail "$name: does not say \"$says\": $(cat "$scratch/runs/$name.err")"
}
slip slip_picture_source "this is a PNG picture, not an effect's JSON source" "$compiler" 'mine\spark.png' 'mine\spark.efk'
slip slip_slash_option "write --strict-paths" "$compiler" /strict-paths 'Examples\Lumenfall\effects\fire.json' 'mine\fire.efk'
slip slip_short_out 'did you mean "--out"?' "$player" -o mine 'Examples\Lumenfall\scenes\showcase.json'
slip slip_scene_as_effect "is a scene, not a compiled effect: play a scene as it is, without --effect" \
  "$player" --effect 'Examples\Lumenfall\scenes\showcase.json'
slip slip_picture_in_scene "is a PNG picture, not a compiled effect" "$player" --check 'mine\picture-scene.json'
gone() {  # gone <file> <run name>: the player run without that shipped file
  mv "$fusion/$1" "$fusion/$1.away"
  run "$2" "$player" --effect 'Examples\Lumenfall\effects\fire-again.efkefc' --frames 2 --out "gone-$2"
  mv "$fusion/$1.away" "$fusion/$1"
  grep -q "unpack the zip into your Fusion 2.5 folder again" "$scratch/runs/$2.err" \
    || fail "without $1, the player does not say how to get it back: $(cat "$scratch/runs/$2.err")"
}
gone Tools/Lumenfall/chart.min.js no_chart
gone Tools/Lumenfall/mmfs2.dll no_mmfs2
gone Data/Runtime/Unicode/Lumenfall.mfx no_extension
"$python" - "$scratch/runs" "$fusion" <<'PY' || fail "the tools name a checkout's commands or paths to a user of the zip"
import glob, os, re, subprocess, sys
runs, fusion = sys.argv[1:]
shown = {fusion, os.path.realpath(fusion)}
bad = re.compile(r"\./dev\b|\b(?:build|docs|platform|src|tests|tools|examples|cmake)/|CMakeLists|\.md\b|libjs-chart|Debian|"
                 r"\bCLI11\b|\w\.h\b|/home/|/mnt/|preview\.webp")
found = 0
for path in sorted(glob.glob(os.path.join(runs, "*"))):
    text = open(path, encoding="utf-8", errors="replace").read()
    for place in shown:
        text = text.replace(place, "<fusion>")
    for line in text.splitlines():
        if bad.search(line):
            print(f"FAIL: {os.path.basename(path)}: {line}")
            found += 1
sys.exit(1 if found else 0)
PY

# One version everywhere: the build's, the zip's name, the DLL's version block, both
# tools' --version, the changelog's latest release.
run compiler_version "$compiler" --version
grep -qx "effect_compiler $version" "$scratch/runs/compiler_version.out" \
  || fail "effect_compiler.exe --version: $(cat "$scratch/runs/compiler_version.out")"
run player_version "$player" --version
grep -qx "lumenfall-player $version" "$scratch/runs/player_version.out" \
  || fail "lumenfall-player.exe --version: $(cat "$scratch/runs/player_version.out")"
dll=$("$python" -c "
import sys, pefile
f = pefile.PE(sys.argv[1]).VS_FIXEDFILEINFO[0]
print(f'{f.FileVersionMS >> 16}.{f.FileVersionMS & 0xFFFF}.{f.FileVersionLS >> 16}')" "$fusion/Extensions/Unicode/Lumenfall.mfx")
[ "$dll" = "$version" ] || fail "Lumenfall.mfx's version block says $dll"
released=$(sed -n 's/^## \[\([0-9][0-9.]*\)\].*/\1/p' "$root/CHANGELOG.md" | head -1)
[ "$released" = "$version" ] || fail "CHANGELOG.md's latest release is $released"
grep -q "^## \[Unreleased\]" "$root/CHANGELOG.md" || fail "CHANGELOG.md has no Unreleased section"
noted=$(sed -n 's/^## Lumenfall \([0-9][0-9.]*\).*/\1/p' "$root/docs/release-notes.md" | head -1)
[ "$noted" = "$version" ] || fail "the release notes' latest version is $noted"
grep -q "Lumenfall $version" "$fusion/Lumenfall-README.txt" || fail "Lumenfall-README.txt does not name version $version"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "the release installs into a Fusion folder and runs from there"
