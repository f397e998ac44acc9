#!/usr/bin/env python3
"""Game files (".gam") of every format version the engine reads, written here
from the file layout alone, loaded through the engine (tvqinspect game prints
what it loaded as JSON) and compared with what the layout says must come back.

Layout (little-endian; a string is a u32 byte count and the bytes; a section
is a u32 body size and the body). Header: the string "RqP"/"RqI"/"RqX" and the
version byte. Body: main AI model names (v>7: u32 count first; else exactly
one), [v<4: an ignored string], [v>2: main object and camera model names],
scene references (u32 count, name, [v>=10: u32 flags]), [v>4: u32 count of
(u8 type, name)], [v>6: u32 count of model names], [v>8: the initial
environment section: u32 count of (name, AI variable)], [v>5: the edition section: u8 version, u8 count,
commands], [v>10: u32 game identifier].
"""
import json
import os
import struct
import subprocess
import tempfile
import unittest

BUILD = os.environ.get("TVX_BUILD_DIR", "build/asan")
TOOL = os.path.join(BUILD, "bin", "tvqinspect")


def u8(v): return struct.pack("<B", v)
def u32(v): return struct.pack("<I", v)
def s(text): return u32(len(text)) + text.encode("latin-1")
def section(body): return u32(len(body)) + body


def f32(v): return struct.pack("<f", v)


# The initial environment (v>8): name, the value as stored (a type byte, then
# the value; a table's elements each in a section), and what tvqinspect prints.
ENVIRONMENT = (
    ("alive", u8(3) + u8(1), {"type": 3, "value": True}),
    ("hp", u8(1) + f32(2.5), {"type": 1, "value": 2.5}),
    ("list", u8(4) + u32(2) + section(u8(1) + f32(-1)) + section(u8(2) + s("x")),
     {"type": 4, "value": [{"type": 1, "value": -1}, {"type": 2, "value": "x"}]}),
    ("name", u8(2) + s("Ann"), {"type": 2, "value": "Ann"}),
    ("none", u8(0), {"type": 0, "value": None}),
)


def game_file(v, tag="RqX", commands=("a", "b")):
    out = s(tag) + u8(v)
    out += (u32(0) if v > 7 else s(""))
    if v < 4: out += s("obsolete")
    if v > 2: out += s("") + s("")
    out += u32(2) + s("Level1") + (u32(1) if v >= 10 else b"") + s("Level2") + (u32(0) if v >= 10 else b"")
    if v > 4: out += u32(2) + u8(1) + s("Tex") + u8(1) + s("")
    if v > 6: out += u32(2) + s("Car") + s("Car")
    if v > 8: out += section(u32(len(ENVIRONMENT)) + b"".join(s(n) + value for n, value, _ in ENVIRONMENT))
    if v > 5: out += section(u8(1) + u8(len(commands)) + b"".join(s(c) for c in commands))
    if v > 10: out += u32(0xABCD)
    return out


class GameFilesTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="tvx-game-py-")
        os.makedirs(os.path.join(self.work, "Games"))

    def tearDown(self):
        subprocess.run(["rm", "-rf", self.work])

    def write(self, name, data):
        with open(os.path.join(self.work, "Games", name + ".gam"), "wb") as f:
            f.write(data)

    def inspect(self, name, *flags, status=0):
        p = subprocess.run([TOOL, *flags, "game", self.work, name], capture_output=True, text=True)
        self.assertEqual(p.returncode, status, p.stderr)
        return (json.loads(p.stdout) if p.stdout.strip() else None), p.stderr

    def test_versions(self):
        cases = {2: ([], 0, [], []), 3: ([], 0, [], []), 7: ([[1, "Tex"]], 0, ["Car"], ["a", "b"]),
                 9: ([[1, "Tex"]], 0, ["Car"], ["a", "b"]), 11: ([[1, "Tex"]], 0xABCD, ["Car"], ["a", "b"]),
                 12: ([[1, "Tex"]], 0xABCD, ["Car"], ["a", "b"])}
        for v, (resources, ident, models, commands) in cases.items():
            with self.subTest(version=v):
                self.write("V%d" % v, game_file(v))
                game, err = self.inspect("V%d" % v)
                names = {sc["name"]: sc["flags"] for sc in game["scenes"]}
                self.assertEqual(names, {"Level1": 1 if v >= 10 else 0, "Level2": 0})
                self.assertEqual(game["resources"], resources)
                self.assertEqual(game["models"], models)
                self.assertEqual(game["commands"], commands)
                self.assertEqual(game["id"], ident)
                environment = {e.pop("name"): e for e in game["environment"]}
                self.assertEqual(environment, {n: p for n, _, p in ENVIRONMENT} if v > 8 else {})
                self.assertEqual("more recent format" in err, v > 11)
                self.assertEqual("Invalid file reference" in err, v > 4)

    def test_saved_version_11_is_byte_identical(self):
        self.write("Main", game_file(11, tag="RqP"))
        first, _ = self.inspect("Main", "-s")
        with open(os.path.join(self.work, "Games/Main.gam"), "rb") as f:
            saved = f.read()
        again, _ = self.inspect("Main", "-s")
        with open(os.path.join(self.work, "Games/Main.gam"), "rb") as f:
            self.assertEqual(f.read(), saved)
        self.assertEqual(first, again)
        self.assertEqual(saved[:7], s("RqP"))

    def test_bad_tags_and_cut_files_are_refused(self):
        for i, tag in enumerate(("RqXX", "rqx", "RQI")):
            with self.subTest(tag=tag):
                self.write("Bad%d" % i, game_file(11, tag=tag))
                _, err = self.inspect("Bad%d" % i, status=1)
                self.assertIn("bad magic number", err)
        whole = game_file(11)
        for name, end in (("Cut", len(whole) - 6), ("CutEnvironment", whole.index(s("Ann")) + 5)):
            with self.subTest(cut=name):
                self.write(name, whole[:end])
                _, err = self.inspect(name, status=1)
                self.assertIn("Corrupted game file", err)


if __name__ == "__main__":
    unittest.main()
