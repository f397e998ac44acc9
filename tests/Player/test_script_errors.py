#!/usr/bin/env python3
"""Script errors of a game as its author meets them: the real player runs the
demo built by tvqcontent from a copy of demo/ with one fault put in, in an
installation laid out in temporary folders (no display needed: SDL's offscreen
driver). What stderr shows is checked: each error names the file and line the
author wrote and is an error, and a model whose handler does not compile is
reported once while the rest of the game runs on.
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_player_program as player  # noqa: E402  (the layout and the tools)

# Start-up under the sanitizer build on a busy machine takes seconds; then
# long enough for a few hundred frames.
STARTUP = 60.0
RUN = 3.0


@unittest.skipUnless(all(os.path.exists(p) for p in [player.PROGRAM] + player.TOOLS),
                     "TVQEngine, tvqcontent and tvqpack are built")
class ScriptErrors(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = os.path.realpath(tempfile.mkdtemp(prefix="tvq-script-errors-"))
        with open(os.path.join(player.SOURCE, "demo", "DemoMain.lua")) as f:
            cls.source = f.read().split("\n")
        tvqcontent, tvqpack = player.TOOLS
        work = os.path.join(cls.tmp, "startup.work")
        player.tool(tvqcontent, "-s", os.path.join(player.SOURCE, "demo"), "startup", work)
        player.tool(tvqpack, "build", os.path.join(cls.tmp, "TVQStartup.qvk"), work)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def line_of(self, text):
        """The number, from 1, of the demo source's line holding `text`."""
        found = [n for n, line in enumerate(self.source, 1) if text in line]
        self.assertEqual(len(found), 1, text)
        return found[0]

    def demo(self, name, source_lines=None, chunk=None):
        """Builds the demo pack `name`: from the demo's source with
        `source_lines` ({number: text}) put in place, and with the chunk of the
        script `chunk[0]` then rewritten by `chunk[1]` (from the chunk's text
        and the script's body text to the new chunk), as a pack written
        another way would hold it."""
        sources = os.path.join(self.tmp, name + ".src")
        shutil.copytree(os.path.join(player.SOURCE, "demo"), sources)
        lines = list(self.source)
        for number, text in (source_lines or {}).items():
            lines[number - 1] = text
        with open(os.path.join(sources, "DemoMain.lua"), "w") as f:
            f.write("\n".join(lines))
        work = os.path.join(self.tmp, name + ".work")
        tvqcontent, tvqpack = player.TOOLS
        player.tool(tvqcontent, "-s", sources, "demo", work)
        if chunk:
            path = os.path.join(work, "Resources", "Scripts", chunk[0])
            with open(path + ".lub") as f:
                text = f.read()
            with open(path + ".lua") as f:
                body = f.read()
            with open(path + ".lub", "w") as f:
                f.write(chunk[1](text, body))
        os.makedirs(os.path.join(self.tmp, name))
        pack = os.path.join(self.tmp, name, "Demo.qvk")
        player.tool(tvqpack, "build", pack, work)
        return pack

    def run_demo(self, pack, ready, run=RUN):
        """Runs the pack until `ready(stderr, log)` holds, then `run` seconds
        more (many frames), and stops it: stderr, and the log."""
        root = tempfile.mkdtemp(prefix="run-", dir=self.tmp)
        folders, program = player.lay_out(root, os.path.join(self.tmp, "TVQStartup.qvk"), pack)
        env = dict(os.environ, HOME=folders["home"], SDL_VIDEODRIVER="offscreen", ALSOFT_DRIVERS="null")
        env.pop("XDG_DATA_HOME", None)
        log_path = os.path.join(folders["home"], ".local", "share", "Brenvik", "Player", "TVQLog.txt")
        process = subprocess.Popen([program, "-f", "0", "Demo.qvk"], cwd=folders["games"], env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        err = b""

        def log():
            try:
                with open(log_path, errors="replace") as f:
                    return f.read()
            except FileNotFoundError:
                return ""

        try:
            os.set_blocking(process.stderr.fileno(), False)
            stop_at = time.monotonic() + STARTUP
            while not ready(err.decode(errors="replace"), log()):
                self.assertIsNone(process.poll(), "the player ended")
                self.assertLess(time.monotonic(), stop_at, "not ready in time:\n" + err.decode(errors="replace"))
                time.sleep(0.1)
                err += process.stderr.read() or b""
            time.sleep(run)
            self.assertIsNone(process.poll(), "the player ended")
            process.send_signal(signal.SIGTERM)
            os.set_blocking(process.stderr.fileno(), True)
            _, rest = process.communicate(timeout=player.DEADLINE + player.SLACK)
            err += rest
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
        return err.decode(errors="replace"), log()

    @staticmethod
    def script_lines(stderr):
        """The lines of stderr that come from the scripts."""
        return [line for line in stderr.splitlines() if "DemoMain" in line]

    def test_errors_name_the_authors_file_and_line(self):
        # Each row: the source line replaced (found by its text), the new
        # text, and the error stderr shows, with the line's number in it.
        frame = self.line_of("Demo.frames = Demo.frames + 1")
        rows = [
            ("in a handler", frame, "    local t = nil; t.x = 1",
             "Error: DemoMain.onEnterFrame: DemoMain.lua:%d: attempt to index local 't' (a nil value)" % frame),
            ("in a function", self.line_of("Demo.hudFrames = Demo.hudFrames + 1"), "    error ( 'counted' )",
             "Error: DemoMain.onEnterFrame: DemoMain.lua:%d: counted"
             % self.line_of("Demo.hudFrames = Demo.hudFrames + 1")),
        ]
        for what, number, text, wanted in rows:
            with self.subTest(what=what):
                stderr, _ = self.run_demo(self.demo("runtime-%d" % number, {number: text}),
                                          lambda err, log: "DemoMain.lua" in err)
                self.assertIn(wanted + "\n", stderr)
                # Once a second at most, and nothing else from the scripts
                # (a repeat may tell how many the terminal held back).
                shown = {re.sub(r" \(\d+ more like this not shown\)$", "", line)
                         for line in self.script_lines(stderr)}
                self.assertEqual(shown, {wanted}, stderr)
                self.assertLessEqual(stderr.count(wanted), RUN + 2, stderr)

    def assert_once_a_second(self, stderr, log, label, text):
        """The log keeps every line of `text`; the terminal shows the first,
        then one a second with the count held back, and at the end the count
        of the last second: its lines add up to the log's (and one more when
        the client's shut-down drew a last frame after the log file had
        closed). 5 s of frames: 10 lines at most."""
        lines = [line for line in stderr.splitlines() if text in line]
        self.assertLessEqual(len(lines), 10, stderr)
        self.assertEqual(lines[0], "%s: %s" % (label, text))
        shown = 0
        for line in lines:
            held = re.fullmatch(r"%s: %s(?: \((\d+) more like this not shown\))?" % (label, re.escape(text)), line)
            self.assertIsNotNone(held, line)
            shown += 1 + int(held.group(1) or 0)
        self.assertGreater(log.count(text), len(lines))
        self.assertIn(shown - log.count(text), (0, 1), (shown, log.count(text)))

    def test_a_warning_each_frame_reaches_the_terminal_once_a_second(self):
        # onInit fails after choosing the scene and before its camera: the
        # renderer then warns at every frame.
        number = self.line_of('application.setCurrentUserScene ( "Demo" )')
        pack = self.demo("no-camera", {number: '    application.setCurrentUserScene ( "Demo" ); local t = nil; t.x = 1'})
        warning = "Renderer::Draw ( ) failed : no active camera found"
        stderr, log = self.run_demo(pack, lambda err, log: warning in err, run=5.0)
        error = "Error: DemoMain.onInit: DemoMain.lua:%d: attempt to index local 't' (a nil value)" % number
        self.assertEqual(stderr.count(error), 1, stderr)
        self.assert_once_a_second(stderr, log, "Warning", warning)

    def test_an_error_each_frame_reaches_the_terminal_once_a_second(self):
        # A script that calls log.error with the same text at every frame put
        # every one of them on the terminal (899 lines in 5 s): an error that
        # repeats takes a warning's limit.
        number = self.line_of("Demo.frames = Demo.frames + 1")
        text = "the frame counter is behind"
        pack = self.demo("error-each-frame", {number: "    Demo.frames = Demo.frames + 1; log.error ( '%s' )" % text})
        stderr, log = self.run_demo(pack, lambda err, log: text in err, run=5.0)
        self.assert_once_a_second(stderr, log, "Error", text)

    def test_a_handler_that_does_not_compile_is_reported_once(self):
        # A syntax error put into a chunk of the pack (tvqcontent refuses one
        # in the source): one as this tool writes it, with the record that
        # names the source, and one as packs made before it hold it, the body
        # script's text, where the block's lines start at line 11.
        number = self.line_of("Demo.paused = not Demo.paused")
        header = self.line_of("function DemoMain.onKeyboardKeyDown")
        broken = lambda text: text.replace("Demo.paused = not Demo.paused", "Demo.paused = = not Demo.paused")
        rows = [
            ("a chunk with its source record", lambda chunk, body: broken(chunk), "DemoMain.lua:%d" % number),
            ("a chunk of an older pack", lambda chunk, body: broken(body),
             "DemoMain_Handler_onKeyboardKeyDown:%d" % (number - header + 10)),
        ]
        for what, change, where in rows:
            with self.subTest(what=what):
                pack = self.demo("syntax-" + where.split(":")[0], chunk=("DemoMain_Handler_onKeyboardKeyDown", change))
                # The other handlers run: onInit found the scene and its camera.
                stderr, log = self.run_demo(pack, lambda err, log: "Demo running" in log)
                wanted = ("Error: LUA Error ! Unable to load buffer: DemoMain.onKeyboardKeyDown: %s: "
                          "unexpected symbol near '='" % where)
                self.assertEqual(self.script_lines(stderr),
                                 [wanted, "Warning: Failed Registering AIModel 'DemoMain'"], stderr)
                self.assertEqual(log.count("Failed Registering AIModel"), 1)


if __name__ == "__main__":
    unittest.main()
