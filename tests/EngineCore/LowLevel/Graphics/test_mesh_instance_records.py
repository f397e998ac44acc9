#!/usr/bin/env python3
"""Mesh instance records built here with struct from the record table alone,
the mesh and materials they name, and a reader of the newest layout.

GFXMeshInstanceTest.cpp packs tests/data/meshinstance/source/ with tvqpack,
loads every record at its version with the mesh and materials served from the
pack, and saves the version-38 record back: it must equal full_v38.rec byte
for byte, so the reader below parsing that file parses what the engine writes.
`--write` rewrites the files and the seeds of the mesh_instance_record fuzz
target (a version byte, then the record); without it the committed files are
checked.

Record, gated by the object record's version v (little-endian; a string is a
u32 byte count and the bytes; a section is a u32 body size and the body):
  flags u32 (v >= 2); opacity u8 (v >= 11); two ignored bytes (v 11..13), one
  (v 14); opacity f32 and an ignored f32 (v 9, 10); mesh section { name }
  (v >= 5); materials section { u32 n; n x (u8 255 + name | u8 0) } (v >= 4);
  colour buffers { u32 n; n x (u8 255 + vertex buffer record | u8 0) }, in a
  section from v 4; lightmap buffers section, same layout (v >= 23).
Vertex buffer record: u32 0xFFFFFFFF, u8 1, u32 count, u8 stride, u8 format,
  count x stride bytes (format 3: r, g, b, a; format 7: u, v floats).
"""
import math
import os
import struct
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import test_material_font_files as materials  # noqa: E402
import test_mesh_files as meshes  # noqa: E402

ROOT = os.path.normpath(os.path.join(HERE, "..", "..", "..", ".."))
DATA = os.path.join(ROOT, "tests", "data", "meshinstance")
CORPUS = os.path.join(ROOT, "fuzz", "corpus", "mesh_instance_record")


def u8(v):
    return struct.pack("<B", v)


def u32(v):
    return struct.pack("<I", v)


def f32(v):
    return struct.pack("<f", v)


def s(text):
    b = text.encode()
    return u32(len(b)) + b


def section(body):
    return u32(len(body)) + body


def vb(fmt, items):
    stride = {3: 4, 7: 8}[fmt]
    data = b"".join(bytes(i) if fmt == 3 else struct.pack("<2f", *i) for i in items)
    return u32(0xFFFFFFFF) + u8(1) + u32(len(items)) + u8(stride) + u8(fmt) + data


def slots(entries, write):
    out = u32(len(entries))
    for e in entries:
        out += u8(0) if e is None else u8(255) + write(e)
    return out


# The mesh "Box": subset 0 a quad of 4 vertices, subset 1 a triangle of 3.
QUAD_COLOURS = [(10, 20, 30, 255), (40, 50, 60, 255), (70, 80, 90, 255), (100, 110, 120, 255)]
TRI_UVS = [(0.0, 0.0), (0.5, 0.0), (0.0, 0.5)]

# Materials: flags bit 11 pre-lit receiver, bit 16 pre-lit type 2, bit 13 / 14
# dynamic shadow caster / receiver.
MATERIALS = {
    "Red": dict(flags=0x2000 | 0x4000),
    "Lit": dict(flags=0x800),
    "Baked": dict(flags=0x800 | 0x10000),
    "Plain": dict(flags=0),
}


def record(v, flags=0, opacity=255, fopacity=1.0, mesh="Box", mats=(), colours=(), lightmaps=(),
           skipped=b""):
    out = b""
    if v >= 2:
        out += u32(flags)
    if v >= 11:
        out += u8(opacity) + skipped
    if v in (9, 10):
        out += f32(fopacity) + f32(123.0)
    if v >= 5:
        out += section(s(mesh))
    if v >= 4:
        out += section(slots(mats, s))
    colour_list = slots(colours, lambda c: vb(3, c))
    out += section(colour_list) if v >= 4 else colour_list
    if v >= 23:
        out += section(slots(lightmaps, lambda c: vb(7, c)))
    return out


