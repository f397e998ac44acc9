#!/usr/bin/env python3
"""The options panel and the About box on a real X display: an Xvfb started
for the test, the player run as `TVQEngine --options` and `--about` beside
the options pack written by tvqcontent, and the window read back with
ImageMagick's `import`. The window is 480 x 368; at least half of it is the
panel rather than the clear colour (black), and every row of labels shows
light text on the left, where the labels are. Quick clicks on the buttons
and check boxes work the panel: its values are written back on OK or Return,
and OK, Return or Escape closes the window; Clear cache says on the panel's
status line that it ran. With TVX_SCREENSHOT_DIR set, the frames are kept
there as options.png and about.png.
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
from xserver import XServer  # noqa: E402

BUILD = os.environ.get("TVX_BUILD_DIR", "build/asan")
SOURCE = os.environ.get("TVX_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
BIN = os.path.join(BUILD, "bin")
PROGRAM = os.path.join(BIN, "TVQEngine")
TOOLS = [os.path.join(BIN, name) for name in ("tvqcontent", "tvqpack")]
X_TOOLS = ("Xvfb", "xdotool", "import")
WIDTH, HEIGHT = 480, 368
# The sanitizer build starts slowly, and software GL draws the first frames late.
DEADLINE = 30.0
# The panel's rows, as the options pack lays them out: the centre of row r is
# at 0.66 - 0.15 r in the window's -1 (bottom) to 1 (top) space, the labels
# between 4 % and 48 % of the width. The About box uses every other row.
ROWS = {"options": range(9), "about": range(0, 10, 2)}


def row_band(row, half=11):
    """Pixel rows (top first) within `half` of the centre of the panel's row `row`."""
    centre = (1.0 - (0.66 - 0.15 * row)) * 0.5 * HEIGHT
    return int(centre - half), int(centre + half)


def at(x, y):
    """The window pixel of the point (x, y) of the panel's -1 to 1 space."""
    return str(int((x + 1.0) * 0.5 * WIDTH)), str(int((1.0 - y) * 0.5 * HEIGHT))


def is_text(pixel):
    # Labels are near white; the panel, buttons and values are not.
    return min(pixel) > 190 and max(pixel) - min(pixel) < 30


def label_text(frame, band):
    """Text pixels on the labels' side of the window within the pixel rows `band`."""
    top, bottom = band
    left, right = int(0.04 * WIDTH), int(0.48 * WIDTH)
    return sum(1 for y in range(top, bottom) for x in range(left, right) if is_text(frame[y][x]))


def ticked(frame, row):
    """Whether the check box of the panel's row `row` shows its mark: the
    centre of the box, empty inside its frame when unticked."""
    x, y = (int(v) for v in at(0.125, 0.66 - 0.15 * row))
    return sum(1 for v in range(y - 2, y + 3) for u in range(x - 2, x + 3) if is_text(frame[v][u])) > 12


def status_text(frame):
    """Text pixels across the panel's status line, between its last row and
    its buttons."""
    centre = (1.0 - (-0.675)) * 0.5 * HEIGHT
    return sum(1 for y in range(int(centre - 9), int(centre + 9)) for x in range(WIDTH) if is_text(frame[y][x]))


def text_between_rows(frame, mode):
    """Text where one row ends and the next begins: a narrow gap of the
    panel's rows, or the About box's unused row 1."""
    return label_text(frame, row_band(0.5, 3) if mode == "options" else row_band(1))


def shows_its_own_rows(frame, mode):
    """Whether the frame is this mode's: the panel has its second label in
    row 1, where the About box has none."""
    second = label_text(frame, row_band(1))
    return second > 20 if mode == "options" else second < 5


