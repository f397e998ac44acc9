#!/usr/bin/env python3
"""scripts/check-script-packages.py holds the script packages to their one
convention: the engine's packages pass it, and each way a package can leave
the convention (a row's function named otherwise, a row function left outside
the file's anonymous namespace or missing from the split package's header, a
second name for ScriptAPIHelpers, a second degrees factor) fails it with a line
that names the place and the fix. The package folders are made by the test.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.environ.get("TVX_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
CHECK = os.path.join(SOURCE, "scripts", "check-script-packages.py")

HEADER = """#pragma once
class AIScriptAPI_Lamp : public ScriptAPIPackage {
public:
    const char* GetName() const override { return "lamp"; }
};
%s
"""

SOURCE_FILE = """#include "AIScriptAPI_Lamp.h"
namespace {

using H = ScriptAPIHelpers;

int lamp_isOn(lua_State* L) { return H::PushBoolean(L, true); }
%s
}  // namespace
%s
const ScriptAPIFunction AIScriptAPI_Lamp::aTheFunctions[] = {
    {"isOn", &lamp_isOn, "bOn", "hObject", "", 0},
    {"isLit", &lamp_isOn, "bOn", "hObject", "", 1},
%s
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};
"""


# A row of Lua name getColor pointing at `function`, and a function's definition.
def row(function):
    return '    {"getColor", %s, "r, g, b", "hObject", "", 0},' % function


def definition(function):
    return "int %s(lua_State* L) { return 0; }" % function


def run(folder):
    result = subprocess.run([sys.executable, CHECK, folder], capture_output=True, text=True, timeout=60)
    return result.returncode, result.stdout


class CheckScriptPackages(unittest.TestCase):
    def test_the_engines_packages_keep_the_convention(self):
        status, out = run(os.path.join(SOURCE, "EngineCore", "HighLevel", "ScriptAPI"))
        self.assertEqual(status, 0, out)
        self.assertRegex(out, r"^script packages: \d+ rows of 32 packages keep the convention\n$")

    def package(self, local="", outside="", rows="", declarations="", sibling=None):
        folder = tempfile.mkdtemp(prefix="tvx-packages-")
        self.addCleanup(shutil.rmtree, folder, True)
        with open(os.path.join(folder, "AIScriptAPI_Lamp.h"), "w") as f:
            f.write(HEADER % declarations)
        with open(os.path.join(folder, "AIScriptAPI_Lamp.cpp"), "w") as f:
            f.write(SOURCE_FILE % (local, outside, rows))
        if sibling is not None:
            with open(os.path.join(folder, "AIScriptAPI_LampColors.cpp"), "w") as f:
                f.write(sibling)
        return folder

    def test_a_package_that_keeps_the_convention_passes(self):
        status, out = run(self.package(
            rows=row("&lamp_getColor"), declarations="int lamp_getColor(lua_State* L);",
            sibling=definition("lamp_getColor")))
        self.assertEqual(status, 0, out)
        self.assertIn("3 rows of 1 packages", out)

    def test_each_way_out_of_the_convention_fails_with_its_place_and_fix(self):
        cases = [
            # (what, package pieces, expected line)
            ("a row whose function has another name",
             dict(local=definition("LampGetColor"), rows=row("&LampGetColor")),
             "AIScriptAPI_Lamp.cpp:13: row lamp.getColor points at '&LampGetColor': name its function "
             "lamp_getColor and write &lamp_getColor"),
            ("a row that leaves out the &",
             dict(local=definition("lamp_getColor"), rows=row("lamp_getColor")),
             "row lamp.getColor points at 'lamp_getColor'"),
            ("a row function outside the anonymous namespace",
             dict(outside=definition("lamp_getColor"), rows=row("&lamp_getColor")),
             "AIScriptAPI_Lamp.cpp:9: lamp_getColor serves only its own file's table: put it in the file's "
             "anonymous namespace"),
            ("a sibling's row function the header does not declare",
             dict(rows=row("&lamp_getColor"), sibling=definition("lamp_getColor")),
             "AIScriptAPI_LampColors.cpp:1: lamp_getColor is defined beside the table's file: declare "
             "`int lamp_getColor(lua_State* L);` in AIScriptAPI_Lamp.h"),
            ("a row whose function is defined nowhere", dict(rows=row("&lamp_getColor")),
             "the function of row lamp.getColor, lamp_getColor, is not defined"),
            ("a second name for the helpers",
             dict(local="using LampH = ScriptAPIHelpers;"),
             "AIScriptAPI_Lamp.cpp:7: ScriptAPIHelpers goes by a second name, LampH"),
            ("a second degrees factor",
             dict(local="constexpr float kLampToRadians = 0.0174532924f;"),
             "AIScriptAPI_Lamp.cpp:7: a second degrees factor, 0.0174532924f: use H::ReadDegrees"),
        ]
        for what, pieces, expected in cases:
            with self.subTest(what):
                status, out = run(self.package(**pieces))
                self.assertEqual(status, 1, out)
                self.assertIn(expected, out)
                self.assertIn("stated at the top of ScriptAPIHelpers.h", out)


if __name__ == "__main__":
    unittest.main()
