#!/usr/bin/env python3
"""Texture files built here with struct and zlib from their layouts alone.

The engine's tests (GFXTextureReadersTest.cpp and the llvmpipe texture tests)
load the files under tests/data/textures/ and check what comes back; this
script builds them and checks that the committed files are exactly what the
layouts give (`--write` rewrites them). The ".rgb"/".rgba" files are Pillow's
decoding of the matching images, rows bottom first, as the engine stores them.

DDS (little-endian): "DDS ", then 124 header bytes: size u32 (124), flags u32,
height u32, width u32, pitch or linear size u32, depth u32, mip map count u32,
44 reserved bytes, then the pixel format: size u32 (32), flags u32 (0x40 RGB,
0x1 alpha, 0x4 four-character code), four-character code, RGB bit count u32,
four masks u32; then caps 4 x u32 and a reserved u32; pixel data at 128, every
level, the largest first. DDZ: "DDZ ", the same 124 bytes, one zlib stream of
the pixel data.
TGA: id length u8, colour map type u8, image type u8 (2 raw, 10 run-length),
colour map spec 5 bytes, x and y origin u16, width and height u16, pixel depth
u8, descriptor u8 (0x20: first stored row on top), the id, then pixels B,G,R(,A)
or run-length packets (top bit: run; low 7 bits + 1 pixels).
"""
import io
import os
import struct
import sys
import unittest
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.normpath(os.path.join(HERE, "..", "..", "..", "data", "textures"))


def pattern(n, seed=7):
    out = bytearray(n)
    for i in range(n):
        seed = (seed * 1103515245 + 12345) & 0xFFFFFFFF
        out[i] = (seed >> 16) & 0xFF
    return bytes(out)


def dds_header(width, height, pitch, mips, flags, fourcc=b"\0\0\0\0", bits=0):
    h = struct.pack("<7I", 124, 0x1007, height, width, pitch, 0, mips)
    h += b"\0" * 44
    h += struct.pack("<2I", 32, flags) + fourcc + struct.pack("<I", bits)
    h += struct.pack("<4I", 0xFF0000, 0xFF00, 0xFF, 0xFF000000 if flags & 1 else 0)
    h += struct.pack("<5I", 0x1000, 0, 0, 0, 0)
    assert len(h) == 124
    return h


def dds(width, height, pitch, mips, flags, data, fourcc=b"\0\0\0\0", bits=0, tag=b"DDS "):
    return tag + dds_header(width, height, pitch, mips, flags, fourcc, bits) + data


def ddz(width, height, pitch, mips, flags, data, fourcc=b"\0\0\0\0", bits=0):
    return dds(width, height, pitch, mips, flags, zlib.compress(data, 9), fourcc, bits, b"DDZ ")


