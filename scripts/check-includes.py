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
  4. Tool code includes no Qt header: it reaches the toolkit through the form-framework half.
  5. The folders of the operating-system half (core, text, file, serial, ...) include each other
     without a circle: where a folder's files include another folder's, no file of that other
     folder leads back to it, directly or through further folders.

Prints every violation and exits with 1 when there is one, 0 otherwise.
Usage: scripts/check-includes.py [repository root]
       scripts/check-includes.py --self-test   plants each kind of violation in a scratch tree
                                               and fails unless every one is found
"""

import re
import sys
import tempfile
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


def check(root):
    """The violations found in the tree under root, one text each; None when root has no src/."""
    src = (root / "src").resolve()
    if not src.is_dir():
        return None

    os_half = src / "platform" / "os"
    forms_half = src / "platform" / "forms"
    tool_folders = [src / folder for folder in TOOL_FOLDERS]
    problems = []
    graph = {}
    # Folder of the OS half -> folder it includes -> the first include that makes the edge.
    folder_edges = {}

    def where(path, number):
        return f"{path.relative_to(root)}:{number}"

    def os_folder(path):
        """The folder of the OS half that holds path (core, text, ...), or None."""
        if os_half not in path.parents:
            return None
        parts = path.relative_to(os_half).parts
        return parts[0] if len(parts) > 1 else None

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
                    here, there = os_folder(path), os_folder(target)
                    if here and there and here != there:
                        folder_edges.setdefault(here, {}).setdefault(there, where(path, number))
            if in_os and QT_HEADER.match(name):
                problems.append(f"{where(path, number)}: the OS half includes the Qt header "
                                f"<{name}>")
            if in_tool and kind == "<" and QT_HEADER.match(name):
                problems.append(f"{where(path, number)}: tool code includes the Qt header "
                                f"<{name}>; use the form-framework half")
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

    folder_graph = {folder: set(targets) for folder, targets in folder_edges.items()}
    for cycle in find_cycles(folder_graph):
        steps = [f"{a} -> {b} ({folder_edges[a][b]})" for a, b in zip(cycle, cycle[1:])]
        problems.append("folder circle in src/platform/os: " + ", ".join(steps))
    return problems


# Each planted violation: the files written into a scratch tree, and a piece of the text that
# must report it. The first case is a clean tree, which must pass.
SELF_TEST_CASES = [
    ("a clean tree", {
        "src/platform/os/core/a.h": '#pragma once\n',
        "src/platform/os/text/b.h": '#include "platform/os/core/a.h"\n',
        "src/app/main.cpp": '#include "platform/os/text/b.h"\n',
    }, None),
    ("a circle between two folders of the OS half", {
        "src/platform/os/core/a.h": '#pragma once\n',
        "src/platform/os/core/a.cpp": '#include "platform/os/text/b.h"\n',
        "src/platform/os/text/b.h": '#include "platform/os/core/a.h"\n',
    }, "folder circle in src/platform/os: core -> text"),
    ("a circle through three folders", {
        "src/platform/os/file/f.cpp": '#include "platform/os/serial/s.h"\n',
        "src/platform/os/serial/s.h": '#include "platform/os/sync/y.h"\n',
        "src/platform/os/sync/y.h": '#pragma once\n',
        "src/platform/os/sync/y.cpp": '#include "platform/os/file/g.h"\n',
        "src/platform/os/file/g.h": '#pragma once\n',
    }, "folder circle in src/platform/os: file -> serial"),
    ("a Qt header in tool code", {
        "src/app/main.cpp": '#include <QWidget>\n',
    }, "tool code includes the Qt header <QWidget>"),
    ("a Qt header in the OS half", {
        "src/platform/os/core/a.cpp": '#include <QtCore/QString>\n',
    }, "the OS half includes the Qt header"),
    ("the form half reached from the OS half", {
        "src/platform/forms/w.h": '#pragma once\n',
        "src/platform/os/core/a.cpp": '#include "platform/forms/w.h"\n',
    }, "the OS half includes the form half"),
    ("an operating-system header in tool code", {
        "src/components/c.cpp": '#include <unistd.h>\n',
    }, "tool code includes the operating-system header <unistd.h>"),
    ("an operating-system test in tool code", {
        "src/device/d.cpp": '#ifdef __linux__\n#endif\n',
    }, "tool code tests the operating system"),
    ("a circle between two units", {
        "src/app/a.h": '#pragma once\n',
        "src/app/a.cpp": '#include "b.h"\n',
        "src/app/b.h": '#pragma once\n',
        "src/app/b.cpp": '#include "a.h"\n',
    }, "include cycle:"),
]


def self_test():
    failures = 0
    for name, files, expected in SELF_TEST_CASES:
        with tempfile.TemporaryDirectory(prefix="check-includes-") as scratch:
            root = Path(scratch).resolve()
            for relative, text in files.items():
                (root / relative).parent.mkdir(parents=True, exist_ok=True)
                (root / relative).write_text(text, encoding="utf-8")
            problems = check(root)
            if expected is None:
                ok = problems == []
            else:
                ok = any(expected in problem for problem in problems)
            if not ok:
                failures += 1
                print(f"self-test: {name}: expected {expected or 'no problem'!r}, got {problems}",
                      file=sys.stderr)
    if failures:
        print(f"check-includes self-test: {failures} of {len(SELF_TEST_CASES)} cases failed",
              file=sys.stderr)
        return 1
    print(f"check-includes self-test: {len(SELF_TEST_CASES)} cases passed")
    return 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    root = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent)
    problems = check(root)
    if problems is None:
        print(f"check-includes: no src/ folder under {root}", file=sys.stderr)
        return 2
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        print(f"check-includes: {len(problems)} problem(s) found", file=sys.stderr)
        return 1
    print("check-includes: no include cycle, no folder circle in the OS half, layering rules kept")
    return 0


if __name__ == "__main__":
    sys.exit(main())
