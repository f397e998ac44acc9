#!/usr/bin/env python3
"""AI model files (".aim") of every format version the engine reads, written here
from the file layout alone, loaded through the engine (the tvqaim tool prints
what it loaded as JSON) and compared with what the layout says must come back.

Layout (little-endian; a string is a u32 byte count and the bytes; a section is
a u32 body size and the body; a list is a u32 item count and one section per
item). Header: the string "RqP"/"RqI"/"RqX" and the version byte.
  versions 5-9: flags u32, variables, functions, states, initial state name,
                handlers
  versions 1-4: flags u32 (version 4 only), base variables, base functions,
                base states, initial state name, meta variables, meta
                functions, meta handlers
"""
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

BUILD = os.environ.get("TVX_BUILD_DIR", "build/asan")
TVQAIM = os.path.join(BUILD, "bin", "tvqaim")
TVQLUAC = os.path.join(BUILD, "bin", "tvqluac")

ENGINE_EVENTS = {
    "onInit", "onEnterFrame", "onMouseMove", "onMouseWheel", "onMouseButtonDown",
    "onMouseButtonUp", "onKeyboardKeyDown", "onKeyboardKeyUp", "onJoypadStickMove",
    "onJoypadButtonDown", "onJoypadButtonUp", "onJoypadMove", "onJoypadIRMove",
    "onSensorCollision", "onActivate", "onDeactivate", "onUserEnterSession",
    "onUserLeaveSession", "onUserEnterScene", "onUserLeaveScene", "onTouchSequenceBegin",
    "onTouchSequenceChange", "onTouchSequenceEnd", "onApplicationWillQuit",
}

NIL, NUMBER, STRING, BOOLEAN, TABLE, OBJECT, HASH, XML = range(8)
# The document of a fresh XML value, as the engine's writer prints it.
FRESH_XML = "\r\n\r\n<xml/>"


def u8(v):
    return struct.pack("<B", v)


def u32(v):
    return struct.pack("<I", v)


def f32(v):
    return struct.pack("<f", v)


def s(text):
    data = text.encode("latin-1") if isinstance(text, str) else text
    return u32(len(data)) + data


def section(body):
    return u32(len(body)) + body


def listing(items):
    return u32(len(items)) + b"".join(section(i) for i in items)


def key_order(name):
    """The engine's string-key order: byte length, then bytes."""
    data = name.encode("latin-1")
    return (len(data), data)


# ---------------------------------------------------------------- values

def element(kind, value):
    """One table element in the AI variable encoding: kind byte, payload."""
    if kind == NUMBER:
        return u8(kind) + f32(value)
    if kind == STRING:
        return u8(kind) + s(value)
    if kind == BOOLEAN:
        return u8(kind) + u8(value)
    if kind == TABLE:
        return u8(kind) + u32(len(value)) + b"".join(section(element(*e)) for e in value)
    if kind == XML:
        return u8(kind) + s(value)
    return u8(kind)


def new_value(version, kind, value):
    if kind == NUMBER:
        return f32(value)
    if kind == STRING:
        return s(value)
    if kind == BOOLEAN:
        return u8(value)
    if kind == TABLE:
        return u32(len(value)) + b"".join(section(element(*e)) for e in value) if version >= 6 else b""
    if kind == HASH:
        return u32(0)
    if kind == XML:
        return s(value) if version >= 8 else b""
    return b""


def old_value(kind, value):
    return {NUMBER: lambda: f32(value), STRING: lambda: s(value),
            BOOLEAN: lambda: u8(value)}.get(kind, lambda: b"")()


def fresh_value(kind):
    """What a kind's value is before anything is read into it."""
    return {NIL: None, NUMBER: 0, STRING: "", BOOLEAN: False, TABLE: [], OBJECT: {"object": [0, 0]},
            HASH: {"hash": {}}, XML: {"xml": FRESH_XML}}.get(kind, {"kind": kind})


def expected_element(kind, value):
    if kind == TABLE:
        return [expected_element(*e) for e in value]
    if kind == BOOLEAN:
        return value != 0
    if kind == OBJECT:
        return {"object": [0, 0]}
    if kind == XML:
        return {"xml": value}
    return value


# ---------------------------------------------------------------- a model

