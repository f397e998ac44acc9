#!/usr/bin/env python3
"""Terrain blocks built here with struct from the block and record tables alone.

TerrainBlockTest.cpp loads each block at its version (a 2 x 2 chunk grid) and
checks what the version holds; it also compares what the engine saves for the
version-35 block with saved_v35.blk, which the reader below must parse back to
the same terrain. `--write` rewrites the block files and the block seeds of the
terrain_block fuzz target (the version byte | 0x40 marks a whole block there);
without it the committed files are checked.

Block: version u8; chunks section; modifiers section; material section;
vegetation section; road section (v >= 32); tree section (v >= 12); flags u32
(v >= 17). A section is a u32 size and its body.
Chunks section: box min, max (3 f32 each, v >= 11), count u16, columns and
rows u16 (v >= 11), chunk size u8 (v >= 31), chunk texture size u16 (v >= 34),
then the chunk records: flags u32, position, box min, box max (3 f32 each),
geometry map (version u8 1, size u8, unit u8, flags u8, spare u8, base f32 when
flags & 3, count u16, per vertex a step u8 (flags 1) / u16 (flags 2) / f32
height, then normal x, z bytes unless flags & 8 and the vertex is inside),
albedo, normal names, light name (v >= 18), entries u32, each key u32, anchors
u32, each position 3 f32, 9 axis bytes, scale byte (v < 30), colour u32.
Modifiers: count u16; each type u8, operator u8, flags u8 (v >= 19), amount
f32, softness f32 (v >= 14), 12 f32, two resources (v >= 10: type u8, a name
when not 0), affected count u16, each index u16 and a mask (v >= 13: size u8,
size^2 samples).
Material: emissive u32 (v >= 26), ambient, diffuse, specular u32 (v >= 4),
count u16, layer records. Vegetation and road: count u16, records. The layer
records are those of test_terrain_layer_records.py.
Tree: root count u16, roots u16, node count u16, per node parent, chunk,
flags u32; an inner node then box min, max, albedo, normal names, light name
(v >= 18) and four children u32.
"""
import os
import struct
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", "..", ".."))
DATA = os.path.join(ROOT, "tests", "data", "terrainblock")
CORPUS = os.path.join(ROOT, "fuzz", "corpus", "terrain_block")
NONE = 0xFFFFFFFF
VERSIONS = (4, 10, 12, 13, 14, 17, 19, 21, 22, 26, 31, 32, 34, 35)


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


def section(body):
    return u32(len(body)) + body


def mask(size, samples=()):
    return u8(size) + bytes(samples)


def geometry_map(size=3, step=5):
    r = u8(1) + u8(size) + u8(1) + u8(1) + u8(0) + f32(0.0) + u16(size * size)
    for _ in range(size * size):
        r += u8(step) + u8(0) + u8(0)
    return r


def chunk(v, i, key9=False):
    col, row = i % 2, i // 2
    x, z = 32.0 * col, 32.0 * row
    r = u32(0) + f32(x + 16, 0, z + 16) + f32(x, 0, z) + f32(x + 32, 8, z + 32) + geometry_map()
    r += s("alb%d" % i) + s("nrm%d" % i)
    if v >= 18:
        r += s("lgt%d" % i)
    entries = []
    if i == 0:
        entries.append((0, 1))
    if key9:
        entries.append((9, 1))
    r += u32(len(entries))
    for key, n in entries:
        r += u32(key) + u32(n)
        for _ in range(n):
            r += f32(1, 0, 2) + bytes([127, 0, 0, 0, 127, 0, 0, 0, 127])
            if v < 30:
                r += u8(200)
            r += u32(0x336699C8)
    return r


def chunks_section(v, key9=False, count=4):
    r = b""
    if v >= 11:
        r += f32(0, 0, 0) + f32(64, 8, 64)
    r += u16(count)
    if v >= 11:
        r += u16(2) + u16(2)
    if v >= 31:
        r += u8(16)
    if v >= 34:
        r += u16(512)
    if count == 4:
        for i in range(4):
            r += chunk(v, i, key9 and i == 3)
    return section(r)


def modifiers_section(v, chunk_index=1):
    r = u16(1) + u8(2) + u8(3)
    if v >= 19:
        r += u8(0x05)
    r += f32(0.75)
    if v >= 14:
        r += f32(0.25)
    r += f32(-1, 50, 0.1, 0.9) + f32(*range(1, 9))
    if v >= 10:
        r += u8(0) + u8(0)
    r += u16(1) + u16(chunk_index)
    if v >= 13:
        r += mask(2, (0, 64, 128, 255))
    return section(r)


def material(v, chunks):
    r = u8(7)
    if v > 5:
        r += u8(3)
    r += u8(0x0C) + s("Grass_A") + s("Grass_N") + f32(0.25, 0.5) + f32(4, 8)
    if v <= 3:
        r += u32(0) * 3
    if v > 6:
        r += f32(0.1, 0.9, 0.2)
    if v > 7:
        r += f32(0.3)
    if v > 23:
        r += f32(-5, 50, 1, 2) + f32(0.75)
    if v > 24:
        r += u16(12)
    r += u16(len(chunks))
    for c in chunks:
        r += u16(c) + (mask(1, (200,)) if v > 27 else b"")
    if v > 14:
        r += s("Meadow")
    if v > 15:
        r += u32(0x11223344)
    return r


