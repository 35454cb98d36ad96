#!/usr/bin/python3
"""Makes the release zip a game maker installs from:

    package.py ROOT BUILD VERSION [OUTDIR]   writes OUTDIR/Lumenfall-VERSION.zip (OUTDIR: BUILD)

The zip is laid out as Fusion 2.5's own folder, to be unpacked into it: the extension in
Fusion's two extension folders, the rest in folders of Lumenfall's own (LAYOUT below).
The lists below are the whole content: a file missing from the build stops the packaging
with its name, and nothing else enters the zip. Text files are written with CRLF line
ends (they are read in Notepad); the user docs are written as HTML from their Markdown.
"""
import glob
import html
import os
import re
import subprocess
import sys
import tempfile
import zipfile

try:
    import markdown
except ImportError:
    sys.exit("package: Python-Markdown, which writes the help's pages, is missing: "
             "apt-get install python3-markdown (./dev installs it)")
try:
    import pymdownx.superfences  # noqa: F401
except ImportError:
    sys.exit("package: PyMdown Extensions, which write the help's code blocks inside lists, are missing: "
             "apt-get install python3-pymdownx (./dev installs it)")

# Where Lumenfall's files go in Fusion 2.5's folder.
EXTENSION = ["Extensions/Unicode/Lumenfall.mfx", "Data/Runtime/Unicode/Lumenfall.mfx"]
TOOLS = "Tools/Lumenfall/"
EXAMPLES = "Examples/Lumenfall/"
HELP = "Help/Lumenfall/"
README = "Lumenfall-README.txt"

# The tools' folder: (name, "build" or "root", path there). A tool of the build is
# stripped of its debug information.
TOOL_FILES = [
    ("effect_compiler.exe", "build", "bin/effect_compiler.exe"),
    ("lumenfall-player.exe", "build", "bin/lumenfall-player.exe"),
    ("lumenfall-editor.exe", "build", "bin/lumenfall-editor.exe"),
    ("mmfs2.dll", "build", "bin/mmfs2.dll"),
    ("chart.min.js", "build", "bin/chart.min.js"),
    # The sources' JSON Schema for editors (effect_compiler --schema).
    ("effect.schema.json", "build", "bin/effect.schema.json"),
]
# The user's docs (docs/*.md), in the order of the help's index; every other doc is a
# developer's and stays out of the release.
USER_DOCS = ["installing.md", "effect-format.md", "editor.md", "scenes.md", "player.md", "release-notes.md"]
TEXT = (".txt", ".html", ".json", ".obj", ".md")
STRIP = "i686-w64-mingw32-strip"
NOTICES_SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "notices.py")

PAGE = """<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>{title} - Lumenfall {version}</title>
<style>
body {{ font: 15px/1.5 "Segoe UI", system-ui, sans-serif; max-width: 60em; margin: 1em auto; padding: 0 1em; color: #1f2328; }}
nav {{ border-bottom: 1px solid #d0d7de; padding-bottom: .5em; margin-bottom: 1em; }}
nav a {{ margin-right: 1em; }}
code, pre {{ font-family: Consolas, "Cascadia Mono", monospace; font-size: 90%; background: #f6f8fa; }}
pre {{ padding: .6em; overflow-x: auto; }}
table {{ border-collapse: collapse; }}
th, td {{ border: 1px solid #d0d7de; padding: .25em .5em; vertical-align: top; text-align: left; }}
img {{ max-width: 100%; }}
</style>
</head>
<body>
<nav>{nav}</nav>
{body}
</body>
</html>
"""


def doc_title(text):
    return next((l[2:].strip() for l in text.splitlines() if l.startswith("# ")), "Lumenfall")


def doc_html(text, title, nav, version, titles):
    """One user doc as a page of the help: links to the other docs go to their pages, and
    a link written as a doc's file name reads as that doc's title."""
    # Fenced blocks inside list items too (Python-Markdown's own fences are only
    # read at the top level, which wrote a list item's block as inline code); plain
    # <pre><code>, no highlighting.
    body = markdown.markdown(text, extensions=["tables", "pymdownx.highlight", "pymdownx.superfences", "toc"],
                             extension_configs={"pymdownx.highlight": {"use_pygments": False}},
                             output_format="html")
    body = re.sub(r'href="([^":#]+)\.md(#[^"]*)?"', lambda m: f'href="{m.group(1)}.html{m.group(2) or ""}"', body)
    body = re.sub(r'(<a href="[^"]*">)([\w-]+\.md)(</a>)',
                  lambda m: m.group(1) + html.escape(titles.get(m.group(2), m.group(2))) + m.group(3), body)
    return PAGE.format(title=html.escape(title), version=version, nav=nav, body=body)


