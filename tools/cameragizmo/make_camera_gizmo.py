#!/usr/bin/env python3
"""Builds the editor's camera marker model and writes its tables as C++:
EngineCore/LowLevel/Graphics/GFXCameraGizmoModel.h (run from the repository
root, or pass the output path).

The model is a film camera: a body box, an eyepiece (a box open at the back),
two film reels on top (thick rings turning about X), a lens barrel and a lens
hood along -Z. Its tables have the fixed sizes the mesh generator expects:
194 positions, 224 normals and 370 triangles of 9 index bytes (three position
indices, three normal indices, three texture-coordinate indices, all 0).
Every triangle winds counter-clockwise seen from outside its part; the
positions stay within x +-0.1299, y +-0.2936 and z +-0.5.
"""
import math
import os
import sys

POSITIONS, TRIANGLES, NORMALS = 194, 370, 224
BOUNDS = (0.1299, 0.2936, 0.5)


class Model:
    def __init__(self):
        self.positions = []
        self.normals = []
        self.triangles = []  # (p0, p1, p2, n0, n1, n2)

    def point(self, p):
        self.positions.append(tuple(p))
        return len(self.positions) - 1

    def normal(self, n):
        length = math.sqrt(sum(c * c for c in n))
        self.normals.append(tuple(c / length for c in n))
        return len(self.normals) - 1

    def face_normal(self, a, b, c):
        pa, pb, pc = (self.positions[i] for i in (a, b, c))
        u = [pb[i] - pa[i] for i in range(3)]
        v = [pc[i] - pa[i] for i in range(3)]
        return (u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0])

    def triangle(self, a, b, c, normals=None):
        """normals: three normal indices, or None for one flat normal of its own."""
        if normals is None:
            n = self.normal(self.face_normal(a, b, c))
            normals = (n, n, n)
        self.triangles.append((a, b, c) + tuple(normals))

    def quad(self, a, b, c, d, normals=None):
        """a b c d counter-clockwise seen from outside."""
        if normals is None:
            self.triangle(a, b, c)
            self.triangle(a, c, d)
        else:
            na, nb, nc, nd = normals
            self.triangle(a, b, c, (na, nb, nc))
            self.triangle(a, c, d, (na, nc, nd))


def box(m, lo, hi, open_face=None, flat_per_triangle=False):
    """Axis-aligned box; open_face "+z" leaves that face out."""
    x0, y0, z0 = lo
    x1, y1, z1 = hi
    c = [m.point((x, y, z)) for z in (z0, z1) for y in (y0, y1) for x in (x0, x1)]
    # c[i]: bit 0 x, bit 1 y, bit 2 z.
    faces = {
        "-x": ((0, 4, 6, 2), (-1, 0, 0)), "+x": ((1, 3, 7, 5), (1, 0, 0)),
        "-y": ((0, 1, 5, 4), (0, -1, 0)), "+y": ((2, 6, 7, 3), (0, 1, 0)),
        "-z": ((0, 2, 3, 1), (0, 0, -1)), "+z": ((4, 5, 7, 6), (0, 0, 1)),
    }
    for name, (corners, n) in faces.items():
        if name == open_face:
            continue
        a, b, cc, d = (c[i] for i in corners)
        if flat_per_triangle:
            m.quad(a, b, cc, d)
        else:
            k = m.normal(n)
            m.quad(a, b, cc, d, (k, k, k, k))


def ring_point(centre, radius, angle, plane):
    """A point on a circle about `plane`'s axis ("x" or "z") through centre."""
    cx, cy, cz = centre
    if plane == "x":  # circle in the YZ plane
        return (cx, cy + radius * math.cos(angle), cz + radius * math.sin(angle))
    return (cx + radius * math.sin(angle), cy + radius * math.cos(angle), cz)


def reel(m, centre, outer, inner, half_width, segments):
    """A thick ring turning about X: smooth outer and inner walls, flat sides."""
    cx, cy, cz = centre
    angles = [2 * math.pi * j / segments for j in range(segments)]
    rings = {}
    for side in (-1, 1):
        for name, radius in (("outer", outer), ("inner", inner)):
            rings[(side, name)] = [m.point(ring_point((cx + side * half_width, cy, cz), radius, a, "x"))
                                   for a in angles]
    out_n = [m.normal((0, math.cos(a), math.sin(a))) for a in angles]
    in_n = [m.normal((0, -math.cos(a), -math.sin(a))) for a in angles]
    plus, minus = m.normal((1, 0, 0)), m.normal((-1, 0, 0))
    for j in range(segments):
        k = (j + 1) % segments
        o_m, o_p, i_m, i_p = rings[(-1, "outer")], rings[(1, "outer")], rings[(-1, "inner")], rings[(1, "inner")]
        # Outer wall, facing away from the axis.
        m.quad(o_m[j], o_m[k], o_p[k], o_p[j], (out_n[j], out_n[k], out_n[k], out_n[j]))
        # Inner wall, facing the axis.
        m.quad(i_m[j], i_p[j], i_p[k], i_m[k], (in_n[j], in_n[j], in_n[k], in_n[k]))
        # The +X and -X sides.
        m.quad(o_p[j], o_p[k], i_p[k], i_p[j], (plus,) * 4)
        m.quad(o_m[j], i_m[j], i_m[k], o_m[k], (minus,) * 4)


