#!/usr/bin/env python3
"""Mesh files built here with struct from their layout alone, for the versions
whose layouts differ, and a reader of the current layout.

GFXMeshTest.cpp loads the files under tests/data/mesh/ and saves them back;
the version-9 files are exactly what the engine writes (its test compares its
output with them byte for byte), so the reader below parsing them is the
reader parsing the engine's output. `--write` rewrites the files and the seeds
of the mesh_file fuzz target; without it the committed files are checked.

Mesh file (little-endian; a string is a u32 byte count and the bytes):
  header: u32 3, "RqP", u8 version
  flags u32; [sphere centre 3f, radius f, version >= 3]; [box min 3f, max 3f,
  version >= 9]; subset count u32; subset records; [skeleton name, flags bit 0]
Subset record: flags u32, primitive u32, vertex buffer record, [index buffer
  record, flag 1], [name string, version 1], [box 6f, version >= 9]
  vertex buffer record: u32 0xFFFFFFFF, u8 1, u32 count, u8 stride, u8 format, bytes
  index buffer record:  u32 0xFFFFFFFF, u8 1, u32 count, u8 size, indices
"""
import os
import struct
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", "..", ".."))
DATA = os.path.join(ROOT, "tests", "data", "mesh")
CORPUS = os.path.join(ROOT, "fuzz", "corpus", "mesh_file")


def u8(v):
    return struct.pack("<B", v)


def u32(v):
    return struct.pack("<I", v)


def f32s(*values):
    return struct.pack("<%df" % len(values), *values)


def s(text):
    data = text.encode("latin-1")
    return u32(len(data)) + data


def header(version):
    return u32(3) + b"RqP" + u8(version)


def vertex(x, y, z):
    return f32s(x, y, z, 0, 0, 1, x * 0.5, y * 0.5)


# Subset 0: an indexed quad in z = 0; subset 1: one unindexed triangle.
QUAD = [(0, 0, 0), (2, 0, 0), (2, 2, 0), (0, 2, 0)]
QUAD_INDICES = [0, 1, 2, 0, 2, 3]
TRIANGLE = [(0, 0, 0), (1, 0, 0), (0, 1, 0)]


def vb(points):
    return u32(0xFFFFFFFF) + u8(1) + u32(len(points)) + u8(32) + u8(1) + b"".join(vertex(*p) for p in points)


def ib(indices):
    return u32(0xFFFFFFFF) + u8(1) + u32(len(indices)) + u8(2) + struct.pack("<%dH" % len(indices), *indices)


def box_of(points):
    return [min(p[i] for p in points) for i in range(3)], [max(p[i] for p in points) for i in range(3)]


def subset(version, points, indices):
    flags = (1 if indices else 0) | 32
    body = u32(flags) + u32(0) + vb(points)
    if indices:
        body += ib(indices)
    if version == 1:
        body += s("subset name")
    if version >= 9:
        lo, hi = box_of(points)
        body += f32s(*(lo + hi))
    return body


def mesh(version, flags=0, sphere=(0, 0, 0, 0), box=None, subsets=None, skeleton=None, count=None):
    subsets = [(QUAD, QUAD_INDICES), (TRIANGLE, None)] if subsets is None else subsets
    out = header(version) + u32(flags)
    if version >= 3:
        out += f32s(*sphere)
    if version >= 9:
        out += f32s(*(box or (0, 0, 0, 0, 0, 0)))
    out += u32(len(subsets) if count is None else count)
    out += b"".join(subset(version, p, i) for p, i in subsets)
    if flags & 1:
        out += s(skeleton or "")
    return out


# The volumes the engine computes for the two subsets: box (0,0,0)-(2,2,0),
# centre (1,1,0), radius sqrt(2).
CURRENT_SPHERE = (1.0, 1.0, 0.0, struct.unpack("<f", struct.pack("<f", 2 ** 0.5))[0])
CURRENT_BOX = (0, 0, 0, 2, 2, 0)


def files():
    out = {}
    out["v1.msh"] = mesh(1)
    out["v2.msh"] = mesh(2)
    out["v3.msh"] = mesh(3, sphere=(5, 5, 5, 1))
    out["v8.msh"] = mesh(8, sphere=(9, 9, 9, 0.5))
    out["v9.msh"] = mesh(9, sphere=CURRENT_SPHERE, box=CURRENT_BOX)
    out["v9_skinned.msh"] = mesh(9, flags=1, sphere=CURRENT_SPHERE, box=CURRENT_BOX, skeleton="Body")
    out["v9_missing_skeleton.msh"] = mesh(9, flags=1, sphere=CURRENT_SPHERE, box=CURRENT_BOX, skeleton="Nobody")
    out["v9_empty_skeleton.msh"] = mesh(9, flags=1, sphere=CURRENT_SPHERE, box=CURRENT_BOX, skeleton="")
    out["v8_no_subsets.msh"] = mesh(8, subsets=[])
    out["one_vertex.msh"] = mesh(9, subsets=[([(0, 0, 0)], None)])
    out["huge_count.msh"] = mesh(9, subsets=[], count=0xFFFFFFFF)
    out["bad_subset.msh"] = mesh(9, subsets=[(QUAD, [0, 1, 7])])
    return out


def read_current(data):
    """Parses a version-9 mesh file into a dictionary."""
    pos = 0

    def take(fmt):
        nonlocal pos
        values = struct.unpack_from("<" + fmt, data, pos)
        pos += struct.calcsize("<" + fmt)
        return values

    assert take("I")[0] == 3 and data[4:7] == b"RqP"
    pos = 7
    version = take("B")[0]
    assert version == 9
    flags = take("I")[0]
    sphere, box = take("4f"), take("6f")
    subsets = []
    for _ in range(take("I")[0]):
        sflags, primitive = take("II")
        marker, _, count, stride, fmt = take("IBIBB")
        assert marker == 0xFFFFFFFF
        vertices = [take("%df" % (stride // 4)) for _ in range(count)]
        indices = None
        if sflags & 1:
            marker, _, icount, size = take("IBIB")
            indices = list(take("%d%s" % (icount, "H" if size == 2 else "I")))
        assert not sflags & (2 | 4 | 16)
        subsets.append(dict(flags=sflags, primitive=primitive, vertices=vertices, indices=indices, box=take("6f")))
    name = None
    if flags & 1:
        length = take("I")[0]
        name = data[pos:pos + length].decode("latin-1")
        pos += length
    assert pos == len(data)
    return dict(flags=flags, sphere=sphere, box=box, subsets=subsets, skeleton=name)


class MeshFiles(unittest.TestCase):
    def test_committed_files_match_the_layout(self):
        for name, data in files().items():
            with open(os.path.join(DATA, name), "rb") as f:
                self.assertEqual(f.read(), data, name)

    def test_reader_parses_the_current_files(self):
        with open(os.path.join(DATA, "v9_skinned.msh"), "rb") as f:
            m = read_current(f.read())
        self.assertEqual(m["skeleton"], "Body")
        self.assertEqual(len(m["subsets"]), 2)
        self.assertEqual(m["subsets"][0]["indices"], QUAD_INDICES)
        self.assertIsNone(m["subsets"][1]["indices"])
        self.assertEqual(m["box"], tuple(float(v) for v in CURRENT_BOX))


if __name__ == "__main__":
    if "--write" in sys.argv:
        for name, data in files().items():
            for folder in (DATA, CORPUS):
                with open(os.path.join(folder, name), "wb") as f:
                    f.write(data)
        sys.exit(0)
    unittest.main()
