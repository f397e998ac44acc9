#!/usr/bin/env python3
"""Skeleton files and mesh subset records, built here with struct from their
layouts alone; the expected joint identifiers come from zlib.crc32 and the
expected absolute pose from a numpy model of the rest-pose formula.

The engine's tests (GFXSkeletonTest.cpp, GFXMeshSubsetRecordTest.cpp) load the
files under tests/data/skeleton/ and tests/data/meshsubset/ and compare with
expected.txt; this script builds them, checks that the committed files are
exactly what the layouts give (`--write` rewrites them and the fuzz seeds).

Skeleton file (little-endian; a string is a u32 byte count and the bytes; a
section is a u32 body size and the body):
  header: u32 3, "RqP", u8 version
  body:   flags u32, joint count u32, one section per joint:
          v1:  name string, translation 3f, rotation 4f (x y z w),
               orientation 4f, scale 3f, parent name string
          v2+: identifier u32, translation 3f, rotation 4f, orientation 4f,
               scale 3f, parent identifier u32, [name string, v3+]
Subset record fixture: u8 mesh file version, then the record:
  flags u32, primitive u32, vertex buffer record, [index buffer record, flag 1],
  [tangent vertex buffer record, version >= 8 and flag 16], [string, v1],
  [level count u32, levels (threshold f32, index buffer record), flag 2],
  [joint count u32, joints (v6: name strings; v7+: u32), flag 4 and v >= 6],
  [box min 3f, max 3f, v >= 9]
  vertex buffer record: u32 0xFFFFFFFF, u8 1, u32 count, u8 stride, u8 format, bytes
  index buffer record:  u32 0xFFFFFFFF, u8 1, u32 count, u8 size, indices
"""
import os
import struct
import sys
import unittest
import zlib

try:
    import numpy as np
except ImportError:  # the Debian package's interpreter has numpy (scripts/setup.sh)
    if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != "/usr/bin/python3":
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    raise

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", "..", ".."))
SKE = os.path.join(ROOT, "tests", "data", "skeleton")
SUB = os.path.join(ROOT, "tests", "data", "meshsubset")
CORPUS_SKE = os.path.join(ROOT, "fuzz", "corpus", "skeleton_file")
CORPUS_SUB = os.path.join(ROOT, "fuzz", "corpus", "mesh_subset_record")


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


def crc(name):
    return zlib.crc32(name.encode("latin-1")) & 0xFFFFFFFF


IDENTITY = (0.0, 0.0, 0.0, 1.0)


# ------------------------------------------------------------------ skeletons

def header(version):
    return u32(3) + b"RqP" + u8(version)


def joint_v1(name, parent, t=(0, 0, 0), r=IDENTITY, o=IDENTITY, sc=(1, 1, 1)):
    return section(s(name) + f32s(*t) + f32s(*r) + f32s(*o) + f32s(*sc) + s(parent))


def joint_v2(jid, parent, t=(0, 0, 0), r=IDENTITY, o=IDENTITY, sc=(1, 1, 1), name=None):
    body = u32(jid) + f32s(*t) + f32s(*r) + f32s(*o) + f32s(*sc) + u32(parent)
    if name is not None:
        body += s(name)
    return section(body)


def skeleton(version, joints, flags=0, count=None):
    return header(version) + u32(flags) + u32(len(joints) if count is None else count) + b"".join(joints)


NO_PARENT = 0xFFFFFFFF


def qmul(a, b):
    """Hamilton product of (x, y, z, w) quaternions."""
    ax, ay, az, aw = a
    bx, by, bz, bw = b
    return np.array([aw * bx + bw * ax + (ay * bz - az * by),
                     aw * by + bw * ay + (az * bx - ax * bz),
                     aw * bz + bw * az + (ax * by - ay * bx),
                     aw * bw - (ax * bx + ay * by + az * bz)], dtype=np.float64)


def qnorm(q):
    q = np.asarray(q, dtype=np.float64)
    return q / np.linalg.norm(q)


def qconj(q):
    return np.array([-q[0], -q[1], -q[2], q[3]])


def rotate(q, v):
    return qmul(qmul(q, [v[0], v[1], v[2], 0.0]), qconj(q))[:3]


