#!/usr/bin/env python3
"""scripts/layers.py run on small trees built here: an include that goes up a
layer is listed and fails the check; includes that look down, within a layer,
from the Kernel's sources, or of files outside the engine pass."""
import os
import re
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "layers.py")


def run_on(files):
    """Writes {path: text} under a fresh root and runs the check there."""
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as out:
                out.write(text)
        done = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
        return done.returncode, done.stdout


class LayerCheck(unittest.TestCase):
    def test_includes_that_go_up_are_listed_and_fail(self):
        cases = [
            # (including file, included file, the pair the listing names)
            ("EngineCore/LowLevel/Core/File.h", "EngineCore/LowLevel/Graphics/GFXColor.h", "Core -> LowLevel"),
            ("EngineCore/LowLevel/Core/Decode.cpp", "Platform/Texture/Decoder.h", "Core -> Platform"),
            ("EngineCore/Kernel/Kernel.h", "EngineCore/HighLevel/AI/Context.h", "Kernel headers -> HighLevel"),
            ("EngineCore/LowLevel/Resource/Resource.cpp", "EngineCore/EditionLevel/EditionData.h",
             "LowLevel -> EditionLevel"),
            ("EngineCore/HighLevel/Scene/Scene.cpp", "EngineCore/EditionLevel/Scene/Manager.h",
             "HighLevel -> EditionLevel"),
            ("ClientCore/Engine/Engine.cpp", "Player/Linux/Host.h", "ClientCore -> Player"),
            ("Player/Linux/Main.cpp", "tests/Support/LogLines.h", "Player -> tools, bench, fuzz, tests"),
        ]
        for source, target, pair in cases:
            with self.subTest(source=source, target=target):
                status, out = run_on({source: f'#include "{target}"\n', target: ""})
                self.assertEqual(status, 1, out)
                self.assertIn(f"{source}:1: {target}  ({pair})", out)
                self.assertIn("Upward includes: 1", out)

    def test_each_layer_counts_its_kernel_calls(self):
        files = {
            "EngineCore/LowLevel/Core/Log.cpp": "Kernel::GetInstance();\n",
            "EngineCore/LowLevel/Graphics/GFXMesh.cpp": "a = Kernel::GetInstance()->A(); b = Kernel::GetInstance();\n"
                                                        "// Kernel::GetInstance() in a comment\n"
                                                        "c();  // nor Kernel::GetInstance() after code\n",
            "EngineCore/HighLevel/Scene/Scene.cpp": "Kernel::GetInstance()->GetTimer();\n",
            "EngineCore/Kernel/Kernel.cpp": "Kernel::GetInstance();\n",  # the composition root is no layer
        }
        status, out = run_on(files)
        self.assertEqual(status, 0, out)
        self.assertIn("kernel calls", out)
        row = re.compile(r"^\s+\d+  (.+?)\s+(\d+)\s+(\d+)\s+(\d+)  ", re.M)
        calls = {m.group(1): int(m.group(4)) for m in row.finditer(out)}
        self.assertEqual(calls, {"Core": 1, "Platform": 0, "Kernel headers": 0, "LowLevel": 2, "HighLevel": 1,
                                 "EditionLevel": 0, "ClientCore": 0, "Player": 0, "tools, bench, fuzz, tests": 0})

    def test_includes_that_look_down_pass(self):
        files = {
            "EngineCore/LowLevel/Core/Log.h": "",
            "EngineCore/LowLevel/Core/Log.cpp": '#include "Log.h"\n',
            "Platform/Window/Window.h": '#include "EngineCore/LowLevel/Core/Log.h"\n',
            "EngineCore/Kernel/Kernel.h": '#include "EngineCore/LowLevel/Core/Log.h"\n',
            "EngineCore/LowLevel/Graphics/GFXMesh.h": '#include "EngineCore/Kernel/Kernel.h"\n',
            "EngineCore/HighLevel/Object/Object.h": '#include "EngineCore/LowLevel/Graphics/GFXMesh.h"\n',
            # The composition root may include any layer.
            "EngineCore/Kernel/Kernel.cpp": '#include "EngineCore/HighLevel/Object/Object.h"\n'
                                            '#include "ClientCore/Engine/Engine.h"\n',
            "ClientCore/Engine/Engine.h": '#include <vector>\n#include "zlib.h"\n',
            "tests/ObjectTest.cpp": '#include "EngineCore/HighLevel/Object/Object.h"\n',
        }
        status, out = run_on(files)
        self.assertEqual(status, 0, out)
        self.assertIn("Upward includes: 0", out)


if __name__ == "__main__":
    unittest.main(verbosity=2)
