#!/usr/bin/python3
"""Every Debian package that a build file asks for is in ./dev's list of prerequisites.

On a fresh machine ./dev installs that list and nothing else, so a file that the build,
a fetch script or a test needs from a package outside it works only on machines that
happen to have the package. The build files are read for what they ask of the system:
absolute paths, CMake's find_program, find_path, find_library and find_package, the
packages a script queries by name (dpkg-query -W, "is not installed") and the modules
its Python scripts import. Each is traced to the package that owns it, which must be a
listed package or one that installing the list brings (a dependency or recommendation,
followed recursively), or part of every Debian system (Essential or of priority
required).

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
    return [f for f in out.splitlines() if BUILD_FILE.search(f) and os.path.isfile(os.path.join(ROOT, f))]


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
    """The packages that apt-get install of NAMES brings, by name (architecture dropped)."""
    out = run("apt-cache", "depends", "--recurse", "--no-suggests", "--no-conflicts", "--no-breaks",
              "--no-replaces", "--no-enhances", *sorted(names)).stdout
    closure = set(names)
    for line in out.splitlines():
        line = line.strip()
        match = re.match(r"^(?:\|?(?:Pre)?Depends|\|?Recommends):\s+<?([^>\s]+)>?", line)
        if match:
            closure.add(match.group(1).split(":")[0])
        elif line and not line.startswith("<") and ":" not in line[:-1]:
            closure.add(line.split(":")[0])
    # Virtual packages: whoever provides one that is asked for.
    return closure


def base_system():
    out = run("dpkg-query", "-W", "-f", "${Package} ${Essential} ${Priority}\n").stdout
    return {p for p, essential, priority in (l.split(" ", 2) for l in out.splitlines() if l.count(" ") >= 2)
            if essential == "yes" or priority == "required"}


def owners(path):
    """The packages that own PATH (a file or folder), or None when no package does."""
    result = run("dpkg-query", "-S", path)
    if result.returncode != 0:
        real = os.path.realpath(path)
        if real != path:
            return owners(real)
        return None
    found = set()
    for line in result.stdout.splitlines():
        if line.startswith("diversion by"):
            continue
        packages, owned = line.split(": ", 1)
        if owned.strip() == path:
            found.update(p.strip().split(":")[0] for p in packages.split(","))
    return found or None


# --- What the files ask for ----------------------------------------------------------

PATH = re.compile(r"(?<![\w./$}-])(/usr/(?:include|lib|libexec|share|src|bin|sbin|i686-w64-mingw32)/[\w.+/-]*[\w+])")
# Folders too general to say which package is meant.
GENERAL = {"/usr/include", "/usr/lib", "/usr/share", "/usr/src", "/usr/bin", "/usr/share/doc", "/usr/share/javascript"}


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
        if path.endswith(".py"):
            match = re.match(r"\s*(?:import|from)\s+([A-Za-z_]\w*)", line)
            if match:
                yield where, "python module", match.group(1)


def resolve(kind, value, local_modules):
    """The path that KIND VALUE comes down to, or None when it needs no package."""
    if kind == "path":
        return value
    if kind == "program":
        found = shutil.which(value)
        return os.path.realpath(found) if found else f"(no program {value} on PATH)"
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
    if checked == 0:
        print("FAIL: no request of a package found in the build files; the reader is broken")
        return 1
    for problem in problems:
        print("FAIL:", problem)
    if problems:
        print(f"{len(problems)} request(s) outside ./dev's list; add the package (package:proof-file) to PACKAGES")
        return 1
    print(f"all {checked} requests of {len(files)} build files are met by ./dev's {len(listed)} packages")
    return 0


if __name__ == "__main__":
    sys.exit(main())
