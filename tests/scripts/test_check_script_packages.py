#!/usr/bin/env python3
"""scripts/check-script-packages.py holds the script packages to their one
convention: the engine's packages pass it, and each way a package can leave
the convention (a row's function named otherwise, a row function left outside
the file's anonymous namespace or missing from the split package's header, a
second name for ScriptAPIHelpers, a second degrees factor, a local copy of a
shared reader) fails it with a line that names the place and the fix. The
package folders are made by the test.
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

    def test_local_copies_of_the_shared_readers_fail_and_the_shared_ones_pass(self):
        cases = [
            # (what, code in the package's anonymous namespace, expected line or None when it passes)
            ("a factor clamped by hand",
             "float LampFactor(float f) { return f > 0.0f ? (f < 1.0f ? f : 1.0f) : 0.0f; }",
             "AIScriptAPI_Lamp.cpp:7: a local clamp to 0..1, `> 0.0f ? (f < 1.0f ?`: the helpers have it, "
             "use H::ReadFactor"),
            ("a channel clamped by hand",
             "uint32_t LampAlpha(float f) {\n    return !(f > 0.0f) ? 0u : (f >= 1.0f ? 255u : uint32_t(f * 255.0f));\n}",
             "AIScriptAPI_Lamp.cpp:8: a local clamp to 0..1"),
            ("a 1/255 factor", "constexpr float kLampScale = 0.003921569f;",
             "AIScriptAPI_Lamp.cpp:7: a local 1/255 factor, `0.003921569f`: the helpers have it, "
             "use H::FromColorChannel"),
            ("a 1/255 factor as a division", "float LampChannel(uint8_t c) { return c * (1.0f / 255.0f); }",
             "a local 1/255 factor, `1.0f / 255.0f`"),
            ("a low byte by hand",
             "uint8_t LampLow8(lua_State* L) { return uint8_t(uint32_t(H::ToSignedInt32(H::ReadNumber(L, 2)))); }",
             "AIScriptAPI_Lamp.cpp:7: a local low-bits reader over the int32 rule"),
            ("16 bits by hand",
             "uint16_t LampPort(lua_State* L) {\n    return uint16_t(uint32_t(H::ToSignedInt32(H::ReadNumber(L, 1))));\n}",
             "AIScriptAPI_Lamp.cpp:8: a local low-bits reader over the int32 rule, "
             "`uint16_t(uint32_t(H::ToSignedInt32`"),
            ("a byte mask over the int32 rule",
             "uint32_t LampMask(double v) { return H::ToSignedInt32(v) & 0xFF; }",
             "a local low-bits reader over the int32 rule"),
            ("a warning that types its row's name",
             'void LampWarn() { Log::Warning(Log::kScripting, "lamp.isOn : refused"); }',
             "AIScriptAPI_Lamp.cpp:7: a warning that types its row's name, \"lamp.isOn : \": use H::WarnF"),
            # The shared readers, and what only looks like a copy, pass.
            ("the shared readers",
             "float LampFactor(lua_State* L) { return H::ReadFactor(L, 2) * H::FromColorChannel(H::ReadInt32LowByte(L, 3)); }\n"
             "uint16_t LampPort(lua_State* L) { return H::ReadInt32Low16(L, 1); }\n"
             "uint8_t LampRed(uint32_t c) { return uint8_t(c >> 24) & 0xFF; }",
             None),
            ("a factor named in a comment", "// Colours read back as channel x 1/255 (0.003921569f).", None),
            ("another package's name in a text", 'const char* kLampText = "sun.rise : ";', None),
        ]
        for what, local, expected in cases:
            with self.subTest(what):
                status, out = run(self.package(local=local))
                if expected is None:
                    self.assertEqual(status, 0, out)
                else:
                    self.assertEqual(status, 1, out)
                    self.assertIn(expected, out)


if __name__ == "__main__":
    unittest.main()