@unittest.skipUnless(all(os.path.exists(p) for p in [PROGRAM] + TOOLS), "TVQEngine, tvqcontent and tvqpack are built")
@unittest.skipUnless(all(shutil.which(t) for t in X_TOOLS), "Xvfb, xdotool and ImageMagick are installed")
class OptionsWindow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = os.path.realpath(tempfile.mkdtemp(prefix="tvq-options-window-"))
        work = os.path.join(cls.tmp, "work")
        tvqcontent, tvqpack = TOOLS
        subprocess.run([tvqcontent, "-s", os.path.join(SOURCE, "demo"), "options", work], check=True,
                       capture_output=True, timeout=120)
        os.makedirs(os.path.join(cls.tmp, "bin"))
        os.makedirs(os.path.join(cls.tmp, "Resources"))
        subprocess.run([tvqpack, "build", os.path.join(cls.tmp, "Resources", "TVQOptions.qvk"), work], check=True,
                       capture_output=True, timeout=120)
        # A copy, so that the player finds Resources/ beside its bin/.
        cls.program = os.path.join(cls.tmp, "bin", "TVQEngine")
        shutil.copy(PROGRAM, cls.program)
        try:
            cls.xserver = XServer()
        except RuntimeError as e:
            raise unittest.SkipTest(str(e))
        cls.display = cls.xserver.display

    @classmethod
    def tearDownClass(cls):
        cls.xserver.stop()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def x(self, *args):
        env = dict(os.environ, DISPLAY=self.display)
        return subprocess.run(list(args), env=env, capture_output=True, timeout=DEADLINE)

    def window_of(self, pid):
        found = self.x("xdotool", "search", "--pid", str(pid))
        ids = found.stdout.decode().split()
        return ids[-1] if ids else None

    def frame(self, window):
        """The window's pixels as (r, g, b) rows, top first; None when unreadable."""
        grab = self.x("import", "-window", window, "-depth", "8", "rgb:-")
        data = grab.stdout
        if grab.returncode != 0 or len(data) != WIDTH * HEIGHT * 3:
            return None
        return [[tuple(data[(y * WIDTH + x) * 3:(y * WIDTH + x) * 3 + 3]) for x in range(WIDTH)]
                for y in range(HEIGHT)]

    @staticmethod
    def panel_share(frame):
        drawn = sum(1 for row in frame for pixel in row if pixel != (0, 0, 0))
        return drawn / float(WIDTH * HEIGHT)

    def show(self, mode, settings=None):
        """Runs the player in `mode` until its window shows the panel: the
        process, the window's identifier, its geometry line and its last frame.
        `settings`: the settings file's text to start with."""
        home = os.path.join(self.tmp, "home-" + mode)
        os.makedirs(home, exist_ok=True)
        if settings is not None:
            os.makedirs(os.path.dirname(self.settings_path(mode)), exist_ok=True)
            with open(self.settings_path(mode), "w") as f:
                f.write(settings)
        env = dict(os.environ, HOME=home, DISPLAY=self.display, SDL_VIDEODRIVER="x11",
                   ASAN_OPTIONS="detect_leaks=0")
        env.pop("XDG_DATA_HOME", None)
        process = subprocess.Popen([self.program, "--" + mode], cwd=self.tmp, env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        self.addCleanup(self.stop, process)
        window = frame = None
        stop_at = time.monotonic() + DEADLINE
        while time.monotonic() < stop_at and process.poll() is None:
            window = window or self.window_of(process.pid)
            if window:
                frame = self.frame(window)
                # Software GL may show black frames first, and a window that
                # has not drawn yet shows what the screen held (the previous
                # run's window): wait for this mode's own look.
                if frame and self.panel_share(frame) >= 0.5 and shows_its_own_rows(frame, mode):
                    break
            time.sleep(0.5)
        self.assertIsNone(process.poll(), "the player ended early")
        self.assertIsNotNone(window, "no window")
        geometry = self.x("xdotool", "getwindowgeometry", window).stdout.decode()
        shots = os.environ.get("TVX_SCREENSHOT_DIR")
        if shots:
            self.x("import", "-window", window, os.path.join(shots, mode + ".png"))
        return process, window, geometry, frame

    @staticmethod
    def stop(process):
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
            try:
                process.wait(timeout=DEADLINE)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()

    def test_the_panel_and_the_about_box_show_their_labels(self):
        for mode in ("options", "about"):
            with self.subTest(mode=mode):
                _, window, geometry, frame = self.show(mode)
                self.assertIn("Geometry: %dx%d" % (WIDTH, HEIGHT), geometry)
                self.assertIsNotNone(frame, "the window could not be read")
                self.assertGreaterEqual(self.panel_share(frame), 0.5)
                for row in ROWS[mode]:
                    lit = label_text(frame, row_band(row))
                    self.assertGreater(lit, 20, "no label text in row %d of the %s window" % (row, mode))
                # Nothing written where the labels end: between two rows.
                self.assertLess(text_between_rows(frame, mode), 5, "text between the rows of the %s window" % mode)

    def click(self, window, x, y):
        """One quick click, pressed and released between two frames."""
        self.x("xdotool", "mousemove", "--window", window, *at(x, y), "click", "1")

    def click_row(self, window, x, y):
        """A click on a row's box or button, waited for until the row shows
        its effect: the player sees one press a frame, so a second click
        sent before it drew the first could be taken for the same one."""
        top, bottom = (int(at(x, y)[1]) + d for d in (-11, 11))
        before = self.frame(window)
        self.assertIsNotNone(before, "the window could not be read")
        self.click(window, x, y)
        stop_at = time.monotonic() + DEADLINE
        while time.monotonic() < stop_at:
            after = self.frame(window)
            if after and after[top:bottom] != before[top:bottom]:
                return
            time.sleep(0.05)
        self.fail("the click at (%g, %g) changed nothing in its row" % (x, y))

    def settings_path(self, mode):
        return os.path.join(self.tmp, "home-" + mode, ".local", "share", "Brenvik", "Player", "TVQClient.cfg")

    def settings(self, mode):
        path = self.settings_path(mode)
        if not os.path.exists(path):
            return ""
        with open(path) as f:
            return f.read()

    def test_clicks_and_keys_set_the_values_and_close(self):
        # Each row: the points clicked (the panel's layout), how the window is
        # closed (a click on OK or a key), and the lines the settings file
        # holds afterwards (None: the file as it was).
        ok = {"options": ("click", 0.72, -0.82), "about": ("click", 0.0, -0.82)}
        sound_less, shadows = (0.14, -0.09), (0.13, 0.36)
        rows = [
            ("options", [sound_less, sound_less, shadows], ok["options"], ["SoundLevel=80", "ShadowLevel=1"]),
            ("options", [sound_less], ("key", "Return"), ["SoundLevel=90"]),
            ("options", [sound_less], ("key", "Escape"), None),
            ("about", [], ok["about"], None),
            ("about", [], ("key", "Escape"), None),
        ]
        for mode, points, close, written in rows:
            with self.subTest(mode=mode, close=close):
                shutil.rmtree(os.path.join(self.tmp, "home-" + mode), ignore_errors=True)
                process, window, _, _ = self.show(mode)
                before = self.settings(mode)
                for x, y in points:
                    self.click_row(window, x, y)
                if close[0] == "click":
                    self.click(window, close[1], close[2])
                else:
                    self.x("xdotool", "key", "--window", window, close[1])
                process.wait(timeout=DEADLINE)
                self.assertEqual(process.returncode, 0)
                after = self.settings(mode)
                if written is None:
                    self.assertEqual(after, before)
                for line in written or []:
                    self.assertIn(line + "\n", after)
    def test_clear_cache_says_it_ran(self):
        # The status line is empty until the player has emptied the cache.
        shutil.rmtree(os.path.join(self.tmp, "home-options"), ignore_errors=True)
        process, window, _, frame = self.show("options")
        self.assertLess(status_text(frame), 5, "a status before Clear cache")
        self.click(window, -0.52, -0.82)
        shown = 0
        stop_at = time.monotonic() + DEADLINE
        while shown <= 20 and time.monotonic() < stop_at:
            after = self.frame(window)
            shown = status_text(after) if after else 0
            time.sleep(0.2)
        self.assertGreater(shown, 20, "Clear cache showed nothing")
        self.assertIsNone(process.poll(), "the panel closed")

    def test_the_boxes_show_what_is_used_and_ok_keeps_the_game_window(self):
        # Shadows, post effects and reflections are used at level 0 and off at
        # level 1: a ticked box means used. OK writes what the panel shows and
        # leaves the game's window size alone. Each row: the settings file to
        # start with, the rows whose boxes show ticked, the boxes clicked, then
        # the lines the file holds after OK and the keys it must not hold.
        rows = {"ShadowLevel": 2, "PostRELevel": 3, "ReflectLevel": 4}
        cases = [
            (None, {2, 3, 4}, [], ["ShadowLevel=0", "PostRELevel=0", "ReflectLevel=0"],
             ["WindowResWidth", "WindowResHeight"]),
            ("WindowResWidth=800\nWindowResHeight=600\nShadowLevel=1\nPostRELevel=1\nReflectLevel=0\n", {4},
             ["ShadowLevel", "ReflectLevel"],
             ["WindowResWidth=800", "WindowResHeight=600", "ShadowLevel=0", "PostRELevel=1", "ReflectLevel=1"], []),
        ]
        for settings, shown, clicked, written, absent in cases:
            with self.subTest(settings=settings):
                shutil.rmtree(os.path.join(self.tmp, "home-options"), ignore_errors=True)
                process, window, _, frame = self.show("options", settings)
                self.assertEqual({r for r in rows.values() if ticked(frame, r)}, shown)
                for name in clicked:
                    self.click_row(window, 0.125, 0.66 - 0.15 * rows[name])
                if clicked:
                    # The boxes flip at the player's next frames: looked at until they show it.
                    flipped = {rows[name] for name in clicked}
                    boxes = None
                    stop_at = time.monotonic() + DEADLINE
                    while boxes != shown ^ flipped and time.monotonic() < stop_at:
                        after = self.frame(window)
                        boxes = {r for r in rows.values() if ticked(after, r)} if after else None
                        time.sleep(0.1)
                    self.assertEqual(boxes, shown ^ flipped)
                self.click(window, 0.72, -0.82)
                process.wait(timeout=DEADLINE)
                self.assertEqual(process.returncode, 0)
                saved = self.settings("options")
                for line in written:
                    self.assertIn(line + "\n", saved)
                for key in absent:
                    self.assertNotIn(key + "=", saved)


if __name__ == "__main__":
    unittest.main()
