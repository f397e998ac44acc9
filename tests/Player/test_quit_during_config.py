#!/usr/bin/env python3
"""A quit (SIGTERM) while the real player takes up a large start-up network
configuration (`-c FILE`): 60,000 multiplayer servers with session texts of
1 KB, a 60 MB document. The player reads it a step a frame and parses it, and
reads its servers, on a worker; a stop at any point of that (the file read,
the parse, the servers read, their hand-over and the frames that follow)
ends the player about as soon as with a 1,000-server document. The player
runs without a display, laid out as an installation with the demo; the
signal is sent at points of the large document's load (and at the same times
with the small one), and the time from the signal to the player's end is
compared between the two documents, never against a fixed time: the slowest
large end within twice the slowest small one and a quarter of a second (the
machine's load and the sanitizer build's pace differ from run to run, both
sides alike).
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

# The sanitizer build starts slowly, and reads a 60 MB document slowly.
DEADLINE = 120.0
SMALL, LARGE = 1000, 60000
# Where the signal comes: a share of the time the large document takes from
# the log line that says the game pack is loaded (in the frame that takes the
# document up) until it is applied, measured first, so that the points fall
# in the file's read, the copy for the worker, the parse and the servers'
# read whatever the build's pace; then as the document is applied, and once
# the scripts' table holds its servers (a thousand a frame).
SHARES = (0.0, 0.2, 0.4, 0.6, 0.8, 0.9, 0.97)
LOADED, APPLIED = "Demo.qvk loaded", "Network Environement applied"
AFTER_APPLIED = (0.05, 3.0)
# The large document's slowest end against the small one's.
RATIO, SLACK = 2.0, 0.25


def document(count):
    """`count` multiplayer servers, each with a session text of 1 KB, in the
    form the tests of the client's reader use (loopback addresses)."""
    parts = ["<Config><N>"]
    for i in range(count):
        session = "session%d-" % i
        session += chr(ord("a") + i % 26) * (1024 - len(session))
        parts.append('<SS n="server%d" u="127.0.%d.1:%d" s="%s"/>' % (i, i % 250, 1000 + i % 5000, session))
    parts.append("</N></Config>")
    return "".join(parts).encode()


@unittest.skipUnless(all(os.path.exists(p) for p in [player.PROGRAM] + player.TOOLS),
                     "TVQEngine, tvqcontent and tvqpack are built")
class QuitDuringConfiguration(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = os.path.realpath(tempfile.mkdtemp(prefix="tvq-quit-config-"))
        cls.packs = os.path.join(cls.tmp, "packs")
        e2e.make_packs(cls.packs)
        cls.documents = {}
        for count in (SMALL, LARGE):
            path = os.path.join(cls.tmp, "servers%d.xml" % count)
            with open(path, "wb") as f:
                f.write(document(count))
            cls.documents[count] = path

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def start(self, count):
        """The demo with the `count`-server document as its -c file, without
        a display: (process, installation)."""
        root = os.path.join(self.tmp, "run")
        shutil.rmtree(root, ignore_errors=True)
        installation = e2e.Installation(root, self.packs)
        games = installation.folders["games"]
        shutil.copy(self.documents[count], os.path.join(games, "servers.xml"))
        env = dict(installation.environment(None), SDL_VIDEODRIVER="offscreen")
        process = subprocess.Popen([installation.program, "-f", "0", "-c", "servers.xml", "Demo.qvk"], cwd=games,
                                   env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return process, installation

    def wait_for(self, process, installation, line):
        """Polls the log until it holds `line`: the time it was seen."""
        stop_at = time.monotonic() + DEADLINE
        while time.monotonic() < stop_at and process.poll() is None and line not in installation.log():
            time.sleep(0.002)
        self.assertIn(line, installation.log(), "the log never said it")
        return time.monotonic()

    def quit_at(self, count, line, wait):
        """Runs the demo with the `count`-server document; once its log holds
        `line`, waits `wait` seconds and sends SIGTERM. The seconds from the
        signal to the player's end, and the log."""
        process, installation = self.start(count)
        try:
            self.wait_for(process, installation, line)
            time.sleep(wait)
            self.assertIsNone(process.poll(), "the player ended")
            signalled = time.monotonic()
            process.send_signal(signal.SIGTERM)
            status = process.wait(timeout=DEADLINE)
            ended = time.monotonic() - signalled
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
        self.assertEqual(status, 0, "%d servers, %r + %.2f s" % (count, line, wait))
        log = installation.log()
        self.assertIn("Stopped by signal", log)
        return ended, log

    def large_load(self):
        """The seconds from the game pack's line to the large document's apply."""
        process, installation = self.start(LARGE)
        try:
            loaded = self.wait_for(process, installation, LOADED)
            return self.wait_for(process, installation, APPLIED) - loaded
        finally:
            process.kill()
            process.wait()

    def test_a_quit_during_a_large_configuration_ends_as_soon_as_with_a_small_one(self):
        span = self.large_load()
        points = [(LOADED, share * span) for share in SHARES] + [(APPLIED, wait) for wait in AFTER_APPLIED]
        ends, logs = {}, {}  # by (count, point): the quickest end seen there, the last log

        def measure(count, point):
            ended, logs[count, point] = self.quit_at(count, *point)
            ends[count, point] = min(ends.get((count, point), ended), ended)

        for point in points:
            for count in (SMALL, LARGE):
                measure(count, point)

        def bound():
            return RATIO * max(ends[SMALL, p] for p in points) + SLACK

        # A machine busy with other work can hold one run for a second (a
        # frame of the demo's start that the renderer makes slow): a point
        # whose large end looks too slow is measured twice more, both sides,
        # before it counts (a quit kept waiting for the document stays slow).
        for _ in range(2):
            for point in [p for p in points if ends[LARGE, p] > bound()]:
                for count in (SMALL, LARGE):
                    measure(count, point)
        report = "\n".join(["the large document applied %.2f s after the game pack" % span] +
                           ["%6d servers, %r + %.2f s: %.3f s" % (count, line, wait, ends[count, (line, wait)])
                            for line, wait in points for count in (SMALL, LARGE)])
        print(report, file=sys.stderr)
        # The last point's run saw the whole large document applied.
        self.assertIn("%s: %d servers" % (APPLIED, LARGE), logs[LARGE, points[-1]], report)
        slowest = max(ends[LARGE, p] for p in points)
        self.assertLessEqual(slowest, bound(), report)


if __name__ == "__main__":
    unittest.main()
