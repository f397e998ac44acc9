#!/usr/bin/env python3
"""A damaged start-up configuration (`-c FILE`) through the real player, laid
out as an installation with the demo: the warning says why the parse stopped
and where (line and column), as the engine's other XML errors do, and the
game still runs without the configuration. One row per kind of damage.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_demo_end_to_end as e2e  # noqa: E402  (the installation and the packs)
import test_player_program as player  # noqa: E402

# The sanitizer build starts slowly.
DEADLINE = 30.0


@unittest.skipUnless(all(os.path.exists(p) for p in [player.PROGRAM] + player.TOOLS),
                     "TVQEngine, tvqcontent and tvqpack are built")
class DamagedConfiguration(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = os.path.realpath(tempfile.mkdtemp(prefix="tvq-damaged-config-"))
        cls.packs = os.path.join(cls.tmp, "packs")
        e2e.make_packs(cls.packs)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def run_with(self, config):
        """Runs the demo with `config` as its -c file, without a display,
        until its log holds the configuration's verdict and the game runs,
        then stops it: (stderr, log)."""
        root = os.path.join(self.tmp, "run")
        shutil.rmtree(root, ignore_errors=True)
        installation = e2e.Installation(root, self.packs)
        games = installation.folders["games"]
        with open(os.path.join(games, "bad.xml"), "wb") as f:
            f.write(config)
        env = dict(installation.environment(None), SDL_VIDEODRIVER="offscreen")
        err_path = os.path.join(root, "stderr.txt")
        with open(err_path, "wb") as err:
            process = subprocess.Popen([installation.program, "-f", "0", "-c", "bad.xml", "Demo.qvk"], cwd=games,
                                       env=env, stdout=subprocess.DEVNULL, stderr=err)
        try:
            stop_at = time.monotonic() + DEADLINE
            while time.monotonic() < stop_at and process.poll() is None:
                log = installation.log()
                if "incomplete XML" in log and "Demo running" in log:
                    break
                time.sleep(0.2)
            self.assertIsNone(process.poll(), "the player ended")
            process.send_signal(signal.SIGTERM)
            process.wait(timeout=DEADLINE)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
        with open(err_path, errors="replace") as f:
            return f.read(), installation.log()

    def test_the_warning_says_why_and_where_the_parse_stopped(self):
        rows = [
            (b'<C>\n<N>\n<SS n="a" u="h"/>\n</N>\n<U>\n<L idu="4', "the text ends inside an element (line 6, column 9)"),
            (b'<C><N><SS n="a" u="h"/></N></X>', "not wel-formed. (line 1, column 32)"),
            (b"no markup at all\n", "the text holds no element"),
        ]
        for config, reason in rows:
            with self.subTest(config=config):
                stderr, log = self.run_with(config)
                warned = [line.split(" !!! ", 1)[-1] for line in log.splitlines() if "incomplete XML" in line]
                self.assertEqual(warned, ["incomplete XML : " + reason])
                self.assertIn(reason, stderr)
                self.assertNotIn("no error occurs", stderr)
                self.assertIn("Demo running", log, "the game did not run without the configuration")


if __name__ == "__main__":
    unittest.main()
