#!/usr/bin/env python3
"""A 60-joint chain posed at random, and the skinning matrices and joints box
that a numpy model of the pose formulas gives for it.

The skeleton's rest pose: for each joint, absolute rotation = normalise(r x o)
turned by normalise(r_a x o_a) of every ancestor a in turn, absolute
translation = conj(q_a) applied to it plus t_a. The pose update: rotation =
local rotation x orientation, then x the parent's rotation; translation =
conj(parent rotation) applied to it plus the parent's translation, plus the
run-time translation turned by conj(rotation); overrides pulled in by their
factors (the rotation by the short-way spherical blend); the skinning matrix
is the transform of (translation, conj-like rest rotation x rotation, scale)
with the rest translation removed first. Quaternions are (x, y, z, w) and
multiply as Hamilton products.

GFXSkinningDataTest.cpp reads tests/data/skinning/chain60.txt:
  joints N, then per joint a line "rest t3 r4 o4 s3", a line
  "pose lt3 lr4 cs3 rt3 tf tov3 rf rov4" and a line "matrix m16";
  last a line "box min3 max3".
`--write` rewrites the file; without it the committed file is checked.
"""
import os
import random
import sys
import unittest

try:
    import numpy as np
except ImportError:  # the Debian package's interpreter has numpy (scripts/setup.sh)
    if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != "/usr/bin/python3":
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    raise

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.normpath(os.path.join(HERE, "..", "..", "..", "data", "skinning", "chain60.txt"))
N = 60
EPS = 1e-6


def f32(v):
    return float(np.float32(v))


def qmul(a, b):
    ax, ay, az, aw = a
    bx, by, bz, bw = b
    return np.array([aw * bx + bw * ax + (ay * bz - az * by),
                     aw * by + bw * ay + (az * bx - ax * bz),
                     aw * bz + bw * az + (ax * by - ay * bx),
                     aw * bw - (ax * bx + ay * by + az * bz)])


def qnorm(q):
    return q / np.linalg.norm(q)


def conj(q):
    return np.array([-q[0], -q[1], -q[2], q[3]])


def rotate(q, v):
    u = np.array(q[:3])
    w = q[3]
    pv = v * w + np.cross(u, v)
    return u * np.dot(u, v) + pv * w - np.cross(pv, u)


def transfo(t, q, s):
    x, y, z, w = q
    m = np.identity(4)
    if not (abs(x) < EPS and abs(y) < EPS and abs(z) < EPS and abs(abs(w) - 1) < EPS):
        k = 2.0 / (w * w + x * x + y * y + z * z)
        m[0, :3] = [1 - k * (y * y + z * z), k * (x * y - w * z), k * (x * z + w * y)]
        m[1, :3] = [k * (x * y + w * z), 1 - k * (x * x + z * z), k * (y * z - w * x)]
        m[2, :3] = [k * (x * z - w * y), k * (y * z + w * x), 1 - k * (x * x + y * y)]
    m[3, :3] = t
    for r in range(3):
        if abs(s[r] - 1) >= EPS:
            m[r, :3] *= s[r]
    return m


def rand_quat(rng):
    q = np.array([rng.uniform(-1, 1) for _ in range(4)])
    return np.array([f32(c) for c in qnorm(q)])


def vec(rng, lo, hi):
    return np.array([f32(rng.uniform(lo, hi)) for _ in range(3)])


def build():
    rng = random.Random(4801)
    rest, pose = [], []
    for i in range(N):
        rest.append(dict(t=vec(rng, -0.3, 0.3), r=rand_quat(rng), o=rand_quat(rng), s=vec(rng, 0.5, 2.0)))
        p = dict(lt=vec(rng, -0.3, 0.3), lr=rand_quat(rng), cs=vec(rng, 0.5, 1.5), rt=np.zeros(3),
                 tf=0.0, tov=np.zeros(3), rf=0.0, rov=np.array([0.0, 0.0, 0.0, 1.0]))
        if i % 5 == 2:
            p["rt"] = vec(rng, -0.2, 0.2)
        if i % 7 == 3:
            p["tf"], p["tov"] = f32(rng.uniform(0.1, 0.9)), vec(rng, -2, 2)
        if i % 6 == 4:
            p["rf"], p["rov"] = f32(rng.uniform(0.1, 0.9)), rand_quat(rng)
        pose.append(p)

    # Rest pose (joint i's parent is i - 1).
    abs_t, abs_r = [], []
    for i in range(N):
        t, r = rest[i]["t"].astype(np.float64), qnorm(qmul(rest[i]["r"], rest[i]["o"]))
        for a in range(i - 1, -1, -1):
            q = qnorm(qmul(rest[a]["r"], rest[a]["o"]))
            r = qnorm(qmul(r, q))
            t = rotate(conj(q), t) + rest[a]["t"]
        abs_t.append(t)
        abs_r.append(r)

    # The pose, parents first.
    trans, rots, mats = [], [], []
    for i in range(N):
        p = pose[i]
        rot = qmul(p["lr"], rest[i]["o"])
        t = p["lt"].astype(np.float64)
        if i > 0:
            rot = qmul(rot, rots[i - 1])
            t = rotate(conj(rots[i - 1]), t) + trans[i - 1]
            if np.any(p["rt"] != 0):
                t = t + rotate(conj(rot), p["rt"])
        if p["tf"] > EPS:
            t = t + p["tf"] * (p["tov"] - t)
        if p["rf"] > EPS:
            o, d = p["rov"], float(np.dot(rot, p["rov"]))
            if d < 0:
                o, d = -o, -d
            if 1 - d > EPS:
                th = np.arccos(d)
                a, b = np.sin((1 - p["rf"]) * th) / np.sin(th), np.sin(p["rf"] * th) / np.sin(th)
            else:
                a, b = 1 - p["rf"], p["rf"]
            rot = a * rot + b * o
        from_rest = qmul(np.array([abs_r[i][0], abs_r[i][1], abs_r[i][2], -abs_r[i][3]]), rot)
        m = transfo(t, from_rest, p["cs"])
        m[3, :3] += -abs_t[i] @ m[:3, :3]
        trans.append(t)
        rots.append(rot)
        mats.append(m)
    box = (np.min(trans, axis=0), np.max(trans, axis=0))
    return rest, pose, mats, box


def text():
    rest, pose, mats, box = build()
    g = lambda values: " ".join("%.9g" % v for v in values)
    lines = ["joints %d" % N]
    for i in range(N):
        r, p = rest[i], pose[i]
        lines.append("rest " + g(list(r["t"]) + list(r["r"]) + list(r["o"]) + list(r["s"])))
        lines.append("pose " + g(list(p["lt"]) + list(p["lr"]) + list(p["cs"]) + list(p["rt"]) + [p["tf"]] +
                                 list(p["tov"]) + [p["rf"]] + list(p["rov"])))
        lines.append("matrix " + g(mats[i].flatten()))
    lines.append("box " + g(list(box[0]) + list(box[1])))
    return "\n".join(lines) + "\n"


class Chain(unittest.TestCase):
    def test_committed_file_matches_the_model(self):
        with open(OUT) as f:
            self.assertEqual(f.read(), text())


if __name__ == "__main__":
    if "--write" in sys.argv:
        with open(OUT, "w") as f:
            f.write(text())
        sys.exit(0)
    unittest.main()
