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
compared between the two documents, never against a fixed time (the
machine's load and the sanitizer build's pace differ from run to run, both
sides alike): the slowest large end within 1.8 times the small ends' mean
and 50 ms, and the large ends' mean within the small ones' and 30 ms. A
shut-down that walks what the large document left (freeing its 60,000
servers one by one, unmapping its text and freeing its tree, polling for a
worker's end) made the large ends' mean 1.08-1.5 times the small ones' and
the slowest 1.85-2.8 times their mean (the sanitizer build on a machine
loaded 7-15 on 8 cores); a prompt one makes the large ends' mean 0.66-0.97
times the small ones' (at the same moments the small document's demo is
already drawing its scene) and the slowest 1.3-1.9 times. Each point is
measured twice on both sides, and the quicker end counts: a run the machine
held up says nothing of the quit.
"""
import os
import select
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
# The large document's slowest end (a quit kept waiting at one point) and
# the mean of its ends (a cost at every point), each against the small one's
# mean: the small one's slowest is the noisiest figure of all. The player's
# exit itself costs the large one a few tens of milliseconds more: the system
# takes back a heap three times larger (the optimised build, 8 cores at load
# 5: means of 46 and 60 ms, and every large end within 80 ms); a shut-down
# that walks what the large document left made its mean 32-65 ms longer than
# the small one's (the sanitizer build).
RATIO, SLACK = 1.8, 0.05
MEAN_RATIO, MEAN_SLACK = 1.0, 0.03
ROUNDS = 2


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
            # The end is seen as it comes (the process's descriptor becomes
            # readable): a wait with a time-out polls at up to 50 ms steps,
            # coarser than the ends compared.
            ending = os.pidfd_open(process.pid)
            try:
                signalled = time.monotonic()
                process.send_signal(signal.SIGTERM)
                select.select([ending], [], [], DEADLINE)
                ended = time.monotonic() - signalled
            finally:
                os.close(ending)
            status = process.wait(timeout=DEADLINE)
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

        for _ in range(ROUNDS):
            for point in points:
                for count in (SMALL, LARGE):
                    measure(count, point)

        def mean(count):
            return sum(ends[count, p] for p in points) / len(points)

        def bound():
            return RATIO * mean(SMALL) + SLACK

        def mean_bound():
            return MEAN_RATIO * mean(SMALL) + MEAN_SLACK

        # A machine busy with other work can hold one run for a second (a
        # frame of the demo's start that the renderer makes slow): a point
        # whose large end looks too slow is measured twice more, both sides,
        # and every point when the mean looks too slow, before it counts (a
        # quit kept waiting for the document stays slow).
        for _ in range(2):
            again = points if mean(LARGE) > mean_bound() else [p for p in points if ends[LARGE, p] > bound()]
            for point in again:
                for count in (SMALL, LARGE):
                    measure(count, point)
        report = "\n".join(["the large document applied %.2f s after the game pack" % span] +
                           ["%6d servers, %r + %.2f s: %.3f s" % (count, line, wait, ends[count, (line, wait)])
                            for line, wait in points for count in (SMALL, LARGE)] +
                           ["mean: %.3f s (1,000 servers), %.3f s (60,000)" % (mean(SMALL), mean(LARGE))])
        print(report, file=sys.stderr)
        # The last point's run saw the whole large document applied.
        self.assertIn("%s: %d servers" % (APPLIED, LARGE), logs[LARGE, points[-1]], report)
        slowest = max(ends[LARGE, p] for p in points)
        self.assertLessEqual(slowest, bound(), report)
        self.assertLessEqual(mean(LARGE), mean_bound(), report)


if __name__ == "__main__":
    unittest.main()
