#!/usr/bin/env python3
"""Object records, model files (".mdo") and scene files (".scn") written here
from their layouts alone, loaded through the engine (tvqinspect prints what it
loaded as JSON) and compared with what the layouts say must come back; and an
independent reader of the engine's own current-version scene output.

Layouts (little-endian; a string is a u32 byte count and the bytes; a section
is a u32 body size and the body):
  record: type u32, version u8, u8, u16, id u32, flags u32, [v<=16 name],
          [v>=21 activation], [v>=22 clip in], [v>=26 clip out, fade],
          [v>=10 transform flags], translation 3f, rotation 4f, scale 3f,
          [v>=35 shear 3f], model name, edition section, controller sections
          (by flag bits 0x40..0x400), one section per type bit (group: count
          and one record section per member)
  model:  tag, u32, version u8, u8, u16, word u32, word u32, [v<=3 name],
          [v<=4 3f + f], default object record section
  scene:  tag, version u8, then the gated items (see scene_file below)

Run with --corpus DIR to write the fixtures as fuzz seeds instead.
"""
import json
import os
import struct
import subprocess
import sys
import tempfile
import unittest

BUILD = os.environ.get("TVX_BUILD_DIR", "build/asan")
TOOL = os.path.join(BUILD, "bin", "tvqinspect")


def u8(v): return struct.pack("<B", v)
def u16(v): return struct.pack("<H", v)
def u32(v): return struct.pack("<I", v)
def f32(*vs): return b"".join(struct.pack("<f", v) for v in vs)
def s(text): return u32(len(text)) + text.encode("latin-1")
def section(body): return u32(len(body)) + body


def record(version=38, type_=0, id_=1, flags=0, act=100.0, cin=100.0, cout=125.0, fade=0.5,
           tflags=0x1F0000, translation=(0, 0, 0), shear=(0, 0, 0), model="", blocks=None):
    v = version
    out = u32(type_) + u8(v) + u8(0) + u16(0) + u32(id_) + u32(flags)
    if v <= 16: out += s("old name")
    if v >= 21: out += f32(act)
    if v >= 22: out += f32(cin)
    if v >= 26: out += f32(cout, fade)
    if v >= 10: out += u32(tflags)
    out += f32(*translation) + f32(0, 0, 0, 1) + f32(1, 1, 1)
    if v >= 35: out += f32(*shear)
    out += s(model) + section(b"")
    if blocks is None:
        blocks = [section(b"") for bit in range(10) if type_ & (1 << bit)] if v > 7 else []
    return out + b"".join(blocks)


def model_file(record_bytes, version=5, tag="RqX"):
    out = s(tag) + u32(0) + u8(version) + u8(0) + u16(0) + u32(11) + u32(22)
    if version <= 3: out += s("old")
    if version <= 4: out += f32(1, 2, 3, 4)
    return out + section(record_bytes)


OCEAN_FIELDS = "<B3fHffff2fIIf7f"  # the ocean section's 83 fixed bytes, then the foam map name


def ocean_section(exists=0, origin=(1.5, -2.0, 4.0), grid=64, unit=2.0, amplitude=3.0, tiling=16.0, frequency=0.5,
                  wind=(3.0, -1.0), surface=0x10203040, fog=0x50607080, density=0.125,
                  rest=(0.2, 0.3, 800.0, 0.06, 0.5, 6.0, 0.25), foam=""):
    body = struct.pack(OCEAN_FIELDS, exists, *origin, grid, unit, amplitude, tiling, frequency, *wind, surface,
                       fog, density, *rest)
    assert len(body) == 79
    return section(body + s(foam))


