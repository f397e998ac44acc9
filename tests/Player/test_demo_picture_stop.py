#!/usr/bin/env python3
"""`make run` without a display (scripts/demo-picture.sh, here with this
build's player) stopped by its user: a Ctrl+C at the terminal (SIGINT to the
whole process group) or a SIGTERM to the script alone, while the player
starts and while it plays its 5 s. The player and the X server must be gone
at once, the script must end by that signal, and the last picture must stay
as it was, as it does when the player ends early; no part of a new picture is
left beside it.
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
import test_player_program as player  # noqa: E402  (the build's player and tools)
from test_demo_end_to_end import Installation, make_packs, skip_reason  # noqa: E402

SCRIPT = os.path.join(player.SOURCE, "scripts", "demo-picture.sh")
# Start-up under the sanitizer build on a software renderer takes seconds.
STARTUP = 60.0
# The player's clean end (the sanitizer build's, on a loaded machine), then the X server's.
STOP = player.STOP + 2.0
# Each run carries this variable, so that its processes can be found, the X
# server's among them (in a session of its own).
MARK = "TVX_DEMO_PICTURE_STOP"
OLD = b"the last good picture"


# The names of what the script runs: only their environments are read (a
# process's environment is slow to read while it is busy).
COMMANDS = {"bash", "Xvfb", "TVQEngine", "env", "sleep", "xdotool", "import", "setsid", "mktemp"}


def stat(pid):
    """(name, state) of a process, or None when it is gone."""
    try:
        with open("/proc/%s/stat" % pid) as f:
            text = f.read()
    except OSError:
        return None
    return text[text.index("(") + 1:text.rindex(")")], text.rsplit(")", 1)[1].split()[0]


def marked(value):
    """The live processes of the script's that carry MARK=value: {pid: name}."""
    wanted = ("%s=%s" % (MARK, value)).encode()
    found = {}
    for pid in filter(str.isdigit, os.listdir("/proc")):
        known = stat(pid)
        if not known or known[0] not in COMMANDS or known[1] == "Z":
            continue
        try:
            with open("/proc/%s/environ" % pid, "rb") as f:
                if wanted in f.read().split(b"\0"):
                    found[int(pid)] = known[0]
        except OSError:
            pass
    return found


def children(pid):
    """A process's children."""
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            return [int(child) for child in f.read().split()]
    except OSError:
        return []


@unittest.skipIf(skip_reason(), skip_reason())
class DemoPictureStop(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = os.path.realpath(tempfile.mkdtemp(prefix="tvq-demo-picture-stop-"))
        make_packs(os.path.join(cls.tmp, "packs"))
        cls.installation = Installation(os.path.join(cls.tmp, "install"), os.path.join(cls.tmp, "packs"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def start(self, name, game="Demo.qvk"):
        """The script on a folder that holds the last good picture; (process, folder, picture)."""
        folder = os.path.join(self.tmp, name)
        os.makedirs(folder)
        picture = os.path.join(folder, "demo.png")
        with open(picture, "wb") as f:
            f.write(OLD)
        if os.path.isfile(self.installation.log_path):
            os.remove(self.installation.log_path)
        env = self.installation.environment(None, {MARK: name})
        env.pop("DISPLAY", None)
        # A session of its own: its process group stands for a terminal's.
        process = subprocess.Popen(["bash", SCRIPT, picture, self.installation.program, "-f", "0", game],
                                   cwd=self.installation.folders["games"], env=env, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, start_new_session=True)
        self.addCleanup(self.kill_all, process, name)
        return process, folder, picture

    @staticmethod
    def kill_all(process, name):
        for pid in marked(name):
            os.kill(pid, signal.SIGKILL)
        if process.poll() is None:
            process.kill()
        process.communicate()

    @staticmethod
    def playing(pid):
        """Whether the script waits out its 5 s: the window showed."""
        for child in children(pid):
            try:
                with open("/proc/%d/cmdline" % child, "rb") as f:
                    if f.read() == b"sleep\x005\x00":
                        return True
            except OSError:
                pass
        return False

    def check_kept(self, folder, picture, name):
        self.assertEqual(marked(name), {}, "the player or the X server runs on")
        with open(picture, "rb") as f:
            self.assertEqual(f.read(), OLD)
        self.assertEqual(os.listdir(folder), ["demo.png"])

    def test_a_stop_ends_the_player_and_the_x_server_and_keeps_the_picture(self):
        rows = [
            ("Ctrl+C while it starts", signal.SIGINT, True, False),
            ("Ctrl+C while it plays", signal.SIGINT, True, True),
            ("SIGTERM while it starts", signal.SIGTERM, False, False),
            ("SIGTERM while it plays", signal.SIGTERM, False, True),
        ]
        for number, (what, sig, group, playing) in enumerate(rows):
            with self.subTest(what=what):
                name = "stop-%d" % number
                process, folder, picture = self.start(name)
                deadline = time.monotonic() + STARTUP
                if playing:
                    # The window showed: the script waits out its 5 s.
                    while not self.playing(process.pid) and time.monotonic() < deadline:
                        if process.poll() is not None:
                            self.fail(b"".join(process.communicate()).decode(errors="replace"))
                        time.sleep(0.05)
                    self.assertTrue(self.playing(process.pid))
                else:
                    time.sleep(1.0)
                if group:
                    os.killpg(process.pid, sig)
                else:
                    process.send_signal(sig)
                signalled = time.monotonic()
                try:
                    _, err = process.communicate(timeout=STARTUP)
                except subprocess.TimeoutExpired:
                    self.fail("the script went on after its %s" % sig.name)
                took = time.monotonic() - signalled
                stderr = err.decode(errors="replace")
                self.assertEqual(process.returncode, -sig, stderr)
                self.assertLess(took, STOP, stderr)
                self.assertNotIn("ended early", stderr)
                self.assertNotIn("X connection", stderr)
                self.check_kept(folder, picture, name)

    def test_a_player_that_ends_early_keeps_the_picture(self):
        process, folder, picture = self.start("early", game="Missing.qvk")
        _, err = process.communicate(timeout=STARTUP)
        stderr = err.decode(errors="replace")
        self.assertEqual(process.returncode, 1, stderr)
        self.assertIn("The player ended early (status 1).", stderr)
        self.check_kept(folder, picture, "early")


if __name__ == "__main__":
    unittest.main()
