"""What the code says of the docs holds: every docs/<name>.md the sources, scripts and
build files name exists, and the editor server's table of calls names only the
HTTP statuses the server answers (tools/editor/editor.cpp).

Usage: check_doc_names.py ROOT. Prints every fault; exit 1 if any.
"""

import pathlib
import re
import sys

from check_includes import report

NAMED_DOC = re.compile(r"\bdocs/([A-Za-z0-9_-]+\.md)\b")
SOURCES = ("src", "tools", "platform", "tests", "cmake", "res")
SUFFIXES = {".h", ".cpp", ".js", ".mjs", ".py", ".sh", ".cmake", ".txt", ".html", ".css", ".in", ".rc"}


def named_docs(root):
    faults = []
    files = [root / "dev", root / "CMakeLists.txt"]
    for folder in SOURCES:
        files += [p for p in (root / folder).rglob("*") if p.suffix in SUFFIXES and "node_modules" not in p.parts]
    for path in sorted(files):
        if not path.is_file():
            continue
        text = path.read_text(encoding="utf-8", errors="replace")
        for number, line in enumerate(text.splitlines(), 1):
            for name in NAMED_DOC.findall(line):
                if not (root / "docs" / name).is_file():
                    faults.append(f"{path.relative_to(root)}:{number}: names docs/{name}, which does not exist")
    return faults


def editor_statuses(root):
    doc = (root / "docs" / "editor-server.md").read_text(encoding="utf-8")
    code = (root / "tools" / "editor" / "editor.cpp").read_text(encoding="utf-8")
    # What the server answers: Refusal{N, ...}, Reply(response, N, ...), status = N.
    answered = set(re.findall(r"(?:Refusal\{|Reply\([a-z]+, |status = )([1-5]\d\d)\b", code))
    answered.add("200")  # httplib's own answer when a handler sets none
    table = [line for line in doc.splitlines() if line.startswith("| `")]
    faults = []
    for line in table:
        for status in re.findall(r"\b([1-5]\d\d)\b", line):
            if status not in answered:
                faults.append(f"docs/editor-server.md: \"{line[:60]}...\" names {status}, "
                              f"which tools/editor/editor.cpp never answers")
    return faults


if __name__ == "__main__":
    root = pathlib.Path(sys.argv[1]).resolve()
    sys.exit(report(named_docs(root) + editor_statuses(root), "fault(s) in what the code says of the docs"))
