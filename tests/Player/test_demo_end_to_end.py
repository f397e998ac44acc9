#!/usr/bin/env python3
"""The bundled demo, end to end: the real player, laid out as an installation
(bin/TVQEngine beside Resources/, an empty HOME), runs "Demo.qvk" in a window
of an X server the test starts. Screenshots of the window, taken the way a user
would (xdotool finds the window, ImageMagick's "import" grabs the screen), are
checked for the lit scene, its motion, the HUD label, and the pause on Space
(the label keeps the keys);
Escape and SIGTERM must each end the run cleanly. Everything runs twice: on the
software renderer's reduced path and with TVQ_GL_FULL_PATH=1. The player's
default, full screen, must show the game on the whole screen; what `make run`
saves without a display (scripts/demo-picture.sh) must show what the README
says. Its slow variant is test_demo_launches.py.

The pictures are read as raw RGB bytes from ImageMagick, so the checks need no
imaging module. TVX_SHOT_DIR=<folder> keeps the screenshots there;
TVX_DEMO_PICTURE=<png> runs the lighting checks on a picture of the demo's
window of any size (such as `make run`'s build/demo.png without a display):
    TVX_DEMO_PICTURE=build/demo.png python3 tests/Player/test_demo_end_to_end.py LitPicture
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
import test_player_program as player  # noqa: E402  (the layout and the packs)
from xserver import XServer  # noqa: E402

WIDTH, HEIGHT = 640, 480
# The tests' X server (xserver.py) and `make run`'s (scripts/demo-picture.sh).
SCREEN = (1024, 768)
# Start-up under the sanitizer build on a software renderer takes seconds.
STARTUP = 60.0
# A quit ends the frame under way first: on a loaded machine, the sanitizer
# build's first frames of the full path compile shaders on a software renderer
# for seconds.
QUIT = 10.0
# How long a loaded machine may take to show the frame that pauses.
PAUSE = 10.0
X_TOOLS = ("Xvfb", "xdotool", "import", "convert")

# Areas of the window, as fractions (left, top, right, bottom): where each
# shape stands while the camera starts its slow orbit, the label's box and the
# part of it where the keys end ("Esc: quit", running or paused), and the
# sky's top rows right of the label.
AREAS = {
    "shapes": (0.20, 0.18, 0.84, 0.72),
    "crate": (0.20, 0.40, 0.42, 0.72),
    "ball": (0.42, 0.28, 0.62, 0.58),
    "pillar": (0.62, 0.18, 0.84, 0.66),
    "label": (0.0, 0.0, 0.68, 0.09),
    "keys": (0.40, 0.0, 0.58, 0.09),
    "sky": (0.70, 0.0, 1.0, 0.02),
    "ground": (0.0, 0.2, 1.0, 1.0),
}
SHAPES = ("crate", "ball", "pillar")


def leads(kind, r, g, b):
    """Whether the pixel has the colour of `kind`: a red crate, a blue ball, a
    gold pillar, green ground, or the label's white text."""
    if kind == "crate":
        return r > g + 40 and r > b + 40
    if kind == "ball":
        return b > r + 40 and b > g + 20
    if kind == "pillar":
        return r > b + 50 and g > b + 30 and abs(r - g) < 70
    if kind == "ground":
        return g > r + 8 and g > b + 8
    if kind == "text":
        return min(r, g, b) >= 225
    raise ValueError(kind)


def luminance(r, g, b):
    return 0.299 * r + 0.587 * g + 0.114 * b


