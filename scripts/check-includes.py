#!/usr/bin/env python3
"""Checks the include structure of src/.

  1. The graph of #include "..." lines between the units of src/ has no cycle. A unit is a header
     and its source file (same name in the same folder): a.cpp including b.h while b.cpp
     includes a.h is a cycle between the units a and b, although no file includes itself.
  2. The operating-system half (src/platform/os) includes no Qt header and nothing of the
     form-framework half (which is built on Qt).
  3. Tool code (src/app, src/device, src/update, src/about, src/components) includes no
     operating-system header (<unistd.h>, <termios.h>, <sys/...>, ...) and tests no operating
     system with #if/#ifdef: the platform layer is where the operating system is spoken.

Prints every violation and exits with 1 when there is one, 0 otherwise.
Usage: scripts/check-includes.py [repository root]
"""

import re
import sys
from pathlib import Path

SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc"}
TOOL_FOLDERS = ("app", "device", "update", "about", "components")

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
QT_HEADER = re.compile(r"^(Qt[A-Za-z]*/)?Q[A-Za-z0-9_]*(\.h)?$|^Qt[A-Za-z]+$")
OS_HEADER = re.compile(
    r"^(sys|linux|asm|asm-generic|arpa|netinet|net|bits)/"
    r"|^(unistd|termios|termio|fcntl|poll|spawn|pthread|dirent|dlfcn|pwd|grp|iconv|langinfo"
    r"|syslog|signal|sched|semaphore|utmp|pty|libgen|glob|wordexp|ftw|aio|mqueue"
    r"|windows|winsock2|io|direct|process)\.h$"
)
OS_CONDITION = re.compile(
    r"^\s*#\s*(if|ifdef|ifndef|elif)\b.*\b(_WIN32|_WIN64|__linux__|__linux|linux|__unix__|__unix"
    r"|__APPLE__|__MACH__|__FreeBSD__|__ANDROID__|Q_OS_[A-Z0-9_]+)\b"
)


def source_files(src):
    return sorted(p for p in src.rglob("*") if p.is_file() and p.suffix in SOURCE_SUFFIXES)


def includes(path):
    """(line number, '<' or '"', name) for each #include of the file."""
    found = []
    for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
        match = INCLUDE.match(line)
        if match:
            found.append((number, match.group(1), match.group(2)))
    return found


def resolve(src, including, name):
    """The file of src/ that a quoted include names: beside the including file, else from src/."""
    for base in (including.parent, src):
        candidate = (base / name).resolve()
        if candidate.is_file() and src in candidate.parents:
            return candidate
    return None


def find_cycles(graph):
    """Each elementary cycle found by a depth-first search, reported once per back edge."""
    cycles = []
    state = {}  # 1: on the current path, 2: done
    path = []

    def visit(node):
        state[node] = 1
        path.append(node)
        for target in sorted(graph.get(node, ())):
            if state.get(target) == 1:
                cycles.append(path[path.index(target):] + [target])
            elif target not in state:
                visit(target)
        path.pop()
        state[node] = 2

    sys.setrecursionlimit(max(1000, 4 * len(graph) + 100))
    for node in sorted(graph):
        if node not in state:
            visit(node)
    return cycles


def main():
    root = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent)
    src = (root / "src").resolve()
    if not src.is_dir():
        print(f"check-includes: no src/ folder under {root}", file=sys.stderr)
        return 2

    os_half = src / "platform" / "os"
    forms_half = src / "platform" / "forms"
    tool_folders = [src / folder for folder in TOOL_FOLDERS]
    problems = []
    graph = {}

    def where(path, number):
        return f"{path.relative_to(root)}:{number}"

    for path in source_files(src):
        in_os = os_half in path.parents
        in_tool = any(folder in path.parents for folder in tool_folders)
        unit = path.with_suffix("")
        edges = graph.setdefault(unit, set())
        for number, kind, name in includes(path):
            if kind == '"':
                target = resolve(src, path, name)
                if target is not None:
                    if target.with_suffix("") != unit:
                        edges.add(target.with_suffix(""))
                    if in_os and forms_half in target.parents:
                        problems.append(f"{where(path, number)}: the OS half includes the form "
                                        f"half (\"{name}\"), which is built on Qt")
            if in_os and QT_HEADER.match(name):
                problems.append(f"{where(path, number)}: the OS half includes the Qt header "
                                f"<{name}>")
            if in_tool and kind == "<" and OS_HEADER.match(name):
                problems.append(f"{where(path, number)}: tool code includes the operating-system "
                                f"header <{name}>; use the platform layer")
        if in_tool:
            text = path.read_text(encoding="utf-8", errors="replace").splitlines()
            for number, line in enumerate(text, 1):
                if OS_CONDITION.match(line):
                    problems.append(f"{where(path, number)}: tool code tests the operating system "
                                    f"({line.strip()}); use the platform layer")

    for cycle in find_cycles(graph):
        chain = " -> ".join(str(p.relative_to(root)) for p in cycle)
        problems.append(f"include cycle: {chain}")

    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        print(f"check-includes: {len(problems)} problem(s) found", file=sys.stderr)
        return 1
    print(f"check-includes: {len(graph)} units, no include cycle, layering rules kept")
    return 0


if __name__ == "__main__":
    sys.exit(main())
