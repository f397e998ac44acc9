#!/usr/bin/env python3
"""Writes the editor section bodies that SceneEditionFileTest reads and that
seed the editor_section fuzz target (fuzz/corpus/editor_section/).

Each body is laid out field by field with struct, little-endian: version (u8),
selection filter (u32), display filter (u32); from version 1 the grid cell
count (u32) and size (f32); from 2 the prelighting block; from 3 the lightmap
surface offset; from 4 the ambient occlusion amount; from 7 the two terrain
ambient occlusion floats; from 5 the default layer (u16), the layer count (u16)
and the layers: name (u32 length + bytes), colour (u32, red in the high byte),
flags (u32), member count (u32), member identifiers (u32 each).

The test scene holds objects 1 to 4 (the editor's own identifiers).

Run: python3 tests/EngineCore/EditionLevel/Scene/editor_section_fixtures.py
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "..", "..", "..", "fuzz", "corpus", "editor_section")


def layer(name, colour, flags, members):
    b = struct.pack("<I", len(name)) + name.encode()
    b += struct.pack("<III", colour, flags, len(members))
    for m in members:
        b += struct.pack("<I", m)
    return b


def body(version, selection=3, display=0x1, layers=None, default=0, count=None):
    b = struct.pack("<BII", version, selection, display)
    if version >= 1:
        b += struct.pack("<If", 33, 2.5)
    if version >= 2:
        # clip distance, skylight, use AO, quality, surface offset, distance,
        # distance attenuation, resolution, compression, subsampling,
        # quantizer, decimals, blur
        b += struct.pack("<fIBHffBBBBBBB", 42.0, 0x11223344, 1, 77, 0.125, 9.0, 1, 6, 2, 3, 0, 4, 1)
    if version >= 3:
        b += struct.pack("<f", 0.25)
    if version >= 4:
        b += struct.pack("<f", 0.75)
    if version >= 7:
        b += struct.pack("<ff", 0.5, 20.0)
    if version >= 5:
        layers = layers or []
        b += struct.pack("<HH", default, len(layers) if count is None else count)
        for entry in layers:
            b += entry
    return b


MID = 0x336699FF  # lightness inside the kept range: round-trips unchanged
FIXTURES = {
    # Loaded into the test scene and saved again, byte for byte.
    "v7_round_trip.bin": body(7, layers=[
        layer("Base", MID, 0, [1, 2]),
        layer("Props", 0x808020FF, 0x6 | 0x100, [3]),
        layer("Lights", 0x20A020FF, 0x1, [4]),
    ], default=1),
    "v0_filters_only.bin": body(0, selection=4, display=0x1),
    "v5_axis_cross_added.bin": body(5, layers=[layer("Base", MID, 0, []), layer("Five", MID, 0, [2])]),
    "v6_no_terrain_fields.bin": body(6, layers=[layer("Base", MID, 0, []), layer("Six", MID, 0, [3])]),
    "v7_filter_14.bin": body(7, selection=14, layers=[layer("Base", MID, 0, [])]),
    "v7_black_white.bin": body(7, layers=[layer("Black", 0x00000000, 0, []), layer("White", 0xFFFFFFFF, 0, [1])]),
    "v7_no_layers.bin": body(7, layers=[]),
    "v7_unknown_members.bin": body(7, layers=[layer("Base", MID, 0, []), layer("Ghosts", MID, 0, [77, 2, 0x80000001])]),
    "v7_default_9_of_2.bin": body(7, layers=[layer("Base", MID, 0, []), layer("Two", MID, 0, [])], default=9),
    "v7_name_past_end.bin": body(7, layers=[struct.pack("<I", 0x7FFFFFF0) + b"abc" + b"\0" * 12]),
    "v7_members_past_end.bin": body(7, layers=[layer("Base", MID, 0, []), struct.pack("<I", 1) + b"M" +
                                                struct.pack("<III", MID, 0, 1000000) + struct.pack("<I", 1)]),
    "v9_newer.bin": body(7, layers=[layer("Base", MID, 0, [1])]).replace(b"\x07", b"\x09", 1),
}

# A layer count of 65535 with 20 bytes after it.
FIXTURES["v7_lying_layer_count.bin"] = body(7, layers=[], count=65535) + layer("A", MID, 0, []) + b"\0" * 3


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, data in sorted(FIXTURES.items()):
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)
    print("wrote %d fixtures to %s" % (len(FIXTURES), os.path.normpath(OUT)))


if __name__ == "__main__":
    main()
