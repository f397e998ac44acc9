#!/usr/bin/env python3
"""Material and font files built here with struct from their layouts alone.

The engine's tests (GFXMaterialTest.cpp, GFXFontTest.cpp) load the files under
tests/data/materials/ and check what they load to; the version-20 material and
the version-2 font must save back byte-identical. This script builds the files,
checks that the committed ones are exactly what the layouts give (`--write`
rewrites them) and parses them back with an independent reader.

Header (every resource): string "RqX" (u32 length + bytes), version u8.
Material body, little-endian, fields gated by version:
  effect type u8 (>= 6; before: a u32 that is ignored), effect parameters 0-3
  4 x f32 (>= 14), flags u32, flags2 u32 (>= 20), emissive, ambient, diffuse,
  specular colours (4 bytes each: red, green, blue, alpha), specular power and
  opacity (u8 each from 12, f32 each before), render priority u8 (>= 11), depth
  offset u8 (>= 12), opacity threshold u8 (>= 15), extra setting u8 (>= 17),
  effect parameter 4 f32 (>= 16), addressing u8 and filtering u8 (>= 4), one
  string per map source bit set (base, effect, normal, specular), the base and
  effect modifiers when flags bits 8 / 9 are set (>= 7): animation flags u8
  (>= 9), generation mode u8 (>= 10), five waves (type u8, spare u8, spare u16,
  base, amplitude, phase, frequency f32) offset U, offset V, scale U, scale V,
  fifth; Fresnel colour (>= 18).
Font body: type u32, reserved u32, texture name string, 256 width bytes (>= 2).
"""
import os
import struct
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.normpath(os.path.join(HERE, "..", "..", "..", "data", "materials"))


def s(text):
    b = text.encode()
    return struct.pack("<I", len(b)) + b


def header(version):
    return s("RqX") + bytes([version])


def wave(kind, base, amp, phase, freq):
    return struct.pack("<BBHffff", kind, 0, 0, base, amp, phase, freq)


def colours(*cs):
    return b"".join(bytes(c) for c in cs)


EMISSIVE = (1, 2, 3, 4)
AMBIENT = (10, 20, 30, 40)
DIFFUSE = (50, 60, 70, 80)
SPECULAR = (90, 100, 110, 120)


def material(version, effect_type=2, params=(0.25, 2.0, 3.0, 4.0), flags=0, flags2=0, power=0.5,
             opacity=0.5, priority=9, depth=3, threshold=77, extra=5, param4=6.5, addressing=2,
             filtering=3, names=(), modifiers=(), fresnel=(7, 8, 9, 10)):
    b = header(version)
    b += bytes([effect_type]) if version >= 6 else struct.pack("<I", 0xDEADBEEF)
    if version >= 14:
        b += struct.pack("<4f", *params)
    b += struct.pack("<I", flags)
    if version >= 20:
        b += struct.pack("<I", flags2)
    b += colours(EMISSIVE, AMBIENT, DIFFUSE, SPECULAR)
    b += bytes([int(power), int(opacity)]) if version >= 12 else struct.pack("<2f", power, opacity)
    if version >= 11:
        b += bytes([priority])
    if version >= 12:
        b += bytes([depth])
    if version >= 15:
        b += bytes([threshold])
    if version >= 17:
        b += bytes([extra])
    if version >= 16:
        b += struct.pack("<f", param4)
    if version >= 4:
        b += bytes([addressing, filtering])
    for n in names:
        b += s(n)
    if version >= 7:
        for anim, gen, waves in modifiers:
            if version >= 9:
                b += bytes([anim])
            if version >= 10:
                b += bytes([gen])
            b += b"".join(wave(*w) for w in waves)
    if version >= 18:
        b += bytes(fresnel)
    return b


WAVES = [(1, 0.5, 0.25, 0.0, 2.0), (2, 0.0, 1.0, 0.5, 1.0), (0, 1.0, 0.0, 0.0, 0.0),
         (3, 1.0, 0.5, 0.0, 4.0), (4, 0.0, 0.0, 0.0, 0.0)]


