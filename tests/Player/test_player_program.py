#!/usr/bin/env python3
"""The player program, run as a user runs it, in temporary folders laid out
as an installation: bin/TVQEngine beside Resources/ with the packs, and an
empty HOME. Only what happens before a game starts is checked here: the usage
text, the exits when packs are missing, the root folder of a program started
through PATH, and the window error where SDL has no GL (the dummy driver).
"""
import os
import shutil
import subprocess
import tempfile
import unittest

BUILD = os.environ.get("TVX_BUILD_DIR", "build/asan")
SOURCE = os.environ.get("TVX_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
PROGRAM = os.path.join(BUILD, "bin", "TVQEngine")
USAGE = os.path.join(SOURCE, "tests", "data", "player", "usage.txt")


@unittest.skipUnless(os.path.exists(PROGRAM), "TVQEngine is built with the client C API")
class PlayerProgram(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="tvq-player-")
        self.bin = os.path.join(self.tmp, "bin")
        self.resources = os.path.join(self.tmp, "Resources")
        self.home = os.path.join(self.tmp, "home")
        for folder in (self.bin, self.resources, self.home):
            os.makedirs(folder)
        # A copy, so that /proc/self/exe also lies in the laid-out bin/.
        self.program = os.path.join(self.bin, "TVQEngine")
        shutil.copy(PROGRAM, self.program)

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def make(self, *names):
        for name in names:
            with open(os.path.join(self.resources, name), "wb") as f:
                f.write(b"not a pack")

    def run_player(self, args, driver="offscreen", program=None, path=None):
        env = dict(os.environ, HOME=self.home, SDL_VIDEODRIVER=driver)
        if path is not None:
            env["PATH"] = path
        return subprocess.run([program or self.program] + args, cwd=self.home, env=env,
                              capture_output=True, timeout=60)

    def test_help_prints_the_usage_and_exits_0(self):
        with open(USAGE, "rb") as f:
            usage = f.read()
        for args in (["--help"], ["-w", "5", "-?"]):
            result = self.run_player(args)
            self.assertEqual(result.returncode, 0, args)
            self.assertEqual(result.stdout, usage, args)

    def test_missing_loading_pack_exits_1_without_a_message(self):
        self.make("Game.qvk")
        result = self.run_player([])
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, b"")

    def test_missing_options_pack_says_so_and_exits_1(self):
        self.make("TVQStartup.qvk")
        for args in ([], ["--about"], ["-o"]):
            result = self.run_player(args)
            self.assertEqual(result.returncode, 1, args)
            self.assertEqual(result.stdout, b"cant find data Pack\n", args)

    def test_without_gl_the_window_error_ends_with_status_1(self):
        self.make("TVQStartup.qvk", "TVQOptions.qvk", "Game.qvk")
        # Started through PATH: the root folder still is bin/../Resources/.
        result = self.run_player(["-f", "0", "-w", "320", "-h", "200"], driver="dummy",
                                 program="TVQEngine", path=self.bin + ":/usr/bin:/bin")
        self.assertEqual(result.returncode, 1, result.stderr)
        root = self.bin + "/../Resources/"
        self.assertIn(("root : %s\n" % root).encode(), result.stdout)
        self.assertIn(("Data Pack : file://%sGame.qvk\n" % root).encode(), result.stdout)
        self.assertIn(b"Could not create the player window", result.stderr)


if __name__ == "__main__":
    unittest.main()
