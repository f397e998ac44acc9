#!/usr/bin/env python3
"""The player on a display that accepts the connection and never answers (a
forwarded display whose far end is gone): stood in for by a listener of the
loopback on port 6000+N (DISPLAY=127.0.0.1:N) or on the local abstract socket
of display N (DISPLAY=:N), which reads the client's set-up and writes nothing,
or only part of the server's reply. The player must end within about two
seconds with the one line a display that refuses gives, status 1; a SIGTERM
or SIGINT while it waits ends it at once with status 0.
"""
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_player_program as player  # noqa: E402  (the layout and the packs)

SAID = "TVQEngine: no display: set DISPLAY, or SDL_VIDEODRIVER=offscreen to run without a window\n"
# How much longer than on a display that refuses the player may take: the
# second the player gives a display to answer, and a loaded machine's slack.
LONGER = 2.0
# A player that hangs is killed after this, and the row fails.
HANG = 20.0


def head(status, words):
    """A set-up reply's head: its status and the count of 4-byte words that follow."""
    return bytes([status, 0, 11, 0, 0, 0, words & 0xff, words >> 8])


class SilentServer:
    """A listener on a free display number, TCP on the loopback or the local
    abstract socket: each connection is read from once and sent `reply`
    (nothing by default), then kept open, silent, until stop()."""

    def __init__(self, local=False, reply=b""):
        self.reply = reply
        self.accepted = threading.Event()
        self.connections = []
        self.stopping = False
        for number in range(5100, 5600):
            self.socket = socket.socket(socket.AF_UNIX if local else socket.AF_INET, socket.SOCK_STREAM)
            try:
                self.socket.bind("\0/tmp/.X11-unix/X%d" % number if local else ("127.0.0.1", 6000 + number))
                break
            except OSError:
                self.socket.close()
        else:
            raise RuntimeError("no free display number")
        self.display = (":%d" if local else "127.0.0.1:%d") % number
        self.socket.listen(8)
        self.socket.settimeout(0.05)
        self.thread = threading.Thread(target=self.serve)
        self.thread.start()

    def serve(self):
        while not self.stopping:
            try:
                connection, _ = self.socket.accept()
            except socket.timeout:
                continue
            self.connections.append(connection)
            self.accepted.set()
            connection.settimeout(0.5)
            try:
                connection.recv(4096)
                connection.sendall(self.reply)
            except OSError:
                pass

    def stop(self):
        self.stopping = True
        self.thread.join()
        for connection in self.connections:
            connection.close()
        self.socket.close()


@unittest.skipUnless(all(os.path.exists(p) for p in [player.PROGRAM] + player.TOOLS),
                     "TVQEngine, tvqcontent and tvqpack are built")
class SilentDisplay(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = os.path.realpath(tempfile.mkdtemp(prefix="tvq-silent-display-"))
        packs = os.path.join(cls.tmp, "packs")
        tvqcontent, tvqpack = player.TOOLS
        for name, kind in (("Demo.qvk", "demo"), ("TVQStartup.qvk", "startup"), ("TVQOptions.qvk", "options")):
            work = os.path.join(packs, name + ".work")
            player.tool(tvqcontent, "-s", os.path.join(player.SOURCE, "demo"), kind, work)
            player.tool(tvqpack, "build", os.path.join(packs, name), work)
        cls.folders, cls.program = player.lay_out(os.path.join(cls.tmp, "install"), os.path.join(packs, "TVQStartup.qvk"),
                                                  os.path.join(packs, "Demo.qvk"))
        shutil.copy(os.path.join(packs, "TVQOptions.qvk"), cls.folders["Resources"])

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def environment(self, display, extra=None):
        env = dict(os.environ, HOME=self.folders["home"], DISPLAY=display)
        for name in ("SDL_VIDEODRIVER", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XAUTHORITY"):
            env.pop(name, None)
        if "ASAN_OPTIONS" in env:
            env["ASAN_OPTIONS"] += ":detect_leaks=0"  # as test_player_program.py's runs
        env.update(extra or {})
        return env

    def run_player(self, args, display, extra=None):
        """(status, stderr, seconds) of a run that must end by itself."""
        start = time.monotonic()
        try:
            result = subprocess.run([self.program] + args, cwd=self.folders["games"],
                                    env=self.environment(display, extra), capture_output=True, timeout=HANG)
        except subprocess.TimeoutExpired:
            self.fail("the player still waited for the display after %.0f s" % HANG)
        return result.returncode, player.without_suppressions(result.stderr.decode(errors="replace")), \
            time.monotonic() - start

    def server(self, **kwargs):
        server = SilentServer(**kwargs)
        self.addCleanup(server.stop)
        return server

    def test_a_display_that_never_answers_is_no_display(self):
        # A display that refuses (nothing listens where the number points)
        # sets the pace the player keeps on one that is silent.
        refusing = self.server()
        display = refusing.display
        refusing.stop()
        code, stderr, refused = self.run_player(["-f", "0", "Demo.qvk"], display)
        self.assertEqual((code, stderr), (1, SAID))
        rows = [
            ("silent", {}, ["-f", "0", "Demo.qvk"], {}),
            ("silent, options panel", {}, ["-o"], {}),
            ("silent, X11 named", {}, ["-f", "0", "Demo.qvk"], {"SDL_VIDEODRIVER": "x11"}),
            ("silent, local socket", {"local": True}, ["-f", "0", "Demo.qvk"], {}),
            ("half the reply's head", {"reply": head(1, 8)[:4]}, ["-f", "0", "Demo.qvk"], {}),
            ("the head and part of the rest", {"reply": head(1, 500) + b"\0" * 100}, ["-o"], {}),
        ]
        for what, kind, args, extra in rows:
            with self.subTest(what=what, args=args):
                server = self.server(**kind)
                code, stderr, took = self.run_player(args, server.display, extra)
                self.assertTrue(server.accepted.is_set(), "the player did not connect")
                self.assertEqual(code, 1, stderr)
                self.assertEqual(stderr, SAID)
                self.assertLess(took, refused + LONGER, "refused in %.2f s" % refused)

    def test_a_signal_while_it_waits_ends_it(self):
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=sig.name):
                server = self.server()
                process = subprocess.Popen([self.program, "-f", "0", "Demo.qvk"], cwd=self.folders["games"],
                                           env=self.environment(server.display), stdout=subprocess.PIPE,
                                           stderr=subprocess.PIPE)
                try:
                    self.assertTrue(server.accepted.wait(HANG), "the player did not connect")
                    process.send_signal(sig)
                    signalled = time.monotonic()
                    out, err = process.communicate(timeout=HANG)
                    took = time.monotonic() - signalled
                except subprocess.TimeoutExpired:
                    self.fail("the player went on waiting after its %s" % sig.name)
                finally:
                    if process.poll() is None:
                        process.kill()
                        process.wait()
                stderr = player.without_suppressions(err.decode(errors="replace"))
                self.assertEqual(process.returncode, 0, stderr)
                self.assertNotIn("no display", stderr)
                self.assertLess(took, player.STOP)


if __name__ == "__main__":
    unittest.main()
