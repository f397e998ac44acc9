#!/usr/bin/env python3
"""A UV sphere (positions, normals, texture coordinates, indices) and the
tangent space a numpy model of the formula gives for it: per triangle, with
da/db the texture-coordinate differences of corners 1 and 2 from corner 0 and
det = da1 db2 - da2 db1, sdir = (db2 (P1 - P0) - db1 (P2 - P0)) / det and
tdir = (da1 (P2 - P0) - da2 (P1 - P0)) / det (nothing when |det| < 1e-6),
summed per vertex; tangent = normalise(t - n (n . t)), w = +1 when
(n x t) . b >= 0, else -1.

GFXMeshSubsetNormalsTest.cpp reads tests/data/mesh/uvsphere_tangents.txt:
"vertex px py pz nx ny nz u v tx ty tz w" per vertex, then "indices ...".
`--write` rewrites the file; without it the committed file is checked.
"""
import math
import os
import sys
import unittest

try:
    import numpy as np
except ImportError:  # the Debian package's interpreter has numpy (scripts/setup.sh)
    if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != "/usr/bin/python3":
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    raise

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.normpath(os.path.join(HERE, "..", "..", "..", "data", "mesh", "uvsphere_tangents.txt"))
RINGS, SEGMENTS = 8, 12


def f32(v):
    return float(np.float32(v))


def sphere():
    vertices, indices = [], []
    for r in range(RINGS + 1):
        theta = math.pi * r / RINGS
        for s in range(SEGMENTS + 1):
            phi = 2 * math.pi * s / SEGMENTS
            n = (math.sin(theta) * math.cos(phi), math.cos(theta), math.sin(theta) * math.sin(phi))
            p = tuple(2.0 * c for c in n)
            vertices.append(tuple(f32(c) for c in p + n + (s / SEGMENTS, r / RINGS)))
    for r in range(RINGS):
        for s in range(SEGMENTS):
            a, b = r * (SEGMENTS + 1) + s, (r + 1) * (SEGMENTS + 1) + s
            indices += [a, a + 1, b, a + 1, b + 1, b]
    return vertices, indices


def tangents(vertices, indices):
    v = np.array(vertices, dtype=np.float64)
    p, n, uv = v[:, 0:3], v[:, 3:6], v[:, 6:8]
    tan1, tan2 = np.zeros((len(v), 3)), np.zeros((len(v), 3))
    for t in range(0, len(indices), 3):
        i0, i1, i2 = indices[t:t + 3]
        da1, db1 = uv[i1] - uv[i0]
        da2, db2 = uv[i2] - uv[i0]
        det = da1 * db2 - da2 * db1
        if abs(det) < 1e-6:
            continue
        sdir = (db2 * (p[i1] - p[i0]) - db1 * (p[i2] - p[i0])) / det
        tdir = (da1 * (p[i2] - p[i0]) - da2 * (p[i1] - p[i0])) / det
        for i in (i0, i1, i2):
            tan1[i] += sdir
            tan2[i] += tdir
    out = []
    for i in range(len(v)):
        t = tan1[i] - n[i] * np.dot(n[i], tan1[i])
        length2 = np.dot(t, t)
        t = np.zeros(3) if length2 <= 1e-10 else t / math.sqrt(length2)
        w = 1.0 if np.dot(np.cross(n[i], tan1[i]), tan2[i]) >= 0 else -1.0
        out.append(tuple(t) + (w,))
    return out


def text():
    vertices, indices = sphere()
    lines = []
    for vertex, tangent in zip(vertices, tangents(vertices, indices)):
        lines.append("vertex " + " ".join("%.9g" % c for c in vertex + tangent))
    lines.append("indices " + " ".join(str(i) for i in indices))
    return "\n".join(lines) + "\n"


class TangentSphere(unittest.TestCase):
    def test_committed_file_matches_the_model(self):
        with open(OUT) as f:
            self.assertEqual(f.read(), text())


if __name__ == "__main__":
    if "--write" in sys.argv:
        with open(OUT, "w") as f:
            f.write(text())
        sys.exit(0)
    unittest.main()
