#!/usr/bin/env python3
"""Checks that the sources keep their layers.

Every target has the whole of src/ on its include path, so the compiler
accepts a model file that includes a view, or one workflow that includes the
other. This check refuses both, for the #include lines of every source file
and for every link of the kn_ libraries:

- a file may include its own layer and those below it, never one above;
- a workflow (stamp, session) may include what is shared and its own
  workflow, never the other one; what is shared includes no workflow at all;
- the application, at the top, may include everything.

The links are read from the link graph the build writes when it is configured
(cmake/LinkGraph.cmake): CMake has then resolved every variable, function,
alias and generator expression, and applied the links of every CMakeLists.txt.
A library reached through a target that is no layer (an interface library,
say) counts as linked.

Usage: check_layers.py SRC_FOLDER LINK_GRAPH   (LINK_GRAPH: <build>/link-graph.json)
Prints one line per crossing and exits 1 when there is any, 2 when it cannot
read what it checks.
"""

import json
import os
import re
import sys
from collections import deque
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

# Every name C and C++ sources and headers go by. A file of any other name is
# checked too when a checked file includes it.
SOURCE_SUFFIXES = (".h", ".hh", ".hpp", ".hxx", ".h++", ".inl", ".ipp", ".tpp", ".tcc", ".inc",
                   ".c", ".cc", ".cpp", ".cxx", ".c++", ".ixx", ".cppm")
DIRECTIVE = re.compile(r"\s*#\s*(include|include_next|import)\b(.*)")
HEADER_NAME = re.compile(r'\s*(?:"([^"\n]*)"|<([^>\n]*)>)')
# Where a comment or a literal may begin.
SPECIAL = re.compile(r'/[/*]|["\']|(?:u8|u|U|L)?R"')
RAW_STRING = re.compile(r'(?:u8|u|U|L)?R"([^()\\\s"]{0,16})\(')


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


def code_lines(text: str) -> list:
    """The logical lines of a C or C++ text with their first line's number:
    lines continued by a backslash joined, comments blanked (so that
    `/* note */ #include <x>` is seen as the directive it is) and the insides
    of raw string literals blanked (so that a text holding a line
    "#include ..." is not). Other literals stay as they are: they end on
    their line, and a "//" inside one starts no comment."""
    logical, numbers = [], []
    pending, start = "", 0
    for number, line in enumerate(text.split("\n"), start=1):
        if not pending:
            start = number
        if line.endswith("\\"):
            pending += line[:-1]
            continue
        logical.append(pending + line)
        numbers.append(start)
        pending = ""
    if pending:
        logical.append(pending)
        numbers.append(start)

    joined = "\n".join(logical)
    out = []
    i, n = 0, len(joined)
    while i < n:
        special = SPECIAL.search(joined, i)
        if not special:
            out.append(joined[i:])
            break
        out.append(joined[i:special.start()])
        i = special.start()
        if joined.startswith("//", i):
            end = joined.find("\n", i)
            i = n if end < 0 else end
            out.append(" ")
            continue
        if joined.startswith("/*", i):
            end = joined.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append(" " + "\n" * joined.count("\n", i, end))
            i = end
            continue
        raw = RAW_STRING.match(joined, i)
        if raw and (i == 0 or not (joined[i - 1].isalnum() or joined[i - 1] == "_")):
            closing = ")" + raw.group(1) + '"'
            end = joined.find(closing, raw.end())
            end = n if end < 0 else end + len(closing)
            out.append('""' + "\n" * joined.count("\n", i, end))
            i = end
            continue
        quote = joined[i]
        if quote in "\"'":
            j = i + 1
            while j < n and joined[j] not in (quote, "\n"):
                j += 2 if joined[j] == "\\" else 1
            end = j + 1 if j < n and joined[j] == quote else j
            out.append(joined[i:end])
            i = end
            continue
        out.append(joined[i])
        i += 1
    return list(zip(numbers, "".join(out).split("\n")))


def resolve(src: str, relative: str, name: str, quoted: bool) -> str:
    """Where an include leads, below src/: a quoted name is looked for beside
    the including file first, as the compiler does; otherwise, and for a name
    in angle brackets, it is taken from src/, which every target has on its
    include path."""
    found = os.path.normpath(name)
    if quoted:
        beside = os.path.normpath(os.path.join(os.path.dirname(relative), name))
        if os.path.isfile(os.path.join(src, beside)):
            found = beside
    if os.path.isfile(os.path.join(src, found)):
        # By the file's own place: a folder linked into another layer's leads there.
        found = os.path.relpath(os.path.realpath(os.path.join(src, found)), os.path.realpath(src))
    return found.replace(os.sep, "/")


