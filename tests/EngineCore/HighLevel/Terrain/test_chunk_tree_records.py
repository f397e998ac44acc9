#!/usr/bin/env python3
"""Terrain quadtree records built here with struct from the record layout and
the building order alone, for the grid that TerrainChunkTreeTest.cpp makes.

The engine's tests load the files under tests/data/terraintree/ into a 4 x 4
chunk terrain and check what comes back; built_v18.rec must also equal, byte
for byte, what the engine saves for the tree it builds on that grid. This
script builds the files and checks that the committed ones are exactly what
the layout gives (`--write` rewrites them, with the tree seeds of the
terrain_block fuzz target).

Record (little-endian; a string is a u32 byte count and the bytes):
  root count u16, root indices u16 each, node count u16, then per node:
  parent u32 (0xFFFFFFFF for a root), chunk index u32 (0xFFFFFFFF for an inner
  node), flags u32; an inner node then has box minimum and maximum (3 x f32
  each), albedo and normal map names, the light map name (terrain block
  version >= 18 only) and its four children u32.
Building order: a root, its four children together, then for each child in
order everything below it; child k covers rows [r0, rm) or [rm, r1) (k odd)
and columns [c0, cm) or [cm, c1) (k >= 2). A leaf is the chunk at r0 x C + c0.

Grid of the tests: C = R = 4, chunk i at column i mod 4 and row i div 4, box
X [32 col, 32 col + 32], Y [0, 8 + i], Z [32 row, 32 row + 32].
"""
import os
import struct
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", "..", ".."))
DATA = os.path.join(ROOT, "tests", "data", "terraintree")
CORPUS = os.path.join(ROOT, "fuzz", "corpus", "terrain_block")
NONE = 0xFFFFFFFF
COLUMNS = ROWS = 4


def u16(v):
    return struct.pack("<H", v)


def u32(v):
    return struct.pack("<I", v)


def f32(v):
    return struct.pack("<f", v)


def s(text):
    b = text.encode()
    return u32(len(b)) + b


def chunk_box(i):
    col, row = i % COLUMNS, i // COLUMNS
    return (32.0 * col, 0.0, 32.0 * row), (32.0 * col + 32, 8.0 + i, 32.0 * row + 32)


def build_tree():
    """Nodes as dicts, in building order, for the test grid (one root)."""
    nodes = []

    def new(parent):
        nodes.append({"parent": parent, "chunk": NONE, "flags": 2, "children": [NONE] * 4,
                      "albedo": "", "normal": "", "light": ""})
        return len(nodes) - 1

    def recurse(n, r0, r1, c0, c1):
        if r0 + 1 < r1 or c0 + 1 < c1:
            rm, cm = r0 + (r1 - r0) // 2, c0 + (c1 - c0) // 2
            kids = [new(n) for _ in range(4)]
            nodes[n]["children"] = kids
            ranges = [(r0, rm, c0, cm), (rm, r1, c0, cm), (r0, rm, cm, c1), (rm, r1, cm, c1)]
            for k, rng in zip(kids, ranges):
                recurse(k, *rng)
            boxes = [nodes[k]["box"] for k in kids]
            nodes[n]["box"] = (tuple(min(b[0][a] for b in boxes) for a in range(3)),
                               tuple(max(b[1][a] for b in boxes) for a in range(3)))
        else:
            nodes[n]["chunk"] = r0 * COLUMNS + c0
            nodes[n]["box"] = chunk_box(nodes[n]["chunk"])

    recurse(new(NONE), 0, ROWS, 0, COLUMNS)
    return nodes


def record(nodes, version, roots=(0,), node_count=None):
    out = u16(len(roots)) + b"".join(u16(r) for r in roots)
    out += u16(len(nodes) if node_count is None else node_count)
    for n in nodes:
        out += u32(n["parent"]) + u32(n["chunk"]) + u32(n["flags"])
        if n["chunk"] != NONE:
            continue
        (x0, y0, z0), (x1, y1, z1) = n["box"]
        out += f32(x0) + f32(y0) + f32(z0) + f32(x1) + f32(y1) + f32(z1)
        out += s(n["albedo"]) + s(n["normal"])
        if version >= 18:
            out += s(n["light"])
        out += b"".join(u32(c) for c in n["children"])
    return out


