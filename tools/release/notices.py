#!/usr/bin/python3
"""Writes THIRD-PARTY-NOTICES.txt for the release: the copyright and licence text of
every library the shipped binaries contain, taken from the Debian packages the build
used (their machine-readable copyright files), so the texts match what was linked.

    notices.py OUTPUT
"""
import fnmatch
import json
import os
import sys

# (library, what it does in the release, shipped files holding it, Debian package,
#  the package's Files patterns that are linked)
LIBRARIES = [
    ("stb (stb_image, stb_image_write, stb_image_resize)",
     "reads textures; writes the player's PNG frames and contact sheets",
     "Lumenfall.mfx, Tools\\Lumenfall\\mmfs2.dll, Tools\\Lumenfall\\lumenfall-player.exe, "
     "Tools\\Lumenfall\\lumenfall-editor.exe", "libstb-dev", ["*"]),
    ("tinyobjloader", "reads Wavefront OBJ models of effects",
     "Lumenfall.mfx", "libtinyobjloader-dev", ["*"]),
    ("JSON for Modern C++ (nlohmann/json)", "reads scenes and effect sources",
     "Tools\\Lumenfall\\lumenfall-player.exe, Tools\\Lumenfall\\effect_compiler.exe, Tools\\Lumenfall\\lumenfall-editor.exe",
     "nlohmann-json3-dev",
     ["*", "include/nlohmann/detail/conversions/to_chars.hpp"]),
    ("Chart.js", "draws the plots of the player's report.html, copied beside each report",
     "Tools\\Lumenfall\\chart.min.js", "libjs-chart.js", ["*"]),
    ("zlib", "compresses the frames of the player's animated preview.png",
     "Tools\\Lumenfall\\lumenfall-player.exe, Tools\\Lumenfall\\lumenfall-editor.exe (linked with the player's code)",
     "libz-mingw-w64-dev", ["*"]),
    ("CLI11", "reads the tools' command lines",
     "Tools\\Lumenfall\\lumenfall-player.exe, Tools\\Lumenfall\\effect_compiler.exe, Tools\\Lumenfall\\lumenfall-editor.exe",
     "libcli11-dev", ["*"]),
    ("cpp-httplib", "the effect editor's HTTP server on the loopback address",
     "Tools\\Lumenfall\\lumenfall-editor.exe", "libcpp-httplib-dev", ["*"]),
    ("mingw-w64 runtime (C runtime start-up, gdtoa, winpthreads)",
     "the C runtime every Windows binary is linked with",
     "every .mfx, .dll and .exe", "mingw-w64-i686-dev",
     ["*", "mingw-w64-crt/crt/*", "mingw-w64-crt/gdtoa/*", "mingw-w64-crt/gdtoa/qnan.c",
      "mingw-w64-libraries/winpthreads/*", "mingw-w64-libraries/winpthreads/include/pthread.h",
      "mingw-w64-libraries/winpthreads/src/clock.c",
      "mingw-w64-libraries/winpthreads/src/libgcc/dll_math.c"]),
    ("GCC runtime libraries (libgcc, libstdc++)",
     "the C++ runtime every Windows binary is linked with; under the GCC Runtime Library "
     "Exception, which lets them be shipped inside these binaries",
     "every .mfx, .dll and .exe", "gcc-mingw-w64-base", ["*"]),
]

# npm packages kept in the repository as shipped (the editor's page is built into
# lumenfall-editor.exe): (library, what it does, shipped files holding it, the vendored
# folder relative to the repository, its licence file there).
VENDORED = [
    ("jsonc-parser", "finds values in an effect source's text and edits it, keeping its comments, "
     "in the effect editor's page", "Tools\\Lumenfall\\lumenfall-editor.exe (its page)",
     "tools/editor/page/vendor/jsonc-parser", "LICENSE.md"),
]


def vendored_section(library, role, where, folder, licence):
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    with open(os.path.join(root, folder, "package.json"), encoding="utf-8") as f:
        version = json.load(f)["version"]
    with open(os.path.join(root, folder, licence), encoding="utf-8") as f:
        text = f.read().strip("\n")
    return "\n".join([library, "=" * len(library), f"Used for: {role}.", f"In: {where}.",
                      f"The npm package {library} {version}.", "", text, ""])