def check_includes(src: str, relative: str, layer: Layer) -> tuple:
    """The crossings of one file, and the files below src/ it includes."""
    problems, included_files = [], []
    path = os.path.join(src, relative)
    with open(path, encoding="utf-8", errors="replace") as file:
        lines = code_lines(file.read())
    for number, line in lines:
        directive = DIRECTIVE.match(line)
        if not directive:
            continue
        where = f"{relative}:{number}"
        header = HEADER_NAME.match(directive.group(2))
        if not header:
            problems.append(f"{where}: includes through a macro ({line.strip()}); name the header")
            continue
        quoted = header.group(1) is not None
        name = header.group(1) if quoted else header.group(2)
        shown = f'"{name}"' if quoted else f"<{name}>"
        if os.path.isabs(name) or ".." in name.replace("\\", "/").split("/"):
            problems.append(f"{where}: includes {shown} by a relative or absolute path; name it from src/")
            continue
        target = resolve(src, relative, name, quoted)
        if os.path.isfile(os.path.join(src, target)):
            included_files.append(target)
        used = layer_of_path(target)
        if used is None:
            # A system or library header, or a generated one.
            continue
        if not may_use(layer, used):
            problems.append(f"{where}: {describe(layer)} includes {shown} of {describe(used)}")
    return problems, included_files


def check_sources(src: str) -> list:
    problems = []
    pending = deque()
    for folder, _, files in os.walk(src):
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                pending.append(os.path.relpath(os.path.join(folder, name), src).replace(os.sep, "/"))
    checked = set()
    while pending:
        relative = pending.popleft()
        if relative in checked:
            continue
        checked.add(relative)
        layer = layer_of_path(relative)
        if layer is None:
            problems.append(f"{relative}: lies in no known layer; add its folder to {os.path.basename(__file__)}")
            continue
        found, included = check_includes(src, relative, layer)
        problems += found
        pending.extend(included)
    return problems


def linked_layer_libraries(graph: dict, library: str) -> dict:
    """The other layer libraries `library` links, each with the chain of
    targets that are no layer through which it links it (empty: directly)."""
    layer_libraries = {layer.library for layer in LAYERS}
    reached = {}
    seen = {library}
    queue = deque([(library, [])])
    while queue:
        target, chain = queue.popleft()
        for linked in graph.get(target, []):
            if linked in seen:
                continue
            seen.add(linked)
            if linked in layer_libraries:
                reached[linked] = chain
            else:
                queue.append((linked, chain + [linked]))
    return reached


def check_links(graph: dict) -> list:
    problems = []
    for library in sorted({layer.library for layer in LAYERS}):
        if library not in graph:
            problems.append(f"{library}: the build declares no such library")
            continue
        for linked, chain in sorted(linked_layer_libraries(graph, library).items()):
            through = f" through {' and '.join(chain)}" if chain else ""
            for user in layers_of_library(library):
                for used in layers_of_library(linked):
                    if not may_use(user, used):
                        problems.append(f"{describe(user)} links {linked} of {describe(used)}{through}")
    return problems


def read_graph(path: str) -> Optional[dict]:
    try:
        with open(path, encoding="utf-8") as file:
            graph = json.load(file)
    except (OSError, ValueError) as error:
        print(f"cannot read the link graph {path} ({error}); configure the build, which writes it",
              file=sys.stderr)
        return None
    if not isinstance(graph, dict) or not all(
            isinstance(linked, list) and all(isinstance(name, str) for name in linked) for linked in graph.values()):
        print(f"the link graph {path} is not an object of lists of target names", file=sys.stderr)
        return None
    return graph


def main(argv: list) -> int:
    if len(argv) != 3:
        print("usage: check_layers.py SRC_FOLDER LINK_GRAPH", file=sys.stderr)
        return 2
    src, graph_path = argv[1], argv[2]
    if not os.path.isdir(src):
        print(f"no such folder: {src}", file=sys.stderr)
        return 2
    graph = read_graph(graph_path)
    if graph is None:
        return 2
    problems = check_sources(src) + check_links(graph)
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} layer crossing(s)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
