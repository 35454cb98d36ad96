#!/usr/bin/python3
"""Every Debian package that a build file asks for is in ./dev's list of prerequisites.

On a fresh machine ./dev installs that list and nothing else, so a file that the build,
a fetch script or a test needs from a package outside it works only on machines that
happen to have the package. The build files are read for what they ask of the system:
absolute paths, the programs a script or CMake command runs, CMake's find_program,
find_path, find_library and find_package, the packages a script queries by name
(dpkg-query -W, "is not installed") and the modules its Python scripts import. Each is traced to the package that owns it, which must be a
listed package or one that installing the list brings (a dependency or recommendation,
followed recursively), or part of every Debian system (Essential or of priority
required). And every npm package of package-lock.json runs on the Node.js of Debian's
archive (nodejs, which ./dev installs).

    packages_test.py SOURCE_DIR
"""
import glob
import os
import re
import shutil
import subprocess
import sys

ROOT = sys.argv[1]

# What is read for requests: the build and the scripts it and the tests run.
BUILD_FILE = re.compile(r"(^|/)(CMakeLists\.txt|[^/]+\.cmake|[^/]+\.sh|[^/]+\.py|dev|wine-run|run)$")


def git_files():
    out = subprocess.run(["git", "-C", ROOT, "ls-files"], check=True, capture_output=True, text=True).stdout
    return [f for f in out.splitlines()
            if BUILD_FILE.search(f) and f not in NOT_READ and os.path.isfile(os.path.join(ROOT, f))]


# This test itself (its patterns would read as requests).
NOT_READ = {"tests/dev/packages_test.py"}


def listed_packages():
    text = open(os.path.join(ROOT, "dev"), encoding="utf-8").read()
    block = re.search(r"^PACKAGES=\((.*?)^\)", text, re.S | re.M)
    assert block, "./dev has no PACKAGES=( ... ) list"
    names = set()
    for entry in re.findall(r'"([^"]+)"', block.group(1)):
        package = entry.rsplit(":", 1)[0]
        names.add(package.split(":")[0])  # wine32:i386 -> wine32
    return names


def run(*command):
    return subprocess.run(command, capture_output=True, text=True)


def installed_closure(names):
    """What apt-get install of NAMES brings, by name (architecture dropped): their
    dependencies and recommendations, followed to the end, of each group of
    alternatives the first (the one apt picks when none is there), of a virtual
    package its first provider."""
    closure, frontier = set(), set(names)
    while frontier:
        closure |= frontier
        out = run("apt-cache", "depends", "--no-suggests", "--no-conflicts", "--no-breaks", "--no-replaces",
                  "--no-enhances", *sorted(frontier)).stdout
        found, in_group, pending_virtual = set(), False, False
        for line in out.splitlines():
            if not line.startswith(" "):
                in_group, pending_virtual = False, False
                continue
            match = re.match(r"^ (\|| )(PreDepends|Depends|Recommends): (<)?([^>\s]+)>?", line)
            if match:
                alternative, _, virtual, name = match.groups()
                first = not in_group
                in_group = alternative == "|"
                pending_virtual = False
                if first:
                    if virtual:
                        pending_virtual = True  # the first provider below stands for it
                    else:
                        found.add(name.split(":")[0])
                continue
            if pending_virtual and line.startswith("    "):
                found.add(line.strip().split(":")[0])
                pending_virtual = False
        frontier = found - closure
    return closure


def base_system():
    out = run("dpkg-query", "-W", "-f", "${Package} ${Essential} ${Priority}\n").stdout
    return {p for p, essential, priority in (l.split(" ", 2) for l in out.splitlines() if l.count(" ") >= 2)
            if essential == "yes" or priority == "required"}


def owners(path):
    """The packages that own PATH (a file or folder), or None when no package does."""
    # dpkg records a file by the path its package installed it at: the link's target,
    # or, on a merged /usr, /bin/sed where the file is /usr/bin/sed.
    real = os.path.realpath(path)
    candidates = [path, real] + [p[len("/usr"):] for p in (path, real) if re.match(r"/usr/(s?bin|lib)/", p)]
    for candidate in dict.fromkeys(candidates):
        result = run("dpkg-query", "-S", candidate)
        if result.returncode != 0:
            continue
        found = set()
        for line in result.stdout.splitlines():
            if line.startswith("diversion by"):
                continue
            packages, owned = line.split(": ", 1)
            if owned.strip() == candidate:
                found.update(p.strip().split(":")[0] for p in packages.split(","))
        if found:
            return found
    return None


# --- What the files ask for ----------------------------------------------------------

PATH = re.compile(r"(?<![\w./$}-])(/usr/(?:include|lib|libexec|share|src|bin|sbin|i686-w64-mingw32)/[\w.+/-]*[\w+])")
# Folders too general to say which package is meant.
GENERAL = {"/usr/include", "/usr/lib", "/usr/share", "/usr/src", "/usr/bin", "/usr/share/doc", "/usr/share/javascript"}