def material_section(v, chunks=(1, 2)):
    r = b""
    if v >= 26:
        r += u32(0x102030FF)
    if v >= 4:
        r += u32(0x404041FF) + u32(0x808081FF) + u32(0x010203FF)
    return section(r + u16(1) + material(v, chunks))


def vegetation(v, chunks):
    r = u8(0) + u8(0x04) + u32(0x405060FF) + f32(1, 2) + f32(40, 0.5, 0.25)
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
    r += s("") + u16(len(chunks))
    for c in chunks:
        r += u16(c) + (mask(0) if v > 26 else b"")
    return r


def vegetation_section(v, layers=1):
    return section(u16(layers) + b"".join(vegetation(v, (0, 3)) for _ in range(layers)))


def road(v):
    r = s("Ring") + u8(1) + u8(0) + s("") + s("") + f32(1.5) + u32(0xAABBCCDD)
    if v > 34:
        r += f32(3, 9)
    r += u16(1) + u8(3) + u16(2) + f32(0, 1, 0) + f32(64, 1, 64) + u16(0)
    return r


def tree_section(v):
    # Root 0 (inner) over four leaves in the building order: chunks 0, 2, 1, 3.
    r = u16(1) + u16(0) + u16(5)
    r += u32(NONE) + u32(NONE) + u32(0x02) + f32(0, 0, 0) + f32(64, 8, 64) + s("RootA") + s("")
    if v >= 18:
        r += s("")
    r += u32(1) + u32(2) + u32(3) + u32(4)
    for c in (0, 2, 1, 3):
        r += u32(0) + u32(c) + u32(0x02)
    return section(r)


def block(v, flags=0, key9=False, modifier_chunk=1, material_chunks=(1, 2), veg_layers=1):
    r = u8(v) + chunks_section(v, key9) + modifiers_section(v, modifier_chunk)
    r += material_section(v, material_chunks) + vegetation_section(v, veg_layers)
    if v >= 32:
        r += section(u16(1) + road(v))
    if v >= 12:
        r += tree_section(v)
    if v >= 17:
        r += u32(flags)
    return r


def empty_block():
    return (u8(35) + section(f32(0, 0, 0, 0, 0, 0) + u16(0) + u16(0) + u16(0) + u8(32) + u16(1024))
            + section(u16(0)) + section(u32(0xFF) + u32(0x404040FF) + u32(0x808080FF) + u32(0xFF) + u16(0))
            + section(u16(0)) + section(u16(0)) + section(u16(0) + u16(0)) + u32(0))


def blocks():
    out = {"v%d.blk" % v: block(v) for v in VERSIONS}
    out["v35_flags.blk"] = block(35, flags=0x30)
    out["empty.blk"] = empty_block()
    out["bad_modifier_chunk.blk"] = block(35, modifier_chunk=99)
    out["bad_material_chunk.blk"] = block(35, material_chunks=(1, 70))
    out["bad_vegetation_key.blk"] = block(35, key9=True, veg_layers=2)
    bad = u8(35) + section(f32(0, 0, 0, 0, 0, 0) + u16(60000) + u16(2) + u16(2) + u8(32) + u16(1024) + bytes(69))
    out["bad_chunk_count.blk"] = bad + block(35)[1 + len(chunks_section(35)):]
    return out


# ---- Reader: parses a block (ours or the engine's) into a summary ----

class Reader:
    def __init__(self, data):
        self.d, self.p = data, 0

    def take(self, n):
        b = self.d[self.p:self.p + n]
        assert len(b) == n, "cut short"
        self.p += n
        return b

    def u8(self):
        return self.take(1)[0]

    def u16(self):
        return struct.unpack("<H", self.take(2))[0]

    def u32(self):
        return struct.unpack("<I", self.take(4))[0]

    def f32(self, n=1):
        v = struct.unpack("<%df" % n, self.take(4 * n))
        return v if n > 1 else v[0]

    def s(self):
        return self.take(self.u32()).decode()

    def mask(self):
        size = self.u8()
        return self.take(size * size)

    def section(self):
        n = self.u32()
        end = self.p + n
        return end


def read_map(r):
    r.u8()
    size, _, flags, _ = r.u8(), r.u8(), r.u8(), r.u8()
    base = r.f32() if flags & 3 else 0.0
    heights = []
    for i in range(r.u16()):
        if flags & 1:
            h = r.u8() * 0.01 + base
        elif flags & 2:
            h = r.u16() * 0.01 + base
        else:
            h = r.f32()
        col, row = i % size, i // size
        if not (flags & 8) or row in (0, size - 1) or col in (0, size - 1):
            r.take(2)
        heights.append(h)
    return size, flags, heights


