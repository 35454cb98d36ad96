#!/usr/bin/python3
"""Makes the release zip a game maker installs from:

    package.py ROOT BUILD VERSION [OUTDIR]   writes OUTDIR/Lumenfall-VERSION.zip (OUTDIR: BUILD)

Everything in it sits under one folder, Lumenfall-VERSION/ (README.txt says where each
file goes). The list below is the whole content: a file missing from the build stops
the packaging with its name, and nothing else enters the zip.
"""
import glob
import os
import subprocess
import sys
import tempfile
import zipfile

DOCS = ["installing.md", "effect-format.md", "scenes.md", "player.md"]
STRIP = "i686-w64-mingw32-strip"
NOTICES_SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "notices.py")


def contents(root, build):
    """(path in the zip, file on disk) for every file of the release."""
    bin_dir = os.path.join(build, "bin")
    files = [
        ("Lumenfall.mfx", os.path.join(bin_dir, "Lumenfall.mfx")),
        ("README.txt", os.path.join(root, "tools", "release", "README.txt")),
        ("LICENSE", os.path.join(root, "LICENSE")),
        ("CHANGELOG.md", os.path.join(root, "CHANGELOG.md")),
        ("tools/effect_compiler.exe", os.path.join(bin_dir, "effect_compiler.exe")),
        ("tools/lumenfall-player.exe", os.path.join(bin_dir, "lumenfall-player.exe")),
        ("tools/mmfs2.dll", os.path.join(bin_dir, "mmfs2.dll")),
        ("tools/chart.min.js", os.path.join(bin_dir, "chart.min.js")),
        # The sources' JSON Schema for editors (effect_compiler --schema).
        ("tools/effect.schema.json", os.path.join(bin_dir, "effect.schema.json")),
    ]
    files += [("examples/scenes/" + os.path.basename(p), p)
              for p in sorted(glob.glob(os.path.join(root, "examples", "scenes", "*.json")))]
    files += [("docs/" + d, os.path.join(root, "docs", d)) for d in DOCS]
    files += [("docs/images/" + os.path.basename(p), p)
              for p in sorted(glob.glob(os.path.join(root, "docs", "images", "*.png")))]
    effects = os.path.join(root, "examples", "effects")
    compiled = os.path.join(bin_dir, "examples", "effects")
    for source in sorted(glob.glob(os.path.join(effects, "*.json"))):
        files.append(("examples/effects/" + os.path.basename(source), source))
    for pattern in ("*.efk", "*.efkefc", "textures/*.png", "models/*.obj"):
        for path in sorted(glob.glob(os.path.join(compiled, pattern))):
            files.append(("examples/effects/" + os.path.relpath(path, compiled).replace(os.sep, "/"), path))
    return files


def main():
    if len(sys.argv) not in (4, 5):
        sys.exit("usage: package.py ROOT BUILD VERSION [OUTDIR]")
    root, build, version = sys.argv[1:4]
    outdir = sys.argv[4] if len(sys.argv) == 5 else build
    os.makedirs(outdir, exist_ok=True)
    top = f"Lumenfall-{version}"
    files = contents(root, build)
    missing = [disk for _, disk in files if not os.path.isfile(disk)]
    if missing:
        sys.exit("package: not built or missing:\n  " + "\n  ".join(missing) + "\nrun ./dev build first")
    out = os.path.join(outdir, top + ".zip")
    with tempfile.TemporaryDirectory(dir=outdir) as scratch:
        notices = os.path.join(scratch, "THIRD-PARTY-NOTICES.txt")
        subprocess.run([sys.executable, NOTICES_SCRIPT, notices], check=True)
        files.append(("THIRD-PARTY-NOTICES.txt", notices))
        readme = os.path.join(scratch, "README.txt")
        with open(os.path.join(root, "tools", "release", "README.txt"), encoding="utf-8") as f:
            text = f.read().replace("@VERSION@", version)
        with open(readme, "w", encoding="utf-8", newline="\r\n") as f:
            f.write(text)
        files = [(n, readme if n == "README.txt" else d) for n, d in files]
        # The build keeps debug information; a release does not need it (a quarter of the size).
        stripped = []
        for name, disk in files:
            if name.lower().endswith((".exe", ".dll", ".mfx")):
                copy = os.path.join(scratch, os.path.basename(name))
                subprocess.run([STRIP, "--strip-unneeded", "-o", copy, disk], check=True)
                disk = copy
            stripped.append((name, disk))
        files = stripped
        partial = os.path.join(scratch, top + ".zip")
        with zipfile.ZipFile(partial, "w", zipfile.ZIP_DEFLATED) as z:
            for name, disk in sorted(files):
                z.write(disk, f"{top}/{name}")
        os.replace(partial, out)
    print(out)


main()
