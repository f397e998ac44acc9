#!/usr/bin/env python3
"""HUD template files built here with struct from the file layout alone, loaded
through the engine (tvqinspect hud prints what it loaded), and the version-9
file the engine saves back parsed by the reader below.

Header: string "RqX" (u32 length + bytes), version u8. Then four sections, each
a u32 body size and the body, little-endian:
  general: initial action name (string);
  elements: u32 count, then per element: name, kind u8, parent name, flags u32,
    origin u8 (>= 5), position 2 x f32, size 2 x f32, rotation f32, reserved
    f32, opacity u8, fill mode u8, blend mode u8 (>= 7), shape u8, z-order u8,
    corner radius f32 (>= 4, else 0.05), background, foreground, border colours
    u32, background image name, four event action names (>= 2), then the kind's
    payload (a text block is text, height f32, letter spacing f32, line spacing
    f32 (>= 8, else 0.05), case u8, horizontal u8 and vertical u8 alignment):
      2 button: text block; from 1: font, on-click (>= 3), on-clicked;
      3 list: flags u8, height, letter spacing, line spacing (>= 8), case u8,
        left and right margins f32, font, on-selection-changed, items height
        f32; from 6: items image, selected image, seven colours u32, eight
        scroll bar images;
      4 label: text block, font (>= 1); 6 edit: text block, from 1: font,
        on-changed; 7 movie, 12 render map, 14 pixel map: one name; 8 progress:
        value u8, type u8; 11 slider: type u8, minimum, maximum, value i16,
        on-changed, thumb image; 15 check: text block, font, on-checked,
        on-unchecked, checked icon, unchecked icon;
  actions: u16 count, then per action: name, u16 command count, the command
    strings, extra text (>= 9);
  timers: u16 count, then per timer: name, period u32 (ms), action name.

With --corpus DIR the fixtures are written there as fuzz seeds.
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

DEFAULT_LIST_COLORS = [0x444444CC, 0x444444CC, 0x444444FF, 0xFFFF00FF, 0x000000FF, 0x666666FF, 0x555555FF]
SCROLL_IMAGES = ["sb%d" % i for i in range(8)]


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def s(text):
    b = text.encode() if isinstance(text, str) else text
    return struct.pack("<I", len(b)) + b


def section(body):
    return struct.pack("<I", len(body)) + body


def header(version):
    return s("RqX") + bytes([version])


def text_block(version, text="Hello", height=0.5, spacing=0.1, line=0.2, case=1, ha=2, va=3):
    out = s(text) + struct.pack("<ff", height, spacing)
    if version >= 8:
        out += struct.pack("<f", line)
    return out + bytes([case, ha, va])


def element(version, name, kind, payload=b"", parent="", flags=3, origin=4, pos=(0.25, -0.5), size=(1.0, 0.5),
            rotation=0.0, opacity=200, fill=1, blend=2, shape=3, z=40, radius=0.125, colors=(1, 2, 3), image="",
            events=("gain", "lose", "enter", "leave")):
    out = s(name) + bytes([kind]) + s(parent) + struct.pack("<I", flags)
    if version >= 5:
        out += bytes([origin])
    out += struct.pack("<ffffff", *pos, *size, rotation, 0.0) + bytes([opacity, fill])
    if version >= 7:
        out += bytes([blend])
    out += bytes([shape, z])
    if version >= 4:
        out += struct.pack("<f", radius)
    out += struct.pack("<III", *colors) + s(image)
    if version >= 2:
        out += b"".join(s(e) for e in events)
    return out + payload


def list_payload(version, flags=5, images=True):
    out = bytes([flags]) + struct.pack("<ff", 0.3, 0.02)
    if version >= 8:
        out += struct.pack("<f", 0.07)
    out += bytes([2]) + struct.pack("<ff", 0.01, 0.02) + s("f") + s("sel_changed") + struct.pack("<f", 0.1)
    if version >= 6:
        names = ["items", "sel"] + SCROLL_IMAGES if images else [""] * 10
        out += s(names[0]) + s(names[1]) + struct.pack("<7I", *range(11, 18)) + b"".join(s(n) for n in names[2:])
    return out


def template(version, elements=(), actions=(), timers=(), initial=""):
    """actions: (name, [commands], extra); timers: (name, period, action)."""
    out = header(version) + section(s(initial))
    out += section(struct.pack("<I", len(elements)) + b"".join(elements))
    body = struct.pack("<H", len(actions))
    for name, commands, extra in actions:
        body += s(name) + struct.pack("<H", len(commands)) + b"".join(s(c) for c in commands)
        if version >= 9:
            body += s(extra)
    out += section(body)
    body = struct.pack("<H", len(timers))
    for name, period, action in timers:
        body += s(name) + struct.pack("<I", period) + s(action)
    return out + section(body)


def full_v9():
    """One element of each kind that carries a payload, actions and timers.
    Images are left out: tvqinspect runs without a graphics device, where no
    texture loads (the version 6 list checks the order they are asked in)."""
    v = 9
    elements = [
        element(v, "box", 1),
        element(v, "ok", 2, text_block(v) + s("f") + s("click") + s("clicked"), parent="box"),
        element(v, "lst", 3, list_payload(v, images=False), parent="box"),
        element(v, "title", 4, text_block(v, "Title") + s("f"), parent="box"),
        element(v, "name", 6, text_block(v, "Joe") + s("f") + s("edited")),
        element(v, "bar", 8, bytes([77, 1])),
        element(v, "vol", 11, bytes([1]) + struct.pack("<hhh", -5, 300, 12) + s("slid") + s("")),
        element(v, "music", 15, text_block(v, "Music") + s("f") + s("checked") + s("unchecked") + s("") + s("")),
        element(v, "spare", 9),
    ]
    actions = [("show", ["<4><4,3>box<3,1>1", "<13><1,4>1000"], "notes"), ("click", ["<9><4,2>ok<1,3>0.5"], "")]
    timers = [("tick", 1500, "show"), ("slow", 2000, "")]
    return template(v, elements, actions, timers, initial="show")


def fixtures():
    return {
        "v1_label": template(1, [element(1, "label", 4, text_block(1) + s("f"))]),
        "v0_button": template(0, [element(0, "button", 2, text_block(0))]),
        "v5_list": template(5, [element(5, "list", 3, list_payload(5))]),
        "v6_list": template(6, [element(6, "list", 3, list_payload(6))]),
        "v9_full": full_v9(),
        "v10_newer": full_v9().replace(header(9), header(10), 1),
    }


def read_text(data, pos, alignments=True):
    (n,) = struct.unpack_from("<I", data, pos)
    text = data[pos + 4:pos + 4 + n].decode()
    pos += 4 + n
    height, spacing, line = struct.unpack_from("<fff", data, pos)
    pos += 12
    block = {"text": text, "height": height, "letterSpacing": spacing, "lineSpacing": line, "case": data[pos]}
    if alignments:
        block.update(hAlign=data[pos + 1], vAlign=data[pos + 2])
        return block, pos + 3
    return block, pos + 1


def read_v9(data):
    """The independent reader of a version 9 file, giving tvqinspect's JSON."""
    pos = 0

    def take(fmt):
        nonlocal pos
        values = struct.unpack_from("<" + fmt, data, pos)
        pos += struct.calcsize("<" + fmt)
        return values if len(values) > 1 else values[0]

    def string():
        nonlocal pos
        n = take("I")
        text = data[pos:pos + n].decode()
        pos += n
        return text

    assert string() == "RqX" and take("B") == 9
    take("I")
    out = {"initialAction": string(), "elements": [], "actions": [], "timers": []}
    take("I")
    for _ in range(take("I")):
        e = {"name": string(), "kind": take("B"), "parent": string(), "flags": take("I"), "origin": take("B")}
        e["position"] = list(take("ff"))
        e["size"] = list(take("ff"))
        e["rotation"] = take("f")
        take("f")
        e.update(opacity=take("B"), fillMode=take("B"), blendMode=take("B"), shapeType=take("B"), zOrder=take("B"))
        e["cornerRadius"] = take("f")
        e["colors"] = list(take("III"))
        e["backgroundImage"] = string()
        e["events"] = [string() for _ in range(4)]
        kind = e["kind"]
        if kind in (2, 4, 6, 15):
            e["text"], pos = read_text(data, pos)
            e["font"] = string()
            names = {2: ["onClick", "onClicked"], 4: [], 6: ["onChanged"], 15: ["onChecked", "onUnchecked"]}[kind]
            for key in names:
                e[key] = string()
            if kind == 15:
                e["checkedIcon"] = string()
                e["uncheckedIcon"] = string()
        elif kind == 3:
            e["listFlags"] = take("B")
            height, spacing, line = take("fff")
            e["text"] = {"text": "", "height": height, "letterSpacing": spacing, "lineSpacing": line,
                         "case": take("B")}
            e["leftMargin"], e["rightMargin"] = take("ff")
            e["font"] = string()
            e["onSelectionChanged"] = string()
            e["itemsHeight"] = take("f")
            e["itemsImage"] = string()
            e["selectedImage"] = string()
            e["listColors"] = list(take("7I"))
            e["scrollBarImages"] = [string() for _ in range(8)]
        elif kind in (7, 12, 14):
            e[{7: "movie", 12: "renderMap", 14: "pixelMap"}[kind]] = string()
        elif kind == 8:
            e["value"], e["progressType"] = take("BB")
        elif kind == 11:
            e["sliderType"] = take("B")
            e["minimum"], e["maximum"], e["value"] = take("hhh")
            e["onChanged"] = string()
            e["thumb"] = string()
        out["elements"].append(e)
    take("I")
    for _ in range(take("H")):
        name = string()
        commands = [string() for _ in range(take("H"))]
        out["actions"].append({"name": name, "commands": commands, "extra": string()})
    take("I")
    for _ in range(take("H")):
        out["timers"].append({"name": string(), "period": take("I"), "action": string()})
    assert pos == len(data), (pos, len(data))
    return out


