#!/usr/bin/env bash
# Remakes the compatibility fixtures from this checkout's build:
#   LUMENFALL_BUILD=/some/build tests/compat/make_fixtures.sh
# Copies the samples' sources, their compiled files (as the build compiles them) with
# their textures and models, then plays each scene of fixtures/scenes/ twice through
# the built player and Lumenfall.mfx and keeps the frames of FRAMES as references.
# Only remake them when a change of the samples' pictures is meant: the references
# are what the compatibility test holds every later build to.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
fixtures="$root/tests/compat/fixtures"
FRAMES=(5 15 30 60)

die() { echo "make_fixtures: $*" >&2; exit 1; }

"$root/dev" build
build="$(realpath -m -- "${LUMENFALL_BUILD:-$root/build}")"
compiled="$build/bin/examples/effects"
[[ -d "$compiled" ]] || die "no compiled samples in $compiled: the build did not make them"

# Everything is made in a new folder, then put in place: a failure leaves the old
# fixtures as they were.
work="$(mktemp -d "${TMPDIR:-/tmp}/lumenfall-compat.XXXXXX")"
trap 'rm -rf -- "$work"' EXIT
new="$work/fixtures"
mkdir -p "$new/sources" "$new/effects" "$new/refs"
cp "$fixtures/README.md" "$new/"
cp -r "$fixtures/scenes" "$new/"
cp -r "$compiled/textures" "$compiled/models" "$new/effects/"

for source in "$root"/examples/effects/*.json; do
  name="$(basename "$source" .json)"
  found=("$compiled/$name".efk*)
  [[ -e "${found[0]}" ]] || die "the build compiled no $name.efk or $name.efkefc into $compiled"
  [[ -e "$new/scenes/$name.json" ]] \
    || die "no scene plays the sample $name: write $fixtures/scenes/$name.json (as the others)"
  cp "$source" "$new/sources/"
  cp "${found[0]}" "$new/effects/"
done

for scene in "$new"/scenes/*.json; do
  name="$(basename "$scene" .json)"
  for run in 1 2; do
    "$root/dev" demo -q --every 5 --sheet 1 --out "$work/play-$name-$run" "$scene" >/dev/null
  done
  for frame in "${FRAMES[@]}"; do
    png="$(printf 'frame-%04d.png' "$frame")"
    cmp -s "$work/play-$name-1/$png" "$work/play-$name-2/$png" \
      || die "$name: two plays drew $png differently: the renderer is not deterministic here, so no reference is kept"
    cp "$work/play-$name-1/$png" "$new/refs/$name-$png"
  done
done

rm -rf -- "$fixtures.old"
[[ -d "$fixtures" ]] && mv -- "$fixtures" "$fixtures.old"
mv -- "$new" "$fixtures"
rm -rf -- "$fixtures.old"
echo "made $(find "$fixtures" -type f | wc -l) files in $fixtures ($(du -sk "$fixtures" | cut -f1) KB)"
