#!/usr/bin/env python3
"""Particle system files of versions 1 to 6 built here with struct from the
file layout alone, loaded through the engine (tvqinspect particles prints what
it loaded), and the version-6 file the engine saves back parsed by the reader
below.

Header: string "RqX" (u32 length + bytes), version u8. Body, little-endian:
flags u32, emitter type u8, emitter parameters 3 x f32 (>= 3), maximum count
u16, initially alive, generation rate, initial speed, initial speed random,
life time, life time random (u8 each), gravity i8, gravity random u8, friction
i8, time 1 u8, time 2 u8, colours 0-3 (u32 each, 0xRRGGBBAA), sizes 0-3
(f32 each), texture name (string), scale f32 (>= 4), extra byte, rotation
speed, rotation speed random (u8 each, >= 5), priority u8 (>= 6).
"""
import json
import math
import os
import struct
import subprocess
import tempfile
import unittest

BUILD = os.environ.get("TVX_BUILD_DIR", "build/asan")
TOOL = os.path.join(BUILD, "bin", "tvqinspect")

FIELDS = dict(flags=0x10, type=0, params=(1.0, 2.0, 3.0), maxCount=64, bytes6=(10, 20, 30, 40, 50, 60),
              gravity=-5, gravityRandom=80, friction=9, times=(90, 200),
              colors=(0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00), sizes=(0.25, 1.5, 0.75, 0.0),
              texture="", scale=2.0, extra=3, rotation=100, rotationRandom=33, priority=200)


def s(text):
    b = text.encode()
    return struct.pack("<I", len(b)) + b


def particle_file(version, **changes):
    f = dict(FIELDS, **changes)
    out = s("RqX") + bytes([version]) + struct.pack("<IB", f["flags"], f["type"])
    if version >= 3:
        out += struct.pack("<3f", *f["params"])
    out += struct.pack("<H6BbBb2B", f["maxCount"], *f["bytes6"], f["gravity"], f["gravityRandom"], f["friction"],
                       *f["times"])
    out += struct.pack("<4I4f", *f["colors"], *f["sizes"]) + s(f["texture"])
    if version >= 4:
        out += struct.pack("<f", f["scale"])
    if version >= 5:
        out += bytes([f["extra"], f["rotation"], f["rotationRandom"]])
    if version >= 6:
        out += bytes([f["priority"]])
    return out


def read_particle_file(data):
    """The independent reader: the fields of a file of any version."""
    (n,) = struct.unpack_from("<I", data, 0)
    pos = 4 + n
    version = data[pos]
    pos += 1
    flags, kind = struct.unpack_from("<IB", data, pos)
    pos += 5
    params = None
    if version >= 3:
        params = struct.unpack_from("<3f", data, pos)
        pos += 12
    rest = struct.unpack_from("<H6BbBb2B4I4f", data, pos)
    pos += struct.calcsize("<H6BbBb2B4I4f")
    (n,) = struct.unpack_from("<I", data, pos)
    texture = data[pos + 4:pos + 4 + n].decode()
    pos += 4 + n
    tail = data[pos:]
    return dict(version=version, flags=flags, type=kind, params=params, maxCount=rest[0], gravity=rest[7],
                friction=rest[9], colors=rest[12:16], sizes=rest[16:20], texture=texture, tail=tail)


class ParticleSystemFilesTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="tvx-particles-py-")
        self.folder = os.path.join(self.work, "Resources", "Particles")
        os.makedirs(self.folder)

    def tearDown(self):
        subprocess.run(["rm", "-rf", self.work])

    def inspect(self, name, data, *flags):
        with open(os.path.join(self.folder, name + ".par"), "wb") as f:
            f.write(data)
        p = subprocess.run([TOOL, *flags, "particles", self.work, name], capture_output=True, text=True)
        self.assertEqual(p.returncode, 0, p.stderr)
        return json.loads(p.stdout)

    def test_version_gates(self):
        v1 = self.inspect("v1", particle_file(1, flags=0x10))
        self.assertEqual(v1["flags"], 0x14)  # auto start
        self.assertEqual(v1["scale"], 1.0)
        self.assertEqual(v1["priority"], 127)
        v2 = self.inspect("v2", particle_file(2, type=2))
        self.assertAlmostEqual(v2["emitterParams"][0], -math.pi / 2, places=5)
        self.assertEqual(v2["emitterParams"][1], 50.0)
        self.assertEqual(v2["emitterParams"][2], 0.0)
        self.assertEqual(v2["flags"], 0x10)
        v3 = self.inspect("v3", particle_file(3))
        self.assertEqual(v3["emitterParams"], [1.0, 2.0, 3.0])
        self.assertEqual(v3["rotationSpeed"], 0)
        v4 = self.inspect("v4", particle_file(4, scale=100.0))
        self.assertEqual(v4["scale"], 100.0)  # as read, outside 1..32
        v5 = self.inspect("v5", particle_file(5))
        self.assertEqual([v5["extra"], v5["rotationSpeed"], v5["rotationSpeedRandom"]], [3, 100, 33])
        self.assertEqual(v5["priority"], 127)

    def test_version_six_round_trip(self):
        data = particle_file(6)
        got = self.inspect("v6", data, "-s")
        self.assertEqual(got["gravity"], -5)
        self.assertEqual(got["friction"], 9)
        self.assertEqual(got["colors"], list(FIELDS["colors"]))
        self.assertEqual(got["lifeTimeRandom"], 60)
        with open(os.path.join(self.folder, "v6.par"), "rb") as f:
            saved = f.read()
        self.assertEqual(saved, data)
        back = read_particle_file(saved)
        self.assertEqual(back["version"], 6)
        self.assertEqual(back["params"], (1.0, 2.0, 3.0))
        self.assertEqual(back["sizes"], FIELDS["sizes"])
        self.assertEqual(back["tail"], struct.pack("<f", 2.0) + bytes([3, 100, 33, 200]))


if __name__ == "__main__":
    unittest.main()
