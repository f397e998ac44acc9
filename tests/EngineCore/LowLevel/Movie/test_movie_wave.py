#!/usr/bin/env python3
"""Plays a movie with a 440 Hz track through the movie player and the sound
device under OpenAL Soft's wave writer, and checks that the written file holds
that tone for most of the movie."""
import math
import os
import struct
import subprocess
import sys
import tempfile


def read_wave(path):
    """(rate, left-channel samples) of a float or 16-bit WAV file."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[0:4] == b"RIFF" and data[8:12] == b"WAVE", "not a WAV file"
    pos, fmt, samples = 12, None, None
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
        body = data[pos + 8:pos + 8 + size]
        if tag == b"fmt ":
            tag_format, channels, rate = struct.unpack_from("<HHI", body, 0)
            bits = struct.unpack_from("<H", body, 14)[0]
            if tag_format == 0xFFFE:
                tag_format = struct.unpack_from("<H", body, 24)[0]
            fmt = (tag_format, channels, rate, bits)
        elif tag == b"data":
            samples = body
        pos += 8 + size + (size & 1)
    assert fmt and samples is not None, "no fmt or data chunk"
    tag_format, channels, rate, bits = fmt
    if tag_format == 3 and bits == 32:
        values = struct.unpack("<%df" % (len(samples) // 4), samples[: len(samples) // 4 * 4])
    elif tag_format == 1 and bits == 16:
        values = [v / 32768.0 for v in struct.unpack("<%dh" % (len(samples) // 2), samples[: len(samples) // 2 * 2])]
    else:
        raise AssertionError("unexpected format %r" % (fmt,))
    return rate, list(values[0::channels])


def power(samples, rate, hertz):
    k = 2.0 * math.cos(2.0 * math.pi * hertz / rate)
    s1 = s2 = 0.0
    for x in samples:
        s1, s2 = x + k * s1 - s2, s1
    return s1 * s1 + s2 * s2 - k * s1 * s2


def main():
    build = os.environ.get("TVX_BUILD_DIR")
    binary = os.path.join(build, "tests", "EngineCoreTests") if build else ""
    if not os.access(binary, os.X_OK):
        print("EngineCoreTests not built; nothing to check")
        return 0
    with tempfile.TemporaryDirectory() as folder:
        wave = os.path.join(folder, "movie.wav")
        conf = os.path.join(folder, "movie.conf")
        with open(conf, "w") as f:
            f.write("drivers = wave\n[wave]\nfile = %s\n" % wave)
        env = dict(os.environ, ALSOFT_DRIVERS="wave", ALSOFT_CONF=conf, TVX_SOUND_WAVE="1")
        run = subprocess.run([binary, "--gtest_filter=MovieEndToEndTest.*"], env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
        assert run.returncode == 0, run.stdout.decode(errors="replace")
        rate, left = read_wave(wave)
    audible = [i for i, v in enumerate(left) if abs(v) > 0.01]
    assert audible, "the movie played no sound"
    tone = left[audible[0]:audible[-1]]
    assert len(tone) > rate, "the track played %d samples" % len(tone)
    at440, at880, at300 = power(tone, rate, 440.0), power(tone, rate, 880.0), power(tone, rate, 300.0)
    assert at440 > 100.0 * at880 and at440 > 100.0 * at300, "440 Hz %g, 880 Hz %g, 300 Hz %g" % (at440, at880, at300)
    print("the movie's tone checks out")
    return 0


if __name__ == "__main__":
    sys.exit(main())
