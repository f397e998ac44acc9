#!/usr/bin/env python3
"""Writes vertex buffer records with Python's struct, from the record table:
    current form: uint32 0xFFFFFFFF, uint8 version 1, uint32 count, uint8 stride,
                  uint8 format, count * stride vertex bytes
    older form:   uint32 count, uint8 stride, uint8 format, vertex bytes
Each format's vertex is built from its components (floats little-endian, colour
RGBA bytes, weight and joint bytes). The outputs are this folder's fixtures and
the seed corpus of the vertex_buffer_record fuzz target.

Usage: make_records.py [output folder] [corpus folder]"""
import os
import struct
import sys

# Components per format: (name, offset), with the stride last; from the table.
P, N, T0, T1, T2, C, W, J, TG = "pos", "nrm", "uv0", "uv1", "uv2", "col", "wgt", "jnt", "tan"
FORMATS = {
    1: ([(P, 0), (N, 12), (T0, 24)], 32),
    2: ([(P, 0), (N, 12), (T0, 24), (W, 32), (J, 36)], 40),
    3: ([(C, 0)], 4),
    4: ([(TG, 0)], 16),
    5: ([(P, 0), (C, 12)], 16),
    6: ([(P, 0), (C, 12), (T0, 16)], 24),
    7: ([(T0, 0)], 8),
    8: ([(P, 0), (N, 12), (C, 24), (T0, 28), (T1, 36)], 44),
    9: ([(P, 0), (N, 12), (T0, 24), (T1, 32)], 40),
    10: ([(P, 0), (N, 12), (T0, 24), (T1, 32), (W, 40), (J, 44)], 48),
    11: ([(P, 0), (N, 12), (C, 24), (T0, 28), (T1, 36), (T2, 44)], 52),
    12: ([(P, 0), (N, 12), (C, 24), (T0, 28), (W, 36), (J, 40)], 44),
    13: ([(P, 0), (N, 12), (C, 24), (T0, 28), (T1, 36), (W, 44), (J, 48)], 52),
    14: ([(P, 0), (N, 12), (C, 24), (T0, 28), (T1, 36), (T2, 44), (W, 52), (J, 56)], 60),
    15: ([(P, 0), (N, 12), (C, 24), (T0, 28)], 36),
}


def component(name, i):
    f = float(i)
    if name == P:
        return struct.pack("<3f", f, f * 2.0, -f)
    if name == N:
        return struct.pack("<3f", 0.0, 1.0, 0.0)
    if name in (T0, T1, T2):
        return struct.pack("<2f", 0.25 * i, 1.0 - 0.125 * i)
    if name == C:
        return struct.pack("<4B", (10 * i) & 255, 20, 30, 255 - i)
    if name == W:
        return struct.pack("<4B", 200, 45, 10, 0)
    if name == J:
        return struct.pack("<4B", 2, 4, 1, 3)
    if name == TG:
        return struct.pack("<4f", 1.0, 0.0, 0.0, -1.0)
    raise ValueError(name)


def vertices(fmt, count):
    parts, stride = FORMATS[fmt]
    out = bytearray()
    for i in range(count):
        v = bytearray(stride)
        for name, offset in parts:
            b = component(name, i)
            v[offset:offset + len(b)] = b
        out += v
    return bytes(out)


def current(fmt, count, stride=None):
    stride = FORMATS[fmt][1] if stride is None else stride
    return struct.pack("<IBIBB", 0xFFFFFFFF, 1, count, stride, fmt) + vertices(fmt, count)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else here
    corpus = sys.argv[2] if len(sys.argv) > 2 else os.path.join(
        here, "..", "..", "..", "fuzz", "corpus", "vertex_buffer_record")
    files = {}
    for fmt in FORMATS:
        files["format%02d.bin" % fmt] = current(fmt, 3)
    # The older form with stride 4: loads as format 3 whatever its format byte.
    files["old_stride4.bin"] = struct.pack("<IBB", 3, 4, 9) + vertices(3, 3)
    files["old_format1.bin"] = struct.pack("<IBB", 2, 32, 1) + vertices(1, 2)
    files["empty.bin"] = current(1, 0)
    # Refused records.
    files["bad_stride.bin"] = struct.pack("<IBIBB", 0xFFFFFFFF, 1, 3, 36, 1) + vertices(15, 3)
    files["cut.bin"] = current(14, 3)[:-20]
    files["huge_count.bin"] = struct.pack("<IBIBB", 0xFFFFFFFF, 1, 0xFFFFFFFE, 60, 14) + b"\0" * 20
    files["short_header.bin"] = struct.pack("<IB", 0xFFFFFFFF, 1)
    for folder in (out, corpus):
        os.makedirs(folder, exist_ok=True)
        for name, data in files.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