def as_float32(value):
    """JSON numbers of the tool rounded to the file's float32, recursively."""
    if isinstance(value, float):
        return f32(value)
    if isinstance(value, list):
        return [as_float32(v) for v in value]
    if isinstance(value, dict):
        return {k: as_float32(v) for k, v in value.items()}
    return value


class HUDTemplateFilesTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="tvx-hud-py-")
        self.folder = os.path.join(self.work, "Resources", "HUD")
        os.makedirs(self.folder)
        fonts = os.path.join(self.work, "Resources", "Fonts")
        os.makedirs(fonts)
        # A real font, of version 2, without a texture.
        with open(os.path.join(fonts, "f.fnt"), "wb") as f:
            f.write(header(2) + struct.pack("<II", 1, 0) + s("") + bytes(range(256)))

    def tearDown(self):
        subprocess.run(["rm", "-rf", self.work])

    def write(self, name, data):
        with open(os.path.join(self.folder, name + ".hud"), "wb") as f:
            f.write(data)

    def run_tool(self, name, *flags):
        return subprocess.run([TOOL, *flags, "hud", self.work, name], capture_output=True, text=True)

    def inspect(self, name, data, *flags):
        self.write(name, data)
        p = self.run_tool(name, *flags)
        self.assertEqual(p.returncode, 0, p.stderr)
        return as_float32(json.loads(p.stdout)), p.stderr

    def test_version_gates(self):
        files = fixtures()
        label = self.inspect("v1", files["v1_label"])[0]["elements"][0]
        self.assertEqual([label["cornerRadius"], label["origin"], label["blendMode"]], [f32(0.05), 0, 0])
        self.assertEqual(label["text"]["lineSpacing"], f32(0.05))
        self.assertEqual(label["events"], ["", "", "", ""])
        self.assertEqual(label["font"], "f")
        self.assertEqual(label["text"]["text"], "Hello")

        button = self.inspect("v0", files["v0_button"])[0]["elements"][0]
        self.assertEqual(button["text"], {"text": "Hello", "height": 0.5, "letterSpacing": f32(0.1),
                                          "lineSpacing": f32(0.05), "case": 1, "hAlign": 2, "vAlign": 3})
        self.assertEqual([button["font"], button["onClick"], button["onClicked"]], ["", "", ""])

        v5 = self.inspect("v5", files["v5_list"])[0]["elements"][0]
        self.assertEqual(v5["listColors"], DEFAULT_LIST_COLORS)
        self.assertEqual(v5["scrollBarImages"], [""] * 8)
        self.assertEqual([v5["itemsImage"], v5["selectedImage"], v5["font"]], ["", "", "f"])
        self.assertEqual(v5["listFlags"], 5)

        # Without a graphics device the images do not load: the order of the
        # warnings is the order the names are read in, around the colours.
        self.write("v6", files["v6_list"])
        p = self.run_tool("v6")
        self.assertEqual(p.returncode, 1)
        v6 = json.loads(p.stdout)["elements"][0]
        self.assertEqual(v6["listColors"], list(range(11, 18)))
        asked = [line.split("'")[1] for line in p.stderr.splitlines() if line.startswith("Could not load texture : ")]
        self.assertEqual(asked, ["items", "sel"] + SCROLL_IMAGES)

        full = self.inspect("v9", files["v9_full"])[0]
        show = next(a for a in full["actions"] if a["name"] == "show")
        self.assertEqual(show["extra"], "notes")
        self.assertEqual(show["commands"], ["<4><4,3>box<3,1>1", "<13><1,4>1000"])

        newer, warnings = self.inspect("v10", files["v10_newer"])
        self.assertIn("more recent format", warnings)
        self.assertEqual(newer["elements"], full["elements"])
        self.assertEqual(newer["actions"], full["actions"])

    def test_save_load_save_is_identical_and_read_back_independently(self):
        got = self.inspect("menu", fixtures()["v9_full"], "-s")[0]
        path = os.path.join(self.folder, "menu.hud")
        with open(path, "rb") as f:
            first = f.read()
        again = self.inspect("menu", first, "-s")[0]
        with open(path, "rb") as f:
            second = f.read()
        self.assertEqual(first, second)
        self.assertEqual(got, again)
        expected = read_v9(first)
        del got["name"]
        self.assertEqual(got, expected)
        # The engine writes the tables in name order (length, then bytes).
        self.assertEqual([e["name"] for e in expected["elements"]],
                         ["ok", "bar", "box", "lst", "vol", "name", "music", "spare", "title"])
        slider = next(e for e in expected["elements"] if e["name"] == "vol")
        self.assertEqual([slider["minimum"], slider["maximum"], slider["value"]], [-5, 300, 12])

    def test_names_and_references(self):
        cases = [
            ("three elements named A", template(9, [element(9, "A", 1, pos=(x, 0.0)) for x in (1.0, 2.0, 3.0)]
                                                + [element(9, "C", 1, parent="A")]),
             lambda t: self.assertEqual([(e["name"], e["position"][0], e["parent"]) for e in t["elements"]],
                                        [("A", 1.0, ""), ("C", 0.25, "A"), ("A0", 2.0, ""), ("A00", 3.0, "")])),
            ("an action without a name", template(9, [], [("", ["<1>", "<2>", "<3>"], "lost"), ("next", ["<4>"], "x")]),
             lambda t: self.assertEqual(t["actions"], [{"name": "next", "commands": ["<4>"], "extra": "x"}])),
            ("an empty command", template(9, [], [("a", ["<1>", "", "<2>"], "")]),
             lambda t: self.assertEqual(t["actions"][0]["commands"], ["<1>", "<2>"])),
            ("a dangling parent", template(9, [element(9, "x", 4, text_block(9) + s(""), parent="ghost")]),
             lambda t: self.assertEqual(t["elements"][0]["parent"], "")),
        ]
        for what, data, check in cases:
            with self.subTest(what):
                self.inspect("names", data, "-s")
                with open(os.path.join(self.folder, "names.hud"), "rb") as f:
                    check(read_v9(f.read()))

    def test_a_missing_reference_warns_with_its_name_and_fails_the_inspection(self):
        data = template(9, [element(9, "pic", 5, image="nowhere")])
        self.write("missing", data)
        p = self.run_tool("missing")
        self.assertEqual(p.returncode, 1)
        self.assertIn("Could not load texture : 'nowhere'", p.stderr)

    def test_every_truncation_warns_and_fails(self):
        files = fixtures()
        for name in ("v1_label", "v9_full"):
            data = files[name]
            step = 1 if len(data) < 200 else 23
            for cut in list(range(8, len(data), step)) + [len(data) - 1]:
                self.write("cut", data[:cut])
                p = self.run_tool("cut")
                self.assertEqual(p.returncode, 1, (name, cut, p.stderr))
                self.assertIn("truncated", p.stderr, (name, cut))
        huge = header(9) + section(s("")) + section(struct.pack("<I", 0xFFFFFFFF)) + section(b"\0\0") * 2
        self.write("huge", huge)
        p = self.run_tool("huge")
        self.assertEqual(p.returncode, 1)
        self.assertIn("truncated or corrupt", p.stderr)


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--corpus":
        os.makedirs(sys.argv[2], exist_ok=True)
        for name, data in fixtures().items():
            with open(os.path.join(sys.argv[2], name), "wb") as out:
                out.write(data)
    else:
        unittest.main()
