#!/usr/bin/env python3
"""The player program, run as a user runs it, in temporary folders laid out
as an installation: bin/TVQEngine beside Resources/ with the packs, and an
empty HOME. One table of command lines and what the user sees: the standard
output, the standard error and the exit status, each within a few seconds.
The packs are real ones, written with tvqcontent and tvqpack; a game that starts
is stopped with SIGTERM, as a user's Ctrl+C does.
"""
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from xserver import XServer

BUILD = os.environ.get("TVX_BUILD_DIR", "build/asan")
SOURCE = os.environ.get("TVX_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
BIN = os.path.join(BUILD, "bin")
PROGRAM = os.path.join(BIN, "TVQEngine")
USAGE = os.path.join(SOURCE, "tests", "data", "player", "usage.txt")
TOOLS = [os.path.join(BIN, name) for name in ("tvqcontent", "tvqpack")]
DEADLINE = 5.0
# How soon a signal ends the player: the second a user waits for, and what the
# sanitizer build's own steps cost on a loaded machine (one step of the
# start-up under way when the signal comes, such as the GL driver's start, and
# the end: the kernel's shut-down, the leak check).
STOP = 1.0 + 5.0
# The sanitizer build starts slowly; a row's own limit is DEADLINE.
SLACK = 10.0


def without_suppressions(stderr):
    """Stderr without the sanitizer build's closing list of the leak reports
    it suppressed (a system library's, after a display refused the player)."""
    return re.sub(r"-{20,}\nSuppressions used:.*\Z", "", stderr, flags=re.S)


def tool(*args):
    subprocess.run(list(args), check=True, capture_output=True, timeout=120)


def lay_out(root, loading_pack, game_pack):
    """An installation in `root`: bin/TVQEngine beside Resources/ with the
    loading pack, an empty home/, and games/ with the game pack (its name
    kept). The folders by name, and the program."""
    folders = {f: os.path.join(root, f) for f in ("bin", "Resources", "home", "games")}
    for folder in folders.values():
        os.makedirs(folder)
    program = os.path.join(folders["bin"], "TVQEngine")
    shutil.copy(PROGRAM, program)
    shutil.copy(loading_pack, folders["Resources"])
    shutil.copy(game_pack, folders["games"])
    return folders, program


@unittest.skipUnless(all(os.path.exists(p) for p in [PROGRAM] + TOOLS), "TVQEngine, tvqcontent and tvqpack are built")
class PlayerProgram(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # The packs every test copies: the demo, the start-up pack, and
        # start-up packs with a damaged game file or failing scripts.
        cls.packs = tempfile.mkdtemp(prefix="tvq-player-packs-")
        cls.pack("Demo.qvk")
        cls.pack("TVQStartup.qvk", startup=True)
        cls.pack("Damaged.qvk", startup=True, damage=lambda work: cls.truncate_game(work))
        cls.pack("SyntaxError.qvk", startup=True,
                 damage=lambda work: cls.replace_handler(work, "function Startup.onInit ( )\n  local x = = 1\nend\n"))
        cls.pack("IndexNil.qvk", startup=True,
                 damage=lambda work: cls.replace_handler(
                     work, "function Startup.onInit ( )\n  local t = nil\n  t.field = 1\nend\n"))
        cls.pack("TVQOptions.qvk", kind="options")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.packs, ignore_errors=True)

    @classmethod
    def pack(cls, name, startup=False, damage=None, kind=None):
        work = os.path.join(cls.packs, name + ".work")
        tvqcontent, tvqpack = TOOLS
        tool(tvqcontent, "-s", os.path.join(SOURCE, "demo"), kind or ("startup" if startup else "demo"), work)
        if damage:
            damage(work)
        tool(tvqpack, "build", os.path.join(cls.packs, name), work)

    @staticmethod
    def truncate_game(work):
        games = os.path.join(work, "Games")
        for name in os.listdir(games):
            path = os.path.join(games, name)
            with open(path, "r+b") as f:
                f.truncate(7)

    @staticmethod
    def replace_handler(work, text):
        scripts = os.path.join(work, "Resources", "Scripts")
        for name in os.listdir(scripts):
            if name.startswith("Startup_Handler_onInit."):
                with open(os.path.join(scripts, name), "w") as f:
                    f.write(text)

    def setUp(self):
        self.tmp = os.path.realpath(tempfile.mkdtemp(prefix="tvq-player-"))
        self.bin = os.path.join(self.tmp, "bin")
        self.resources = os.path.join(self.tmp, "Resources")
        self.home = os.path.join(self.tmp, "home")
        self.games = os.path.join(self.tmp, "games")
        for folder in (self.bin, self.resources, self.home, self.games):
            os.makedirs(folder)
        # A copy, so that /proc/self/exe also lies in the laid-out bin/.
        self.program = os.path.join(self.bin, "TVQEngine")
        shutil.copy(PROGRAM, self.program)

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def install(self, source, folder, name=None):
        shutil.copy(os.path.join(self.packs, source), os.path.join(folder, name or source))

    def environment(self, display=True, extra=None):
        env = dict(os.environ, HOME=self.home, SDL_VIDEODRIVER="offscreen")
        env.pop("XDG_DATA_HOME", None)
        # These runs check what the program says and how it ends; its leak
        # check is the shell library's tests' (PlayerTests). Stopping the
        # player's threads at its end (the GL driver's among them), the
        # sanitizer's own tracer crashes now and then (status 1, "Tracer
        # caught signal 11", no leak named).
        if "ASAN_OPTIONS" in env:
            env["ASAN_OPTIONS"] += ":detect_leaks=0"
        if not display:
            for name in ("SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"):
                env.pop(name, None)
        env.update(extra or {})
        return env

    def run_player(self, args, display=True):
        """A run that ends by itself: (status, stdout, stderr, seconds)."""
        start = time.monotonic()
        result = subprocess.run([self.program] + args, cwd=self.games, env=self.environment(display),
                                capture_output=True, timeout=DEADLINE + SLACK)
        return result.returncode, result.stdout.decode(), result.stderr.decode(), time.monotonic() - start

    def run_until(self, args, wanted, display=True, extra=None, in_log=False, grace=0.0):
        """A run that keeps going: waits for `wanted` on stderr (in the log
        with in_log; or, when empty, for the game to run a second), lets it
        run `grace` seconds more, then stops it with SIGTERM. (status, stdout,
        stderr, whether the game was still running)."""
        log = os.path.join(self.home, ".local", "share", "Brenvik", "Player", "TVQLog.txt")
        if os.path.isfile(log):
            os.remove(log)  # an earlier run's (a pipe a test put there stays)
        linger = 0.0
        if not wanted:
            # The loading pack's game loaded, and a second: a fixed wait
            # alone could end a slow start with SIGTERM before the player
            # handles it (status -15).
            wanted, in_log, linger = "Loaded game", True, 1.0
        process = subprocess.Popen([self.program] + args, cwd=self.games, env=self.environment(display, extra),
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        running = False
        seen = rest = b""
        try:
            stop_at = time.monotonic() + DEADLINE + SLACK
            os.set_blocking(process.stderr.fileno(), False)
            while time.monotonic() < stop_at and process.poll() is None:
                seen += process.stderr.read() or b""
                if wanted.encode() in (self.read_log(log) if in_log else seen):
                    stop_at = min(stop_at, time.monotonic() + linger)
                    if not linger:
                        time.sleep(grace)
                        break
                time.sleep(0.1)
            running = process.poll() is None
            if running:
                process.send_signal(signal.SIGTERM)
            os.set_blocking(process.stderr.fileno(), True)
            out, rest = process.communicate(timeout=DEADLINE + SLACK)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
        return process.returncode, out.decode(errors="replace"), (seen + rest).decode(errors="replace"), running

    @staticmethod
    def read_log(path):
        try:
            with open(path, "rb") as f:
                return f.read()
        except FileNotFoundError:
            return b""

    def test_usage_and_usage_errors(self):
        with open(USAGE) as f:
            usage = f.read()
        self.install("TVQStartup.qvk", self.resources)
        self.install("Demo.qvk", self.games)
        rows = [
            (["--help"], 0, usage, ""),
            (["-?"], 0, usage, ""),
            (["-x", "3", "Demo.qvk"], 2, "", "TVQEngine: unknown option '-x'\n"),
            (["-w", "abc", "Demo.qvk"], 2, "", "TVQEngine: option '-w' needs a whole number, not 'abc'\n"),
        ]
        for args, status, out, err in rows:
            with self.subTest(args=args):
                code, stdout, stderr, seconds = self.run_player(args)
                self.assertEqual((code, stdout), (status, out), stderr)
                if err:
                    self.assertEqual(stderr, err + "Try 'TVQEngine --help' for the options.\n")
                else:
                    self.assertEqual(stderr, "")
                self.assertLess(seconds, DEADLINE)

    def test_packs_that_cannot_be_opened_or_found(self):
        self.install("TVQStartup.qvk", self.resources)
        with open(os.path.join(self.games, "Garbage.qvk"), "wb") as f:
            f.write(b"not a pack, only words")
        rows = [
            (["nosuch.qvk"], "TVQEngine: cannot open game pack 'nosuch.qvk': No such file or directory\n"),
            (["Garbage.qvk"], "TVQEngine: cannot open game pack '%s/Garbage.qvk': not a game pack" % self.games),
        ]
        for args, err in rows:
            with self.subTest(args=args):
                code, stdout, stderr, seconds = self.run_player(args)
                self.assertEqual(code, 1)
                self.assertIn(err, stderr)
                self.assertEqual(stderr.count("\n"), 1, stderr)
                self.assertLess(seconds, DEADLINE)

    def test_no_loading_pack_names_the_file_and_the_folders(self):
        self.install("Demo.qvk", self.games)
        code, stdout, stderr, _ = self.run_player(["Demo.qvk"])
        self.assertEqual(code, 1)
        self.assertEqual(stdout, "")
        self.assertEqual(stderr, "TVQEngine: cannot find the loading pack 'TVQStartup.qvk' in %s/, "
                                 "%s/.local/share/Brenvik/Player/, %s/Library/Brenvik/Player/\n"
                         % (self.resources, self.home, self.home))

    def test_a_game_anywhere_starts_with_the_players_loading_pack(self):
        self.install("TVQStartup.qvk", self.resources)
        self.install("Demo.qvk", self.games)
        for args in (["-w=800", "-h=600", "-f=0", "Demo.qvk"], ["--Width", "800", "Demo.qvk"],
                     ["--width=800", "Demo.qvk"], ["%s/Demo.qvk" % self.games]):
            with self.subTest(args=args):
                code, stdout, stderr, running = self.run_until(args, "")
                self.assertTrue(running, stderr)
                self.assertEqual(code, 0, stderr)
                self.assertEqual(stdout, "root : %s/\nLoading Pack : file://%s/TVQStartup.qvk\n"
                                         "Data Pack : file://%s/Demo.qvk\n"
                                 % (self.resources if "/" not in args[-1] else self.games, self.resources,
                                    self.games))

    def test_a_damaged_game_file_ends_the_run_with_its_reason(self):
        self.install("Damaged.qvk", self.resources, "TVQStartup.qvk")
        self.install("Demo.qvk", self.games)
        code, stdout, stderr, _ = self.run_player(["-f", "0", "Demo.qvk"])
        self.assertEqual(code, 1, stderr)
        self.assertIn("TVQEngine: the game 'TVQStartup' of pack '%s/TVQStartup.qvk' could not load\n"
                      % self.resources, stderr)

    def test_script_errors_say_where(self):
        self.install("Demo.qvk", self.games)
        rows = [
            ("SyntaxError.qvk", "Startup.onInit: Startup_Handler_onInit:2: unexpected symbol near '='"),
            ("IndexNil.qvk", "Startup.onInit: Startup_Handler_onInit:3: attempt to index local 't' (a nil value)"),
        ]
        for pack, wanted in rows:
            with self.subTest(pack=pack):
                self.install(pack, self.resources, "TVQStartup.qvk")
                code, stdout, stderr, running = self.run_until(["-f", "0", "Demo.qvk"], wanted)
                self.assertIn(wanted, stderr)
                self.assertEqual(stderr.count(wanted), 1, stderr)

    def test_without_a_display_it_says_so_and_ends(self):
        # A player with nothing to show and nothing to answer ran for ever: it
        # says why in one line and ends with status 1, the game as the options
        # panel, with no display named, one named where no X server listens,
        # or a video driver named that cannot start. A run without a window
        # asked for by name (as every other test here asks) plays.
        self.install("TVQStartup.qvk", self.resources)
        self.install("Demo.qvk", self.games)
        self.install("TVQOptions.qvk", self.resources)
        unused = next(n for n in range(4000, 5000) if not os.path.exists("/tmp/.X11-unix/X%d" % n))
        said = "TVQEngine: no display: set DISPLAY, or SDL_VIDEODRIVER=offscreen to run without a window\n"
        rows = [
            (["-f", "0", "Demo.qvk"], {}),
            (["-f", "0", "Demo.qvk"], {"DISPLAY": ":%d" % unused}),
            (["-f", "0", "Demo.qvk"], {"SDL_VIDEODRIVER": "x11"}),
            (["-o"], {}),
            (["-o"], {"DISPLAY": ":%d" % unused}),
        ]
        for args, extra in rows:
            with self.subTest(args=args, extra=extra):
                start = time.monotonic()
                result = subprocess.run([self.program] + args, cwd=self.games,
                                        env=self.environment(display=False, extra=extra), capture_output=True,
                                        timeout=DEADLINE + SLACK)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertEqual(without_suppressions(result.stderr.decode()), said)
                self.assertLess(time.monotonic() - start, DEADLINE)
        code, stdout, stderr, running = self.run_until(["-f", "0", "Demo.qvk"], "", display=False,
                                                       extra={"SDL_VIDEODRIVER": "offscreen"})
        self.assertTrue(running, stderr)
        self.assertEqual(code, 0, stderr)
        self.assertNotIn("no display", stderr)

    def test_a_signal_during_start_up_ends_it_cleanly(self):
        # SIGTERM or SIGINT at any moment of the start-up (the display, the
        # client, the window and its graphics device, the packs, the game's
        # loading) ends the player as Escape does: status 0, soon. The clock
        # starts at the player's first line: a signal that comes before the
        # program's own code runs (the loader's and the sanitizer's start, a
        # second or two on a loaded machine) meets no handler at all.
        self.install("TVQStartup.qvk", self.resources)
        self.install("Demo.qvk", self.games)
        log = os.path.join(self.home, ".local", "share", "Brenvik", "Player", "TVQLog.txt")
        runs = []
        for delay, sig in [(d / 4.0, (signal.SIGTERM, signal.SIGINT)[n % 2]) for n, d in enumerate(range(9))]:
            with self.subTest(delay=delay, signal=sig.name):
                if os.path.isfile(log):
                    os.remove(log)
                process = subprocess.Popen([self.program, "-f", "0", "Demo.qvk"], cwd=self.games,
                                           env=self.environment(), stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                try:
                    first = process.stdout.readline()
                    time.sleep(delay)
                    process.send_signal(sig)
                    signalled = time.monotonic()
                    out, err = process.communicate(timeout=DEADLINE + SLACK)
                    took = time.monotonic() - signalled
                finally:
                    if process.poll() is None:
                        process.kill()
                        process.wait()
                self.assertTrue(first.startswith(b"root : "), first)
                self.assertEqual(process.returncode, 0, err.decode(errors="replace"))
                # Within STOP of its signal: the deadline of a user's Ctrl+C,
                # and what the sanitizer build's own end costs on a loaded
                # machine (its leak check, the kernel's shut-down).
                self.assertLess(took, STOP, "signal at %.2f s" % delay)
                runs.append((delay, round(took, 2), b"Demo running" in self.read_log(log)))
        # The spread met the start-up under way, not only the running game.
        self.assertTrue(any(not running for _, _, running in runs), runs)

    def test_every_number_has_its_range(self):
        # A number out of its range, or one of the pairs -w/-h and -fw/-fh
        # given alone (whatever the settings file holds), is said once in a
        # line naming it and what is used instead, in the words --help uses;
        # "-fw 0", "-f 2" and "-a 9" were taken silently.
        self.install("TVQStartup.qvk", self.resources)
        self.install("Demo.qvk", self.games)
        settings = os.path.join(self.home, ".local", "share", "Brenvik", "Player", "TVQClient.cfg")
        window = "a window size needs both -w and -h, each above 0; the window is half the screen's width and height"
        mode = "a full-screen mode needs both -fw and -fh, each above 0; the full screen takes the desktop's size"
        level = "%s needs a value from 0 to %d; %s"
        rows = [
            (["-w", "800", "-f", "0"], "", [window]),
            (["-w=-5", "-h", "600", "-f", "0"], "", [window]),
            (["-w", "800", "-f", "0"], "WindowResHeight=700\n", [window]),
            (["-w", "800", "-h", "600", "-f", "0", "-a", "3", "-s", "1"], "", []),
            (["-fw", "0", "-fh", "600", "-f", "0"], "", [mode]),
            (["-fw", "1024"], "ResWidth=1024\nResHeight=768\n", [mode]),
            (["-f", "2"], "", [level % ("-f", 1, "the game starts in full screen")]),
            (["-f", "0", "-F", "-1", "-a", "9", "-s", "2", "-p", "5", "-r", "3", "-g", "2", "-a", "7"], "",
             [level % ("-F", 1, "the application starts normally"),
              level % ("-a", 3, "antialias follows the user settings"),
              level % ("-s", 1, "shadows follow the user settings"),
              level % ("-p", 1, "post render effects follow the user settings"),
              level % ("-r", 1, "reflections follow the user settings"),
              level % ("-g", 1, "a software renderer takes the reduced path")]),
            (["-f", "0", "-a", "9", "-a", "2"], "", []),  # the last value counts
        ]
        for args, config, warned in rows:
            with self.subTest(args=args, config=config):
                os.makedirs(os.path.dirname(settings), exist_ok=True)
                with open(settings, "w") as f:
                    f.write(config)
                code, stdout, stderr, running = self.run_until(args + ["Demo.qvk"], "Demo running", in_log=True,
                                                               grace=0.5)
                self.assertTrue(running, stderr)
                self.assertEqual(code, 0, stderr)
                said = [line for line in stderr.splitlines() if " needs " in line]
                self.assertEqual(said, ["TVQEngine: " + line for line in warned], stderr)

    def test_a_lone_full_screen_size_takes_the_desktops_mode(self):
        # The settings hold the mode the client last used (the desktop's,
        # 1024 x 768 on this X server): a lone "-fw 800" was joined with its
        # height into a mode the display lacks. Now the desktop's is used.
        if not shutil.which("Xvfb"):
            self.skipTest("Xvfb is not installed")
        x = XServer("1024x768x24")
        self.addCleanup(x.stop)
        self.install("TVQStartup.qvk", self.resources)
        self.install("Demo.qvk", self.games)
        player = os.path.join(self.home, ".local", "share", "Brenvik", "Player")
        os.makedirs(player)
        with open(os.path.join(player, "TVQClient.cfg"), "w") as f:
            f.write("ResWidth=1024\nResHeight=768\n")
        # Mesa's llvmpipe on an X server: allocations leak checking cannot name.
        screen = {"DISPLAY": x.display, "SDL_VIDEODRIVER": "x11",
                  "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0"}
        code, stdout, stderr, running = self.run_until(["-fw", "800", "Demo.qvk"], "Demo running", extra=screen,
                                                       in_log=True, grace=0.5)
        self.assertTrue(running, stderr)
        self.assertNotIn("no mode of", stderr)
        self.assertEqual(stderr.count("TVQEngine: a full-screen mode needs both -fw and -fh"), 1, stderr)

    def test_names_from_outside_are_printed_escaped(self):
        # A pack whose name holds ESC, a lone 0x9B (CSI to some terminals), an
        # overlong C0 9B and a right-to-left override was printed raw: on the
        # terminal ("Data Pack : ...", "cannot open game pack '...'") and in
        # the log ("Loading ...", "... loaded"). Now as the tools print it.
        raw = b"Bad\x1b[31m\x9b\xc0\x9b\xe2\x80\xaeX"
        shown = "Bad\\x1b[31m\\x9b\\xc0\\x9b\\u202eX"
        name = os.fsdecode(raw)
        self.install("TVQStartup.qvk", self.resources)
        self.install("Demo.qvk", self.games, name + ".qvk")
        with open(os.path.join(self.games, name + "-garbage.qvk"), "wb") as f:
            f.write(b"not a pack, only words")
        rows = [
            ([name + ".qvk"], 0, "Data Pack : file://%s/%s.qvk\n" % (self.games, shown)),
            ([name + "-missing.qvk"], 1,
             "TVQEngine: cannot open game pack '%s-missing.qvk': No such file or directory\n" % shown),
            ([name + "-garbage.qvk"], 1,
             "TVQEngine: cannot open game pack '%s/%s-garbage.qvk': not a game pack (" % (self.games, shown)),
            (["-c", name + ".xml", name + ".qvk"], 0,
             "TVQEngine: cannot read start-up configuration '%s.xml': No such file or directory\n" % shown),
            (["a.qvk", name + ".qvk"], 2, "TVQEngine: more than one game pack: 'a.qvk' and '%s.qvk'\n" % shown),
        ]
        log_path = os.path.join(self.home, ".local", "share", "Brenvik", "Player", "TVQLog.txt")
        for args, status, said in rows:
            with self.subTest(said=said):
                wanted = "Demo running" if status == 0 else "no line: the player ends by itself"
                code, stdout, stderr, running = self.run_until(["-f", "0"] + args, wanted, in_log=True, grace=0.5)
                self.assertEqual(code, status, stderr)
                self.assertIn(said, stdout + stderr)
                for text in (stdout, stderr):
                    for byte in ("\x1b", "\ufffd", "\u202e"):
                        self.assertNotIn(byte, text)
                if args == [name + ".qvk"]:
                    # The running game's lines of the log that name its pack,
                    # the start-up script's among them, and no raw byte.
                    raw_log = self.read_log(log_path)
                    log = raw_log.decode(errors="replace")
                    pack = "file://%s/%s.qvk" % (self.games, shown)
                    self.assertIn("Loading %s\n" % pack, log)
                    self.assertIn("%s loaded\n" % pack, log)
                    self.assertIn("Startup: launching %s (configuration none)\n" % pack, log)
                    for byte in (b"\x1b", b"\x9b", b"\xe2\x80\xae"):
                        self.assertNotIn(byte, raw_log)

    def test_a_configuration_that_cannot_be_read_is_said_once(self):
        # "-c missing.xml" gave two lines without a reason, calling the file
        # a network configuration: now one line names it and why, and the
        # game plays without it.
        self.install("TVQStartup.qvk", self.resources)
        self.install("Demo.qvk", self.games)
        os.makedirs(os.path.join(self.games, "folder.xml"))
        said = "TVQEngine: cannot read start-up configuration '%s': %s"
        rows = [
            (["-c", "missing.xml"], said % ("missing.xml", "No such file or directory")),
            (["--config=file://missing.xml"], said % ("file://missing.xml", "No such file or directory")),
            (["-c", "folder.xml"], said % ("folder.xml", "not a regular file")),
        ]
        for args, line in rows:
            with self.subTest(args=args):
                code, stdout, stderr, running = self.run_until(args + ["-f", "0", "Demo.qvk"], "Demo running",
                                                               in_log=True, grace=1.0)
                self.assertTrue(running, stderr)
                self.assertEqual(code, 0, stderr)
                self.assertEqual([l for l in stderr.splitlines() if ".xml" in l], [line], stderr)

    def test_what_a_user_cannot_change_stays_in_the_log(self):
        # -g 1 probes OpenGL extensions that no Linux driver offers: the log
        # notes each missing one, the terminal none. A full-screen mode the
        # display lacks (an X server of 1024 x 768 alone; SDL's offscreen
        # display takes any size) is said once on the terminal, with the mode
        # used instead.
        self.install("TVQStartup.qvk", self.resources)
        self.install("Demo.qvk", self.games)
        log_path = os.path.join(self.home, ".local", "share", "Brenvik", "Player", "TVQLog.txt")
        refused = "Warning: Full screen: the display has no mode of %s; using 1024 x 768\n"
        x = None
        if shutil.which("Xvfb"):
            x = XServer("1024x768x24")
            self.addCleanup(x.stop)
        rows = [
            (["-g", "1", "-f", "0"], None),
            (["-fw", "800", "-fh", "600"], refused % "800 x 600"),
            (["-fw", "4000", "-fh", "3000"], refused % "4000 x 3000"),
        ]
        for args, said in rows:
            with self.subTest(args=args):
                if said and not x:
                    self.skipTest("Xvfb is not installed")
                # On an X server the GL driver is Mesa's llvmpipe, whose compiled
                # code's allocations leak checking can neither name nor suppress.
                screen = {"DISPLAY": x.display, "SDL_VIDEODRIVER": "x11",
                          "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0"} if said else {}
                code, stdout, stderr, running = self.run_until(args + ["Demo.qvk"], "", extra=screen)
                self.assertTrue(running, stderr)
                self.assertEqual(code, 0, stderr)
                self.assertNotIn("Extension Not Found", stderr)
                if said:
                    self.assertEqual(stderr.count(said), 1, stderr)
                else:
                    self.assertGreater(self.read_log(log_path).count(b"!!! GL Extension Not Found : "), 0)

    def test_the_sound_libraries_keep_quiet_without_a_sound_card(self):
        # ALSA as OpenAL's one driver: on a machine without a sound card (this
        # one, CI's) both libraries would say why before the engine's warning.
        self.install("TVQStartup.qvk", self.resources)
        self.install("Demo.qvk", self.games)
        warning = "Warning: OpenAL could not be initialized.\n"
        alsa = {"ALSOFT_DRIVERS": "alsa"}
        code, stdout, stderr, running = self.run_until(["-f", "0", "Demo.qvk"], "Demo running", extra=alsa,
                                                       in_log=True)
        if warning not in stderr:
            self.skipTest("this machine has a sound device")
        self.assertTrue(running, stderr)
        # The engine's one warning, though each game's loading tries again.
        self.assertEqual(stderr.count(warning), 1, stderr)
        self.assertNotIn("ALSA lib", stderr)
        self.assertNotIn("AL lib", stderr)
        # A user who asks for the libraries' messages gets them.
        code, stdout, stderr, running = self.run_until(["-f", "0", "Demo.qvk"], warning,
                                                       extra=dict(alsa, ALSOFT_LOGLEVEL="1"))
        self.assertIn("AL lib: (EE)", stderr)
        self.assertIn("ALSA lib", stderr)

    def test_folders_follow_the_data_home(self):
        # The log and the settings land under XDG_DATA_HOME; settings of an
        # older set-up in ~/Library/Brenvik/Player/ are still read.
        self.install("TVQStartup.qvk", self.resources)
        self.install("Demo.qvk", self.games)
        old = os.path.join(self.home, "Library", "Brenvik", "Player")
        os.makedirs(old)
        with open(os.path.join(old, "TVQClient.cfg"), "w") as f:
            f.write("WindowResWidth=640\nSoundLevel=33\n")
        data = os.path.join(self.tmp, "data")
        process = subprocess.Popen([self.program, "-f", "0", "Demo.qvk"], cwd=self.games,
                                   env=dict(self.environment(), XDG_DATA_HOME=data),
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            # Stopped once the game loaded (a fixed wait could end a slow
            # start before the player handles SIGTERM), and a second later.
            log_path = os.path.join(data, "Brenvik", "Player", "TVQLog.txt")
            stop_at = time.monotonic() + DEADLINE + SLACK
            while b"Loaded game" not in self.read_log(log_path) and time.monotonic() < stop_at:
                time.sleep(0.1)
            time.sleep(1)
            process.send_signal(signal.SIGTERM)
            out, err = process.communicate(timeout=DEADLINE + SLACK)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
        self.assertEqual(process.returncode, 0, err)
        player = os.path.join(data, "Brenvik", "Player")
        with open(os.path.join(player, "TVQLog.txt")) as f:
            log = f.read()
        self.assertTrue(log.startswith("[%s/" % time.strftime("%m")), log[:40])
        with open(os.path.join(player, "TVQClient.cfg")) as f:
            self.assertIn("SoundLevel=33", f.read())
        # Nothing new in the home folder: the data folder holds it all.
        self.assertFalse(os.path.exists(os.path.join(self.home, ".local")))
        self.assertEqual(os.listdir(os.path.join(self.home, "Library", "Brenvik")), ["Player"])

    def test_a_pipe_as_the_settings_or_the_log_is_refused(self):
        # A pipe standing as TVQClient.cfg (beside the packs or in the user's
        # folder) or as TVQLog.txt blocked the start for ever: now a line names
        # it on stderr and the game runs with the defaults.
        self.install("TVQStartup.qvk", self.resources)
        self.install("Demo.qvk", self.games)
        player = os.path.join(self.home, ".local", "share", "Brenvik", "Player")
        os.makedirs(player)
        for what, pipe in (("settings beside the packs", os.path.join(self.resources, "TVQClient.cfg")),
                           ("settings in the user's folder", os.path.join(player, "TVQClient.cfg")),
                           ("log", os.path.join(player, "TVQLog.txt"))):
            with self.subTest(what):
                if os.path.lexists(pipe):
                    os.unlink(pipe)  # the file an earlier row's run made
                os.mkfifo(pipe)
                try:
                    # Past the refusal, the game starts: it is still running,
                    # and ends on SIGTERM as a user's Ctrl+C ends it.
                    code, stdout, stderr, running = self.run_until(
                        ["-f", "0", "Demo.qvk"], "'%s' is not a regular file" % pipe, grace=4.0)
                finally:
                    os.unlink(pipe)
                self.assertIn("'%s' is not a regular file" % pipe, stderr)
                self.assertTrue(running, stderr)
                self.assertEqual(code, 0, stderr)


if __name__ == "__main__":
    unittest.main()