# A word where a shell line runs a program: at the line's start or after ;, &, |,
# $( or a backtick, followed by a blank or the line's end.
COMMAND = re.compile(r"(?:^\s*|[;&|(`]\s*|\$\(\s*)([a-z][a-z0-9_.+-]*)(?=\s|$)")


# Where a fresh Debian machine finds programs (a developer's PATH may hold others first).
SYSTEM_PATH = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"


def python_module_file(name):
    result = run("/usr/bin/python3", "-c", f"import {name}, sys; print(getattr({name}, '__file__', '') or '')")
    if result.returncode != 0:
        return False
    return result.stdout.strip() or None  # None: built into the interpreter


def requests(path, text):
    """(line, what, kind, value) for each thing FILE asks of the system."""
    for number, line in enumerate(text.splitlines(), 1):
        where = f"{path}:{number}"
        if line.lstrip().startswith("#!"):
            continue
        for match in PATH.finditer(line):
            value = match.group(1).rstrip(".")
            if value not in GENERAL:
                yield where, "path", value
        for name in re.findall(r"dpkg-query\s+-W\s+(?:-f\s*=?\s*'[^']*'\s+|-f\s*=?\s*\"[^\"]*\"\s+)?([a-z0-9][a-z0-9+.-]+)", line):
            yield where, "package", name
        for name in re.findall(r"([a-z0-9][a-z0-9+.-]+) is not installed", line):
            yield where, "package", name
        if re.search(r"apt-get\b.*\bsource\b", line):
            yield where, "package", "dpkg-dev"  # apt-get source unpacks with dpkg-source
        for name in re.findall(r"find_program\(\s*\w+\s+(?:NAMES\s+)?([\w.+-]+)", line):
            yield where, "program", name
        for name in re.findall(r"find_path\(\s*\w+\s+(?:NAMES\s+)?([\w./+-]+)", line):
            yield where, "header", name
        for name in re.findall(r"find_library\(\s*\w+\s+(?:NAMES\s+)?([\w.+-]+)", line):
            yield where, "library", name
        for name in re.findall(r"find_package\(\s*([\w.+-]+)", line):
            yield where, "cmake package", name
        for name in COMMAND.findall(line) if path.endswith((".sh", "dev", "wine-run", "run")) else []:
            yield where, "command", name
        for name in re.findall(r"\bCOMMAND\s+([a-z][\w.+-]*)\b", line) if "cmake" in path.lower() or path.endswith("CMakeLists.txt") else []:
            yield where, "command", name
        for name in re.findall(r"subprocess\.\w+\(\s*\[\s*\"([a-z][\w.+-]*)\"", line) if path.endswith(".py") else []:
            yield where, "command", name
        if path.endswith(".py"):
            match = re.match(r"\s*(?:import|from)\s+([A-Za-z_]\w*)", line)
            if match:
                yield where, "python module", match.group(1)


def resolve(kind, value, local_modules):
    """The path that KIND VALUE comes down to, or None when it needs no package."""
    if kind == "path":
        return value
    if kind == "program":
        found = shutil.which(value, path=SYSTEM_PATH)
        return os.path.realpath(found) if found else f"(no program {value} on PATH)"
    if kind == "command":
        # Functions, builtins and words that name no program resolve to none: only a
        # program on PATH is traced to its package.
        found = shutil.which(value, path=SYSTEM_PATH)
        return os.path.realpath(found) if found else None
    if kind == "header":
        return f"/usr/include/{value}"
    if kind == "library":
        hits = glob.glob(f"/usr/lib/*/lib{value}.so") + glob.glob(f"/usr/lib/lib{value}.so")
        return hits[0] if hits else f"(no lib{value}.so)"
    if kind == "cmake package":
        lower = value.lower()
        for pattern in (f"/usr/lib/*/cmake/{value}*/{value}Config.cmake", f"/usr/lib/cmake/{value}*/{value}Config.cmake",
                        f"/usr/share/cmake/{value}*/{value}Config.cmake", f"/usr/share/{lower}*/cmake/{value}Config.cmake",
                        f"/usr/lib/*/cmake/{lower}*/{lower}-config.cmake", f"/usr/share/cmake-*/Modules/Find{value}.cmake"):
            hits = glob.glob(pattern)
            if hits:
                return hits[0]
        return f"(no CMake package {value})"
    if kind == "python module":
        if value in local_modules:
            return None
        found = python_module_file(value)
        if found is False:
            return f"(no Python module {value} for /usr/bin/python3)"
        return found
    raise AssertionError(kind)


# --- npm's packages on Debian's Node.js ----------------------------------------------

def version_tuple(text):
    return tuple(int(x) for x in re.findall(r"\d+", text)[:3]) + (0,) * (3 - len(re.findall(r"\d+", text)[:3]))