def named(nodes):
    """Inner nodes with map names of their own, as an editing host bakes them."""
    for i, n in enumerate(nodes):
        if n["chunk"] == NONE:
            n["albedo"], n["normal"], n["light"] = "ta%d" % i, "tn%d" % i, "tl%d" % i
    return nodes


def damaged():
    """One fault each; every one must be refused."""
    out = {}
    t = build_tree()
    t[1]["children"][2] = 21  # past the node count
    out["damaged_child_range.rec"] = record(t, 18)
    t = build_tree()
    # Nodes 3 and 4 are each other's parent and child, every link pointing
    # back; the root takes their first leaves instead.
    t[0]["children"] = [1, 2, 13, 17]
    t[13]["parent"] = t[17]["parent"] = 0
    t[3]["children"][0], t[3]["parent"] = 4, 4
    t[4]["children"][0], t[4]["parent"] = 3, 3
    out["damaged_cycle.rec"] = record(t, 18)
    t = build_tree()
    t[3]["children"][0] = 5  # node 5 is node 1's child too
    out["damaged_two_parents.rec"] = record(t, 18)
    t = build_tree()
    out["damaged_root_parent.rec"] = record(t, 18, roots=(1,))
    t = build_tree()
    t[5]["chunk"] = 16  # the terrain has 16 chunks
    out["damaged_chunk_range.rec"] = record(t, 18)
    t = build_tree()
    out["damaged_node_count.rec"] = record(t, 18, node_count=4000)
    return out


def build():
    files = {
        "built_v18.rec": record(build_tree(), 18),
        "named_v17.rec": record(named(build_tree()), 17),
        "named_v18.rec": record(named(build_tree()), 18),
    }
    t = build_tree()
    t[6]["flags"] = 0x1F  # a leaf
    t[2]["flags"] = 0x1F  # an inner node
    t[0]["box"] = ((-5.0, -5.0, -5.0), (5.0, 5.0, 5.0))  # not its children's union
    files["flags_box_v18.rec"] = record(t, 18)
    files.update(damaged())
    return files


def seeds():
    """terrain_block seeds of the tree mode: version | 0x80, columns, rows, missing chunks, record."""
    out = {}
    for name, data in build().items():
        version = 17 if "v17" in name else 18
        out["tree_" + name.replace(".rec", ".bin")] = bytes([0x80 | version, COLUMNS, ROWS, 0]) + data
    out["tree_scattered.bin"] = bytes([0x80 | 35, 2, 2, 1]) + u16(0) + u16(0)
    return out


class ChunkTreeRecordFixtures(unittest.TestCase):
    def test_committed_files_are_the_layout(self):
        for folder, files in ((DATA, build()), (CORPUS, seeds())):
            for name, data in files.items():
                with self.subTest(name=name):
                    path = os.path.join(folder, name)
                    self.assertTrue(os.path.exists(path), path + " missing: run with --write")
                    with open(path, "rb") as f:
                        self.assertEqual(f.read(), data)

    def test_built_tree_shape(self):
        t = build_tree()
        self.assertEqual(len(t), 21)
        self.assertEqual(t[0]["children"], [1, 2, 3, 4])
        self.assertEqual([t[i]["chunk"] for i in range(5, 9)], [0, 4, 1, 5])
        self.assertEqual(t[0]["box"], ((0.0, 0.0, 0.0), (128.0, 23.0, 128.0)))

    def test_light_names_only_from_version_18(self):
        inner = sum(1 for n in build_tree() if n["chunk"] == NONE)
        self.assertEqual(len(record(build_tree(), 18)) - len(record(build_tree(), 17)), 4 * inner)


if __name__ == "__main__":
    if "--write" in sys.argv:
        for folder, files in ((DATA, build()), (CORPUS, seeds())):
            os.makedirs(folder, exist_ok=True)
            for name, data in files.items():
                with open(os.path.join(folder, name), "wb") as f:
                    f.write(data)
        sys.exit(0)
    unittest.main()