def read_block(data):
    r = Reader(data)
    v = r.u8()
    out = {"version": v}
    end = r.section()
    if v >= 11:
        r.f32(6)
    n = r.u16()
    if v >= 11:
        out["grid"] = (r.u16(), r.u16())
    if v >= 31:
        out["chunk_size"] = r.u8()
    if v >= 34:
        out["chunk_texture_size"] = r.u16()
    out["chunks"] = []
    for _ in range(n):
        r.u32()
        position = r.f32(3)
        r.f32(6)
        size, flags, heights = read_map(r)
        names = [r.s(), r.s()] + ([r.s()] if v >= 18 else [])
        anchors = {}
        for _ in range(r.u32()):
            key, count = r.u32(), r.u32()
            for _ in range(count):
                r.f32(3)
                r.take(9 + (1 if v < 30 else 0))
                r.u32()
            anchors[key] = count
        out["chunks"].append({"position": position, "map_size": size, "map_flags": flags,
                              "heights": heights, "names": names, "anchors": anchors})
    assert r.p == end, "chunks section not fully read"
    end = r.section()
    out["modifiers"] = []
    for _ in range(r.u16()):
        m = {"type": r.u8(), "operator": r.u8()}
        m["flags"] = r.u8() if v >= 19 else 0
        m["amount"] = r.f32()
        m["softness"] = r.f32() if v >= 14 else 0.5
        m["floats"] = r.f32(12)
        if v >= 10:
            for _ in range(2):
                if r.u8():
                    r.s()
        m["affected"] = []
        for _ in range(r.u16()):
            m["affected"].append(r.u16())
            if v >= 13:
                r.mask()
        out["modifiers"].append(m)
    assert r.p == end
    end = r.section()
    out["colours"] = [r.u32() for _ in range((1 if v >= 26 else 0) + (3 if v >= 4 else 0))]
    out["material_layers"] = r.u16()
    r.p = end  # layer records are checked by the layer tests
    end = r.section()
    out["vegetation_layers"] = r.u16()
    r.p = end
    if v >= 32:
        end = r.section()
        out["road_layers"] = r.u16()
        r.p = end
    if v >= 12:
        end = r.section()
        roots = [r.u16() for _ in range(r.u16())]
        out["tree"] = {"roots": roots, "nodes": r.u16()}
        r.p = end
    if v >= 17:
        out["flags"] = r.u32()
    assert r.p == len(data), "bytes after the block"
    return out


def write_all():
    for folder in (DATA, CORPUS):
        os.makedirs(folder, exist_ok=True)
    for name, data in blocks().items():
        with open(os.path.join(DATA, name), "wb") as f:
            f.write(data)
        with open(os.path.join(CORPUS, "block_" + name.replace(".blk", ".bin")), "wb") as f:
            f.write(u8(0x40) + data)


class TerrainBlockRecords(unittest.TestCase):
    def test_committed_files_match_the_tables(self):
        for name, data in blocks().items():
            with open(os.path.join(DATA, name), "rb") as f:
                self.assertEqual(f.read(), data, name)
            with open(os.path.join(CORPUS, "block_" + name.replace(".blk", ".bin")), "rb") as f:
                self.assertEqual(f.read(), u8(0x40) + data, name)

    def test_reader_parses_every_version(self):
        for v in VERSIONS:
            b = read_block(block(v))
            self.assertEqual(len(b["chunks"]), 4, v)
            self.assertEqual(b["modifiers"][0]["affected"], [1], v)
            self.assertEqual(b["chunks"][0]["anchors"], {0: 1}, v)
        self.assertEqual(read_block(empty_block())["chunks"], [])

    def test_reader_parses_what_the_engine_saved(self):
        path = os.path.join(DATA, "saved_v35.blk")
        if not os.path.exists(path):
            self.skipTest("saved_v35.blk is written by TerrainBlockTest")
        with open(path, "rb") as f:
            b = read_block(f.read())
        self.assertEqual(b["version"], 35)
        self.assertEqual(b["grid"], (2, 2))
        self.assertEqual((b["chunk_size"], b["chunk_texture_size"]), (16, 512))
        self.assertEqual([c["names"][0] for c in b["chunks"]], ["alb0", "alb1", "alb2", "alb3"])
        self.assertEqual(b["chunks"][0]["anchors"], {0: 1})
        self.assertEqual(b["chunks"][3]["anchors"], {0: 0})
        m = b["modifiers"][0]
        self.assertEqual((m["type"], m["operator"], m["flags"], m["affected"]), (2, 3, 5, [1]))
        self.assertEqual((b["material_layers"], b["vegetation_layers"], b["road_layers"]), (1, 1, 1))
        self.assertEqual(b["tree"], {"roots": [0], "nodes": 5})
        self.assertEqual(b["flags"], 0x30)


if __name__ == "__main__":
    if "--write" in sys.argv:
        write_all()
        sys.exit(0)
    unittest.main()
