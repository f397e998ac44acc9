#!/usr/bin/env python3
"""Every content tool meets its user the same way: --help prints the usage on
stdout and exits 0; no arguments print the usage on stderr and exit 2; an
input file that does not exist is one line on stderr naming it, status 1; a
run that succeeds leaves stderr empty. One row per tool.
"""
import os
import shutil
import subprocess
import tempfile
import unittest

BUILD = os.environ.get("TVX_BUILD_DIR", "build/asan")
SOURCE = os.environ.get("TVX_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
BIN = os.path.join(BUILD, "bin")
TOOLS = ["tvqpack", "tvqcache", "tvqbin", "tvximage", "tvxstream", "tvxhttp", "tvqluac", "tvqaim", "tvqcontent",
         "tvqinspect", "tvqapi"]


def path(name):
    return os.path.join(BIN, name)


@unittest.skipUnless(all(os.path.exists(path(t)) for t in TOOLS), "every tool is built")
class ToolConventions(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="tvq-tools-")
        cls.work = os.path.join(cls.tmp, "work")
        subprocess.run([path("tvqcontent"), "-s", os.path.join(SOURCE, "demo"), "demo", cls.work], check=True,
                       capture_output=True, timeout=120)
        cls.pack = os.path.join(cls.tmp, "Demo.qvk")
        subprocess.run([path("tvqpack"), "build", cls.pack, cls.work], check=True, capture_output=True, timeout=120)
        cls.lua = os.path.join(cls.tmp, "ok.lua")
        with open(cls.lua, "w") as f:
            f.write("function M.onInit ( ) end\n")
        cls.raw = os.path.join(cls.tmp, "pixel.raw")
        with open(cls.raw, "wb") as f:
            f.write(b"\x10\x20\x30")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def run_tool(self, name, args, stdin=b""):
        result = subprocess.run([path(name)] + args, input=stdin, capture_output=True, timeout=120, cwd=self.tmp)
        return result.returncode, result.stdout.decode(errors="replace"), result.stderr.decode(errors="replace")

    def missing(self):
        return os.path.join(self.tmp, "no-such-file")

    def rows(self):
        """(tool, arguments naming a missing input or None, arguments of a success, stdin)."""
        out = os.path.join(self.tmp, "out")
        return [
            ("tvqpack", ["list", self.missing()], ["list", self.pack], b""),
            ("tvqcache", ["read", self.missing(), "key"], ["key"], b"http://example.com/Game.qvk\n"),
            ("tvqbin", None, ["build", "register", "2", "7"], b""),
            ("tvximage", ["header", "tga", self.missing()], ["encode", "tga", self.raw, "1", "1", "3", out + ".tga"],
             b""),
            ("tvxstream", ["read", self.missing(), "u32"], ["write", out + ".bin", "u32:7"], b""),
            ("tvxhttp", None, ["get", "/x.php", "example.com"], b""),
            ("tvqluac", [self.missing()], ["-o", out + ".lub", self.lua], b""),
            ("tvqaim", [self.work, "NoSuchModel"], [self.work, "DemoMain"], b""),
            ("tvqcontent", ["-s", self.missing(), "demo", out + "-demo"], ["demo", out + "-demo2"], b""),
            ("tvqinspect", ["scene", self.work, "NoSuchScene"], ["-p", self.pack, "scene", "Demo"], b""),
            ("tvqapi", ["NoSuchPackage"], ["math"], b""),
        ]

    def test_every_tool_keeps_the_convention(self):
        for name, missing, success, stdin in self.rows():
            with self.subTest(tool=name, case="--help"):
                code, out, err = self.run_tool(name, ["--help"])
                self.assertEqual((code, err), (0, ""))
                self.assertTrue(out.startswith("usage: " + name), out)
                self.assertIn("Example: ", out)
            with self.subTest(tool=name, case="no arguments"):
                code, out, err = self.run_tool(name, [])
                self.assertEqual((code, out), (2, ""))
                self.assertTrue(err.startswith("usage: " + name), err)
            if missing is not None:
                with self.subTest(tool=name, case="missing input"):
                    code, out, err = self.run_tool(name, missing)
                    self.assertEqual(code, 1, err)
                    self.assertEqual(err.count("\n"), 1, err)
                    self.assertTrue(err.startswith(name + ": "), err)
                    self.assertTrue("no-such-file" in err or "NoSuch" in err, err)
            with self.subTest(tool=name, case="success"):
                code, out, err = self.run_tool(name, success, stdin)
                self.assertEqual((code, err), (0, ""))

    def test_pack_and_folder_read_alike(self):
        for kind, name in (("scene", "Demo"), ("game", "Demo"), ("material", "DemoRed"), ("mesh", "DemoCrate")):
            with self.subTest(kind=kind):
                folder = self.run_tool("tvqinspect", [kind, self.work, name])
                packed = self.run_tool("tvqinspect", ["-p", self.pack, kind, name])
                self.assertEqual(folder, packed)
                self.assertEqual(folder[0], 0, folder[2])


if __name__ == "__main__":
    unittest.main()