class Model:
    """What a file holds, in file order; `expected` says what must load."""

    def __init__(self, name="M"):
        self.name = name
        self.flags = 0
        # (name, kind, description, value, view type, flags, view params)
        self.variables = []
        self.functions = []   # names
        self.meta_functions = []
        self.states = []      # (name, flags)
        self.initial = ""
        self.handlers = []    # (name, flags)
        self.meta_variables = []

    # ---- writing ----
    def variable_item(self, version, v):
        name, kind, desc, value, view, flags, params = v
        body = s(name) + u32(kind) + s(desc) + new_value(version, kind, value)
        if version >= 7:
            body += u8(view) + u8(flags) + s(params)
        return body

    def old_variable_item(self, v):
        name, kind, desc, value = v[:4]
        return s(name) + u32(kind) + s(desc) + u8(0xEE) + old_value(kind, value)

    def file(self, version, tag="RqX"):
        out = s(tag) + u8(version)
        if version >= 5:
            out += u32(self.flags)
            out += listing([self.variable_item(version, v) for v in self.variables])
            out += listing([s(f) for f in self.functions])
            out += listing([s(n) + (u8(fl) if version >= 9 else b"") for n, fl in self.states])
            out += s(self.initial)
            out += listing([s(n) + u8(fl) for n, fl in self.handlers])
            return out
        extra = s("ignored") if version == 1 else b""
        if version == 4:
            out += u32(self.flags)
        out += listing([self.old_variable_item(v) for v in self.variables])
        out += listing([s(f) + u8(0x55) + extra for f in self.functions])
        out += listing([s(n) + (extra * 4) for n, _ in self.states])
        out += s(self.initial)
        out += listing([self.old_variable_item(v) for v in self.meta_variables])
        out += listing([s(f) + extra for f in self.meta_functions])
        out += listing([s(n) + extra + (u8(fl) if version >= 3 else b"") for n, fl in self.handlers])
        return out

    # ---- what the engine must load ----
    def expected(self, version, scripts):
        """`scripts` maps a script name to its byte-code size (absent: 0)."""
        def script(name):
            return {"name": name, "byteCode": scripts.get(name, 0), "source": 0}

        def first_wins(items, key):
            seen, kept = set(), []
            for item in items:
                if key(item) not in seen:
                    seen.add(key(item))
                    kept.append(item)
            return sorted(kept, key=lambda i: key_order(key(i)))

        old = version <= 4
        variables = []
        for v in first_wins(self.variables + (self.meta_variables if old else []), lambda v: v[0]):
            name, kind, desc, value, view, flags, params = v
            if old:
                got = expected_element(kind, value) if kind in (NUMBER, STRING, BOOLEAN) else fresh_value(kind)
                view, flags, params = 0, 0, ""
            else:
                if kind == TABLE and version == 5:
                    got = []
                elif kind == XML and version < 8:
                    got = fresh_value(XML)
                elif kind == HASH:
                    got = {"hash": {}}
                elif kind in (OBJECT, NIL) or kind > XML:
                    got = fresh_value(kind)
                else:
                    got = expected_element(kind, value)
                if version < 7:
                    view, flags, params = 0, 0, ""
            variables.append({"name": name, "kind": kind, "description": desc, "viewType": view,
                              "flags": flags, "viewParams": params, "value": got})
        infix = ("_BaseFunction_", "_MetaFunction_") if old else ("_Function_", "_Function_")
        functions = first_wins([(f, infix[0]) for f in self.functions] +
                               ([(f, infix[1]) for f in self.meta_functions] if old else []),
                               lambda f: f[0])
        state_infix = "_BaseState_" if old else "_State_"
        states = [{"name": n, "flags": fl if version >= 9 else 0,
                   "onEnter": script(self.name + state_infix + n + "_onEnter"),
                   "onLoop": script(self.name + state_infix + n + "_onLoop"),
                   "onLeave": script(self.name + state_infix + n + "_onLeave")}
                  for n, fl in first_wins(self.states, lambda st: st[0])]
        handler_infix = "_MetaHandler_" if old else "_Handler_"

        def handler_flags(n, fl):
            if version >= 3:
                return fl
            return 0 if n in ENGINE_EVENTS else 2
        handlers = [{"name": n, "flags": handler_flags(n, fl), "script": script(self.name + handler_infix + n)}
                    for n, fl in first_wins(self.handlers, lambda h: h[0])]
        state_names = {st["name"] for st in states}
        return {
            "flags": self.flags if version >= 4 else 0,
            "luaName": self.name.rsplit("/", 1)[-1],
            "namespaces": [self.name.rsplit("/", 1)[0]] if "/" in self.name else [],
            "initialState": self.initial if self.initial in state_names else "",
            "variables": variables,
            "functions": [{"name": f, "script": script(self.name + inf + f)} for f, inf in functions],
            "states": states,
            "handlers": handlers,
            "modified": False,
        }


