#!/usr/bin/env python3
"""Terrain layer records built here with struct from the record tables alone.

TerrainLayerRecordTest.cpp loads every record at its version and checks the
fields; the version-35 records must save back byte for byte. `--write`
rewrites the files and the layer seeds of the terrain_layers fuzz target (a
byte holding the record kind in its top two bits and the version below, then
the record); without it the committed files are checked.

Mask record: size u8, then size*size samples (none for size 0).
Material record (v = block version): leading u8; operator u8 (v > 5); flags
  u8; albedo, normal names; UV offset, UV scale (2 f32 each); 3 u32 dropped
  (v <= 3); slope 3 f32 (v > 6); slope 4th f32 (v > 7); height 4 f32 and
  softness f32 (v > 23); relaxing iterations u16 (v > 24); u16 N; N x (u16
  chunk, mask record when v > 27); name (v > 14); colour u32 (v > 15).
Vegetation record: type u8; flags u8; colour u32; size 2 f32; view distance,
  alpha reference, density f32; slope first pair (v > 1); slope last pair
  (v > 20); height 4 f32 (v > 28); wind amplitude, speed (v > 2); albedo and
  light map mixes (v > 19); scale random factor (v > 32); name for type 0 or
  1; u16 N; N x (u16 chunk, mask record when v > 26).
Road record: name; leading u8; flags u8; two resource names; extra f32;
  colour u32; inner, outer width f32 (v > 34); u16 curves; each: type u8, u16
  P, P x 3 f32; u16 M; M x u16 values.
"""
import os
import struct
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", "..", ".."))
DATA = os.path.join(ROOT, "tests", "data", "terrainlayers")
CORPUS = os.path.join(ROOT, "fuzz", "corpus", "terrain_layers")
KIND = {"m": 1, "g": 2, "r": 3}


def u8(v):
    return struct.pack("<B", v)


def u16(v):
    return struct.pack("<H", v)


def u32(v):
    return struct.pack("<I", v)


def f32(*vs):
    return b"".join(struct.pack("<f", v) for v in vs)


def s(text):
    b = text.encode()
    return u32(len(b)) + b


def mask(size, samples=()):
    assert len(samples) == size * size
    return u8(size) + bytes(samples)


def material(v):
    r = u8(7)
    if v > 5:
        r += u8(3)
    r += u8(0x0C) + s("Grass_A") + s("Grass_N") + f32(0.25, 0.5) + f32(4, 8)
    if v <= 3:
        r += u32(0xDEADBEEF) + u32(1) + u32(2)
    if v > 6:
        r += f32(0.1, 0.9, 0.2)
    if v > 7:
        r += f32(0.3)
    if v > 23:
        r += f32(-5, 50, 1, 2) + f32(0.75)
    if v > 24:
        r += u16(12)
    r += u16(2)
    r += u16(3) + (mask(2, (0, 255, 0, 255)) if v > 27 else b"")
    r += u16(7) + (mask(0) if v > 27 else b"")
    if v > 14:
        r += s("Meadow")
    if v > 15:
        r += u32(0x11223344)
    return r


def vegetation(v, kind=0, name=""):
    r = u8(kind) + u8(0x06) + u32(0x405060FF) + f32(2, 3) + f32(40, 0.5, 0.25)
    if v > 1:
        r += f32(0.1, 0.8)
    if v > 20:
        r += f32(0.2, 0.3)
    if v > 28:
        r += f32(-1, 100, 2, 3)
    if v > 2:
        r += f32(0.4, 2.0)
    if v > 19:
        r += f32(0.6, 0.7)
    if v > 32:
        r += f32(0.9)
    if kind in (0, 1):
        r += s(name)
    r += u16(2)
    r += u16(2) + (mask(1, (128,)) if v > 26 else b"")
    r += u16(5) + (mask(0) if v > 26 else b"")
    return r


def road(v):
    r = s("Ring") + u8(1) + u8(0x02) + s("RoadTex") + s("") + f32(1.5) + u32(0xAABBCCDD)
    if v > 34:
        r += f32(3, 9)
    r += u16(2)
    r += u8(0) + u16(2) + f32(0, 0, 0) + f32(10, 0, 5)
    r += u8(3) + u16(1) + f32(1, 2, 3)
    r += u16(2) + u16(4464) + u16(7)
    return r


def records():
    out = {}
    for v in (3, 5, 6, 7, 14, 15, 16, 27, 28, 35):
        out["m_v%d.rec" % v] = material(v)
    for v in (1, 2, 3, 20, 21, 26, 27, 29, 32, 35):
        out["g_v%d.rec" % v] = vegetation(v)
    out["g_v35_type2.rec"] = vegetation(35, kind=2)
    out["g_v35_named.rec"] = vegetation(35, name="Blades")
    for v in (34, 35):
        out["r_v%d.rec" % v] = road(v)
    return out


def version_of(name):
    return int(name.split("_v")[1].split("_")[0].split(".")[0])


def seed(name, data):
    return u8(KIND[name[0]] << 6 | version_of(name)) + data


def write_all():
    for folder in (DATA, CORPUS):
        os.makedirs(folder, exist_ok=True)
    for name, data in records().items():
        with open(os.path.join(DATA, name), "wb") as f:
            f.write(data)
        with open(os.path.join(CORPUS, "layer_" + name.replace(".rec", ".bin")), "wb") as f:
            f.write(seed(name, data))


class TerrainLayerRecords(unittest.TestCase):
    def test_committed_files_match_the_tables(self):
        for name, data in records().items():
            with open(os.path.join(DATA, name), "rb") as f:
                self.assertEqual(f.read(), data, name)
            with open(os.path.join(CORPUS, "layer_" + name.replace(".rec", ".bin")), "rb") as f:
                self.assertEqual(f.read(), seed(name, data), name)

    def test_versions_differ_where_the_tables_say(self):
        # Each listed version step adds exactly the bytes of its rows.
        m = {v: len(material(v)) for v in (3, 5, 6, 7, 14, 15, 16, 27, 28)}
        self.assertEqual(m[5] - m[3], -12)
        self.assertEqual(m[6] - m[5], 1)
        self.assertEqual(m[7] - m[6], 12)
        self.assertEqual(m[15] - m[14], 4 + len("Meadow"))
        self.assertEqual(m[16] - m[15], 4)
        self.assertEqual(m[28] - m[27], 5 + 1)
        g = {v: len(vegetation(v)) for v in (1, 2, 3, 20, 21, 26, 27, 29, 32, 35)}
        self.assertEqual(g[2] - g[1], 8)
        self.assertEqual(g[3] - g[2], 8)
        self.assertEqual(g[21] - g[20], 8)
        self.assertEqual(g[27] - g[26], 2 + 1)
        self.assertEqual(g[29] - g[27], 16)
        self.assertEqual(g[35] - g[32], 4)
        self.assertEqual(len(road(35)) - len(road(34)), 8)


if __name__ == "__main__":
    if "--write" in sys.argv:
        write_all()
        sys.exit(0)
    unittest.main()
