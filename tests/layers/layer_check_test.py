#!/usr/bin/env python3
"""The layer check refuses what crosses a layer and passes what does not.

Each case builds a small tree of src/ folders in a temporary folder, plants
one #include or one link, and runs the check on it.
"""

import contextlib
import io
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import check_layers  # noqa: E402


def run_check(files: dict):
    """The check's exit code and what it printed, on a tree of the given files."""
    with tempfile.TemporaryDirectory() as src:
        for relative, text in files.items():
            path = os.path.join(src, relative)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as file:
                file.write(text)
        out = io.StringIO()
        with contextlib.redirect_stdout(out), contextlib.redirect_stderr(io.StringIO()):
            code = check_layers.main(["check_layers.py", src])
        return code, out.getvalue()


def including(user: str, included: str) -> dict:
    return {user: f'#pragma once\n#include <vector>\n#include "{included}"\n', included: "#pragma once\n"}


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
            with self.subTest(user=user, included=included):
                code, out = run_check(including(user, included))
                self.assertEqual(code, 1, out)
                self.assertIn(f'{user}:3:', out)
                self.assertIn(included, out)

    def test_passes_an_include_of_its_own_layer_or_below(self):
        for user, included in self.ALLOWED:
            with self.subTest(user=user, included=included):
                code, out = run_check(including(user, included))
                self.assertEqual(code, 0, out)

    def test_refuses_an_include_that_climbs_out_by_a_relative_path(self):
        code, out = run_check({"stamp/model/AppModel.cpp": '#include "../views/ContentView.h"\n'})
        self.assertEqual(code, 1, out)

    def test_refuses_a_source_file_in_a_folder_of_no_known_layer(self):
        code, out = run_check({"plugins/Extra.cpp": '#include "core/io/Path.h"\n'})
        self.assertEqual(code, 1, out)
        self.assertIn("plugins/Extra.cpp", out)


class Links(unittest.TestCase):
    def test_refuses_a_library_that_links_one_above_or_of_the_other_workflow(self):
        for folder, line in [
            ("ui", "target_link_libraries(kn_ui PUBLIC kn_stamp_model Qt6::Widgets)"),
            ("session/model", "target_link_libraries(kn_session_model PUBLIC kn_session kn_stamp_model)"),
            ("modelkit", "target_link_libraries(kn_modelkit PUBLIC kn_core kn_ui)"),
        ]:
            with self.subTest(line=line):
                code, out = run_check({f"{folder}/CMakeLists.txt": line + "\n"})
                self.assertEqual(code, 1, out)
                self.assertIn(f"{folder}/CMakeLists.txt", out)

    def test_passes_the_links_the_layers_allow(self):
        code, out = run_check({
            "app/CMakeLists.txt": "target_link_libraries(kn_app PUBLIC kn_stamp_views kn_session_views Qt6::Network)\n",
            "session/views/CMakeLists.txt": "target_link_libraries(kn_session_views PUBLIC kn_ui kn_session_model)\n",
            # A commented-out link is no link.
            "ui/CMakeLists.txt": "# target_link_libraries(kn_ui PUBLIC kn_stamp_model)\n"
                                 "target_link_libraries(kn_ui PUBLIC kn_modelkit Qt6::Widgets)\n",
        })
        self.assertEqual(code, 0, out)


if __name__ == "__main__":
    unittest.main(verbosity=2)