def scene_file(v, lists, camera=0xFFFFFFFF, tag="RqX", contrast=3.0, ocean=None):
    out = s(tag) + u8(v)
    if v > 23: out += section(u32(0))
    if v > 9:
        body = f32(0.1, 0.2)
        if v > 13: body += f32(0.3, 0.4)
        if v > 25: body += f32(1, 2, 3, 4)
        if v > 26: body += f32(5)
        if v > 27: body += f32(6, 7)
        out += section(body)
    out += section(f32(0.5) + u32(0x11223344) + ((u8(2) + f32(7)) if v > 20 else b""))
    if v > 16: out += section(f32(0.5, 1.5, 1.5, 1.5)) + section(f32(0.1, 0.2, 0.3, 0.4))
    if v > 31: out += section(f32(contrast, 1, 1))
    if v > 12: out += section(f32(1, 0.5, 2) + (f32(0.9) if v > 14 else b"") + (f32(0.8) if v > 24 else b""))
    if v > 19: out += section(f32(0.1, 0.2, 0.3, 0.4))
    if v > 28: out += section(f32(0.1, 0.2, 0.3, 0.4, 0.5)) * 2
    if v > 1: out += section(u32(0x01020304))
    if v > 2: out += section(u32(0x0A0B0C0D) + (s("") if v > 10 else b"") + (f32(0.25, 0.5, 2, 3) if v > 22 else b""))
    if v > 18: out += section(u32(0x55667788) + s("") * 6)
    if v > 30: out += ocean if ocean is not None else section(b"")
    if v > 3: out += section(u32(0x05060708))
    for i in range(1 if v > 6 else 7):
        items = lists[i] if i < len(lists) else []
        out += u32(len(items)) + b"".join(section(r) for r in items)
    if v > 5: out += u32(camera)
    if v > 11: out += section(u32(0))
    for gate in (7, 8, 15, 17, 21):
        if v > gate: out += section(b"")
    return out + section(b"")


# ---------------------------------------------------------------------------
# An independent reader of the current (32) scene layout, into tvqinspect's JSON.

class Reader:
    def __init__(self, data):
        self.d, self.p = data, 0

    def take(self, fmt):
        v = struct.unpack_from("<" + fmt, self.d, self.p)
        self.p += struct.calcsize("<" + fmt)
        return v if len(v) > 1 else v[0]

    def string(self):
        n = self.take("I")
        t = self.d[self.p:self.p + n].decode("latin-1")
        self.p += n
        return t

    def section(self):
        n = self.take("I")
        body = Reader(self.d[self.p:self.p + n])
        self.p += n
        return body


def read_record(r):
    type_, version, _, _, id_, flags = r.take("IBBHII")
    act, cin, cout, fade = r.take("4f")
    tflags = r.take("I")
    tr, rot, sc, sh = list(r.take("3f")), list(r.take("4f")), list(r.take("3f")), list(r.take("3f"))
    model = r.string()
    r.section()  # edition data
    for bit in (0x40, 0x80, 0x100, 0x200, 0x400):
        if flags & bit: r.section()
    members = []
    for bit in range(10):
        if type_ & (1 << bit):
            block = r.section()
            if bit == 1:
                for _ in range(block.take("I")):
                    members.append(read_record(block.section()))
    # Content bits of the transform follow the placement.
    content = 0
    if any(tr): content |= 0x4
    if rot != [0.0, 0.0, 0.0, 1.0]: content |= 0x8
    if any(abs(x - 1) >= 0.001 for x in sc): content |= 0x10
    if any(sh): content |= 0x20
    return {"id": id_, "type": type_, "flags": flags, "name": "", "distances": [act, cin, cout, fade],
            "transformFlags": (tflags & ~0x3C) | content, "translation": tr, "rotation": rot,
            "scale": sc, "shear": sh, "model": model, "ai": [], "members": members}


def read_ocean(body):
    fields = list(body.take(OCEAN_FIELDS[1:]))
    foam = body.string()
    keys = ("reflectionNoise", "refractionNoise", "surfaceColorMaxDistance", "normalMapTiling", "foamMapTiling",
            "fresnelPower", "fresnelBias")
    out = {"exists": fields[0] != 0, "origin": fields[1:4], "gridSize": fields[4], "unitSize": fields[5],
           "amplitude": fields[6], "tiling": fields[7], "frequency": fields[8], "wind": fields[9:11],
           "surfaceColor": fields[11], "underwaterFogColor": fields[12], "underwaterFogDensity": fields[13]}
    out.update(zip(keys, fields[14:21]))
    out["foamMap"] = foam
    return out


