#!/usr/bin/env python3
"""Checks the engine's image decoders and writers (through the tvximage tool)
against files made by Pillow and ImageMagick, and against Pillow and djpeg
reading what the engine writes."""
import math
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

try:
    from PIL import Image
except ImportError:  # the Debian interpreter carries Pillow when another one runs us
    if not os.environ.get("TVX_PY_REEXEC") and os.path.exists("/usr/bin/python3"):
        os.environ["TVX_PY_REEXEC"] = "1"
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    raise

BUILD = os.environ.get("TVX_BUILD_DIR", "build/asan")
TOOL = os.path.join(BUILD, "bin", "tvximage")
PACK_TOOL = os.path.join(BUILD, "bin", "tvqpack")


def run_tool(*args):
    return subprocess.run([TOOL] + [str(a) for a in args], capture_output=True)


def decode(fmt, path, w, h, bpp):
    """Decoded bytes, or None when the engine refuses the file."""
    out = path + ".raw"
    r = run_tool("decode", fmt, path, w, h, bpp, out)
    if r.returncode == 1:
        return None
    assert r.returncode == 0, r.stderr.decode()
    with open(out, "rb") as f:
        return f.read()


def flip_rows(data, w, h, bpp):
    row = w * bpp
    return b"".join(data[(h - 1 - y) * row:(h - y) * row] for y in range(h))


