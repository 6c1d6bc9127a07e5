#!/usr/bin/env python3
"""Checks that the sources keep their layers.

Every target has the whole of src/ on its include path, so the compiler
accepts a model file that includes a view, or one workflow that includes the
other. This check refuses both, for the #include lines of every source file
and for the kn_ libraries each folder's CMakeLists.txt links:

- a file may include its own layer and those below it, never one above;
- a workflow (stamp, session) may include what is shared and its own
  workflow, never the other one; what is shared includes no workflow at all;
- the application, at the top, may include everything.

Usage: check_layers.py [SRC_FOLDER]   (default: the src/ beside this script)
Prints one line per crossing and exits 1 when there is any.
"""

import os
import re
import sys
from dataclasses import dataclass
from typing import Optional


@dataclass(frozen=True)
class Layer:
    folder: str              # below src/, with a trailing slash
    library: str             # the kn_ library the folder's CMakeLists.txt declares
    rank: int                # lower layers have lower ranks
    workflow: Optional[str]  # None for what every workflow shares
    top: bool = False        # the application, which puts both workflows together


# Lowest first. A new folder under src/ needs a line here, or the check fails.
LAYERS = [
    Layer("core/", "kn_core", 1, None),
    Layer("session/sync/", "kn_session", 2, "session"),
    Layer("session/resolve/", "kn_session", 2, "session"),
    Layer("modelkit/", "kn_modelkit", 3, None),
    Layer("stamp/model/", "kn_stamp_model", 4, "stamp"),
    Layer("session/model/", "kn_session_model", 4, "session"),
    Layer("ui/", "kn_ui", 5, None),
    Layer("stamp/views/", "kn_stamp_views", 6, "stamp"),
    Layer("session/views/", "kn_session_views", 6, "session"),
    Layer("app/", "kn_app", 7, None, top=True),
]

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
LINK = re.compile(r"target_link_libraries\s*\(\s*(\S+)([^)]*)\)", re.S)


def layer_of_path(relative: str) -> Optional[Layer]:
    """The layer of a path below src/ (a source file or an include)."""
    matches = [layer for layer in LAYERS if relative.startswith(layer.folder)]
    return max(matches, key=lambda layer: len(layer.folder)) if matches else None


def layers_of_library(library: str) -> list:
    return [layer for layer in LAYERS if layer.library == library]


def may_use(user: Layer, used: Layer) -> bool:
    if user.top:
        return True
    if used.rank > user.rank:
        return False
    return used.workflow is None or used.workflow == user.workflow


def describe(layer: Layer) -> str:
    return f"{layer.folder.rstrip('/')} ({layer.library})"


def check_includes(src: str, relative: str, layer: Layer) -> list:
    problems = []
    path = os.path.join(src, relative)
    with open(path, encoding="utf-8", errors="replace") as file:
        for number, line in enumerate(file, start=1):
            match = INCLUDE.match(line)
            if not match:
                continue
            included = os.path.normpath(match.group(1)).replace(os.sep, "/")
            if included.startswith("../") or ".." in included.split("/"):
                problems.append(f"{relative}:{number}: includes \"{match.group(1)}\" by a relative path; "
                                "name it from src/")
                continue
            used = layer_of_path(included)
            if used is None:
                # A header beside the file, or one outside src/ (generated files, tests).
                continue
            if not may_use(layer, used):
                problems.append(f"{relative}:{number}: {describe(layer)} includes \"{included}\" "
                                f"of {describe(used)}")
    return problems


def check_links(src: str, relative: str) -> list:
    problems = []
    path = os.path.join(src, relative)
    with open(path, encoding="utf-8", errors="replace") as file:
        text = re.sub(r"#[^\n]*", "", file.read())
    for match in LINK.finditer(text):
        users = layers_of_library(match.group(1))
        if not users:
            continue
        for library in match.group(2).split():
            for used in layers_of_library(library):
                for user in users:
                    if not may_use(user, used):
                        problems.append(f"{relative}: {user.library} links {library} of {describe(used)}")
    return sorted(set(problems))


def check(src: str) -> list:
    problems = []
    for folder, _, files in os.walk(src):
        for name in sorted(files):
            relative = os.path.relpath(os.path.join(folder, name), src).replace(os.sep, "/")
            if name == "CMakeLists.txt":
                problems += check_links(src, relative)
                continue
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            layer = layer_of_path(relative)
            if layer is None:
                problems.append(f"{relative}: lies in no known layer; add its folder to {os.path.basename(__file__)}")
                continue
            problems += check_includes(src, relative, layer)
    return problems


def main(argv: list) -> int:
    here = os.path.dirname(os.path.abspath(__file__))
    src = argv[1] if len(argv) > 1 else os.path.join(here, "..", "src")
    if not os.path.isdir(src):
        print(f"no such folder: {src}", file=sys.stderr)
        return 2
    problems = check(src)
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} layer crossing(s)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