def help_pages(root, version):
    """(name in Help/Lumenfall/, text) of every page, and the images they show."""
    docs = []
    for name in USER_DOCS:
        with open(os.path.join(root, "docs", name), encoding="utf-8") as f:
            docs.append((name[:-3] + ".html", f.read()))
    links = [("index.html", "Contents")] + [(page, doc_title(text)) for page, text in docs]
    nav = " ".join(f'<a href="{p}">{html.escape(t)}</a>' for p, t in links)
    titles = {page[:-5] + ".md": doc_title(text) for page, text in docs}
    pages = [(page, doc_html(text, doc_title(text), nav, version, titles)) for page, text in docs]
    items = "\n".join(f'<li><a href="{p}">{html.escape(t)}</a></li>' for p, t in links[1:])
    items += ('\n<li><a href="LICENSE.txt">Lumenfall\'s licence (MIT)</a></li>'
              '\n<li><a href="THIRD-PARTY-NOTICES.txt">The licences of the libraries inside the binaries</a></li>')
    index = (f"<h1>Lumenfall {version}</h1>\n<p>Particle effects for Fusion 2.5. Start with "
             f'<a href="installing.html">Installing Lumenfall</a>.</p>\n<ul>\n{items}\n</ul>')
    pages.insert(0, ("index.html", PAGE.format(title="Contents", version=version, nav=nav, body=index)))
    images = sorted({m for _, text in docs for m in re.findall(r"\(images/([^)\s]+)\)", text)}
                    | {m for _, text in docs for m in re.findall(r'src="images/([^"]+)"', text)})
    return pages, images


def contents(root, build):
    """(path in the zip, file on disk) for every file copied into the release as it is."""
    bases = {"build": build, "root": root}
    bin_dir = os.path.join(build, "bin")
    files = [(name, os.path.join(bin_dir, "Lumenfall.mfx")) for name in EXTENSION]
    files += [(TOOLS + name, os.path.join(bases[base], path)) for name, base, path in TOOL_FILES]
    # CHANGELOG.md is the developers'; a user reads release-notes.html.
    files += [(HELP + "LICENSE.txt", os.path.join(root, "LICENSE"))]
    files += [(EXAMPLES + "scenes/" + os.path.basename(p), p)
              for p in sorted(glob.glob(os.path.join(root, "examples", "scenes", "*.json")))]
    effects = os.path.join(root, "examples", "effects")
    compiled = os.path.join(bin_dir, "examples", "effects")
    for source in sorted(glob.glob(os.path.join(effects, "*.json"))):
        files.append((EXAMPLES + "effects/" + os.path.basename(source), source))
    for pattern in ("*.efk", "*.efkefc", "textures/*.png", "models/*.obj"):
        for path in sorted(glob.glob(os.path.join(compiled, pattern))):
            files.append((EXAMPLES + "effects/" + os.path.relpath(path, compiled).replace(os.sep, "/"), path))
    return files


def crlf(data):
    return data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")


def main():
    if len(sys.argv) not in (4, 5):
        sys.exit("usage: package.py ROOT BUILD VERSION [OUTDIR]")
    root, build, version = sys.argv[1:4]
    outdir = sys.argv[4] if len(sys.argv) == 5 else build
    os.makedirs(outdir, exist_ok=True)
    files = contents(root, build)
    pages, images = help_pages(root, version)
    files += [(HELP + "images/" + i, os.path.join(root, "docs", "images", i)) for i in images]
    missing = [disk for _, disk in files if not os.path.isfile(disk)]
    if missing:
        sys.exit("package: not built or missing:\n  " + "\n  ".join(missing) + "\nrun ./dev build first")
    out = os.path.join(outdir, f"Lumenfall-{version}.zip")
    with tempfile.TemporaryDirectory(dir=outdir) as scratch:
        made = {}  # path in the zip -> bytes made here
        notices = os.path.join(scratch, "notices.txt")
        subprocess.run([sys.executable, NOTICES_SCRIPT, notices], check=True)
        with open(notices, "rb") as f:
            made[HELP + "THIRD-PARTY-NOTICES.txt"] = f.read()
        with open(os.path.join(root, "tools", "release", "README.txt"), encoding="utf-8") as f:
            made[README] = f.read().replace("@VERSION@", version).encode("utf-8")
        for name, text in pages:
            made[HELP + name] = text.encode("utf-8")
        partial = os.path.join(scratch, "partial.zip")
        read = {}  # file on disk -> its bytes, read once (Lumenfall.mfx goes into two folders)
        with zipfile.ZipFile(partial, "w", zipfile.ZIP_DEFLATED) as z:
            for name, disk in sorted(files):
                if disk not in read:
                    path = disk
                    if name.lower().endswith((".exe", ".dll", ".mfx")):
                        # The build keeps debug information; a release does not need it (a quarter of the size).
                        path = os.path.join(scratch, "stripped")
                        subprocess.run([STRIP, "--strip-unneeded", "-o", path, disk], check=True)
                    with open(path, "rb") as f:
                        read[disk] = f.read()
                made.setdefault(name, read[disk])
            for name in sorted(made):
                data = made[name]
                z.writestr(name, crlf(data) if name.lower().endswith(TEXT) else data)
        os.replace(partial, out)
    print(out)


main()
