#!/usr/bin/env python3
"""Sound bank files of format versions 0, 1 and 2, built here with struct from
the file layout alone. The engine's tests (SoundBankTest.cpp) load the files
under tests/data/soundbanks/ and check what comes back; this script builds them
and checks that the committed files are exactly what the layout gives
(`--write` rewrites them).

Layout (little-endian; a string is a u32 byte count and the bytes):
  header: string "RqX" (or "RqP", "RqI"), u8 version
  u32 entry count N
  N entries: [u32 sound identifier, version >= 2]; string sound name
  Before version 2 an entry's identifier is its position; an empty name maps
  nothing but still takes its position.
"""
import os
import struct
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.normpath(os.path.join(HERE, "..", "..", "..", "data", "soundbanks"))


def string(text):
    data = text.encode("utf-8")
    return struct.pack("<I", len(data)) + data


def bank(version, entries, tag="RqX", count=None):
    """entries: (identifier, name) pairs; identifiers are ignored before v2."""
    out = string(tag) + struct.pack("<B", version)
    out += struct.pack("<I", len(entries) if count is None else count)
    for ident, name in entries:
        if version >= 2:
            out += struct.pack("<I", ident)
        out += string(name)
    return out


FILES = {
    # Names only: identifiers 0, 1, 2, 3; the empty name keeps position 1.
    "v0.snb": bank(0, [(0, "Step"), (1, "Jump"), (2, "Land")]),
    "v1.snb": bank(1, [(0, "Step"), (1, ""), (2, "Jump"), (3, "Land")], tag="RqP"),
    # Sparse identifiers, a repeated identifier whose later sound is missing,
    # and the largest identifier a controller can reach.
    "v2.snb": bank(2, [(0, "Step"), (3, "Jump"), (7, "Land"), (9, "Door"), (9, "missing"),
                       (0x7FFFFFFF, "Far")], tag="RqI"),
    # A repeated identifier: the later entry wins.
    "v2_repeat.snb": bank(2, [(5, "First"), (5, "Second")]),
    # Hostile: a count the bytes cannot hold (8 bytes per entry in version 2,
    # 4 before), and a name length past the end of the file.
    "v2_count.snb": bank(2, [(0, "Step")], count=2),
    "v1_count.snb": bank(1, [(0, "Step")], count=0x40000000),
    "v2_name.snb": bank(2, [(0, "Step")])[:-8] + struct.pack("<I", 0xFFFFFFF0),
}


class SoundBankFiles(unittest.TestCase):
    def test_committed_files_match_the_layout(self):
        for name, data in FILES.items():
            with open(os.path.join(DATA, name), "rb") as f:
                self.assertEqual(f.read(), data, name)

    def test_version_two_entries_take_eight_bytes_at_least(self):
        self.assertEqual(len(bank(2, [(1, "")])) - len(bank(2, [])), 8)
        self.assertEqual(len(bank(1, [(1, "")])) - len(bank(1, [])), 4)


if __name__ == "__main__":
    if "--write" in sys.argv:
        os.makedirs(DATA, exist_ok=True)
        for name, data in FILES.items():
            with open(os.path.join(DATA, name), "wb") as f:
                f.write(data)
        sys.exit(0)
    unittest.main()