def sample_model(name="M"):
    m = Model(name)
    m.flags = 1
    m.variables = [
        ("speed", NUMBER, "units per second", 1.5, 2, 1, "min=0"),
        ("label", STRING, "", "hello", 0, 0, ""),
        ("alive", BOOLEAN, "d", 1, 0, 0, ""),
        ("path", TABLE, "", [(NUMBER, 0.25), (STRING, "x"), (TABLE, [(BOOLEAN, 2)])], 0, 0, ""),
        ("target", OBJECT, "", None, 0, 0, ""),
        ("cache", HASH, "", None, 0, 0, ""),
        ("doc", XML, "", "\r\n\r\n<root a=\"1\" >\r\n\t<child/>\r\n</root>", 0, 0, ""),
        ("odd", 9, "", None, 0, 0, ""),
        ("speed", STRING, "a second item of the same name", "skipped", 0, 0, ""),
    ]
    m.meta_variables = [("meta", NUMBER, "", 3.0, 0, 0, ""), ("label", NUMBER, "", 9.0, 0, 0, "")]
    m.functions = ["attack", "f", "attack"]
    m.meta_functions = ["g", "f"]
    m.states = [("Walk", 5), ("Idle", 2), ("Walk", 7)]
    m.initial = "Idle"
    m.handlers = [("onInit", 4), ("onHit", 2)]
    return m