# Root: a quarter turn about Y (with a small orientation), child at (1, 0, 0).
H = 0.5 ** 0.5
ROOT_T, ROOT_R, ROOT_O = (0.5, 2.0, -1.0), (0.0, H, 0.0, H), (0.0, 0.0, 0.0, 1.0)
CHILD_T, CHILD_R, CHILD_O = (1.0, 0.0, 0.0), (0.0, 0.0, 0.38268343, 0.92387953), (0.1, 0.0, 0.0, 0.99498744)


def quarter_turn_model():
    q = qnorm(qmul(ROOT_R, ROOT_O))
    child_rot = qnorm(qmul(qnorm(qmul(CHILD_R, CHILD_O)), q))
    child_t = rotate(qconj(q), CHILD_T) + np.array(ROOT_T)
    return child_t, child_rot, q


def skeleton_files():
    files = {}
    # v1: file order B then A; B's parent is A.
    files["v1_ab.ske"] = skeleton(1, [joint_v1("B", "A", t=(0, 1, 0)), joint_v1("A", "")])
    files["v2.ske"] = skeleton(2, [joint_v2(crc("root"), NO_PARENT), joint_v2(crc("hand"), crc("root"), t=(0, 1, 0))],
                               flags=7)
    files["v3.ske"] = skeleton(3, [joint_v2(j, p, t=t, name=n) for (j, p, t, n) in sorted([
        (crc("root"), NO_PARENT, (0, 0, 0), "root"),
        (crc("spine"), crc("root"), (0, 1, 0), "spine"),
        (crc("head"), crc("spine"), (0, 0.5, 0.25), "head")])], flags=0x10)
    files["duplicate_id.ske"] = skeleton(3, [joint_v2(77, NO_PARENT, t=(1, 0, 0), name="first"),
                                             joint_v2(77, NO_PARENT, t=(2, 0, 0), name="second")])
    files["missing_parent.ske"] = skeleton(3, [joint_v2(5, 12345, t=(3, 0, 0), r=(0, 0, 0, 2), name="orphan")])
    files["quarter_turn.ske"] = skeleton(3, [
        joint_v2(crc("root"), NO_PARENT, t=ROOT_T, r=ROOT_R, o=ROOT_O, name="root"),
        joint_v2(crc("child"), crc("root"), t=CHILD_T, r=CHILD_R, o=CHILD_O, name="child")])
    files["huge_count.ske"] = header(3) + u32(0) + u32(0xFFFFFFFF) + b"\0" * 10
    files["cycle3.ske"] = skeleton(3, [joint_v2(1, 3, name="a"), joint_v2(2, 1, name="b"), joint_v2(3, 2, name="c")])
    files["self_parent.ske"] = skeleton(3, [joint_v2(9, 9, name="self")])
    files["joints256.ske"] = skeleton(3, [joint_v2(i + 1, NO_PARENT, name="") for i in range(256)])
    files["joints255.ske"] = skeleton(3, [joint_v2(i + 1, NO_PARENT, name="j%d" % i) for i in range(255)])
    files["cut.ske"] = skeleton(3, [joint_v2(1, NO_PARENT, name="whole")])[:-6]
    return files


# ------------------------------------------------------------------ subsets

def vb(fmt, stride, vertices):
    return u32(0xFFFFFFFF) + u8(1) + u32(len(vertices)) + u8(stride) + u8(fmt) + b"".join(vertices)


def ib(indices, size=2):
    code = "<%d%s" % (len(indices), "H" if size == 2 else "I")
    return u32(0xFFFFFFFF) + u8(1) + u32(len(indices)) + u8(size) + struct.pack(code, *indices)


def pnt0(x, y, z):
    return f32s(x, y, z, 0, 1, 0, 0.5, 0.5)


QUAD = [pnt0(0, 0, 0), pnt0(1, 0, 0), pnt0(1, 1, 0), pnt0(0, 1, 0)]
TANGENTS4 = [f32s(1, 0, 0, 1)] * 4
TANGENTS3 = [f32s(1, 0, 0, 1)] * 3
BOX = f32s(-1, -2, -3, 4, 5, 6)


def record(version, flags, body_after_vb, vertices=QUAD, primitive=0):
    return u8(version) + u32(flags) + u32(primitive) + vb(1, 32, vertices) + body_after_vb


