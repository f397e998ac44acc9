#!/usr/bin/env python3
"""Checks the file stream's binary format from outside, with Python's struct and
zlib, in both directions: what tvxstream writes must decode to the values, and
bytes built here must read back as those values."""
import os
import random
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

BUILD = os.environ.get("TVX_BUILD_DIR", "build/asan")
TOOL = os.path.join(BUILD, "bin", "tvxstream")


def f32(x):
    """The float32 nearest to x, as a Python float."""
    return struct.unpack("<f", struct.pack("<f", x))[0]


FLOAT_LISTS = {"vec2": 2, "vec3": 3, "quat": 4}


def number(v):
    return "%.9g" % v if isinstance(v, float) else "%d" % v


# The struct encoding of every value type of the stream.
def encode(kind, value):
    if kind == "u8":
        return struct.pack("<B", value)
    if kind == "char":
        return struct.pack("<b", value)
    if kind == "u16":
        return struct.pack("<H", value)
    if kind == "i16":
        return struct.pack("<h", value)
    if kind == "u32":
        return struct.pack("<I", value)
    if kind == "i32":
        return struct.pack("<i", value)
    if kind == "f32":
        return struct.pack("<f", value)
    if kind == "str":
        return struct.pack("<I", len(value)) + value
    if kind == "time":
        return struct.pack("<8H", *value)
    if kind in FLOAT_LISTS:
        return struct.pack("<%df" % FLOAT_LISTS[kind], *value)
    if kind == "wave":
        return struct.pack("<BBH4f", *value)
    if kind == "raw":
        return value
    raise ValueError(kind)


def argument(kind, value):
    if kind in ("str", "raw", "zblock"):
        return "%s:%s" % (kind, value.hex())
    if kind in ("time", "wave") or kind in FLOAT_LISTS:
        return kind + ":" + ",".join(number(v) for v in value)
    if kind == "f32":
        return "f32:%.9g" % value
    return "%s:%d" % (kind, value)


def printed(kind, value):
    """The line tvxstream read prints for a value."""
    if kind in ("str", "raw", "zblock"):
        return "%s %s" % (kind, value.hex())
    if kind in ("time", "wave") or kind in FLOAT_LISTS:
        return kind + " " + ",".join(number(v) for v in value)
    if kind == "f32":
        return "f32 %.9g" % value
    return "%s %d" % (kind, value)


def read_spec(kind, value):
    return "%s:%d" % (kind, len(value)) if kind in ("raw", "zblock") else kind


CASES = [
    ("u8", 0), ("u8", 171), ("u8", 255),
    ("char", -128), ("char", 65),
    ("u16", 0x1234), ("u16", 65535),
    ("i16", -2), ("i16", -32768), ("i16", 32767),
    ("u32", 0xDEADBEEF), ("u32", 0),
    ("i32", -1), ("i32", -2147483648), ("i32", 2147483647),
    ("f32", 1.0), ("f32", f32(-3.25e-7)), ("f32", f32(3.4028234e38)), ("f32", 0.0),
    ("str", b"abc"), ("str", b""), ("str", bytes(range(1, 256))),
    ("time", (2009, 0, 1, 5, 13, 14, 15, 0)), ("time", (65535,) * 8),
    ("vec2", (1.5, f32(-0.1))), ("vec3", (0.0, f32(1e-20), f32(-7.25))),
    ("quat", (0.0, 0.0, f32(0.70710677), f32(0.70710677))),
    ("wave", (3, 200, 65535, 0.5, f32(2.2), -0.25, 10.0)),
    ("raw", b"\x00\x01\xfe\xff"),
]