def noise_picture(w, h, mode, seed=7):
    rnd = random.Random(seed)
    im = Image.new(mode, (w, h))
    px = []
    for y in range(h):
        for x in range(w):
            v = (x * 255 // max(w - 1, 1), y * 255 // max(h - 1, 1), rnd.randrange(256), rnd.randrange(256))
            # A few runs of equal pixels so run-length packets of every kind occur.
            if x % 9 < 4:
                v = (40, 80, 120, 200)
            px.append(v[:len(mode)])
    im.putdata(px)
    return im


def smooth_picture(w, h):
    im = Image.new("RGB", (w, h))
    im.putdata([(x * 255 // (w - 1), y * 255 // (h - 1), int(127 + 100 * math.sin(x / 5.0) * math.cos(y / 7.0)))
                for y in range(h) for x in range(w)])
    return im


# ---- The DXT decoding rules written out, for byte-exact comparison ------------------

def _expand(c):
    return ((c >> 11) * 8, ((c >> 5) & 63) * 4, (c & 31) * 8)


def _palette(c0, c1, three_colour_allowed):
    e0, e1 = _expand(c0), _expand(c1)
    if not three_colour_allowed or c0 > c1:
        return [e0, e1, tuple((2 * a + b + 1) // 3 for a, b in zip(e0, e1)),
                tuple((a + 2 * b + 1) // 3 for a, b in zip(e0, e1))]
    return [e0, e1, tuple((a + b) // 2 for a, b in zip(e0, e1)), (0, 0, 0)]


def reference_dxt(kind, w, h, data):
    bpp = 3 if kind == 1 else 4
    out = bytearray(w * h * bpp)
    block_bytes = 8 if kind == 1 else 16
    pos = 0
    for by in range((h + 3) // 4):
        for bx in range((w + 3) // 4):
            blk = data[pos:pos + block_bytes]
            pos += block_bytes
            colour = blk if kind == 1 else blk[8:]
            c0, c1, idx = struct.unpack("<HHI", colour)
            pal = _palette(c0, c1, kind == 1)
            if kind == 5:
                a0, a1 = blk[0], blk[1]
                if a0 > a1:
                    apal = [a0, a1] + [((7 - k) * a0 + k * a1 + 3) // 7 for k in range(1, 7)]
                else:
                    apal = [a0, a1] + [((5 - k) * a0 + k * a1 + 2) // 5 for k in range(1, 5)] + [0, 255]
                abits = int.from_bytes(blk[2:8], "little")
            for r in range(4):
                for k in range(4):
                    x, y = 4 * bx + k, 4 * by + r
                    if x >= w or y >= h:
                        continue
                    o = (y * w + x) * bpp
                    out[o:o + 3] = bytes(pal[(idx >> (2 * (4 * r + k))) & 3])
                    if kind == 3:
                        out[o + 3] = ((struct.unpack_from("<H", blk, 2 * r)[0] >> (4 * k)) & 15) * 17
                    elif kind == 5:
                        out[o + 3] = apal[(abits >> (3 * (4 * r + k))) & 7]
    return bytes(out)


def dds_file(w, h, fourcc, blocks):
    header = bytearray(128)
    header[0:4] = b"DDS "
    struct.pack_into("<IIIII", header, 4, 124, 0x1007, h, w, len(blocks))
    struct.pack_into("<II4s", header, 76, 32, 0x4, fourcc)
    return bytes(header) + blocks


class ImageCodecs(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.path.exists(TOOL):
            raise unittest.SkipTest("tvximage not built")
        cls.dir = tempfile.mkdtemp(prefix="tvx_images_")
        cls.fixtures = []  # (format, path, width, height, bpp) for the prefix check

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def fixture(self, fmt, name, w, h, bpp):
        self.fixtures.append((fmt, self.path(name), w, h, bpp))

    def magick(self, *args):
        subprocess.run(["convert"] + [str(a) for a in args], check=True, capture_output=True)

    # -- Decoders against Pillow ------------------------------------------------

    def test_tga(self):
        w, h = 37, 23
        types = set()
        for mode in ("RGB", "RGBA"):
            im = noise_picture(w, h, mode)
            bpp = len(mode)
            im.save(self.path("src_%s.png" % mode))
            files = {"pil_raw_%s.tga" % mode: lambda p: im.save(p),
                     "pil_rle_%s.tga" % mode: lambda p: im.save(p, compression="tga_rle"),
                     "im_rle_%s.tga" % mode: lambda p: self.magick(self.path("src_%s.png" % mode), "-compress", "RLE", p),
                     "im_raw_%s.tga" % mode: lambda p: self.magick(self.path("src_%s.png" % mode), "-compress", "None", p)}
            for name, make in files.items():
                make(self.path(name))
                with open(self.path(name), "rb") as f:
                    header = f.read(18)
                types.add(header[2])
                self.assertEqual(header[16], bpp * 8, name)
                expected = Image.open(self.path(name)).convert(mode).tobytes()
                got = decode("tga", self.path(name), w, h, bpp)
                self.assertIsNotNone(got, name)
                self.assertEqual(flip_rows(got, w, h, bpp), expected, name)
                self.fixture("tga", name, w, h, bpp)
        self.assertEqual(types, {2, 10})

    def test_bmp(self):
        w, h = 13, 9  # rows of 39 bytes: padded
        im = noise_picture(w, h, "RGB")
        im.save(self.path("pil.bmp"))
        im.save(self.path("src.png"))
        self.magick(self.path("src.png"), "-type", "TrueColor", "BMP3:" + self.path("im.bmp"))
        for name in ("pil.bmp", "im.bmp"):
            got = decode("bmp", self.path(name), w, h, 3)
            self.assertIsNotNone(got, name)
            rgb = bytes(got[i + 2 - 2 * (i % 3)] for i in range(len(got)))  # B,G,R -> R,G,B
            self.assertEqual(rgb, Image.open(self.path(name)).convert("RGB").tobytes(), name)
            self.fixture("bmp", name, w, h, 3)

    def test_jpeg(self):
        w, h = 41, 27
        im = smooth_picture(w, h)
        im.save(self.path("src.png"))
        variants = {"q90.jpg": dict(quality=90), "q75_444.jpg": dict(quality=75, subsampling=0),
                    "progressive.jpg": dict(quality=85, progressive=True)}
        for name, options in variants.items():
            im.save(self.path(name), **options)
        self.magick(self.path("src.png"), "-colorspace", "Gray", "-quality", "90", self.path("gray.jpg"))
        for name in list(variants) + ["gray.jpg"]:
            got = decode("jpg", self.path(name), w, h, 3)
            self.assertIsNotNone(got, name)
            expected = Image.open(self.path(name)).convert("RGB").tobytes()
            diff = max(abs(a - b) for a, b in zip(flip_rows(got, w, h, 3), expected))
            self.assertLessEqual(diff, 1, name)
            self.fixture("jpg", name, w, h, 3)
        # CMYK cannot become three components: refused, no overrun.
        self.magick(self.path("src.png"), "-colorspace", "CMYK", self.path("cmyk.jpg"))
        self.assertIsNone(decode("jpg", self.path("cmyk.jpg"), w, h, 3))
        self.fixture("jpg", "cmyk.jpg", w, h, 3)

    def test_dds(self):
        w, h = 19, 10
        for mode in ("RGB", "RGBA"):
            im = noise_picture(w, h, mode)
            name = "pil_%s.dds" % mode
            im.save(self.path(name))
            got = decode("dds", self.path(name), w, h, len(mode))
            self.assertEqual(got, im.tobytes(), name)
            self.fixture("dds", name, w, h, len(mode))
        # DXT1 and DXT5 from ImageMagick, DXT3 (and random DXT1/5 blocks) built here.
        im = smooth_picture(w, h).convert("RGBA")
        im.putalpha(Image.linear_gradient("L").resize((w, h)))
        im.save(self.path("dxt_src.png"))
        cases = []
        for kind in (1, 5):
            name = "im_dxt%d.dds" % kind
            self.magick(self.path("dxt_src.png"), "-define", "dds:compression=dxt%d" % kind,
                        "-define", "dds:mipmaps=0", self.path(name))
            cases.append((kind, name))
        rnd = random.Random(3)
        blocks = ((w + 3) // 4) * ((h + 3) // 4)
        for kind in (1, 3, 5):
            name = "random_dxt%d.dds" % kind
            data = bytes(rnd.randrange(256) for _ in range(blocks * (8 if kind == 1 else 16)))
            with open(self.path(name), "wb") as f:
                f.write(dds_file(w, h, b"DXT%d" % kind, data))
            cases.append((kind, name))
        for kind, name in cases:
            bpp = 3 if kind == 1 else 4
            with open(self.path(name), "rb") as f:
                raw = f.read()
            got = decode("dds", self.path(name), w, h, bpp)
            self.assertIsNotNone(got, name)
            self.assertEqual(got, reference_dxt(kind, w, h, raw[128:]), name)
            pillow = Image.open(self.path(name)).convert("RGBA" if bpp == 4 else "RGB").tobytes()
            worst = max(abs(a - b) for a, b in zip(got, pillow))
            self.assertLessEqual(worst, 8, name)  # endpoints expand without bit replication
            self.fixture("dds", name, w, h, bpp)

    def test_zz_truncated_prefixes_are_refused(self):
        # Runs after the decoder tests (alphabetical order), over every fixture they made.
        self.assertGreater(len(self.fixtures), 20)
        for fmt, path, w, h, bpp in self.fixtures:
            with open(path, "rb") as f:
                data = f.read()
            if fmt == "tga" and data.endswith(b"TRUEVISION-XFILE.\0"):
                # The 26-byte footer is not needed to decode: drop it, so that
                # every prefix cuts into the image itself.
                full = decode(fmt, path, w, h, bpp)
                path += ".core"
                with open(path, "wb") as f:
                    f.write(data[:-26])
                self.assertEqual(decode(fmt, path, w, h, bpp), full, path)
            r = run_tool("prefixes", fmt, path, w, h, bpp)
            self.assertEqual(r.returncode, 0, "%s: %s" % (path, r.stderr.decode()[-2000:]))
            self.assertEqual(r.stdout.strip(), b"0", path)

    # -- Header readers that take a name: loose files, and entries of a pack ----------

    def test_header_readers_by_name(self):
        src = self.path("pack_src")
        os.makedirs(os.path.join(src, "Textures"))
        noise_picture(37, 23, "RGBA").save(os.path.join(src, "Textures", "a.tga"))
        smooth_picture(41, 27).save(os.path.join(src, "Textures", "b.jpg"), quality=90)
        noise_picture(19, 10, "RGB").save(os.path.join(src, "Textures", "c.dds"))
        expected = [("tga", "Textures/a.tga", b"37 23 4"), ("jpg", "Textures/b.jpg", b"41 27"),
                    ("dds", "Textures/c.dds", b"19 10")]
        for fmt, name, want in expected:
            r = run_tool("headerfile", fmt, os.path.join(src, name))
            self.assertEqual((r.returncode, r.stdout.strip()), (0, want), name)
        r = run_tool("headerfile", "ddz", os.path.join(src, "Textures", "c.dds"))
        self.assertEqual(r.returncode, 1, "a DDS is no DDZ")
        if not os.path.exists(PACK_TOOL):
            self.skipTest("tvqpack not built")
        pack = self.path("textures.qvk")
        subprocess.run([PACK_TOOL, "build", pack, src], check=True, capture_output=True)
        shutil.rmtree(src)  # only the pack holds them now
        for fmt, name, want in expected:
            r = run_tool("headerfile", fmt, name, pack)
            self.assertEqual((r.returncode, r.stdout.strip()), (0, want), name + r.stderr.decode())
        self.assertEqual(run_tool("headerfile", "tga", "Textures/missing.tga", pack).returncode, 1)

    # -- Writers read back by Pillow and djpeg ----------------------------------------

    def test_writers_read_back(self):
        w, h = 37, 23
        for mode in ("RGB", "RGBA"):
            bpp = len(mode)
            im = noise_picture(w, h, mode)
            # The encoders take the bottom row first.
            src = flip_rows(im.tobytes(), w, h, bpp)
            with open(self.path("src_%d.raw" % bpp), "wb") as f:
                f.write(src)
            outputs = ["tga", "tgarle"] + (["bmp"] if bpp == 3 else [])
            for fmt in outputs:
                out = self.path("out_%d.%s" % (bpp, fmt))
                r = run_tool("encode", fmt, self.path("src_%d.raw" % bpp), w, h, bpp, out)
                self.assertEqual(r.returncode, 0, fmt)
                self.assertEqual(Image.open(out).convert(mode).tobytes(), im.tobytes(), fmt)
        # PPM keeps buffer order: the first row is the top.
        rgb = noise_picture(w, h, "RGB")
        with open(self.path("top_first.raw"), "wb") as f:
            f.write(rgb.tobytes())
        r = run_tool("encode", "ppm", self.path("top_first.raw"), w, h, 3, self.path("out.ppm"))
        self.assertEqual(r.returncode, 0)
        self.assertEqual(Image.open(self.path("out.ppm")).tobytes(), rgb.tobytes())

    def test_written_jpeg_decodes_with_djpeg(self):
        if not shutil.which("djpeg"):
            self.skipTest("djpeg not installed")
        w, h = 64, 48
        im = smooth_picture(w, h)
        with open(self.path("smooth.raw"), "wb") as f:
            f.write(flip_rows(im.tobytes(), w, h, 3))
        out = self.path("smooth.jpg")
        r = run_tool("encode", "jpg", self.path("smooth.raw"), w, h, 3, out, 90)
        self.assertEqual(r.returncode, 0)
        ppm = subprocess.run(["djpeg", "-ppm", out], check=True, capture_output=True).stdout
        self.assertTrue(ppm.startswith(b"P6\n%d %d\n255\n" % (w, h)))
        decoded = ppm[-w * h * 3:]
        mse = sum((a - b) ** 2 for a, b in zip(decoded, im.tobytes())) / (w * h * 3)
        psnr = 99.0 if mse == 0 else 10 * math.log10(255 * 255 / mse)
        self.assertGreater(psnr, 30.0)
        # A tiny image at the highest quality grows the encoder's buffer.
        with open(self.path("one.raw"), "wb") as f:
            f.write(b"\x10\x80\xf0")
        r = run_tool("encode", "jpg", self.path("one.raw"), 1, 1, 3, self.path("one.jpg"), 100)
        self.assertEqual(r.returncode, 0)
        with Image.open(self.path("one.jpg")) as one:
            self.assertEqual(one.size, (1, 1))


if __name__ == "__main__":
    unittest.main(verbosity=2)