def fixtures():
    f = {}
    f["v3.mat"] = material(3, flags=0)
    f["v5.mat"] = material(5, flags=0x300)
    f["v7.mat"] = material(7, effect_type=2, flags=0x100, modifiers=[(0, 0, WAVES)])
    f["v11.mat"] = material(11, effect_type=3, power=1.5, opacity=-2.0)
    f["v12.mat"] = material(12, effect_type=3, power=200, opacity=100)
    f["v15.mat"] = material(15, effect_type=3, power=200, opacity=100)
    f["v16_type5.mat"] = material(16, effect_type=5, power=200, opacity=100)
    f["v16_type3.mat"] = material(16, effect_type=3, power=200, opacity=100)
    f["v18.mat"] = material(18, effect_type=3, power=200, opacity=100)
    # Version 20: a base texture, both modifiers, flags2 with the Z shell.
    f["v20.mat"] = material(20, effect_type=4, flags=0x1 | 0x300 | 0x20 | 0x10000000, flags2=1, power=200,
                            opacity=100, names=["wall"],
                            modifiers=[(3, 2, WAVES), (12, 5, list(reversed(WAVES)))])
    # Maps of every kind; a missing one; a normal map followed by later fields.
    f["v20_normal.mat"] = material(20, flags=0x4 | 0x20, power=200, opacity=100, names=["bump"])
    f["v20_missing.mat"] = material(20, flags=0x1, power=200, opacity=100, names=["nowhere"])
    f["v5_modifier_bits.mat"] = material(5, flags=0x300 | 0x20)
    # Fonts
    widths = bytes((i * 3) & 255 for i in range(256))
    f["v1.fnt"] = header(1) + struct.pack("<II", 1, 0xCAFE) + s("glyphs")
    f["v2.fnt"] = header(2) + struct.pack("<II", 2, 7) + s("glyphs") + widths
    f["v2_empty_name.fnt"] = header(2) + struct.pack("<II", 1, 0) + s("") + widths
    f["v2_unknown.fnt"] = header(2) + struct.pack("<II", 1, 0) + s("nowhere") + widths
    return f


def read_material(b):
    """An independent reader of a version-20 file: the values as a dict."""
    pos = 0

    def take(fmt):
        nonlocal pos
        v = struct.unpack_from("<" + fmt, b, pos)
        pos += struct.calcsize("<" + fmt)
        return v

    n, = take("I")
    tag = b[pos:pos + n]
    pos += n
    version, = take("B")
    out = {"tag": tag, "version": version}
    out["type"], = take("B")
    out["params"] = take("4f")
    out["flags"], out["flags2"] = take("II")
    out["colours"] = [take("4B") for _ in range(4)]
    (out["power"], out["opacity"], out["priority"], out["depth"], out["threshold"],
     out["extra"]) = take("6B")
    out["param4"], = take("f")
    out["addressing"], out["filtering"] = take("BB")
    names = []
    for bit in (0x1, 0x20000, 0x2000000):
        if out["flags"] & bit:
            n, = take("I")
            names.append(b[pos:pos + n].decode())
            pos += n
    out["names"] = names
    mods = []
    for bit in (0x100, 0x200):
        if out["flags"] & bit:
            anim, gen = take("BB")
            mods.append((anim, gen, [take("BBHffff") for _ in range(5)]))
    out["modifiers"] = mods
    out["fresnel"] = take("4B")
    assert pos == len(b), (pos, len(b))
    return out


class CommittedFixtures(unittest.TestCase):
    def test_files_match_the_layouts(self):
        for name, data in sorted(fixtures().items()):
            with self.subTest(name=name):
                with open(os.path.join(DATA, name), "rb") as fh:
                    self.assertEqual(fh.read(), data, name + " differs from its layout; run --write")

    def test_version_20_reads_back(self):
        m = read_material(fixtures()["v20.mat"])
        self.assertEqual(m["colours"][0], (1, 2, 3, 4))
        self.assertEqual(m["names"], ["wall"])
        self.assertEqual([x[:2] for x in m["modifiers"]], [(3, 2), (12, 5)])
        self.assertEqual(m["fresnel"], (7, 8, 9, 10))


if __name__ == "__main__":
    if "--write" in sys.argv:
        os.makedirs(DATA, exist_ok=True)
        for name, data in fixtures().items():
            with open(os.path.join(DATA, name), "wb") as fh:
                fh.write(data)
        sys.exit(0)
    unittest.main()
