#!/usr/bin/env python3
"""The slow variant of the demo's end-to-end test (test_demo_end_to_end.py),
run when TVX_SLOW_TESTS=1 (`make test` sets it): the real player launched 50
times in a row, windowed, each stopped with SIGTERM once its window shows, on
an X server that resets whenever its last client leaves. Every launch must
show its window on that display: a start-up that lost its connection to the
X server while it reset would run on SDL's offscreen driver instead, drawing
nowhere.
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
import test_demo_end_to_end as e2e  # noqa: E402  (the layout, the packs, the window search)
from xserver import XServer  # noqa: E402


@unittest.skipIf(e2e.skip_reason(), e2e.skip_reason())
@unittest.skipUnless(os.environ.get("TVX_SLOW_TESTS") == "1", "the slow variant runs with TVX_SLOW_TESTS=1")
class ManyLaunches(unittest.TestCase):
    """The server is of another size than SDL's offscreen display
    (1024x768), so the log's display mode tells which one a launch used; a
    launch says nothing of a display system it did not use."""

    LAUNCHES = 50

    def test_every_launch_shows_its_window(self):
        tmp = os.path.realpath(tempfile.mkdtemp(prefix="tvq-demo-launches-"))
        self.addCleanup(shutil.rmtree, tmp, True)
        e2e.make_packs(os.path.join(tmp, "packs"))
        installation = e2e.Installation(os.path.join(tmp, "install"), os.path.join(tmp, "packs"))
        x = XServer("1280x800x24", reset=True)
        self.addCleanup(x.stop)
        env = installation.environment(x.display)
        err_path = os.path.join(tmp, "stderr.txt")
        failures = []
        started = time.monotonic()
        for launch in range(1, self.LAUNCHES + 1):
            if os.path.exists(installation.log_path):
                os.remove(installation.log_path)
            with open(err_path, "wb") as err:
                process = subprocess.Popen([installation.program, "-w", str(e2e.WIDTH), "-h", str(e2e.HEIGHT),
                                            "-f", "0", "Demo.qvk"], cwd=installation.folders["games"], env=env,
                                           stdout=subprocess.DEVNULL, stderr=err)
            try:
                deadline = time.monotonic() + e2e.STARTUP
                window = None
                # The window maps before the device logs its display mode: on
                # a busy machine a stop at the window alone can come between
                # the two. One X client a try: each try is also a connection
                # the server sees come and go.
                while process.poll() is None and time.monotonic() < deadline:
                    if window is None:
                        found = e2e.x_run(x.display, "xdotool", "search", "--onlyvisible", "--pid",
                                          str(process.pid), check=False).split()
                        for candidate in found:
                            geometry = e2e.window_geometry(x.display, candidate)
                            if geometry and (int(geometry["WIDTH"]), int(geometry["HEIGHT"])) == (e2e.WIDTH,
                                                                                                  e2e.HEIGHT):
                                window = candidate
                    if window is not None and "Current Display Mode" in installation.log():
                        break
                    time.sleep(0.2)
                process.send_signal(signal.SIGTERM)
                status = process.wait(timeout=e2e.STARTUP)
            finally:
                if process.poll() is None:
                    process.kill()
                    process.wait()
            with open(err_path, errors="replace") as f:
                stderr = f.read()
            log = installation.log()
            wrong = []
            if window is None:
                wrong.append("no window")
            if status != 0:
                wrong.append("status %d" % status)
            wrong += [line for line in stderr.splitlines() if "no display" in line or "XDG_RUNTIME_DIR" in line]
            if "Current Display Mode : 1280 x 800" not in log:
                wrong.append("display mode: %s (log of %d lines, from: %s)" % (
                    [l for l in log.splitlines() if "Current Display Mode" in l], len(log.splitlines()),
                    log.splitlines()[:12]))
            if wrong:
                failures.append("launch %d: %s" % (launch, "; ".join(wrong)))
        print("%d launches in %.0f s" % (self.LAUNCHES, time.monotonic() - started), file=sys.stderr)
        self.assertEqual(failures, [], "\n".join(failures))


if __name__ == "__main__":
    unittest.main()
