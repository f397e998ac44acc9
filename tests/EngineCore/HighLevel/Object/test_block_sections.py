#!/usr/bin/env python3
"""Sections of the object record's shape, effects and sensor blocks, built here
with struct from their layouts alone, for the versions whose layouts differ.

Each fixture file is the object record's version byte followed by one block
section. The engine's tests (ObjectBlockSectionsTest.cpp) load the files under
tests/data/objectblocks/ and check what comes back; this script builds them and
checks that the committed files are exactly what the layouts give
(`--write` rewrites them).

Layouts (little-endian; a string is a u32 byte count and the bytes; a section
is a u32 body size and the body):
  shape:   [flags u8, version >= 29] [mesh instance record, when flag 0x02,
           always before version 29]
  effects: emitter count u8, emitter records; [trail count u8, trail records,
           version >= 25]. Emitter record: section{version u8 = 1, particle
           system name, translation 3 x f32, rotation 4 x f32}. Trail record:
           section{version u8 = 1, polygon trail name, two anchors 3 x f32}.
  sensors: count u32, then per sensor: reserved u8 (0), identifier u8, type u8,
           shape type u8, first vector 3 x f32, second vector 3 x f32, radius
           f32, [string, version <= 15], [second string, version == 12].
The mesh instance record belongs to the graphics resources; the tests' stand-in
reads the byte 0x4D and the mesh's name.
"""
import os
import struct
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.normpath(os.path.join(HERE, "..", "..", "..", "data", "objectblocks"))


def u8(v):
    return struct.pack("<B", v)


def u32(v):
    return struct.pack("<I", v)


def f32s(*values):
    return struct.pack("<%df" % len(values), *values)


def s(text):
    data = text.encode("latin-1")
    return u32(len(data)) + data


def section(body):
    return u32(len(body)) + body


def fixture(version, body):
    return u8(version) + section(body)


def mesh_instance(mesh_name):
    return u8(0x4D) + s(mesh_name)


def emitter(name, translation, rotation):
    return section(u8(1) + s(name) + f32s(*translation) + f32s(*rotation))


def trail(name, anchor0, anchor1):
    return section(u8(1) + s(name) + f32s(*anchor0) + f32s(*anchor1))


def sensor(ident, kind, shape, first, second, radius, version, reserved=0):
    body = u8(reserved) + u8(ident) + u8(kind) + u8(shape) + f32s(*first) + f32s(*second) + f32s(radius)
    if version <= 15:
        body += s("discarded one")
    if version == 12:
        body += s("discarded two")
    return body


def sensors(version):
    entries = [
        sensor(7, 2, 1, (1.0, 2.0, 3.0), (0.0, 0.0, 0.0), 1.5, version, reserved=0x00),
        # A reserved byte without the active bit still loads active.
        sensor(200, 3, 2, (-1.0, -2.0, -3.0), (4.0, 5.0, 6.0), 0.25, version, reserved=0x55),
    ]
    return fixture(version, u32(len(entries)) + b"".join(entries))


def build():
    return {
        "shape_v28.bin": fixture(28, mesh_instance("Crate")),
        "shape_v29_flags0.bin": fixture(29, u8(0)),
        "shape_v38_mesh.bin": fixture(38, u8(0x82) + mesh_instance("Crate")),
        "shape_v38_empty.bin": fixture(38, b""),
        "sfx_v24.bin": fixture(24, u8(2) + emitter("Smoke", (1, 2, 3), (0, 0, 0, 1))
                               + emitter("Sparks", (-1, 0, 0), (0, 0.70710677, 0, 0.70710677))),
        "sfx_v25.bin": fixture(25, u8(1) + emitter("Smoke", (0, 1, 0), (0, 0, 0, 1))
                               + u8(2) + trail("Ribbon", (0, 0, 0), (0, 1, 0))
                               + trail("Ribbon", (1, 0, 0), (1, 1, 0))),
        "sfx_v38_missing.bin": fixture(38, u8(2) + emitter("NoSuchSystem", (0, 0, 0), (0, 0, 0, 1))
                                       + emitter("Smoke", (5, 5, 5), (0, 0, 0, 1)) + u8(0)),
        "sfx_v38_empty.bin": fixture(38, u8(0) + u8(0)),
        "sensors_v11.bin": sensors(11),
        "sensors_v12.bin": sensors(12),
        "sensors_v15.bin": sensors(15),
        "sensors_v16.bin": sensors(16),
    }


class BlockSectionFixtures(unittest.TestCase):
    def test_committed_fixtures_are_the_layouts(self):
        for name, data in build().items():
            with self.subTest(name=name):
                path = os.path.join(DATA, name)
                self.assertTrue(os.path.exists(path), path + " missing: run with --write")
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), data)

    def test_section_sizes_cover_the_bodies(self):
        for name, data in build().items():
            with self.subTest(name=name):
                (size,) = struct.unpack_from("<I", data, 1)
                self.assertEqual(size, len(data) - 5)

    def test_discarded_strings_per_version(self):
        # One string for versions up to 15, two for 12, none from 16 on.
        plain = len(sensors(16))
        self.assertEqual(len(sensors(11)) - plain, 2 * (4 + len("discarded one")))
        self.assertEqual(len(sensors(15)) - plain, 2 * (4 + len("discarded one")))
        self.assertEqual(len(sensors(12)) - plain, 2 * (8 + len("discarded one") + len("discarded two")))


if __name__ == "__main__":
    if "--write" in sys.argv:
        os.makedirs(DATA, exist_ok=True)
        for name, data in build().items():
            with open(os.path.join(DATA, name), "wb") as f:
                f.write(data)
        sys.exit(0)
    unittest.main()