def satisfies(version, wanted):
    """VERSION (a tuple) meets the npm range WANTED: clauses joined by ||, each of
    comparators (>=, >, <=, <, =, ^, ~, or a bare version) or a hyphen range."""
    def one(comparator):
        match = re.match(r"^(>=|<=|>|<|=|\^|~)?v?([\d.x*]+)$", comparator)
        if not match:
            return False
        op, bound = match.group(1) or "=", version_tuple(match.group(2).replace("x", "0").replace("*", "0"))
        # A partial version ("18", "18.x") stands for every version it begins.
        given = len([part for part in match.group(2).split(".") if part not in ("x", "X", "*", "")])
        if op == ">=": return version >= bound
        if op == ">": return version[:given] > bound[:given]
        if op == "<=": return version[:given] <= bound[:given]
        if op == "<": return version < bound
        if op == "^": return version >= bound and version[0] == bound[0]
        if op == "~": return version >= bound and version[:2] == bound[:2]
        return version[:given] == bound[:given]
    def clause_met(clause):
        # npm's own forms besides comparators: "1.2 - 2.3" (a closed range), a space
        # after an operator (">= 8"), and "*", "x" or nothing (any version).
        clause = re.sub(r"([\d.x*]+)\s+-\s+([\d.x*]+)", r">=\1 <=\2", clause)
        clause = re.sub(r"(>=|<=|>|<|=|\^|~)\s+", r"\1", clause)
        return all(c in ("*", "x", "X") or one(c) for c in clause.split())
    return any(clause_met(clause) for clause in wanted.split("||")) if wanted.strip() else True


# Ranges as npm's packages write them, read for Node.js 18.20.4: a reader that takes
# a range it cannot read as unmet fails a lock file of packages that run.
RANGE_CASES = [("*", True), ("", True), (">= 8", True), (">=18.18", True), ("18.x", True),
               ("16 - 18", True), ("^18.18.0 || ^20.9.0 || >=21.1.0", True), ("<=18.20", True),
               ("^20.19.0 || ^22.13.0 || >=24", False), ("16 - 17", False), (">18", False),
               ("<=18.19", False), (">=18.20.5", False)]


def range_reader_problems():
    return [f"the npm range reader takes {wanted!r} as {'met' if met else 'unmet'} by 18.20.4"
            for wanted, expected in RANGE_CASES if (met := satisfies((18, 20, 4), wanted)) != expected]


def debian_node_version():
    """The oldest Node.js of the Debian archives apt reads: a fresh machine's."""
    versions = [line.split("|")[1].strip() for line in run("apt-cache", "madison", "nodejs").stdout.splitlines()
                if "debian" in line.split("|")[-1]]
    return min((version_tuple(v) for v in versions), default=None)


def npm_problems():
    import json
    node = debian_node_version()
    if node is None:
        return ["apt knows no nodejs of a Debian archive"]
    lock = json.load(open(os.path.join(ROOT, "package-lock.json"), encoding="utf-8"))
    problems = []
    for name, package in lock.get("packages", {}).items():
        engines = package.get("engines", {})
        if isinstance(engines, dict) and "node" in engines and not satisfies(node, engines["node"]):
            problems.append(f"package-lock.json: {name} {package.get('version', '')} needs Node.js "
                            f"{engines['node']}; Debian's nodejs is {'.'.join(map(str, node))}")
    return problems


def main():
    listed = listed_packages()
    allowed = installed_closure(listed) | base_system()
    files = git_files()
    local_modules = {os.path.splitext(os.path.basename(f))[0] for f in files if f.endswith(".py")}
    problems = []
    seen = {}
    checked = 0
    for path in files:
        text = open(os.path.join(ROOT, path), encoding="utf-8", errors="replace").read()
        for where, kind, value in requests(path, text):
            if kind == "package":
                checked += 1
                if value not in listed:
                    problems.append(f"{where}: asks for the package {value}, which ./dev's PACKAGES does not list")
                continue
            key = (kind, value)
            if key not in seen:
                target = resolve(kind, value, local_modules)
                if target is None:
                    seen[key] = None
                elif target.startswith("("):
                    seen[key] = f"{target}: no package of this machine has it"
                else:
                    packages = owners(target)
                    if packages is None:
                        seen[key] = None if not os.path.exists(target) and kind == "path" and "/usr/local" in target \
                            else f"{target} belongs to no installed package"
                    elif packages & allowed:
                        seen[key] = None
                    else:
                        seen[key] = f"{target} comes from {', '.join(sorted(packages))}, which ./dev's PACKAGES neither lists nor brings"
            checked += 1
            if seen[key]:
                problems.append(f"{where}: {kind} {value}: {seen[key]}")
    problems += range_reader_problems() + npm_problems()
    if checked == 0:
        print("FAIL: no request of a package found in the build files; the reader is broken")
        return 1
    for problem in problems:
        print("FAIL:", problem)
    if problems:
        print(f"{len(problems)} problem(s): add a Debian package to ./dev's PACKAGES (package:proof-file), "
              "or pin an npm package to a version that runs on Debian's Node.js")
        return 1
    print(f"all {checked} requests of {len(files)} build files are met by ./dev's {len(listed)} packages")
    return 0


if __name__ == "__main__":
    sys.exit(main())