def cylinder_z(m, centre_xy, radius, z_back, z_front, segments):
    """A closed cylinder along Z from z_back to z_front (< z_back), with a
    centre point on each cap and one flat normal per triangle."""
    cx, cy = centre_xy
    angles = [2 * math.pi * j / segments for j in range(segments)]
    back = [m.point(ring_point((cx, cy, z_back), radius, a, "z")) for a in angles]
    front = [m.point(ring_point((cx, cy, z_front), radius, a, "z")) for a in angles]
    back_centre = m.point((cx, cy, z_back))
    front_centre = m.point((cx, cy, z_front))
    for j in range(segments):
        k = (j + 1) % segments
        m.quad(back[j], back[k], front[k], front[j])
        m.triangle(back_centre, back[k], back[j])
        m.triangle(front_centre, front[j], front[k])


def build():
    """The model, and the triangle ranges of its convex parts."""
    m = Model()
    convex = []

    def part(make, *args, **kwargs):
        first = len(m.triangles)
        make(m, *args, **kwargs)
        convex.append((first, len(m.triangles)))

    part(box, (-0.1, -0.12, -0.2), (0.1, 0.06, 0.3))
    part(box, (-0.04, -0.08, 0.3), (0.04, 0.02, 0.42), open_face="+z", flat_per_triangle=True)
    for z in (-0.05, 0.2):
        reel(m, (0.0, 0.17, z), 0.11, 0.04, 0.03, 12)  # not convex: its normals are given
    part(cylinder_z, (0.0, -0.03), 0.075, -0.2, -0.36, 24)
    part(cylinder_z, (0.0, -0.03), 0.1, -0.36, -0.5, 15)
    return m, convex


def check(m, convex):
    assert len(m.positions) == POSITIONS, len(m.positions)
    assert len(m.normals) == NORMALS, len(m.normals)
    assert len(m.triangles) == TRIANGLES, len(m.triangles)
    for p in m.positions:
        for c, bound in zip(p, BOUNDS):
            assert -bound <= c <= bound, p
    for t in m.triangles:
        # Each corner's normal leans the way the triangle faces.
        f = m.face_normal(*t[:3])
        for n in t[3:]:
            assert sum(a * b for a, b in zip(f, m.normals[n])) > 0, t
    # Triangles of a convex part face away from the part's middle.
    for first, end in convex:
        corners = [m.positions[i] for t in m.triangles[first:end] for i in t[:3]]
        middle = [sum(p[i] for p in corners) / len(corners) for i in range(3)]
        for t in m.triangles[first:end]:
            centre = [sum(m.positions[i][c] for i in t[:3]) / 3 for c in range(3)]
            f = m.face_normal(*t[:3])
            assert sum(f[c] * (centre[c] - middle[c]) for c in range(3)) > 0, t


def number(v):
    text = "%.7g" % v
    if "e" not in text and "." not in text:
        text += ".0"
    return text + "f"


def write(m, path):
    lines = [
        "// The camera marker model of the editor overlay, as three tables:",
        "// positions, normals and triangles (per corner: position, normal and",
        "// texture-coordinate indices; every texture coordinate is (0, 0)).",
        "// Generated by tools/cameragizmo/make_camera_gizmo.py: edit the script,",
        "// not this file. Included by GFXMeshGenerator.cpp only.",
        "#pragma once",
        "",
        "#include <cstdint>",
        "",
        "namespace Tarvex {",
        "namespace EngineCore {",
        "namespace CameraGizmoModel {",
        "",
        "constexpr uint32_t kPositionCount = %d;" % POSITIONS,
        "constexpr uint32_t kNormalCount = %d;" % NORMALS,
        "constexpr uint32_t kTriangleCount = %d;" % TRIANGLES,
        "",
        "constexpr float kPositions[kPositionCount][3] = {",
    ]
    lines += ["    {%s}," % ", ".join(number(c) for c in p) for p in m.positions]
    lines += ["};", "", "constexpr float kNormals[kNormalCount][3] = {"]
    lines += ["    {%s}," % ", ".join(number(c) for c in n) for n in m.normals]
    lines += ["};", "", "constexpr float kTextureCoordinates[1][2] = {{0.0f, 0.0f}};", "",
              "constexpr uint8_t kTriangles[kTriangleCount][9] = {"]
    lines += ["    {%s, 0, 0, 0}," % ", ".join(str(i) for i in t) for t in m.triangles]
    lines += ["};", "", "}  // namespace CameraGizmoModel", "}  // namespace EngineCore", "}  // namespace Tarvex", ""]
    with open(path, "w") as f:
        f.write("\n".join(lines))


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    default = os.path.join(here, "..", "..", "EngineCore", "LowLevel", "Graphics", "GFXCameraGizmoModel.h")
    model, convex = build()
    check(model, convex)
    write(model, os.path.normpath(sys.argv[1] if len(sys.argv) > 1 else default))
