#!/bin/sh
# The release zip, as a game maker installs it. Usage:
#   release_test.sh <source root> <build dir> <version> <wine-run> <scratch dir>
set -u
root="$1" build="$2" version="$3" winerun="$4" scratch="$5"
python=/usr/bin/python3
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

rm -rf "$scratch"
mkdir -p "$scratch/zip" "$scratch/unpacked"
if ! "$python" "$root/tools/release/package.py" "$root" "$build" "$version" "$scratch/zip" >"$scratch/package.log" 2>&1; then
  cat "$scratch/package.log"
  echo "FAIL: packaging"
  exit 1
fi
zip="$scratch/zip/Lumenfall-$version.zip"
[ -f "$zip" ] || { echo "FAIL: no $zip"; exit 1; }

# Content: exactly the release's files, under one folder named for the version.
"$python" - "$zip" "$version" "$root" >"$scratch/content.log" 2>&1 <<'PY' || { cat "$scratch/content.log"; fail "zip content"; }
import fnmatch, glob, os, sys, zipfile
zip_path, version, root = sys.argv[1:]
top = f"Lumenfall-{version}/"
names = zipfile.ZipFile(zip_path).namelist()
problems = [f"outside {top}: {n}" for n in names if not n.startswith(top)]
names = {n[len(top):] for n in names if n.startswith(top)}
required = {"Lumenfall.mfx", "README.txt", "LICENSE", "THIRD-PARTY-NOTICES.txt", "CHANGELOG.md",
            "tools/effect_compiler.exe", "tools/lumenfall-player.exe", "tools/mmfs2.dll", "tools/chart.min.js",
            "tools/effect.schema.json",
            "examples/scenes/showcase.json", "docs/installing.md", "docs/effect-format.md",
            "docs/scenes.md", "docs/player.md"}
required |= {"examples/effects/" + os.path.basename(p) for p in glob.glob(os.path.join(root, "examples/effects/*.json"))}
required |= {"examples/scenes/" + os.path.basename(p) for p in glob.glob(os.path.join(root, "examples/scenes/*.json"))}
allowed = ["examples/effects/*.efk", "examples/effects/*.efkefc", "examples/effects/textures/*.png",
           "examples/effects/models/*.obj", "docs/images/*.png"]
problems += [f"missing: {n}" for n in sorted(required - names)]
problems += [f"not part of a release: {n}" for n in sorted(names - required)
             if not any(fnmatch.fnmatch(n, a) for a in allowed)]
binaries = sorted(n for n in names if n.lower().endswith((".exe", ".dll", ".mfx")))
if binaries != ["Lumenfall.mfx", "tools/effect_compiler.exe", "tools/lumenfall-player.exe", "tools/mmfs2.dll"]:
    problems.append(f"binaries: {binaries}")
for name in ("efk", "efkefc", "png", "obj"):
    if not any(n.endswith("." + name) for n in names):
        problems.append(f"no .{name} file")
if problems:
    sys.exit("\n".join(problems))
PY

"$python" -c "import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])" "$zip" "$scratch/unpacked" \
  || fail "unpacking"
home="$scratch/unpacked/Lumenfall-$version"

# Under wine, from the unpacked folder, with nothing of the build on the path.
run() {  # run <name> <exe> <args...>: output in $scratch/<name>.out and .err, status in $status
  name="$1"; shift
  status=0
  (cd "$home" && env -u WINEPATH PATH=/usr/bin:/bin "$winerun" "$@" >"$scratch/$name.out" 2>"$scratch/$name.err") || status=$?
}

run compile tools/effect_compiler.exe examples/effects/fire.json examples/effects/fire-again.efkefc
[ "$status" -eq 0 ] || fail "effect_compiler.exe: exit $status: $(cat "$scratch/compile.err")"
[ "$(head -c 4 "$home/examples/effects/fire-again.efkefc" 2>/dev/null)" = SKFE ] \
  || [ "$(head -c 4 "$home/examples/effects/fire-again.efkefc" 2>/dev/null)" = EFKE ] \
  || fail "effect_compiler.exe wrote no effect"

# The shipped schema is the one the shipped compiler writes.
run schema tools/effect_compiler.exe --schema
[ "$status" -eq 0 ] || fail "effect_compiler.exe --schema: exit $status: $(cat "$scratch/schema.err")"
cmp -s "$scratch/schema.out" "$home/tools/effect.schema.json" \
  || fail "tools/effect.schema.json is not what effect_compiler.exe --schema writes"

run play tools/lumenfall-player.exe --every 50 --out showcase-out examples/scenes/showcase.json
[ "$status" -eq 0 ] || fail "lumenfall-player.exe: exit $status: $(cat "$scratch/play.err")"
for frame in frame-0000.png frame-0050.png frame-0100.png contact-sheet.png summary.txt; do
  [ -s "$home/showcase-out/$frame" ] || fail "the showcase wrote no $frame"
done

run preview tools/lumenfall-player.exe --effect examples/effects/fire-again.efkefc --frames 10 --out preview-out
[ "$status" -eq 0 ] || fail "lumenfall-player.exe --effect: exit $status: $(cat "$scratch/preview.err")"
[ -s "$home/preview-out/frame-0009.png" ] || fail "the preview wrote no frame-0009.png"

# One version everywhere: the build's, the zip's name, the DLL's version block, both
# tools' --version, the changelog's latest release.
run compiler_version tools/effect_compiler.exe --version
grep -qx "effect_compiler $version" "$scratch/compiler_version.out" \
  || fail "effect_compiler.exe --version: $(cat "$scratch/compiler_version.out")"
run player_version tools/lumenfall-player.exe --version
grep -qx "lumenfall-player $version" "$scratch/player_version.out" \
  || fail "lumenfall-player.exe --version: $(cat "$scratch/player_version.out")"
dll=$("$python" -c "
import sys, pefile
f = pefile.PE(sys.argv[1]).VS_FIXEDFILEINFO[0]
print(f'{f.FileVersionMS >> 16}.{f.FileVersionMS & 0xFFFF}.{f.FileVersionLS >> 16}')" "$home/Lumenfall.mfx")
[ "$dll" = "$version" ] || fail "Lumenfall.mfx's version block says $dll"
released=$(sed -n 's/^## \[\([0-9][0-9.]*\)\].*/\1/p' "$root/CHANGELOG.md" | head -1)
[ "$released" = "$version" ] || fail "CHANGELOG.md's latest release is $released"
grep -q "^## \[Unreleased\]" "$root/CHANGELOG.md" || fail "CHANGELOG.md has no Unreleased section"
grep -q "Lumenfall $version" "$home/README.txt" || fail "README.txt does not name version $version"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "the release installs and runs"