class FileStreamFormat(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.path = os.path.join(self.tmp.name, "stream.bin")

    def tearDown(self):
        self.tmp.cleanup()

    def write(self, items):
        subprocess.run([TOOL, "write", self.path] + items, check=True)
        with open(self.path, "rb") as f:
            return f.read()

    def read(self, data, specs):
        with open(self.path, "wb") as f:
            f.write(data)
        out = subprocess.run([TOOL, "read", self.path] + specs, check=True,
                             capture_output=True, text=True).stdout
        return out.splitlines()

    def test_fixtures(self):
        self.assertEqual(self.write(["str:616263"]), bytes([3, 0, 0, 0, 0x61, 0x62, 0x63]))
        self.assertEqual(self.write(["str:"]), bytes(4))
        # A 6-byte body inside a section that also holds a 2-byte value.
        data = self.write(["{", "u16:43690", "{", "u32:1", "u16:2", "}", "}"])
        self.assertEqual(data, struct.pack("<IHIIH", 12, 0xAAAA, 6, 1, 2))

    def test_every_value_written_decodes_with_struct(self):
        for kind, value in CASES:
            with self.subTest(kind=kind, value=value):
                self.assertEqual(self.write([argument(kind, value)]), encode(kind, value))
        # All of them in one stream, one after the other.
        expected = b"".join(encode(k, v) for k, v in CASES)
        self.assertEqual(self.write([argument(k, v) for k, v in CASES]), expected)

    def test_every_value_built_with_struct_reads_back(self):
        data = b"".join(encode(k, v) for k, v in CASES)
        lines = self.read(data, [read_spec(k, v) for k, v in CASES])
        self.assertEqual(lines[:len(CASES)], [printed(k, v) for k, v in CASES])
        self.assertEqual(lines[-1], "status ok")

    def test_random_streams_round_trip(self):
        rng = random.Random(1234)
        makers = {
            "u8": lambda: rng.randrange(256),
            "u16": lambda: rng.randrange(65536),
            "i16": lambda: rng.randrange(-32768, 32768),
            "u32": lambda: rng.randrange(1 << 32),
            "i32": lambda: rng.randrange(-(1 << 31), 1 << 31),
            "f32": lambda: f32(rng.uniform(-1e6, 1e6)),
            "str": lambda: bytes(rng.randrange(1, 256) for _ in range(rng.randrange(40))),
        }
        for _ in range(5):
            items = [(k, makers[k]()) for k in rng.choices(sorted(makers), k=60)]
            data = b"".join(encode(k, v) for k, v in items)
            self.assertEqual(self.write([argument(k, v) for k, v in items]), data)
            lines = self.read(data, [k for k, _ in items])
            self.assertEqual(lines[:len(items)], [printed(k, v) for k, v in items])

    def test_compressed_blocks_are_zlib_both_ways(self):
        payload = bytes((i * i) & 0xFF for i in range(3000))
        data = self.write(["u8:7", argument("zblock", payload)])
        (size,) = struct.unpack_from("<I", data, 1)
        self.assertEqual(len(data), 1 + 4 + size)
        self.assertEqual(zlib.decompress(data[5:]), payload)

        for level in (0, 6, 9):
            block = zlib.compress(payload, level)
            lines = self.read(struct.pack("<I", len(block)) + block + b"\x09",
                              ["zblock:%d" % len(payload), "u8"])
            self.assertEqual(lines[0], printed("zblock", payload))
            self.assertEqual(lines[1], "u8 9")
            self.assertEqual(lines[-1], "status ok")

    def test_damaged_input_is_refused(self):
        block = zlib.compress(b"hello world")
        cases = {
            "string count past the end": (struct.pack("<I", 100) + b"abc", ["str"]),
            "compressed size past the end": (struct.pack("<I", 100) + block, ["zblock:11"]),
            "corrupt compressed data": (struct.pack("<I", len(block)) + block[:4] + b"\0" * (len(block) - 4), ["zblock:11"]),
            "value past the end": (b"\x01\x02", ["u32"]),
        }
        for name, (data, specs) in cases.items():
            with self.subTest(name):
                lines = self.read(data, specs)
                self.assertEqual(lines[-1], "status error")


if __name__ == "__main__":
    if not os.path.exists(TOOL):
        sys.exit("tvxstream not built: %s" % TOOL)
    unittest.main()