def dxt_levels(side, levels, block):
    total = 0
    for _ in range(levels):
        total += max(1, (side + 3) // 4) ** 2 * block
        side = max(side // 2, 1)
    return total


def dxt1_opaque_blocks(side):
    """DXT1 blocks with colour0 > colour1 (the four-colour mode) so every
    decoder agrees on the texels."""
    out = bytearray()
    seed = 11
    for i in range((side // 4) ** 2):
        p = pattern(8, seed + i)
        c0, c1 = struct.unpack("<HH", p[:4])
        if c0 <= c1:
            c0, c1 = max(c0, c1), min(c0, c1)
            if c0 == c1:
                c0 = (c0 + 1) & 0xFFFF or 1
                c1 = 0
        out += struct.pack("<HH", c0, c1) + p[4:]
    return bytes(out)


def tga(width, height, depth, pixels, image_type=2, descriptor=0, color_map=0, ident=b"", origin=(0, 0)):
    h = struct.pack("<BBB", len(ident), color_map, image_type)
    h += struct.pack("<HHB", 0, 256 if color_map else 0, 24 if color_map else 0)
    h += struct.pack("<HHHHBB", origin[0], origin[1], width, height, depth, descriptor)
    cmap = b"\0" * (256 * 3) if color_map else b""
    return h + ident + cmap + pixels


def rle_packets(pixels, bpp, lengths):
    """Packets over `pixels` (B,G,R(,A) bytes) of the given (run?, count) list."""
    out = bytearray()
    pos = 0
    for run, count in lengths:
        if run:
            out.append(0x80 | (count - 1))
            out += pixels[pos:pos + bpp]
        else:
            out.append(count - 1)
            out += pixels[pos:pos + count * bpp]
        pos += count * bpp
    return bytes(out)


def picture(width, height, bpp, seed=5):
    """B,G,R(,A) pixels, bottom row first."""
    return pattern(width * height * bpp, seed)


def fixtures():
    f = {}
    rgb = pattern(8 * 8 * 3, 1)
    rgba = pattern(8 * 8 * 4, 2)
    f["rgb24.dds"] = dds(8, 8, 24, 1, 0x40, rgb, bits=24)
    f["rgba32.dds"] = dds(8, 8, 32, 1, 0x41, rgba, bits=32)
    f["alpha24.dds"] = dds(8, 8, 24, 1, 0x41, rgb, bits=24)
    f["rgb32.dds"] = dds(8, 8, 32, 1, 0x40, rgba, bits=32)
    for name, block in (("dxt1", 8), ("dxt3", 16), ("dxt5", 16)):
        data = pattern(dxt_levels(16, 5, block), 3)
        f[name + ".dds"] = dds(16, 16, dxt_levels(16, 1, block), 5, 0x4, data, name.upper().encode())
    f["dxt5.ddz"] = ddz(16, 16, 256, 5, 0x4, pattern(dxt_levels(16, 5, 16), 3), b"DXT5")
    f["dxt1_4x4.dds"] = dds(4, 4, 8, 1, 0x4, pattern(8, 4), b"DXT1")
    f["mips0.dds"] = dds(8, 8, 24, 0, 0x40, rgb, bits=24)
    f["mips255.dds"] = dds(16, 16, 128, 255, 0x4, pattern(dxt_levels(16, 5, 8), 3), b"DXT1")
    f["rgb24.ddz"] = ddz(8, 8, 24, 1, 0x40, rgb, bits=24)
    # A stream that inflates past twice the first level.
    f["big_stream.ddz"] = ddz(16, 16, 128, 2, 0x4, pattern(600, 6), b"DXT1")
    # Cut data: a pitch smaller than the image with only that much data, a DDS
    # whose levels stop early, a stream one level short.
    f["small_pitch.dds"] = dds(8, 8, 10, 1, 0x40, rgb[:10], bits=24)
    f["cut.dds"] = dds(16, 16, 128, 5, 0x4, pattern(100, 3), b"DXT1")
    f["cut_stream.ddz"] = ddz(16, 16, 128, 5, 0x4, pattern(128, 3), b"DXT1")
    f["zero_width.dds"] = dds(0, 8, 24, 1, 0x40, rgb, bits=24)
    f["bad_tag.dds"] = b"XXXX" + dds_header(8, 8, 24, 1, 0x40, bits=24) + rgb
    f["short.dds"] = b"DDS " + b"\0" * 100

    # TGA
    f["straight.tga"] = tga(256, 128, 24, picture(256, 128, 3, 8))
    f["resized.tga"] = tga(100, 50, 24, picture(100, 50, 3, 9))
    pic = picture(8, 4, 4, 10)
    rows = [pic[r * 32:(r + 1) * 32] for r in range(4)]
    f["bottom_first.tga"] = tga(8, 4, 32, pic, descriptor=0x08)
    f["top_first.tga"] = tga(8, 4, 32, b"".join(reversed(rows)), descriptor=0x28)
    # 4 x 2, 24-bit: a run of 6 crosses the first row's end, then 2 raw pixels.
    run_pixels = bytes([10, 20, 30]) * 6 + bytes([1, 2, 3, 4, 5, 6])
    f["run_across_rows.tga"] = tga(4, 2, 24, rle_packets(run_pixels, 3, [(True, 6), (False, 2)]), 10)
    f["rle32.tga"] = tga(4, 2, 32, rle_packets(pattern(32, 12), 4, [(False, 3), (True, 5)]), 10)
    f["color_map.tga"] = tga(4, 4, 24, picture(4, 4, 1), color_map=1, image_type=1)
    f["depth16.tga"] = tga(4, 4, 16, picture(4, 4, 2))
    f["cut_rle.tga"] = tga(4, 2, 24, rle_packets(run_pixels, 3, [(True, 6)]), 10)
    f["cut_raw.tga"] = tga(4, 4, 24, picture(4, 4, 3)[:40])
    f["origin.tga"] = tga(4, 4, 24, picture(4, 4, 3), origin=(2, 0))
    f["rgba32.tga"] = tga(32, 16, 32, picture(32, 16, 4, 13), descriptor=0x08)
    f["empty.tga"] = b""

    # Images for the real-driver comparisons, with Pillow's decoding beside them.
    f["gl.tga"] = tga(64, 32, 32, picture(64, 32, 4, 14), descriptor=0x08)
    f["gl_dxt1.dds"] = dds(64, 64, 2048, 1, 0x4, dxt1_opaque_blocks(64), b"DXT1")
    return f


def pillow_decodings(f):
    from PIL import Image
    out = {}
    im = Image.open(io.BytesIO(f["gl.tga"])).convert("RGBA")
    out["gl.tga.rgba"] = im.transpose(Image.FLIP_TOP_BOTTOM).tobytes()
    im = Image.open(io.BytesIO(f["gl_dxt1.dds"])).convert("RGB")
    # DDS rows are stored top first and reach the device in stored order.
    out["gl_dxt1.dds.rgb"] = im.tobytes()
    return out


def all_files():
    f = fixtures()
    try:
        f.update(pillow_decodings(f))
    except ImportError:
        if not os.environ.get("TVX_PY_REEXEC") and os.path.exists("/usr/bin/python3"):
            os.environ["TVX_PY_REEXEC"] = "1"
            os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
        raise
    return f


class CommittedFixtures(unittest.TestCase):
    def test_files_match_the_layouts(self):
        for name, data in sorted(all_files().items()):
            with self.subTest(name=name):
                with open(os.path.join(DATA, name), "rb") as fh:
                    self.assertEqual(fh.read(), data, name + " differs from its layout; run --write")

    def test_layout_sizes(self):
        f = fixtures()
        self.assertEqual(len(f["rgb24.dds"]), 128 + 8 * 8 * 3)
        self.assertEqual(len(f["dxt1.dds"]), 128 + 128 + 32 + 8 + 8 + 8)
        self.assertEqual(len(f["straight.tga"]), 18 + 256 * 128 * 3)


if __name__ == "__main__":
    if "--write" in sys.argv:
        os.makedirs(DATA, exist_ok=True)
        for name, data in all_files().items():
            with open(os.path.join(DATA, name), "wb") as fh:
                fh.write(data)
        sys.exit(0)
    unittest.main()