def records():
    r = {}
    r["v2_flags.rec"] = record(2, flags=0xFF)
    r["v3_bare_colours.rec"] = record(3, flags=0x12, colours=[QUAD_COLOURS])
    r["v4_materials.rec"] = record(4, mats=["Red"], colours=[])
    r["v9_opacity.rec"] = record(9, fopacity=0.5, mats=["Red", "Plain"])
    for name, value in (("half", 0.5), ("above", 1.5), ("negative", -1.0), ("nan", math.nan)):
        r["v10_opacity_%s.rec" % name] = record(10, fopacity=value, mats=["Red"])
    r["v11_skip.rec"] = record(11, opacity=9, skipped=b"\xAA\xBB", mats=["Red"])
    r["v14_skip.rec"] = record(14, opacity=9, skipped=b"\xAA", mats=["Red"])
    # Old vertex colours with light in them: the material becomes pre-lit.
    r["v22_prelit.rec"] = record(22, mats=["Plain"], colours=[[(200, 0, 0, 128)] * 4])
    r["v23_lightmaps.rec"] = record(23, mats=["Plain", "Baked"], lightmaps=[None, TRI_UVS])
    r["v30_flags.rec"] = record(30, flags=0xFF, opacity=200, mats=["Red"])
    r["v33_flags.rec"] = record(33, flags=0xFF, opacity=200, mats=["Red"])
    r["full_v38.rec"] = record(38, flags=0x13, opacity=128, mats=["Lit", "Baked"], colours=[QUAD_COLOURS],
                               lightmaps=[None, TRI_UVS])
    r["v38_empty_material_name.rec"] = record(38, mats=["", "Red"])
    r["v38_unknown_mesh.rec"] = record(38, mesh="Nothing", mats=["Red", "Plain"])
    r["v38_unknown_material.rec"] = record(38, mats=["Missing", "Red"])
    return r


VERSIONS = {"full": 38}


def version_of(name):
    return int(name.split("_")[0][1:]) if name[0] == "v" else VERSIONS[name.split("_")[0]]


def resources():
    out = {os.path.join("Meshes", "Box.msh"): meshes.mesh(9, sphere=meshes.CURRENT_SPHERE, box=meshes.CURRENT_BOX)}
    for name, m in MATERIALS.items():
        out[os.path.join("Materials", name + ".mat")] = materials.material(20, effect_type=2, flags=m["flags"],
                                                                         power=200, opacity=100)
    return out


def read_newest(b):
    """An independent reader of the newest layout."""
    pos = 0

    def take(fmt):
        nonlocal pos
        v = struct.unpack_from("<" + fmt, b, pos)
        pos += struct.calcsize("<" + fmt)
        return v

    def string():
        nonlocal pos
        n, = take("I")
        text = b[pos:pos + n].decode()
        pos += n
        return text

    def buffers():
        out = []
        size, = take("I")
        end = pos + size
        for _ in range(take("I")[0]):
            if take("B")[0] != 255:
                out.append(None)
                continue
            marker, version, count, stride, fmt = take("IBIBB")
            assert marker == 0xFFFFFFFF and version == 1
            out.append(dict(format=fmt, items=[take("4B" if fmt == 3 else "2f") for _ in range(count)]))
        assert pos == end
        return out

    flags, opacity = take("IB")
    size, = take("I")
    mesh = string()
    size, = take("I")
    mats = []
    for _ in range(take("I")[0]):
        mats.append(string() if take("B")[0] == 255 else None)
    colours = buffers()
    lightmaps = buffers()
    assert pos == len(b)
    return dict(flags=flags, opacity=opacity, mesh=mesh, materials=mats, colours=colours, lightmaps=lightmaps)


def write_all():
    for folder in (DATA, os.path.join(DATA, "source", "Resources", "Meshes"),
                   os.path.join(DATA, "source", "Resources", "Materials"), CORPUS):
        os.makedirs(folder, exist_ok=True)
    for name, data in records().items():
        with open(os.path.join(DATA, name), "wb") as f:
            f.write(data)
        with open(os.path.join(CORPUS, name), "wb") as f:
            f.write(u8(version_of(name)) + data)
    for rel, data in resources().items():
        with open(os.path.join(DATA, "source", "Resources", rel), "wb") as f:
            f.write(data)


class MeshInstanceRecords(unittest.TestCase):
    def test_committed_files_match_the_layout(self):
        for name, data in records().items():
            with open(os.path.join(DATA, name), "rb") as f:
                self.assertEqual(f.read(), data, name)
        for rel, data in resources().items():
            with open(os.path.join(DATA, "source", "Resources", rel), "rb") as f:
                self.assertEqual(f.read(), data, rel)

    def test_reader_parses_what_the_engine_writes(self):
        # full_v38.rec is what the engine writes back (GFXMeshInstanceTest).
        with open(os.path.join(DATA, "full_v38.rec"), "rb") as f:
            r = read_newest(f.read())
        self.assertEqual(r["flags"], 0x13)
        self.assertEqual(r["opacity"], 128)
        self.assertEqual(r["mesh"], "Box")
        self.assertEqual(r["materials"], ["Lit", "Baked"])
        self.assertEqual(len(r["colours"]), 1)
        self.assertEqual(r["colours"][0]["items"], QUAD_COLOURS)
        self.assertIsNone(r["lightmaps"][0])
        self.assertEqual(r["lightmaps"][1]["items"], TRI_UVS)


if __name__ == "__main__":
    if "--write" in sys.argv:
        write_all()
        sys.exit(0)
    unittest.main()
