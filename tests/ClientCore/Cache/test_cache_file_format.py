#!/usr/bin/env python3
"""Download cache files written and read from the format's tables with Python's
struct and zlib, held against the player's own reader and writer (tvqcache):
the key file names, the "QVC2" header with its validators and the "QEC2" header."""
import os
import random
import struct
import subprocess
import tempfile
import unittest
import zlib

BUILD = os.environ.get("TVX_BUILD_DIR", "build/asan")
TOOL = os.path.join(BUILD, "bin", "tvqcache")


def run(*args, data=b""):
    result = subprocess.run([TOOL, *args], input=data, capture_output=True, timeout=60)
    return result.returncode, result.stdout


def key_file_name(key: bytes) -> str:
    n = len(key)
    if n == 0:
        first, second = 0, 0
    elif n == 1:
        first, second = zlib.crc32(key), 0
    else:
        first, second = zlib.crc32(key[: n // 2]), zlib.crc32(key[n // 2:])
    return "%08x%08x1" % (first, second)


def http_header(day: int, key: bytes, last_modified: bytes, etag: bytes, length: bytes) -> bytes:
    fields = [key, last_modified, etag, length]
    size = 15 + sum(len(f) for f in fields)
    out = b"QVC2" + struct.pack("<iH", day, size)
    for field in fields:
        out += struct.pack("<B", len(field)) + field
    return out + b"\n"


def parse_http_header(data: bytes):
    """The fields of a "QVC2" file, checked against the layout."""
    assert data[:4] == b"QVC2", data[:4]
    day, size = struct.unpack_from("<iH", data, 4)
    offset = 10
    fields = []
    for _ in range(4):
        (length,) = struct.unpack_from("<B", data, offset)
        fields.append(data[offset + 1: offset + 1 + length])
        offset += 1 + length
    assert offset == size - 1 and data[size - 1] == 0x0A, (offset, size)
    assert size == 15 + sum(len(f) for f in fields)
    return day, size, fields, data[size:]


def read_fields(output: bytes):
    values = dict(line.split(b"=", 1) for line in output.splitlines())
    return {k.decode(): (int(v) if k in (b"header_size", b"day") else bytes.fromhex(v.decode()))
            for k, v in values.items()}


class CacheFileFormat(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.path = os.path.join(self.folder.name, "0000000000000000")

    def tearDown(self):
        self.folder.cleanup()

    def test_key_file_names_match_zlib(self):
        rng = random.Random(30)
        keys = [b"", b"a", b"ab", b"abc", b"http://games.example/demo.qvk"]
        for _ in range(1000):
            keys.append(bytes(rng.choice(range(32, 127)) for _ in range(rng.randrange(0, 300))))
        code, out = run("key", data=b"\n".join(keys) + b"\n")
        self.assertEqual(code, 0)
        names = out.decode().splitlines()
        self.assertEqual(len(names), len(keys))
        for key, name in zip(keys, names):
            self.assertEqual(name, key_file_name(key), key)
        self.assertEqual(names[0], "0" * 16 + "1")
        self.assertTrue(names[1].endswith("0" * 8 + "1"))

    def test_python_written_files_are_accepted(self):
        body = bytes(range(256)) * 5
        cases = [
            (123, b"http://h.test/a.qvk", b" Tue, 01 Dec 2026 10:00:00 GMT", b' "abc"', b" %d" % len(body)),
            (0, b"k", b"", b"", b"%d" % len(body)),
            (365, b"x" * 100, b"", b' "e"', b"  %d" % len(body)),
        ]
        for day, key, lm, etag, length in cases:
            with self.subTest(key=key):
                with open(self.path, "wb") as f:
                    f.write(http_header(day, key, lm, etag, length) + body)
                code, out = run("read", self.path, key.decode())
                self.assertEqual(code, 0)
                fields = read_fields(out)
                self.assertEqual(fields["header_size"], 15 + len(key) + len(lm) + len(etag) + len(length))
                self.assertEqual(fields["day"], day)
                self.assertEqual((fields["last_modified"], fields["etag"], fields["content_length"]),
                                 (lm, etag, length))
                self.assertEqual(run("valid", self.path, str(day))[0], 0)
                # Another key with the same bytes after it is refused.
                self.assertEqual(run("read", self.path, key.decode() + "z")[0], 1)

    def test_cpp_written_files_follow_the_layout(self):
        body = os.urandom(70000)
        long_key = "http://h.test/" + "p" * 290  # its length is stored cut to 8 bits
        for key, lm, etag in [("http://h.test/level.qvk", " Mon, 30 Nov 2026 08:00:00 GMT", ' "v1"'),
                              ("name", "", ""), (long_key, "", "")]:
            with self.subTest(key=key[:30]):
                length = " %d" % len(body)
                code, _ = run("write", self.path, "77", key, lm, etag, length, data=body)
                self.assertEqual(code, 0)
                with open(self.path, "rb") as f:
                    data = f.read()
                day, size, fields, rest = parse_http_header(data)
                stored_key = key.encode()[: len(key) % 256]
                self.assertEqual((day, fields, rest), (77, [stored_key, lm.encode(), etag.encode(), length.encode()], body))
                self.assertEqual(run("read", self.path, key)[0], 0)

    def test_engine_header(self):
        body = b"engine bytes\x00\x01"
        with open(self.path, "wb") as f:
            f.write(b"QEC2" + body)
        code, out = run("engine", self.path)
        self.assertEqual((code, out), (0, b"header_size=4\n"))
        self.assertEqual(run("valid", self.path, "200")[0], 0)
        self.assertEqual(run("write-engine", self.path, data=body)[0], 0)
        with open(self.path, "rb") as f:
            self.assertEqual(f.read(), b"QEC2" + body)
        with open(self.path, "wb") as f:
            f.write(b"QVC2" + body)
        self.assertEqual(run("engine", self.path)[0], 1)


if __name__ == "__main__":
    unittest.main()