class AIModelFileVersions(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for tool in (TVQAIM, TVQLUAC):
            if not os.path.exists(tool):
                raise AssertionError(tool + " is not built (set TVX_BUILD_DIR)")

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="tvx-aim-")
        self.models = os.path.join(self.work, "Resources", "AIModels")
        self.scripts = os.path.join(self.work, "Resources", "Scripts")
        os.makedirs(self.models)
        os.makedirs(self.scripts)

    def tearDown(self):
        shutil.rmtree(self.work)

    def write_model(self, name, data):
        # A model D/N loads from WORKPATH/D/Resources/AIModels/N.aim.
        folder, _, base = name.rpartition("/")
        path = os.path.join(self.work, folder, "Resources", "AIModels", base + ".aim")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def compile_script(self, name, source):
        """Compiles a body script with the project's compiler; returns its size."""
        src = os.path.join(self.work, "src.lua")
        with open(src, "w") as f:
            f.write(source)
        subprocess.run([TVQLUAC, "-w", self.work, "-n", name, src], check=True)
        return os.path.getsize(os.path.join(self.scripts, name + ".lub"))

    def load(self, name, *options, status=0):
        run = subprocess.run([TVQAIM, *options, self.work, name], capture_output=True, text=True)
        self.assertEqual(run.returncode, status, run.stderr)
        return (json.loads(run.stdout) if run.stdout else None), run.stderr

    def test_every_version_loads_as_laid_out(self):
        for version in range(1, 10):
            with self.subTest(version=version):
                model = sample_model()
                scripts = {}
                old = version <= 4
                # A few bodies exist as byte code; the others are missing.
                for name in ("M_Function_attack", "M_BaseFunction_attack", "M_State_Idle_onLoop",
                             "M_BaseState_Idle_onLoop", "M_Handler_onHit", "M_MetaHandler_onHit"):
                    scripts[name] = self.compile_script(name, "function M.x ( )\nend\n")
                self.write_model("M", model.file(version))
                got, log = self.load("M")
                self.assertEqual(got, model.expected(version, scripts), log)
                # The player never rewrites an old file.
                with open(os.path.join(self.models, "M.aim"), "rb") as f:
                    self.assertEqual(f.read(), model.file(version))

    def test_version_9_saves_back_byte_identical(self):
        model = sample_model()
        model.variables = [v for v in model.variables if v[3] != "skipped"]
        # Booleans are written back as 0 or 1: store them so.
        model.variables = [v if v[0] != "path" else v[:3] + ([(NUMBER, 0.25), (TABLE, [(BOOLEAN, 1)])],) + v[4:]
                           for v in model.variables]
        model.variables.sort(key=lambda v: key_order(v[0]))
        model.functions = ["f", "attack"]
        model.handlers = [("onHit", 2), ("onInit", 0)]
        model.handlers.sort(key=lambda h: key_order(h[0]))
        # In the player, bodies have no source: Save finds no empty body.
        model.states = [("Idle", 0), ("Walk", 0)]
        data = model.file(9, tag="RqI")
        path = self.write_model("M", data)
        self.load("M", "-s")
        with open(path, "rb") as f:
            self.assertEqual(f.read(), data)

        # In the editor, the sources decide the empty flags that Save recomputes.
        empty = "function M.x ( )\n\t-- nothing\nend\n"
        full = "function M.x ( )\n\tx = 1\nend\n"
        for state, bodies in (("Idle", (empty, full, empty)), ("Walk", (full, full, full))):
            for suffix, text in zip(("_onEnter", "_onLoop", "_onLeave"), bodies):
                with open(os.path.join(self.scripts, "M_State_" + state + suffix + ".lua"), "w") as f:
                    f.write(text)
        with open(os.path.join(self.scripts, "M_Handler_onInit.lua"), "w") as f:
            f.write(empty)
        with open(os.path.join(self.scripts, "M_Handler_onHit.lua"), "w") as f:
            f.write(full)
        model.states = [("Idle", 5), ("Walk", 0)]
        model.handlers = [("onHit", 2), ("onInit", 4)]
        data = model.file(9)
        self.write_model("M", data)
        got, log = self.load("M", "-e", "-s")
        with open(path, "rb") as f:
            self.assertEqual(f.read(), data)

    def test_edge_cases(self):
        # An initial state that names no state is emptied; a model with a folder
        # looks for its bodies under the whole name.
        m = Model("AI/Enemy")
        m.functions = ["attack"]
        m.states = [("Run", 0)]
        m.initial = "Gone"
        self.write_model("AI/Enemy", m.file(9))
        got, log = self.load("AI/Enemy")
        self.assertEqual(got["initialState"], "")
        self.assertEqual(got["functions"][0]["script"]["name"], "AI/Enemy_Function_attack")
        self.assertEqual((got["luaName"], got["namespaces"]), ("Enemy", ["AI"]))

        # A file of a newer version is read with the current layout, after a warning.
        m = sample_model()
        data = bytearray(m.file(9))
        data[7] = 10
        self.write_model("M", bytes(data))
        got, log = self.load("M")
        self.assertEqual(got, m.expected(9, {}))
        self.assertIn("saved in a more recent format", log)

        # The editor rewrites an old file in version 9 and copies its bodies.
        m = Model("Old")
        m.flags = 1
        m.functions = ["f"]
        m.states = [("S", 0)]
        m.handlers = [("onInit", 0)]
        self.write_model("Old", m.file(4))
        with open(os.path.join(self.scripts, "Old_BaseFunction_f.lua"), "w") as f:
            f.write("function Old.f ( )\nend\n")
        got, log = self.load("Old", "-e")
        self.assertEqual(got["functions"][0]["script"]["name"], "Old_Function_f")
        with open(os.path.join(self.models, "Old.aim"), "rb") as f:
            rewritten = f.read()
        self.assertEqual(rewritten[7], 9)
        self.assertTrue(os.path.exists(os.path.join(self.scripts, "Old_Function_f.lua")))
        got_again, _ = self.load("Old")
        self.assertEqual(got_again["flags"], 1)
        self.assertEqual(got_again["functions"][0]["script"]["name"], "Old_Function_f")

        # Corrupt counts are refused without the model.
        self.write_model("Bad", s("RqX") + u8(9) + u32(0) + u32(0xFFFFFFFF))
        got, log = self.load("Bad", status=1)
        self.assertIn("corrupted", log)


if __name__ == "__main__":
    unittest.main(verbosity=2)
