#!/usr/bin/env python3
"""Animation clip (".ani") and bank (".anb") files built here with struct from
their layouts alone, loaded through the engine (tvqinspect prints what it
loaded as JSON; -s saves it back) and compared with what the layouts say.

Layouts (little-endian; a string is a u32 byte count and the bytes; a section
is a u32 body size and the body):
  header:  string "RqP" (or "RqX", "RqI"), u8 version
  curve:   section(u8 key type, u32 byte count n, n key bytes); a key is a u32
           frame and the value floats from version 4, a u16 frame before
           (key types: 1 vector3, 2 quaternion, 3 float, 4 vector2, 5 vector4)
  channel: section(u32 track count, then per track u32 type and a curve)
  clip:    header, u32 count, per channel [u32 key, v >= 2]
           [string name, v <= 1 or v >= 3] channel; versions 0 and 1 key the
           channel by the CRC-32 of its name, version 2 has no names
  bank:    header, u32 count, per entry [u32 slot, v >= 2] string clip name;
           before version 2 the slot is the entry's position; an empty name
           leaves its slot out
"""
import json
import os
import struct
import subprocess
import tempfile
import unittest
import zlib

BUILD = os.environ.get("TVX_BUILD_DIR", "build/asan")
TOOL = os.path.join(BUILD, "bin", "tvqinspect")

FLOAT_KEYS = {1: 3, 2: 4, 3: 1, 4: 2, 5: 4}


def u8(v): return struct.pack("<B", v)
def u16(v): return struct.pack("<H", v)
def u32(v): return struct.pack("<I", v)
def s(text): return u32(len(text)) + text.encode("latin-1")
def section(body): return u32(len(body)) + body
def header(version, tag="RqP"): return s(tag) + u8(version)
def crc(name): return zlib.crc32(name.encode("latin-1")) & 0xFFFFFFFF


def curve(version, key_type, keys):
    """keys: (frame, [floats]) pairs."""
    data = b""
    for frame, values in keys:
        data += (u32(frame) if version >= 4 else u16(frame)) + struct.pack("<%df" % len(values), *values)
    return section(u8(key_type) + u32(len(data)) + data)


def channel(version, tracks):
    """tracks: (track type, key type, keys) triples."""
    body = u32(len(tracks))
    for track_type, key_type, keys in tracks:
        body += u32(track_type) + curve(version, key_type, keys)
    return section(body)


def clip(version, channels, tag="RqP"):
    """channels: (key, name, tracks); the key is written from version 2, the
    name in versions 0, 1 and 3 on."""
    out = header(version, tag) + u32(len(channels))
    for key, name, tracks in channels:
        if version >= 2:
            out += u32(key)
        if version <= 1 or version >= 3:
            out += s(name)
        out += channel(version, tracks)
    return out


def bank(version, entries, tag="RqP"):
    """entries: (slot, clip name); slots are written from version 2."""
    out = header(version, tag) + u32(len(entries))
    for slot, name in entries:
        if version >= 2:
            out += u32(slot)
        out += s(name)
    return out


MOVE = [(1, 1, [(0, [0, 0, 0]), (10, [1, 2, 3])])]
TURN = [(2, 2, [(5, [0, 0, 0, 1]), (25, [0, 1, 0, 0])])]


def fixtures():
    """Every file the tests write, by path under Resources/."""
    return {
        "AnimClips/V1.ani": clip(1, [(0, "Hips", MOVE), (0, "Spine", TURN)]),
        "AnimClips/V2.ani": clip(2, [(crc("Hips"), "", MOVE), (77, "", TURN)], tag="RqX"),
        "AnimClips/V4.ani": clip(4, [(crc("Root"), "Root", MOVE + TURN)], tag="RqI"),
        "AnimClips/Repeat.ani": clip(4, [(5, "A", MOVE), (5, "B", TURN)]),
        "AnimClips/Walk.ani": clip(4, [(crc("Hips"), "Hips", MOVE)]),
        "AnimClips/Run.ani": clip(4, [(crc("Hips"), "Hips", TURN)]),
        "AnimBanks/V1.anb": bank(1, [(0, "Walk"), (0, "Run"), (0, "V4")]),
        "AnimBanks/Gap.anb": bank(1, [(0, "Walk"), (0, ""), (0, "Run")]),
        "AnimBanks/V2.anb": bank(2, [(7, "Run"), (3, "Walk"), (9, "")]),
        "AnimBanks/Missing.anb": bank(2, [(1, "Walk"), (2, "Nowhere")]),
    }


class AnimFilesTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="tvx-anim-py-")
        for rel, data in fixtures().items():
            path = os.path.join(self.work, "Resources", rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)

    def tearDown(self):
        subprocess.run(["rm", "-rf", self.work])

    def inspect(self, kind, name, *flags, status=0):
        p = subprocess.run([TOOL, *flags, kind, self.work, name], capture_output=True, text=True)
        self.assertEqual(p.returncode, status, p.stderr)
        return (json.loads(p.stdout) if p.stdout.strip() else None), p.stderr

    def read(self, rel):
        with open(os.path.join(self.work, "Resources", rel), "rb") as f:
            return f.read()

    def test_clips_of_each_version(self):
        cases = [
            ("V1", [(crc("Hips"), "Hips", 2), (crc("Spine"), "Spine", 4)], 0, 25),
            ("V2", [(77, "", 4), (crc("Hips"), "", 2)], 0, 25),
            ("V4", [(crc("Root"), "Root", 6)], 0, 25),
        ]
        for name, channels, first, last in cases:
            with self.subTest(name):
                out, _ = self.inspect("clip", name)
                got = sorted((c["key"], c["name"], c["trackMask"]) for c in out["channels"])
                self.assertEqual(got, sorted(channels))
                self.assertEqual((out["firstKeyFrame"], out["lastKeyFrame"]), (first, last))

    def test_version_1_saves_again_as_version_4_with_keys_and_names(self):
        self.inspect("clip", "V1", "-s")
        saved = self.read("AnimClips/V1.ani")
        self.assertEqual(saved[:8], header(4))
        # Channels in key order, each with its key, its name and its tracks.
        hips = (crc("Hips"), "Hips", MOVE)
        spine = (crc("Spine"), "Spine", TURN)
        body = clip(4, sorted([hips, spine]))[8:]
        self.assertTrue(saved[8:].startswith(body), saved[8:64])
        again, _ = self.inspect("clip", "V1")
        self.assertEqual(len(again["channels"]), 2)

    def test_a_repeated_key_fails_the_clip(self):
        _, err = self.inspect("clip", "Repeat", status=1)
        self.assertTrue(err.strip())

    def test_banks(self):
        cases = [
            ("V1", [(0, "Walk"), (1, "Run"), (2, "V4")]),
            ("Gap", [(0, "Walk"), (2, "Run")]),
            ("V2", [(3, "Walk"), (7, "Run")]),
            ("Missing", [(1, "Walk")]),
        ]
        for name, slots in cases:
            with self.subTest(name):
                # A clip that does not load is lost to the bank: printed, but a failure.
                out, _ = self.inspect("bank", name, status=1 if name == "Missing" else 0)
                self.assertEqual([(c["slot"], c["clip"]) for c in out["clips"]], slots)

    def test_bank_saves_as_version_2_in_slot_order(self):
        self.inspect("bank", "Gap", "-s")
        self.assertEqual(self.read("AnimBanks/Gap.anb"), bank(2, [(0, "Walk"), (2, "Run")]))


if __name__ == "__main__":
    unittest.main()
