"""Reads a TGA as the pixel map writes it and prints its pixels as raw bytes.

Written from the TGA header: image type 10 (run-length true colour), 32 bits
per pixel, descriptor 0 (origin at the bottom left, so the first stored row is
the bottom one), pixels blue, green, red, alpha. Writes red, green, blue,
alpha, first stored row first. Usage: read_tga.py IN.tga OUT.raw
"""
import struct
import sys


def main():
    data = open(sys.argv[1], "rb").read()
    (id_length, colour_map_type, image_type, _cm_first, _cm_length, _cm_depth,
     _x, _y, width, height, depth, descriptor) = struct.unpack("<BBBHHBHHHHBB", data[:18])
    assert colour_map_type == 0, "no colour map"
    assert image_type == 10, "type %d" % image_type
    assert depth == 32, "depth %d" % depth
    assert descriptor == 0, "descriptor %d" % descriptor
    pos = 18 + id_length
    pixels = []
    while len(pixels) < width * height:
        packet = data[pos]
        pos += 1
        count = (packet & 0x7F) + 1
        if packet & 0x80:
            pixels.extend([data[pos:pos + 4]] * count)
            pos += 4
        else:
            for _ in range(count):
                pixels.append(data[pos:pos + 4])
                pos += 4
    assert len(pixels) == width * height, "packets overrun the image"
    out = bytearray()
    for b, g, r, a in pixels:
        out += bytes((r, g, b, a))
    open(sys.argv[2], "wb").write(out)


if __name__ == "__main__":
    main()