def read_scene(data, name):
    r = Reader(data)
    tag = r.string()
    assert r.take("B") == 32
    r.section()
    visibility = list(r.section().take("11f"))
    fog = r.section()
    density, color, fflags, parameter = fog.take("fIBf")
    levels, saturation = list(r.section().take("4f")), list(r.section().take("4f"))
    contrast = r.section().take("3f")[0]
    bloom, mono = list(r.section().take("5f")), list(r.section().take("4f"))
    ssao, outline = list(r.section().take("5f")), list(r.section().take("5f"))
    ambient = r.section().take("I")
    bg = r.section()
    bg_color, bg_texture, uv = bg.take("I"), bg.string(), list(bg.take("4f"))
    sky = r.section()
    sky_color = sky.take("I")
    by_file = [sky.string() for _ in range(6)]  # -X, -Y, -Z, +X, +Y, +Z
    faces = [by_file[0], by_file[3], by_file[1], by_file[4], by_file[2], by_file[5]]
    ocean = read_ocean(r.section())
    shadow = r.section().take("I")
    objects = [read_record(r.section()) for _ in range(r.take("I"))]
    camera = r.take("I")
    tags_section = r.section()
    tags = {}
    for _ in range(tags_section.take("I")):
        t = tags_section.string()
        tags[t] = tags_section.take("I")
    return {"name": name, "headerKind": {"RqP": 1, "RqI": 2}.get(tag, 3), "loaded": True, "modified": False,
            "fog": {"density": density, "color": color, "flags": fflags, "parameter": parameter},
            "bloom": bloom, "levels": levels, "saturation": saturation, "contrast": contrast,
            "monochrome": mono, "ssao": ssao, "depthOutline": outline, "visibility": visibility,
            "ambient": ambient, "shadowAmbient": shadow,
            "background": {"color": bg_color, "texture": bg_texture, "uv": uv},
            "skyBox": {"color": sky_color, "faces": faces}, "ocean": ocean, "activeCamera": camera, "tags": tags,
            "objects": sorted(objects, key=lambda o: o["id"])}


def without_blocks(value):
    """The engine's JSON without the block and controller values, which the
    reader above does not decode (their own test checks them)."""
    if isinstance(value, list):
        return [without_blocks(v) for v in value]
    if isinstance(value, dict):
        return {k: without_blocks(v) for k, v in value.items() if k not in ("blocks", "controllers")}
    return value


def as_f32(value):
    """Floats compared as the 32-bit values they stand for."""
    if isinstance(value, float):
        return struct.unpack("<f", struct.pack("<f", value))[0]
    if isinstance(value, list):
        return [as_f32(v) for v in value]
    if isinstance(value, dict):
        return {k: as_f32(v) for k, v in value.items()}
    return value


# ---------------------------------------------------------------------------

