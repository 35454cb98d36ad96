"""Which folder's code may include which: the layers as the folders show them.

src/records holds the host's record layouts and the surface library's binding;
src/engine, src/runtime and src/actions sit above it, src/host (the exports) above
them all. The tools reach the effect runtime through platform/effekseer/include
only (the build gives them no other path to it).

Usage: check_includes.py ROOT. Prints every include that breaks a rule; exit 1 if any.
"""

import pathlib
import re
import sys

# folder (relative to the root) -> quoted include prefixes its code may not name, and why
RULES = [
    ("src/records", ("host/", "engine/", "runtime/", "actions/"), "the records are the bottom layer"),
    ("src/engine", ("host/", "runtime/", "actions/"), "the engine sits below the runtime, the actions and the exports"),
    ("src/runtime", ("host/", "actions/"), "the runtime object sits below the actions and the exports"),
    ("src/actions", ("host/",), "the actions sit below the exports"),
    ("tools", ("core/", "dx9/"), "tools reach the effect runtime through its include/ headers"),
]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def report(faults, counted):
    """Prints the faults and their count ("3 include(s) across the layers"); the exit status."""
    for fault in faults:
        print(fault)
    print(f"{len(faults)} {counted}")
    return 1 if faults else 0


def layer_faults(root):
    faults = []
    for folder, forbidden, why in RULES:
        for source in sorted((root / folder).rglob("*")):
            if source.suffix not in (".h", ".cpp") or "node_modules" in source.parts:
                continue
            for name in INCLUDE.findall(source.read_text(encoding="utf-8", errors="replace")):
                if name.startswith(forbidden):
                    faults.append(f"{source.relative_to(root)}: includes \"{name}\": {why}")
    return faults


if __name__ == "__main__":
    sys.exit(report(layer_faults(pathlib.Path(sys.argv[1]).resolve()), "include(s) across the layers"))
