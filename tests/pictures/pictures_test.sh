#!/usr/bin/env bash
# The docs' pictures as the runtime draws them now: the sample scenes, each scene of
# examples/pictures/ and each starting effect played by the built player, its contact
# sheet held to the picture kept in docs/images/ (tests/pictures/sheets.py says how
# close). A picture
# that no longer matches is left beside the run to look at; when the change is meant,
# LUMENFALL_PICTURES=update writes the runs' sheets over the kept pictures.
#   pictures_test.sh <source dir> <build dir> <scratch dir>
. "$1/tests/dev/lib.sh"
need_dev_session
bin="$build/bin"
images="$root/docs/images"
cd "$scratch"

# sheet KEPT NAME COUNT ARGS...: the player's contact sheet of COUNT frames of that
# run, held to KEPT.
sheet() {
  local kept="$1" name="$2" count="$3"
  shift 3
  local status=0
  rm -rf "$name"
  LUMENFALL_BUILD="$build" "$root/dev" demo -q --every 0 --sheet "$count" --out "$name" "$@" >"$name.out" 2>"$name.err" || status=$?
  ((status == 0)) || { fail "$name: the player exited with $status: $(cat "$name.err")"; return; }
  if [[ "${LUMENFALL_PICTURES:-}" == update ]]; then
    cp "$name/contact-sheet.png" "$images/$kept"
    echo "wrote docs/images/$kept"
  elif [[ ! -f "$images/$kept" ]]; then
    fail "$name: no docs/images/$kept (LUMENFALL_PICTURES=update writes it)"
  elif ! /usr/bin/python3 "$root/tests/pictures/sheets.py" "$images/$kept" "$name/contact-sheet.png"; then
    fail "$name: docs/images/$kept is not what the player draws now (see $scratch/$name; LUMENFALL_PICTURES=update writes it anew)"
  fi
}

# The sample scenes' sheets of the README and the player's page.
sheet showcase-contact-sheet.png showcase 12 "$bin/examples/scenes/showcase.json"
sheet features-contact-sheet.png features 12 "$bin/examples/scenes/features.json"
for scene in "$root"/examples/pictures/scenes/*.json; do
  name=$(basename "$scene" .json)
  sheet "forces-$name.png" "forces-$name" 4 "$bin/examples/pictures/scenes/$name.json"
done
# The starting effects as the release test plays them.
for source in "$root"/examples/starting/*.json; do
  stem=$(basename "$source" .json)
  sheet "starting-$stem.png" "starting-$stem" 8 --effect "$bin/examples/starting/$stem.efk" --frames 120
done
finish
