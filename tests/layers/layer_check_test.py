#!/usr/bin/env python3
"""The layer check refuses what crosses a layer and passes what does not.

Each include case builds a small tree of src/ folders in a temporary folder,
plants one #include, and runs the check on it. Each link case configures a
small CMake project laid out as ours (a folder per layer declaring its
library, the link graph of cmake/LinkGraph.cmake), plants one link, and runs
the check on the graph CMake wrote.
"""

import contextlib
import io
import json
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
import check_layers  # noqa: E402

CMAKE = os.environ.get("KN_CMAKE", "cmake")

# The links our libraries make, each allowed.
ALLOWED_LINKS = {
    "kn_core": [],
    "kn_session": ["kn_core"],
    "kn_modelkit": ["kn_core"],
    "kn_stamp_model": ["kn_modelkit", "kn_core"],
    "kn_session_model": ["kn_session", "kn_modelkit"],
    "kn_ui": ["kn_modelkit"],
    "kn_stamp_views": ["kn_ui", "kn_stamp_model"],
    "kn_session_views": ["kn_ui", "kn_session_model"],
    "kn_app": ["kn_stamp_views", "kn_session_views"],
}


def write_tree(root: str, files: dict):
    for relative, text in files.items():
        path = os.path.join(root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as file:
            file.write(text)


def run_main(src: str, graph: str):
    """The check's exit code and what it printed."""
    out = io.StringIO()
    with contextlib.redirect_stdout(out), contextlib.redirect_stderr(io.StringIO()):
        code = check_layers.main(["check_layers.py", src, graph])
    return code, out.getvalue()


def run_check(files: dict, links: dict = None):
    """The check on a tree of the given files below src/, with the links the
    layers allow; `links` (target, name of a link) are made in the tree
    before it runs."""
    with tempfile.TemporaryDirectory() as root:
        src = os.path.join(root, "src")
        os.makedirs(src)
        write_tree(src, files)
        for target, link in (links or {}).items():
            os.symlink(os.path.join(src, target), os.path.join(src, link))
        graph = os.path.join(root, "link-graph.json")
        with open(graph, "w", encoding="utf-8") as file:
            json.dump(ALLOWED_LINKS, file)
        return run_main(src, graph)


def including(user: str, included: str, line: str = None) -> dict:
    line = line if line is not None else f'#include "{included}"'
    return {user: f"#pragma once\n#include <vector>\n{line}\n", included: "#pragma once\n"}


class Includes(unittest.TestCase):
    REFUSED = [
        ("core/audio/WAVFile.cpp", "ui/style/Palette.h"),                    # the foundation reaching a view
        ("core/matching/Engine.cpp", "modelkit/LogLine.h"),                  # no Qt below the models
        ("session/sync/SessionSync.cpp", "session/model/SessionModel.h"),   # the engine reaching its model
        ("modelkit/Throttle.cpp", "session/sync/SessionResult.h"),          # the shared kit knowing a workflow
        ("stamp/model/AppModel.cpp", "stamp/views/ContentView.h"),          # a model reaching its views
        ("session/model/SessionModel.cpp", "stamp/model/AppModel.h"),       # one workflow knowing the other
        ("ui/settings/SettingsView.cpp", "stamp/model/AppModel.h"),         # the shared widgets knowing a workflow
        ("session/views/SessionView.cpp", "stamp/views/ResultsTable.h"),
        ("stamp/views/ContentView.cpp", "session/resolve/ResolveJob.h"),
        ("ui/widgets/Button.cpp", "app/MainWindow.h"),
    ]
    ALLOWED = [
        ("app/RootView.cpp", "stamp/views/ContentView.h"),
        ("app/RootView.cpp", "session/views/SessionView.h"),
        ("session/views/SessionView.cpp", "session/sync/SessionResult.h"),
        ("session/views/SessionView.cpp", "ui/style/Palette.h"),
        ("session/model/SessionModel.cpp", "modelkit/LogLine.h"),
        ("session/resolve/TimelineReport.cpp", "session/sync/SessionResult.h"),
        ("ui/settings/SettingsView.cpp", "modelkit/SettingsStore.h"),
        ("stamp/model/AppModel.cpp", "core/matching/Engine.h"),
    ]

    def test_refuses_an_include_of_a_layer_above_or_of_the_other_workflow(self):
        for user, included in self.REFUSED:
            # Angle brackets find the header as well: src/ is on every include path.
            for line in (f'#include "{included}"', f"#include <{included}>"):
                with self.subTest(user=user, line=line):
                    code, out = run_check(including(user, included, line))
                    self.assertEqual(code, 1, out)
                    self.assertIn(f'{user}:3:', out)
                    self.assertIn(included, out)

    def test_passes_an_include_of_its_own_layer_or_below(self):
        for user, included in self.ALLOWED:
            for line in (f'#include "{included}"', f"#include <{included}>"):
                with self.subTest(user=user, line=line):
                    code, out = run_check(including(user, included, line))
                    self.assertEqual(code, 0, out)

    def test_refuses_every_spelling_the_compiler_takes_for_an_include(self):
        user, included = "core/media/MP4Box.cpp", "session/sync/SessionResult.h"
        for line in [
            "  #  include <session/sync/SessionResult.h>",
            "#include_next <session/sync/SessionResult.h>",
            "#import \"session/sync/SessionResult.h\"",
            "/* the result type */ #include \"session/sync/SessionResult.h\"",
            "#include \\\n    <session/sync/SessionResult.h>",
        ]:
            with self.subTest(line=line):
                code, out = run_check(including(user, included, line))
                self.assertEqual(code, 1, out)
                self.assertIn(f"{user}:3: core (kn_core) includes ", out)

    def test_checks_headers_of_every_kind_and_any_file_a_source_includes(self):
        for files, crossing in [
            ({"core/audio/WAVFile.inl": '#include <ui/style/Palette.h>\n'}, "core/audio/WAVFile.inl:1:"),
            ({"core/media/Box.hxx": '#include "stamp/model/AppModel.h"\n'}, "core/media/Box.hxx:1:"),
            ({"modelkit/Names.ipp": '#include "session/sync/SessionResult.h"\n'}, "modelkit/Names.ipp:1:"),
            # A file of a name no source goes by, brought in by an include.
            ({"core/matching/Engine.cpp": '#include "core/matching/Tables.def"\n',
              "core/matching/Tables.def": '\n#include "ui/style/Palette.h"\n'}, "core/matching/Tables.def:2:"),
        ]:
            with self.subTest(crossing=crossing):
                code, out = run_check(files)
                self.assertEqual(code, 1, out)
                self.assertIn(crossing, out)

    def test_refuses_an_include_by_a_relative_or_absolute_path(self):
        for line in ['#include "../views/ContentView.h"', "#include <stamp/model/../views/ContentView.h>",
                     '#include "/home/me/kestrelon/src/stamp/views/ContentView.h"']:
            with self.subTest(line=line):
                code, out = run_check({"stamp/model/AppModel.cpp": line + "\n"})
                self.assertEqual(code, 1, out)
                self.assertIn("stamp/model/AppModel.cpp:1:", out)

    def test_refuses_an_include_through_a_folder_linked_from_another_layer(self):
        code, out = run_check({"core/io/Path.cpp": '#include "views/ContentView.h"\n',
                               "stamp/views/ContentView.h": "#pragma once\n"},
                              links={"stamp/views": "core/io/views"})
        self.assertEqual(code, 1, out)
        self.assertIn('core/io/Path.cpp:1: core (kn_core) includes "views/ContentView.h" of stamp/views', out)

    def test_refuses_an_include_through_a_macro(self):
        code, out = run_check({"core/io/Path.cpp": '#define KN_VIEW "ui/style/Palette.h"\n#include KN_VIEW\n'})
        self.assertEqual(code, 1, out)
        self.assertIn("core/io/Path.cpp:2: includes through a macro", out)

    def test_passes_what_only_looks_like_an_include_or_is_a_header_beside_the_file(self):
        code, out = run_check({
            "core/text/Notes.cpp": (
                '// #include "ui/style/Palette.h"\n'
                '/*\n#include <ui/style/Palette.h>\n*/\n'
                'const char* script = R"py(\n#include "stamp/views/ContentView.h"\n)py";\n'
                'const char* url = "http://example.org/*";\n'
                '#include "core/text/Notes.h"\n'
                '#include "Local.h"\n'
                '#include <QString>\n'),
            "core/text/Notes.h": "#pragma once\n",
            # Found beside the including file before src/ is searched.
            "core/text/Local.h": "#pragma once\n",
        })
        self.assertEqual(code, 0, out)

    def test_refuses_a_source_file_in_a_folder_of_no_known_layer(self):
        code, out = run_check({"plugins/Extra.cpp": '#include "core/io/Path.h"\n'})
        self.assertEqual(code, 1, out)
        self.assertIn("plugins/Extra.cpp", out)


# Where the real tree declares each library.
DECLARED_IN = {
    "kn_core": "src/core",
    "kn_session": "src/session",
    "kn_modelkit": "src/modelkit",
    "kn_stamp_model": "src/stamp/model",
    "kn_session_model": "src/session/model",
    "kn_ui": "src/ui",
    "kn_stamp_views": "src/stamp/views",
    "kn_session_views": "src/session/views",
    "kn_app": "src/app",
}


def declare(library: str) -> str:
    """A folder's CMakeLists.txt declaring its library with the links it may make."""
    links = " ".join(ALLOWED_LINKS[library])
    text = f"add_library({library} STATIC ${{CMAKE_BINARY_DIR}}/empty.c)\n"
    if links:
        text += f"target_link_libraries({library} PUBLIC {links})\n"
    return text


def run_project_check(planted: dict, top: str = ""):
    """Configures a project laid out as ours, each library declared in its
    folder; `planted` replaces or adds files (a folder's CMakeLists.txt
    included), `top` goes at the end of the top-level CMakeLists.txt. Gives
    the check's exit code and output on the graph CMake wrote."""
    files = {f"{folder}/CMakeLists.txt": declare(library) for library, folder in DECLARED_IN.items()}
    files.update(planted)
    subdirectories = [os.path.dirname(path) for path in files if path.endswith("/CMakeLists.txt")]
    files["CMakeLists.txt"] = (
        "cmake_minimum_required(VERSION 3.25)\n"
        "project(Planted LANGUAGES C)\n"
        f'include("{ROOT}/cmake/LinkGraph.cmake")\n'
        'file(WRITE "${CMAKE_BINARY_DIR}/empty.c" "")\n'
        + "".join(f"add_subdirectory({folder})\n" for folder in subdirectories)
        + top)
    with tempfile.TemporaryDirectory() as root:
        source = os.path.join(root, "project")
        write_tree(source, files)
        build = os.path.join(root, "build")
        configured = subprocess.run([CMAKE, "-S", source, "-B", build], capture_output=True, text=True)
        if configured.returncode != 0:
            raise AssertionError("the planted project did not configure:\n" + configured.stdout + configured.stderr)
        return run_main(os.path.join(source, "src"), os.path.join(build, "link-graph.json"))


class Links(unittest.TestCase):
    def test_refuses_a_library_that_links_one_above_or_of_the_other_workflow(self):
        for folder, line in [
            ("src/ui", "target_link_libraries(kn_ui PUBLIC kn_stamp_model m)"),
            ("src/session/model", "target_link_libraries(kn_session_model PRIVATE kn_session kn_stamp_model)"),
            ("src/modelkit", "target_link_libraries(kn_modelkit INTERFACE kn_core kn_ui)"),
        ]:
            with self.subTest(line=line):
                library = line.split("(")[1].split()[0]
                code, out = run_project_check({f"{folder}/CMakeLists.txt": declare(library) + line + "\n"})
                self.assertEqual(code, 1, out)
                self.assertIn(f"({library}) links ", out)

    def test_refuses_a_link_however_cmake_is_told_to_make_it(self):
        cases = [
            ("a variable",
             {"src/core/CMakeLists.txt": declare("kn_core") +
              "set(KN_CORE_EXTRAS kn_ui)\ntarget_link_libraries(kn_core PUBLIC ${KN_CORE_EXTRAS})\n"},
             "", "core (kn_core) links kn_ui of ui (kn_ui)"),
            ("a generator expression",
             {"src/modelkit/CMakeLists.txt": declare("kn_modelkit") +
              "target_link_libraries(kn_modelkit PRIVATE $<BUILD_INTERFACE:kn_session>)\n"},
             "", "modelkit (kn_modelkit) links kn_session of session/sync (kn_session)"),
            ("a generator expression of a configuration not being built",
             {"src/stamp/model/CMakeLists.txt": declare("kn_stamp_model") +
              "target_link_libraries(kn_stamp_model PUBLIC $<$<CONFIG:Debug>:kn_session_model>)\n"},
             "", "stamp/model (kn_stamp_model) links kn_session_model of session/model (kn_session_model)"),
            ("the top-level CMakeLists.txt", {},
             "target_link_libraries(kn_core PUBLIC kn_session)\n",
             "core (kn_core) links kn_session of session/sync (kn_session)"),
            ("another folder's CMakeLists.txt",
             {"tests/CMakeLists.txt": "target_link_libraries(kn_session PUBLIC kn_modelkit)\n"},
             "", "session/sync (kn_session) links kn_modelkit of modelkit (kn_modelkit)"),
            ("a function of a module",
             {"cmake/Extras.cmake": "function(kn_extra library extra)\n"
                                    "  target_link_libraries(${library} PUBLIC ${extra})\nendfunction()\n",
              "src/ui/CMakeLists.txt": declare("kn_ui") + "include(${PROJECT_SOURCE_DIR}/cmake/Extras.cmake)\n"
                                                          "kn_extra(kn_ui kn_stamp_views)\n"},
             "", "ui (kn_ui) links kn_stamp_views of stamp/views (kn_stamp_views)"),
            ("an alias",
             {"src/ui/CMakeLists.txt": declare("kn_ui") + "add_library(kn::ui ALIAS kn_ui)\n",
              "src/modelkit/CMakeLists.txt": declare("kn_modelkit") +
              "target_link_libraries(kn_modelkit PUBLIC kn::ui)\n"},
             "", "modelkit (kn_modelkit) links kn_ui of ui (kn_ui)"),
            ("the folder's link_libraries",
             {"src/session/CMakeLists.txt": "link_libraries(kn_app)\n" + declare("kn_session")},
             "", "session/sync (kn_session) links kn_app of app (kn_app)"),
            ("a property set directly",
             {"src/stamp/views/CMakeLists.txt": declare("kn_stamp_views") +
              "set_property(TARGET kn_stamp_views APPEND PROPERTY INTERFACE_LINK_LIBRARIES kn_session_views)\n"},
             "", "stamp/views (kn_stamp_views) links kn_session_views of session/views (kn_session_views)"),
            ("a target of no layer in between",
             {"src/core/CMakeLists.txt": declare("kn_core") +
              "add_library(kn_core_extras INTERFACE)\n"
              "target_link_libraries(kn_core_extras INTERFACE kn_stamp_model)\n"
              "target_link_libraries(kn_core PRIVATE kn_core_extras)\n"},
             "", "core (kn_core) links kn_stamp_model of stamp/model (kn_stamp_model) through kn_core_extras"),
            ("a call deferred to the end",
             {}, "cmake_language(DEFER CALL target_link_libraries kn_ui PUBLIC kn_app)\n",
             "ui (kn_ui) links kn_app of app (kn_app)"),
        ]
        for what, planted, top, crossing in cases:
            with self.subTest(what):
                code, out = run_project_check(planted, top)
                self.assertEqual(code, 1, out)
                self.assertIn(crossing, out)

    def test_passes_the_links_the_layers_allow(self):
        code, out = run_project_check({
            # What is outside the layers may link any of them.
            "tests/CMakeLists.txt": "add_library(kn_testsupport STATIC ${CMAKE_BINARY_DIR}/empty.c)\n"
                                    "target_link_libraries(kn_testsupport PUBLIC kn_core)\n"
                                    "add_executable(app_tests ${CMAKE_BINARY_DIR}/empty.c)\n"
                                    "target_link_libraries(app_tests PRIVATE kn_app kn_testsupport)\n",
            # A commented-out link is no link; names that are no target are left alone.
            "src/ui/CMakeLists.txt": declare("kn_ui") +
                                     "add_library(Qt6::Widgets INTERFACE IMPORTED)\n"
                                     "# target_link_libraries(kn_ui PUBLIC kn_stamp_model)\n"
                                     "target_link_libraries(kn_ui PUBLIC Qt6::Widgets m $<LINK_ONLY:kn_core>)\n",
        })
        self.assertEqual(code, 0, out)

    def test_refuses_a_graph_without_one_of_the_libraries(self):
        files = {f"{folder}/CMakeLists.txt": declare(library) for library, folder in DECLARED_IN.items()}
        files["src/session/model/CMakeLists.txt"] = "# not declared\n"
        code, out = run_project_check(files)
        self.assertEqual(code, 1, out)
        self.assertIn("kn_session_model: the build declares no such library", out)

    def test_cannot_check_without_the_graph(self):
        with tempfile.TemporaryDirectory() as root:
            code, out = run_main(root, os.path.join(root, "link-graph.json"))
        self.assertEqual(code, 2, out)


if __name__ == "__main__":
    unittest.main(verbosity=2)