def fixtures():
    """Every file the tests build, by (kind, relative path)."""
    cam = record(type_=1, id_=3)
    out = {}
    for v in (5, 6, 23, 31, 32, 33):
        lists = [[cam]] + ([[], [], [record(version=v, id_=4)]] if v <= 6 else [])
        out[("scene", "Scenes/V%d.scn" % v)] = scene_file(v, lists, camera=3)
    out[("scene", "Scenes/Ocean.scn")] = scene_file(32, [[cam]], camera=3, ocean=ocean_section())
    out[("scene", "Scenes/OceanOn.scn")] = scene_file(32, [[cam]], camera=3, ocean=ocean_section(exists=1, grid=8))
    out[("scene", "Scenes/OceanCut.scn")] = scene_file(32, [[cam]], camera=3, ocean=section(b"\1" * 40))
    out[("scene", "Scenes/Clash.scn")] = scene_file(32, [[record(id_=5), record(id_=5)]])
    group = record(type_=2, id_=7, blocks=[section(u32(1) + section(record(type_=4, id_=8)))])
    out[("scene", "Scenes/Group.scn")] = scene_file(32, [[group, cam]], camera=3)
    out[("model", "Models/V7Shape.mdo")] = model_file(record(version=7, type_=2, blocks=[section(b"")]))
    out[("model", "Models/V7None.mdo")] = model_file(record(version=7, type_=4))
    out[("model", "Models/V15.mdo")] = model_file(record(version=15, tflags=0x20003))
    out[("model", "Models/V23.mdo")] = model_file(record(version=23, act=50, cin=80))
    out[("model", "Models/V30.mdo")] = model_file(record(version=30, cin=200, cout=150))
    out[("model", "Models/V34.mdo")] = model_file(record(version=34, shear=(1, 2, 3)))
    out[("model", "Models/V35.mdo")] = model_file(record(version=35, shear=(1, 2, 3)))
    light = section(u32(1) + u32(0x11223344) + u32(0x24) + f32(0.75, 0.25))
    out[("model", "Models/Light.mdo")] = model_file(record(type_=4, blocks=[light]))
    out[("model", "Models/Old.mdo")] = model_file(record(flags=1), version=2, tag="RqP")
    out[("model", "Models/BadTag.mdo")] = model_file(record(), tag="RqQ")
    out[("model", "Models/LongTag.mdo")] = model_file(record(), tag="RqXX")
    return out


class WorldFilesTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="tvx-world-py-")
        for (_, rel), data in fixtures().items():
            path = os.path.join(self.work, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)

    def tearDown(self):
        subprocess.run(["rm", "-rf", self.work])

    def inspect(self, kind, name, *flags, status=0):
        p = subprocess.run([TOOL, *flags, kind, self.work, name], capture_output=True, text=True)
        self.assertEqual(p.returncode, status, p.stderr)
        return (json.loads(p.stdout) if p.stdout.strip() else None), p.stderr

    def test_record_conversions(self):
        cases = [("V7Shape", "type", 0x10), ("V7None", "type", 0), ("V23", "distances", [50, 80, 85, 0.5]),
                 ("V30", "distances", [100, 200, 205, 0.5]), ("V34", "shear", [0, 0, 0]),
                 ("V35", "shear", [1, 2, 3])]
        for name, key, expected in cases:
            with self.subTest(name=name):
                model, _ = self.inspect("model", name)
                self.assertEqual(model["defaultObject"][key], expected)
        model, _ = self.inspect("model", "V15")
        self.assertEqual(model["defaultObject"]["transformFlags"] & ~0x3C, 0x20000 | 0x80000)

    def test_blocks_and_controllers_print_what_the_record_holds(self):
        cases = [("Light", {"light": {"type": 1, "flags": 0x24, "color": 0x11223344, "range": 1,
                                      "staticValues": [0.75, 0.25]}}),
                 ("V35", {})]
        for name, blocks in cases:
            with self.subTest(name=name):
                model, _ = self.inspect("model", name)
                self.assertEqual(as_f32(model["defaultObject"]["blocks"]), as_f32(blocks))
                self.assertEqual(model["defaultObject"]["controllers"], {})

    def test_old_model_is_rewritten_as_version_5(self):
        model, _ = self.inspect("model", "Old")
        self.assertEqual(model["words"], [11, 22])
        self.assertEqual(model["headerKind"], 1)
        with open(os.path.join(self.work, "Models/Old.mdo"), "rb") as f:
            data = f.read()
        self.assertEqual(data[:7], s("RqP"))
        self.assertEqual(data[11], 5)
        self.assertEqual(data, model_file(record(flags=1, id_=0), version=5, tag="RqP"))

    def test_bad_tags_are_refused(self):
        for name in ("BadTag", "LongTag"):
            with self.subTest(name=name):
                model, err = self.inspect("model", name)
                self.assertIn("Trying to load a model file with a bad magic number", err)
                self.assertEqual(model["defaultObject"]["type"], 0)
                self.assertEqual(model["words"], [0, 0])

    def test_scene_versions(self):
        for v, objects, camera in ((5, 2, 0xFFFFFFFF), (6, 2, 3), (23, 1, 3), (31, 1, 3), (33, 1, 3)):
            with self.subTest(version=v):
                scene, err = self.inspect("scene", "V%d" % v)
                self.assertEqual(len(scene["objects"]), objects)
                self.assertEqual(scene["activeCamera"], camera)
                self.assertEqual(scene["contrast"], 3.0 if v > 31 else 0.0)
                self.assertFalse(scene["modified"])
                self.assertEqual("more recent format" in err, v > 32)
                with open(os.path.join(self.work, "Scenes/V%d.scn" % v), "rb") as f:
                    self.assertEqual(f.read()[7], 32 if v <= 6 else v)

    def test_ocean_section(self):
        cases = [("Ocean", ocean_section(), False, 64), ("OceanOn", ocean_section(exists=1, grid=8), True, 8)]
        for name, written, exists, grid in cases:
            with self.subTest(name=name):
                scene, err = self.inspect("scene", name)
                self.assertEqual(as_f32(scene["ocean"]), as_f32(read_ocean(Reader(written).section())))
                self.assertEqual(scene["ocean"]["exists"], exists)
                self.assertEqual(scene["ocean"]["gridSize"], grid)
                self.inspect("scene", name, "-s")
                with open(os.path.join(self.work, "Scenes/%s.scn" % name), "rb") as f:
                    self.assertIn(written, f.read(), "the section comes back byte for byte")
        # Short sections and files before the ocean keep the defaults.
        for name, warned in (("OceanCut", True), ("V31", True), ("V23", False)):
            with self.subTest(name=name):
                scene, err = self.inspect("scene", name)
                self.assertEqual(scene["ocean"]["gridSize"], 128)
                self.assertFalse(scene["ocean"]["exists"])
                self.assertEqual("damaged settings section" in err, warned)

    def test_clashing_identifiers(self):
        scene, err = self.inspect("scene", "Clash")
        self.assertEqual(sorted(o["id"] for o in scene["objects"]), [5, 6])
        self.assertIn("Changed ID of object '' to 0x00000006", err)

    def test_independent_reader_agrees_with_the_engine(self):
        for name in ("Group", "V6", "V32", "Ocean"):
            with self.subTest(name=name):
                self.inspect("scene", name, "-s")  # the engine's own version-32 output
                with open(os.path.join(self.work, "Scenes/%s.scn" % name), "rb") as f:
                    data = f.read()
                engine, _ = self.inspect("scene", name)
                self.assertEqual(as_f32(read_scene(data, name)), as_f32(without_blocks(engine)))

    def test_unsafe_names(self):
        for name in ("../x", "/abs", "a\\b"):
            with self.subTest(name=name):
                _, err = self.inspect("scene", name, status=1)
                self.assertIn("unsafe", err)
                _, err = self.inspect("model", name, status=1)
                self.assertIn("unsafe", err)


def write_corpus(root):
    os.makedirs(root, exist_ok=True)
    selector = {"record": 0, "model": 1, "scene": 2}
    for (kind, rel), data in fixtures().items():
        name = os.path.splitext(os.path.basename(rel))[0]
        with open(os.path.join(root, "%s-%s" % (kind, name)), "wb") as f:
            f.write(u8(selector[kind]) + data)
    for i, rec in enumerate((record(type_=1, id_=3), record(version=15, tflags=0x20003),
                             record(type_=2, id_=7, blocks=[section(u32(1) + section(record(type_=4)))]))):
        with open(os.path.join(root, "record-%d" % i), "wb") as f:
            f.write(u8(0) + rec)


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--corpus":
        write_corpus(sys.argv[2])
    else:
        unittest.main()