class Shot:
    """A screenshot of the window: RGB bytes, top row first, and its PNG."""

    def __init__(self, png):
        self.png = png
        size = subprocess.run(["identify", "-format", "%w %h", png], check=True, capture_output=True, timeout=30)
        self.width, self.height = (int(v) for v in size.stdout.split())
        self.rgb = subprocess.run(["convert", png, "-depth", "8", "rgb:-"], check=True,
                                  capture_output=True, timeout=30).stdout
        assert len(self.rgb) == self.width * self.height * 3, png

    def box(self, area):
        left, top, right, bottom = AREAS[area]
        return int(left * self.width), int(top * self.height), int(right * self.width), int(bottom * self.height)

    def pixels(self, area):
        x0, y0, x1, y1 = self.box(area)
        w = self.width
        for y in range(y0, y1):
            row = self.rgb[(y * w + x0) * 3:(y * w + x1) * 3]
            for i in range(0, len(row), 3):
                yield row[i], row[i + 1], row[i + 2]

    def count(self, area, kind):
        return sum(1 for p in self.pixels(area) if leads(kind, *p))

    def difference(self, other, area):
        """The mean absolute difference of the area's bytes from `other`'s,
        and the largest."""
        x0, y0, x1, y1 = self.box(area)
        w = self.width
        total = largest = 0
        for y in range(y0, y1):
            a = self.rgb[(y * w + x0) * 3:(y * w + x1) * 3]
            b = other.rgb[(y * w + x0) * 3:(y * w + x1) * 3]
            for u, v in zip(a, b):
                d = abs(u - v)
                total += d
                largest = max(largest, d)
        return total / ((x1 - x0) * (y1 - y0) * 3), largest

    def changed_pixels(self, other, area, tolerance):
        """How many of the area's pixels differ from `other`'s by more than
        `tolerance` in a channel."""
        return len(self.changed_positions(other, area, tolerance))

    def changed_positions(self, other, area, tolerance):
        """The (x, y) of the area's pixels that differ from `other`'s by more
        than `tolerance` in a channel."""
        x0, y0, x1, y1 = self.box(area)
        w = self.width
        changed = []
        for y in range(y0, y1):
            a = self.rgb[(y * w + x0) * 3:(y * w + x1) * 3]
            b = other.rgb[(y * w + x0) * 3:(y * w + x1) * 3]
            for i in range(0, len(a), 3):
                if max(abs(a[i] - b[i]), abs(a[i + 1] - b[i + 1]), abs(a[i + 2] - b[i + 2])) > tolerance:
                    changed.append((x0 + i // 3, y))
        return changed


class DemoChecks(unittest.TestCase):
    """The checks of the demo's pictures."""

    def check_lit(self, shot, shadows):
        # Each shape's colour leads in its own area, ahead of the other two.
        for shape, kind in (("crate", "crate"), ("ball", "ball"), ("pillar", "pillar")):
            counts = {k: shot.count(shape, k) for k in SHAPES}
            self.assertGreater(counts[kind], 400, "%s: %s" % (shape, counts))
            self.assertEqual(max(counts, key=counts.get), kind, "%s: %s" % (shape, counts))
        # The crate shows faces of different light: its darkest quarter of
        # red pixels against its brightest.
        red = sorted(luminance(*p) for p in shot.pixels("crate") if leads("crate", *p))
        quarter = len(red) // 4
        dark, bright = sum(red[:quarter]) / quarter, sum(red[-quarter:]) / quarter
        self.assertGreaterEqual(bright - dark, 30, "the crate's faces: %.0f and %.0f" % (dark, bright))
        # A shadow on the ground: ground pixels clearly darker than the
        # usual (median) ground, and enough of them to be a shadow (counts
        # for a 640x480 picture, scaled to this one's size). The reduced path
        # draws the ground in one colour.
        scale = shot.width * shot.height / (640 * 480)
        ground = sorted(luminance(*p) for p in shot.pixels("ground") if leads("ground", *p))
        self.assertGreater(len(ground), 5000 * scale)
        median = ground[len(ground) // 2]
        shadowed = [v for v in ground if v < 0.75 * median]
        if shadows:
            self.assertGreater(len(shadowed), 1000 * scale, "no shadow darker than the open ground (%.0f)" % median)
        else:
            self.assertLess(len(shadowed), 50 * scale, "a shadow on the reduced path")

    def check_motion(self, first, second):
        means = [first.difference(second, shape)[0] for shape in SHAPES]
        self.assertGreater(sum(means) / len(means), 4, "the shapes did not move: %s" % means)
        _, largest = first.difference(second, "sky")
        self.assertLessEqual(largest, 2, "the sky changed")

    def check_hud(self, shot):
        self.assertGreater(shot.count("label", "text"), 60, "no text in the label's box")

    def check_paused(self, before, first, second):
        # Within 2 everywhere but a few silhouette pixels: a paused frame
        # was seen to flip one or two edge pixels about two seconds into the
        # pause (sub-pixel, once), where a moving demo changes thousands.
        # Some loaded runs of the full path draw two pictures by turns, frame
        # after frame, while paused (up to 82 pixels apart, in one small
        # patch where a shape stands on the ground or at its soft shadow's
        # edge) though the camera, the objects, the draw order and every
        # matrix and program parameter sent stay the same: the message says
        # where the pixels changed, to tell such a patch from a shape that
        # turned.
        changed = first.changed_positions(second, "shapes", 2)
        self.assertLessEqual(len(changed), 8, "the shapes moved while paused: %s" % changed_summary(changed))
        mean, _ = before.difference(first, "label")
        self.assertGreater(mean, 0.5, "the label did not change to \"paused\"")
        self.assertGreater(first.count("label", "text"), 20, "no text in the label's box")
        # "paused  Space: resume  Esc: quit": the keys stay where they were.
        self.assertGreater(first.count("keys", "text"), before.count("keys", "text") / 2,
                           "the keys are gone from the label while paused")


def changed_summary(changed):
    """The count of changed pixels and the box around them (left, top,
    right, bottom): a few pixels along one contact line read differently
    from a whole shape that turned."""
    if not changed:
        return "0 pixels"
    xs = [x for x, _ in changed]
    ys = [y for _, y in changed]
    return "%d pixels within (%d, %d)-(%d, %d)" % (len(changed), min(xs), min(ys), max(xs), max(ys))


def skip_reason():
    missing = [p for p in [player.PROGRAM] + player.TOOLS if not os.path.exists(p)]
    missing += [t for t in X_TOOLS if not shutil.which(t)]
    return "missing: " + ", ".join(missing) if missing else ""


class Installation:
    """The player laid out as installed under `root`: bin/TVQEngine, the
    loading pack in Resources/, the demo in games/, an empty home."""

    def __init__(self, root, packs):
        self.root = root
        self.folders = {f: os.path.join(root, f) for f in ("bin", "Resources", "home", "games")}
        for folder in self.folders.values():
            os.makedirs(folder)
        self.program = os.path.join(self.folders["bin"], "TVQEngine")
        shutil.copy(player.PROGRAM, self.program)
        shutil.copy(os.path.join(packs, "TVQStartup.qvk"), self.folders["Resources"])
        shutil.copy(os.path.join(packs, "Demo.qvk"), self.folders["games"])
        self.log_path = os.path.join(self.folders["home"], ".local", "share", "Brenvik", "Player", "TVQLog.txt")

    def environment(self, display, extra=None):
        env = dict(os.environ, HOME=self.folders["home"], **(extra or {}))
        if display:
            env["DISPLAY"] = display
        # Mesa's llvmpipe allocates from its compiled shader code, which leak
        # checking can neither name nor suppress: leaks are the unit tests' and
        # test_player_program's (offscreen) to find.
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
        for variable in ("SDL_VIDEODRIVER", "WAYLAND_DISPLAY", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"):
            env.pop(variable, None)
        return env

    def log(self):
        try:
            with open(self.log_path, errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""


def make_packs(folder):
    tvqcontent, tvqpack = player.TOOLS
    for name, mode in (("Demo", "demo"), ("TVQStartup", "startup")):
        work = os.path.join(folder, name + ".work")
        player.tool(tvqcontent, "-s", os.path.join(player.SOURCE, "demo"), mode, work)
        player.tool(tvqpack, "build", os.path.join(folder, name + ".qvk"), work)


def x_run(display, *args, check=True):
    """Runs an X client (xdotool, xwininfo) on `display`; its output."""
    result = subprocess.run(list(args), env=dict(os.environ, DISPLAY=display), capture_output=True, timeout=30)
    if check and result.returncode != 0:
        raise AssertionError("%s: %s" % (args[0], result.stderr.decode(errors="replace")))
    return result.stdout.decode(errors="replace")


def window_geometry(display, window):
    """The window's WIDTH, HEIGHT, X and Y, or None when it is gone."""
    shell = x_run(display, "xdotool", "getwindowgeometry", "--shell", window, check=False)
    geometry = dict(line.split("=", 1) for line in shell.split() if "=" in line)
    return geometry if {"WIDTH", "HEIGHT", "X", "Y"} <= set(geometry) else None


def find_window(display, pid, size):
    """A mapped window of the process `pid` (or, the server being the
    tests' own without a window manager, any mapped top-level window) of
    `size`: (window, geometry), or (None, None)."""
    found = x_run(display, "xdotool", "search", "--onlyvisible", "--pid", str(pid), check=False).split()
    found += x_run(display, "xdotool", "search", "--onlyvisible", "--maxdepth", "1", "--name", "",
                   check=False).split()
    # The search from the top finds the root window too: it is no one's.
    root = x_run(display, "xwininfo", "-root", check=False).split("Window id: ", 1)[-1].split(" ", 1)[0]
    for candidate in found:
        if root.startswith("0x") and int(candidate) == int(root, 16):
            continue
        geometry = window_geometry(display, candidate)
        if geometry and (int(geometry["WIDTH"]), int(geometry["HEIGHT"])) == size:
            return candidate, geometry
    return None, None


@unittest.skipIf(skip_reason(), skip_reason())
class DemoEndToEnd(DemoChecks):
    @classmethod
    def setUpClass(cls):
        cls.tmp = os.path.realpath(tempfile.mkdtemp(prefix="tvq-demo-e2e-"))
        cls.packs = os.path.join(cls.tmp, "packs")
        make_packs(cls.packs)
        cls.x = XServer()
        cls.shots = os.environ.get("TVX_SHOT_DIR")

    @classmethod
    def tearDownClass(cls):
        cls.x.stop()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    # ---------------------------------------------------------------- a run

    def start(self, name, extra, args=("-w", str(WIDTH), "-h", str(HEIGHT), "-f", "0")):
        """Lays out an installation under `name` and starts the demo in it
        with the options `args`."""
        self.installation = Installation(os.path.join(self.tmp, name), self.packs)
        env = self.installation.environment(self.x.display, extra)
        self.log_path = self.installation.log_path
        self.root = self.installation.root
        self.err_path = os.path.join(self.root, "stderr.txt")
        self.extra = extra
        with open(self.err_path, "wb") as err:
            self.process = subprocess.Popen([self.installation.program] + list(args) + ["Demo.qvk"],
                                            cwd=self.installation.folders["games"], env=env,
                                            stdout=subprocess.DEVNULL, stderr=err)
        # Each run's own process: a later start replaces self.process.
        self.addCleanup(self.kill, self.process)

    @staticmethod
    def kill(process):
        if process.poll() is None:
            process.kill()
            process.wait()

    def log(self):
        return self.installation.log()

    def diagnostics(self):
        with open(self.err_path, errors="replace") as f:
            return "stderr:\n%s\nlog:\n%s" % (f.read()[-3000:], self.log()[-3000:])

    def wait_running(self, size=(WIDTH, HEIGHT)):
        """Waits for the demo's "Demo running" and its mapped window of
        `size`; the window."""
        deadline = time.monotonic() + STARTUP
        while "Demo running" not in self.log():
            self.assertIsNone(self.process.poll(), "the player ended\n" + self.diagnostics())
            self.assertLess(time.monotonic(), deadline, "no \"Demo running\"\n" + self.diagnostics())
            time.sleep(0.1)
        window, geometry = find_window(self.x.display, self.process.pid, size)
        while window is None:
            self.assertIsNone(self.process.poll(), "the player ended\n" + self.diagnostics())
            if time.monotonic() >= deadline:
                tree = x_run(self.x.display, "xwininfo", "-root", "-tree", check=False)
                self.fail("no mapped window of %dx%d\n%s\n%s" % (size + (tree, self.diagnostics())))
            time.sleep(0.1)
            window, geometry = find_window(self.x.display, self.process.pid, size)
        self.geometry = "%sx%s+%s+%s" % (geometry["WIDTH"], geometry["HEIGHT"], geometry["X"], geometry["Y"])
        # Keys go to the focused window: there is no window manager to give it.
        self.xdotool("windowfocus", "--sync", window)
        return window

    def wait_drawn(self):
        """Waits for a picture with each shape in its own area. The full
        path compiles its shaders in its first frames, which a busy machine
        can take seconds over after the window is mapped."""
        deadline = time.monotonic() + STARTUP
        while True:
            shot = self.shot("drawing")
            if all(shot.count(shape, shape) > 0 for shape in SHAPES):
                return
            self.assertIsNone(self.process.poll(), "the player ended\n" + self.diagnostics())
            self.assertLess(time.monotonic(), deadline, "no shape drawn\n" + self.diagnostics())
            time.sleep(0.2)

    def xdotool(self, *args, check=True):
        return x_run(self.x.display, "xdotool", *args, check=check)

    def shot(self, name):
        png = os.path.join(self.root, name + ".png")
        subprocess.run(["import", "-window", "root", "-crop", self.geometry, "+repage", png],
                       env=dict(os.environ, DISPLAY=self.x.display), check=True, capture_output=True, timeout=30)
        if self.shots:
            os.makedirs(self.shots, exist_ok=True)
            shutil.copy(png, os.path.join(self.shots, "%s-%s.png" % (os.path.basename(self.root), name)))
        return Shot(png)

    def expect_clean_end(self, how):
        """The run ends with status 0 within QUIT seconds; its log shows no
        error, and the game's closing then the graphic device's shutdown."""
        try:
            status = self.process.wait(timeout=QUIT)
        except subprocess.TimeoutExpired:
            self.fail("%s: still running after %s s\n%s" % (how, QUIT, self.diagnostics()))
        self.assertEqual(status, 0, how + "\n" + self.diagnostics())
        log = self.log()
        self.assertEqual([line for line in log.splitlines() if " XXX " in line], [], how)
        closed = log.find("Closed Scene 'Demo'")
        self.assertGreaterEqual(closed, 0, how + ": the scene was not closed")
        self.assertIn("... Graphic device shutting down...\n", log[closed:], how)

    # ---------------------------------------------------------------- tests

    def test_the_demo_draws_moves_pauses_and_ends_cleanly(self):
        # The software renderer's reduced path is fixed-function and draws no
        # shadows; the full path must.
        for path, extra, shadows in (("software", {}, False), ("full", {"TVQ_GL_FULL_PATH": "1"}, True)):
            self.start(path, extra)
            self.wait_running()
            self.wait_drawn()
            # A few frames for the shadow maps and the first HUD text.
            time.sleep(1.0)
            shots = {"running": self.shot("running")}
            time.sleep(0.5)
            shots["later"] = self.shot("running-later")
            # Held for a few frames, as a finger does. On a slow machine the
            # frame that pauses may come late, so the shots wait for it: the
            # demo logs its pause in that frame, which is drawn right after
            # (a second is many frames, even loaded).
            self.xdotool("keydown", "space", "sleep", "0.15", "keyup", "space")
            deadline = time.monotonic() + PAUSE
            while "Demo paused" not in self.log() and time.monotonic() < deadline:
                time.sleep(0.1)
            time.sleep(1.0)
            shots["paused"] = self.shot("paused")
            time.sleep(0.5)
            shots["paused-later"] = self.shot("paused-later")
            self.xdotool("keydown", "Escape", "sleep", "0.15", "keyup", "Escape")
            checks = [
                ("lit", lambda: self.check_lit(shots["running"], shadows)),
                ("motion", lambda: self.check_motion(shots["running"], shots["later"])),
                ("HUD", lambda: self.check_hud(shots["later"])),
                ("Space", lambda: self.check_paused(shots["later"], shots["paused"], shots["paused-later"])),
                ("Escape", lambda: self.expect_clean_end("Escape")),
                ("SIGTERM", self.check_sigterm),
            ]
            for check, run in checks:
                with self.subTest(path=path, check=check):
                    run()

    def check_sigterm(self):
        """A second run, stopped with SIGTERM once the demo runs."""
        self.start(os.path.basename(self.root) + "-sigterm", dict(self.extra))
        self.wait_running()
        self.process.send_signal(signal.SIGTERM)
        self.expect_clean_end("SIGTERM")

    def test_full_screen_shows_the_game_on_the_whole_screen(self):
        # Full screen is the player's default; the server has no window
        # manager to carry out a request for it.
        self.start("full-screen", {}, args=())
        self.wait_running(SCREEN)
        self.assertEqual(self.geometry, "%dx%d+0+0" % SCREEN)
        self.wait_drawn()
        time.sleep(1.0)
        shot = self.shot("running")
        with self.subTest(check="lit"):
            self.check_lit(shot, False)
        with self.subTest(check="HUD"):
            self.check_hud(shot)
        self.process.send_signal(signal.SIGTERM)
        self.expect_clean_end("SIGTERM")


def software_renderer(log):
    """Whether the player's log shows a software rasteriser (Mesa's
    llvmpipe or softpipe): the demo's reduced path, without shadows."""
    return "GL Vendor : Mesa/X.org" in log or "GL Vendor : Microsoft" in log


@unittest.skipIf(skip_reason(), skip_reason())
class MakeRunPicture(DemoChecks):
    """What `make run` saves without a display (scripts/demo-picture.sh, here
    with this build's player) against what the README says of it: the lit
    shapes and the label, without shadows on a software renderer; with "-g 1"
    the full path, and the shapes' shadows."""

    def test_the_saved_picture_is_the_one_the_readme_describes(self):
        tmp = os.path.realpath(tempfile.mkdtemp(prefix="tvq-demo-picture-"))
        self.addCleanup(shutil.rmtree, tmp, True)
        make_packs(os.path.join(tmp, "packs"))
        for name, options in (("default", []), ("full-path", ["-g", "1"])):
            with self.subTest(options=options):
                installation = Installation(os.path.join(tmp, name), os.path.join(tmp, "packs"))
                picture = os.path.join(tmp, name + ".png")
                # As scripts/run.sh calls it, without a display.
                env = installation.environment(None)
                env.pop("DISPLAY", None)
                result = subprocess.run(["bash", os.path.join(player.SOURCE, "scripts", "demo-picture.sh"), picture,
                                         installation.program, "-f", "0"] + options + ["Demo.qvk"],
                                        cwd=installation.folders["games"], env=env, capture_output=True,
                                        timeout=STARTUP + 60)
                log = installation.log()
                self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace") + log[-3000:])
                self.assertIn("Demo running", log)
                shot = Shot(picture)
                # Half the screen: no window size was given.
                self.assertEqual((shot.width, shot.height), (SCREEN[0] // 2, SCREEN[1] // 2))
                self.check_lit(shot, bool(options) or not software_renderer(log))
                self.check_hud(shot)


@unittest.skipUnless(os.environ.get("TVX_DEMO_PICTURE"), "TVX_DEMO_PICTURE names no picture")
class LitPicture(DemoChecks):
    def test_the_picture_shows_the_lit_shapes(self):
        # Shadows only when the picture says it came from the full path.
        self.check_lit(Shot(os.environ["TVX_DEMO_PICTURE"]), os.environ.get("TVQ_GL_FULL_PATH") == "1")


if __name__ == "__main__":
    unittest.main()