def subset_files():
    files = {}
    indices = ib([0, 1, 2, 0, 2, 3])
    lods = u32(2) + f32s(10.0) + ib([0, 1, 2]) + f32s(5.0) + ib([0, 2, 3])
    joints_ids = u32(2) + u32(crc("hip")) + u32(crc("knee"))
    # Every optional section present; what each version reads differs.
    full = 1 | 2 | 4 | 16
    files["v1.bin"] = record(1, full, indices + s("old name") + lods)
    files["v5.bin"] = record(5, full, indices + lods)
    files["v6.bin"] = record(6, full, indices + lods + u32(2) + s("hip") + s("knee"))
    files["v7.bin"] = record(7, full, indices + lods + joints_ids)
    files["v8.bin"] = record(8, full, indices + vb(4, 16, TANGENTS4) + lods + joints_ids)
    files["v9.bin"] = record(9, full | 32, indices + vb(4, 16, TANGENTS4) + lods + joints_ids + BOX)
    files["v9_tangent_count.bin"] = record(9, 1 | 16, indices + vb(4, 16, TANGENTS3) + BOX)
    files["v9_empty_level.bin"] = record(9, 1 | 2, indices + u32(3) + f32s(9.0) + ib([0, 1, 2]) + f32s(6.0) + ib([]) +
                                         f32s(3.0) + ib([1, 2, 3]) + BOX)
    # Hostile records.
    files["bad_index.bin"] = record(9, 1, ib([0, 1, 10]) + BOX)
    files["bad_level_index.bin"] = record(9, 1 | 2, indices + u32(1) + f32s(1.0) + ib([0, 1, 4]) + BOX)
    files["cut_vertices.bin"] = (u8(9) + u32(0) + u32(0) + vb(1, 32, QUAD))[:-40]
    files["level_count.bin"] = record(9, 1 | 2, indices + u32(0xFFFFFFFF) + f32s(1.0) + BOX)
    files["joints256.bin"] = record(9, 4, u32(256) + b"".join(u32(i) for i in range(256)) + BOX)
    files["cut_box.bin"] = record(9, 0, BOX)[:-8]
    return files


# ------------------------------------------------------------------ expected values

def expected_lines():
    lines = []
    lines.append("v1_ab %08x %08x" % (crc("A"), crc("B")))
    t, r, q = quarter_turn_model()
    lines.append("quarter_turn_child %.9g %.9g %.9g %.9g %.9g %.9g %.9g" % (tuple(t) + tuple(r)))
    lines.append("quarter_turn_root %.9g %.9g %.9g %.9g" % tuple(q))
    lines.append("joints %08x %08x" % (crc("hip"), crc("knee")))
    return "\n".join(lines) + "\n"


def all_files():
    out = {}
    for name, data in skeleton_files().items():
        out[os.path.join(SKE, name)] = data
    for name, data in subset_files().items():
        out[os.path.join(SUB, name)] = data
    out[os.path.join(SKE, "expected.txt")] = expected_lines().encode("ascii")
    return out


def write_all():
    for path, data in all_files().items():
        with open(path, "wb") as f:
            f.write(data)
    for name, data in skeleton_files().items():
        with open(os.path.join(CORPUS_SKE, name), "wb") as f:
            f.write(data)
    for name, data in subset_files().items():
        with open(os.path.join(CORPUS_SUB, name), "wb") as f:
            f.write(data)


class Fixtures(unittest.TestCase):
    def test_committed_files_match_the_layouts(self):
        for path, data in all_files().items():
            with open(path, "rb") as f:
                self.assertEqual(f.read(), data, path)

    def test_quarter_turn_model(self):
        # The child at (1, 0, 0) under a quarter turn about Y: rotated by the
        # inverse of the root's rotation, then moved by the root's translation.
        t, _, _ = quarter_turn_model()
        np.testing.assert_allclose(t, [0.5, 2.0, 0.0], atol=1e-6)

    def test_identifiers_are_crc32_of_names(self):
        self.assertEqual(crc(""), 0)
        data = skeleton_files()["v3.ske"]
        count = struct.unpack_from("<I", data, 12)[0]
        self.assertEqual(count, 3)
        ids, pos = [], 16
        for _ in range(count):
            size = struct.unpack_from("<I", data, pos)[0]
            ids.append(struct.unpack_from("<I", data, pos + 4)[0])
            pos += 4 + size
        self.assertEqual(ids, sorted(ids))


if __name__ == "__main__":
    if "--write" in sys.argv:
        write_all()
        sys.exit(0)
    unittest.main()
