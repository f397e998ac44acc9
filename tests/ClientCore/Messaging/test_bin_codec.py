#!/usr/bin/env python3
"""A codec of the multiplayer frames written from their tables (a 17-byte
header: magic, kind, payload length, sender, target, little-endian), checked
both ways against the engine: frames the engine builds (tvqbin build) read back
with the expected fields and sizes, and frames built here are split by the
engine (tvqbin split) into the queues the routing rules name."""
import os
import struct
import subprocess
import unittest

BUILD = os.environ.get("TVX_BUILD_DIR", "build/asan")
TOOL = os.path.join(BUILD, "bin", "tvqbin")
MAGIC = b"QMN3"
HEADER = struct.Struct("<4scIII")


def frame(kind, user, target, payload=b""):
    return HEADER.pack(MAGIC, kind, len(payload), user, target) + payload


def read_frames(data):
    """(kind, user, target, payload) of each whole frame after a magic, and
    the count of bytes left over."""
    frames, at = [], 0
    while True:
        at = data.find(MAGIC, at)
        if at < 0 or len(data) - at < HEADER.size:
            break
        _, kind, length, user, target = HEADER.unpack_from(data, at)
        end = at + HEADER.size + length
        if end > len(data):
            break
        frames.append((kind, user, target, data[at + HEADER.size:end]))
        at = end
    return frames


def user_event(target, padding=0, type_=17):
    body = bytes([type_]) + struct.pack("<I", target) + struct.pack("<I", 3) + b"Ai\0"
    body += b"\x01\x09" + struct.pack("<I", 6) + b"onHit\0" + b"\0" * padding
    return struct.pack("<H", len(body)) + body


def voice(user, data, frequency=8000, channels=1):
    return frame(b"N", user, 0, struct.pack("<II", len(data), frequency | channels << 16) + data)


def tool(*args, data=b""):
    result = subprocess.run([TOOL, *map(str, args)], input=data, capture_output=True, timeout=30)
    return result.returncode, result.stdout


class EngineFramesReadHere(unittest.TestCase):
    def test_golden_sizes(self):
        cases = [
            (("ai", 40, 6, 7), 59, (b"M", 6, 7), 42),
            (("voice", 300, 8000, 1, 6), 325, (b"N", 6, 0), 308),
            (("register", 2, 6), 42, (b"S", 6, 4), 25),
            (("diffusion", 6, 5, 7, 9), 37, (b"S", 6, 64), 20),
        ]
        for args, size, head, payload_size in cases:
            with self.subTest(args=args):
                code, out = tool("build", *args)
                self.assertEqual(code, 0)
                self.assertEqual(len(out), size)
                (kind, user, target, payload), = read_frames(out)
                self.assertEqual((kind, user, target), head)
                self.assertEqual(len(payload), payload_size)

    def test_payload_fields(self):
        _, out = tool("build", "voice", 300, 8000, 1, 6)
        payload = read_frames(out)[0][3]
        self.assertEqual(struct.unpack_from("<II", payload), (300, 0x00011F40))
        _, out = tool("build", "register", 2, 6)
        payload = read_frames(out)[0][3]
        self.assertEqual(payload, struct.pack("<II", 1, 8) + b"Default\0" + struct.pack("<I", 2) + b"U" +
                         struct.pack("<I", 6))
        _, out = tool("build", "diffusion", 6, 5, 7, 9)
        self.assertEqual(read_frames(out)[0][3], struct.pack("<5I", 0, 3, 5, 7, 9))
        _, out = tool("build", "ai", 40, 6, 7)
        record = read_frames(out)[0][3]
        self.assertEqual(struct.unpack_from("<HBI", record), (40, 17, 7))


class FramesBuiltHereSplitByTheEngine(unittest.TestCase):
    def split(self, data, *args):
        code, out = tool("split", *args, data=data)
        return code, sorted(out.decode().splitlines())

    def test_routing_as_a_client_and_a_server(self):
        data = (b"noise" + frame(b"S", 6, 16, struct.pack("<I", 3)) + voice(6, b"\x11" * 10) +
                frame(b"M", 6, 5, user_event(5)) + frame(b"M", 6, 7, user_event(7)) +
                frame(b"B", 6, 900, user_event(900, type_=34)) + frame(b"Z", 6, 5, b"abc"))
        code, client = self.split(data, 5)
        self.assertEqual(code, 0)
        self.assertEqual(client, sorted(["system S 6 16 4", "stream N 6 0 18", "ai 17 5 26", "rest 0"]))
        code, server = self.split(data, 5, "server")
        self.assertEqual(server, sorted(["system S 6 16 4", "stream N 6 0 18", "ai 17 5 26", "relay M 6 7 26 to 7",
                                         "relay B 6 900 26 to 6", "rest 0"]))

    def test_scene_message_for_the_local_user_is_rewritten(self):
        _, lines = self.split(frame(b"C", 6, 5, user_event(900, type_=34)), 5)
        self.assertEqual(lines, ["ai 17 5 26", "rest 0"])

    def test_incomplete_and_oversized_frames(self):
        whole = voice(6, b"\x22" * 40)
        _, lines = self.split(whole + whole[:30], 5)
        self.assertEqual(lines, sorted(["stream N 6 0 48", "rest 30"]))
        code, _ = self.split(HEADER.pack(MAGIC, b"S", 2 * 1024 * 1024, 6, 4), 5)
        self.assertEqual(code, 1)


if __name__ == "__main__":
    unittest.main()
