#!/usr/bin/env python3
"""The editor section of a scene file through tvqinspect: in editor mode (-e)
the scene prints it under "editor" and -s writes it back byte for byte; in
player mode it is skipped, not printed, and written back empty.

The scene file is built by test_world_files.scene_file (its last section is
the editor section) with objects 1 to 4; the section bodies are the fixtures of
tests/EngineCore/EditionLevel/Scene/editor_section_fixtures.py.
"""
import json
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_world_files import TOOL, record, scene_file, section  # noqa: E402

SOURCE = os.environ.get("TVX_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", "..", ".."))
CORPUS = os.path.join(SOURCE, "fuzz", "corpus", "editor_section")


def fixture(name):
    with open(os.path.join(CORPUS, name), "rb") as f:
        return f.read()


def scene_with_editor_section(body):
    whole = scene_file(32, [[record(id_=i) for i in range(1, 5)]])
    return whole[:-4] + section(body)  # the written file ends with an empty editor section


class EditorSectionTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="tvx-editor-py-")
        os.makedirs(os.path.join(self.work, "Scenes"))
        self.body = fixture("v7_round_trip.bin")
        with open(self.path(), "wb") as f:
            f.write(scene_with_editor_section(self.body))

    def tearDown(self):
        subprocess.run(["rm", "-rf", self.work])

    def path(self):
        return os.path.join(self.work, "Scenes", "Edited.scn")

    def inspect(self, *flags):
        p = subprocess.run([TOOL, *flags, "scene", self.work, "Edited"], capture_output=True, text=True)
        self.assertEqual(p.returncode, 0, p.stderr)
        return json.loads(p.stdout)

    def saved(self):
        with open(self.path(), "rb") as f:
            return f.read()

    def test_editor_mode_prints_and_keeps_the_section(self):
        scene = self.inspect("-e")
        editor = scene["editor"]
        self.assertEqual(editor["selectionFilter"], 3)
        self.assertEqual(editor["gridCellCount"], 33)
        self.assertEqual(editor["defaultLayer"], 1)
        self.assertEqual([layer["name"] for layer in editor["layers"]], ["Base", "Props", "Lights"])
        self.assertEqual([layer["members"] for layer in editor["layers"]], [[1, 2], [3], [4]])
        self.assertEqual(editor["layers"][1]["flags"], 0x106)
        self.inspect("-e", "-s")
        self.assertTrue(self.saved().endswith(section(self.body)), "the section comes back byte for byte")

    def test_player_mode_skips_the_section(self):
        scene = self.inspect()
        self.assertNotIn("editor", scene)
        self.inspect("-s")
        self.assertEqual(self.saved()[-4:], b"\0\0\0\0")


if __name__ == "__main__":
    unittest.main()
