#!/usr/bin/env python3
"""Sections of the object record's reflector and projector blocks, and the
shape edition record, built here with struct from their layouts alone, for the
versions whose layouts differ.

A block fixture is the object record's version byte followed by one block
section; a shape edition fixture is the bare record. The engine's tests
(ObjectMapBlockSectionsTest.cpp) load the files under tests/data/objectblocks/
and check what comes back; this script builds them and checks that the
committed files are exactly what the layouts give (`--write` rewrites them).

Layouts (little-endian; a string is a u32 byte count and the bytes; a colour
is its u32 value; a section is a u32 body size and the body):
  reflector: reflection view distance f32; [refraction view distance f32,
             background colours x2, fog colours x2, fog densities 2 x f32,
             version > 31]; reflection map name; [refraction map name,
             version > 27]; [flags u32, fog heights 2 x f32, version > 33]
  projector: (version > 37 only) flags u32, clip min, clip max, aspect, fov,
             ortho size (f32), colour, blend mode u8, map kind u8, map name
  shape edition record: version u8; [step count u8, steps (screen size u8,
             factor u8), version >= 2]; [flags u32, lightmap width u16,
             lightmap height u16, version >= 3]
"""
import os
import struct
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.normpath(os.path.join(HERE, "..", "..", "..", "data", "objectblocks"))


def u8(v):
    return struct.pack("<B", v)


def u16(v):
    return struct.pack("<H", v)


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


def reflector(version):
    body = f32s(250.0)
    if version > 31:
        body += f32s(125.0) + u32(0x102030FF) + u32(0x405060FF) + u32(0x708090FF) + u32(0xA0B0C0FF)
        body += f32s(0.5, 0.25)
    body += s("Sea")
    if version > 27:
        body += s("Sky")
    if version > 33:
        body += u32(0x80000003) + f32s(-2.0, -4.0)
    return fixture(version, body)


def projector(version):
    body = u32(0x101) + f32s(0.5, 20.0, 2.0, 0.75, 4.0) + u32(0x11223344) + u8(2) + u8(3) + s("Sea")
    return fixture(version, body)


def shape_edition(version):
    record = u8(version)
    if version >= 2:
        record += u8(2) + u8(10) + u8(20) + u8(30) + u8(40)
    if version >= 3:
        record += u32(0x1) + u16(512) + u16(256)
    return record


def build():
    return {
        "reflector_v27.bin": reflector(27),
        "reflector_v31.bin": reflector(31),
        "reflector_v33.bin": reflector(33),
        "reflector_v38.bin": reflector(38),
        "projector_v37.bin": projector(37),
        "projector_v38.bin": projector(38),
        "shape_edition_v1.bin": shape_edition(1),
        "shape_edition_v2.bin": shape_edition(2),
        "shape_edition_v3.bin": shape_edition(3),
    }


class MapBlockSectionFixtures(unittest.TestCase):
    def test_committed_fixtures_are_the_layouts(self):
        for name, data in build().items():
            with self.subTest(name=name):
                path = os.path.join(DATA, name)
                self.assertTrue(os.path.exists(path), path + " missing: run with --write")
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), data)

    def test_section_sizes(self):
        names = len("Sea") + len("Sky")
        expected = {27: 4 + 4 + 3, 31: 4 + 8 + names, 33: 4 + 28 + 8 + names, 38: 52 + names}
        for version, size in expected.items():
            with self.subTest(version=version):
                data = reflector(version)
                self.assertEqual(struct.unpack_from("<I", data, 1)[0], size)
                self.assertEqual(len(data), 5 + size)
        self.assertEqual(struct.unpack_from("<I", projector(38), 1)[0], 34 + len("Sea"))

    def test_shape_edition_lengths(self):
        self.assertEqual([len(shape_edition(v)) for v in (1, 2, 3)], [1, 6, 14])


if __name__ == "__main__":
    if "--write" in sys.argv:
        os.makedirs(DATA, exist_ok=True)
        for name, data in build().items():
            with open(os.path.join(DATA, name), "wb") as f:
                f.write(data)
        sys.exit(0)
    unittest.main()