def paragraphs(path):
    """The DEP-5 paragraphs of a copyright file, each a dict of field -> value."""
    out, current, key = [], {}, None
    with open(path, encoding="utf-8") as f:
        for line in f.read().splitlines():
            if not line.strip():
                if current:
                    out.append(current)
                current, key = {}, None
            elif line[0] in " \t" and key:
                current[key] += "\n" + line
            elif ":" in line:
                key, value = line.split(":", 1)
                current[key] = value.strip()
    if current:
        out.append(current)
    return out


def licence_text(name, paras, inline):
    body = inline.split("\n", 1)[1] if "\n" in inline else ""
    if not body.strip():
        for p in paras:
            if "Files" not in p and p.get("License", "").split("\n", 1)[0].strip().lower() == name.lower():
                body = p["License"].split("\n", 1)[1] if "\n" in p["License"] else ""
                break
    lines = []
    for line in body.split("\n"):
        line = line[1:] if line.startswith(" ") else line
        lines.append("" if line.strip() == "." else line.rstrip())
    return "\n".join(lines).strip("\n")


def section(library, role, where, package, patterns):
    path = f"/usr/share/doc/{package}/copyright"
    if not os.path.exists(path):
        return None
    paras = paragraphs(path)
    text = [library, "=" * len(library), f"Used for: {role}.", f"In: {where}.",
            f"From the Debian package {package}.", ""]
    seen = set()
    for p in paras:
        files = p.get("Files", "").split()
        if not files or not any(f in patterns for f in files):
            continue
        names = p.get("License", "").split("\n", 1)[0].strip()
        copyright_lines = [c.strip() for c in p.get("Copyright", "").split("\n") if c.strip()]
        text.append("Files: " + " ".join(f for f in files if f in patterns) + (" and others" if len(files) > 1 and not all(f in patterns for f in files) else ""))
        text += ["Copyright: " + c for c in copyright_lines]
        text.append("License: " + names)
        for name in names.replace(" or ", ",").replace(" and ", ",").split(","):
            name = name.strip()
            if name and name not in seen:
                seen.add(name)
                body = licence_text(name, paras, p["License"] if names == name else name)
                if body:
                    text += ["", body]
        text.append("")
    return "\n".join(text)


def gcc_section(library, role, where, package, patterns):
    """GCC's copyright file is free text: the exception's whole text is taken from it."""
    path = f"/usr/share/doc/{package}/copyright"
    if not os.path.exists(path):
        return None
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    start = lines.index("GCC RUNTIME LIBRARY EXCEPTION")
    end = next(i for i in range(start, len(lines)) if lines[i].startswith("requirements of the license of GCC."))
    return "\n".join([library, "=" * len(library), f"Used for: {role}.", f"In: {where}.",
                      f"From the Debian package {package}.", "",
                      "Copyright (C) Free Software Foundation, Inc.",
                      "License: GPL-3.0-or-later WITH GCC-exception-3.1; the exception:", ""]
                     + lines[start:end + 1])


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: notices.py OUTPUT")
    wanted = os.environ.get("LUMENFALL_NOTICE_PACKAGES")
    sections, missing = [], []
    for entry in LIBRARIES:
        if wanted is not None and entry[3] not in wanted.split():
            continue
        s = (gcc_section if entry[3] == "gcc-mingw-w64-base" else section)(*entry)
        if s is None:
            missing.append(entry[3])
        else:
            sections.append(s)
    for entry in VENDORED:
        if wanted is None or "npm:" + entry[0] in wanted.split():
            sections.append(vendored_section(*entry))
    if missing:
        sys.exit("notices: no copyright file for " + ", ".join(missing) + " (is the package installed?)")
    header = ("Third-party software in this release\n"
              "====================================\n\n"
              "Lumenfall's binaries contain the libraries below. Each keeps its own licence,\n"
              "given here in full; Lumenfall itself is under the MIT licence (LICENSE.txt).\n\n")
    with open(sys.argv[1], "w", encoding="utf-8", newline="\n") as f:
        f.write(header + "\n\n".join(sections) + "\n")


main()
