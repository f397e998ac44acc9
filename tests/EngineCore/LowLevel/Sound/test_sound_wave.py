#!/usr/bin/env python3
"""Plays a tone sound and a streamed music through the engine under OpenAL
Soft's wave writer and checks what was written: the tone is 440 Hz, and the
music, once it starts, never falls silent for more than 10 ms."""
import math
import os
import struct
import subprocess
import sys
import tempfile


def read_wave(path):
    """(rate, channels, left-channel samples) of a float or 16-bit WAV file."""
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
            if tag_format == 0xFFFE:  # extensible: the sub-format's first word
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
    return rate, channels, list(values[0::channels])


def goertzel(samples, rate, hertz):
    k = 2.0 * math.cos(2.0 * math.pi * hertz / rate)
    s1 = s2 = 0.0
    for x in samples:
        s1, s2 = x + k * s1 - s2, s1
    return s1 * s1 + s2 * s2 - k * s1 * s2


def play(binary, case, folder):
    wave = os.path.join(folder, case + ".wav")
    conf = os.path.join(folder, case + ".conf")
    with open(conf, "w") as f:
        f.write("drivers = wave\n[wave]\nfile = %s\n" % wave)
    env = dict(os.environ, ALSOFT_DRIVERS="wave", ALSOFT_CONF=conf, TVX_SOUND_WAVE="1")
    run = subprocess.run([binary, "--gtest_filter=SoundEndToEndTest." + case], env=env,
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
    assert run.returncode == 0, run.stdout.decode(errors="replace")
    return read_wave(wave)


def audible(samples):
    first = next(i for i, v in enumerate(samples) if v != 0.0)
    last = len(samples) - next(i for i, v in enumerate(reversed(samples)) if v != 0.0)
    return first, last


def main():
    build = os.environ.get("TVX_BUILD_DIR")
    binary = os.path.join(build, "tests", "EngineCoreTests") if build else ""
    if not os.access(binary, os.X_OK):
        print("EngineCoreTests not built; nothing to check")
        return 0
    with tempfile.TemporaryDirectory() as folder:
        rate, channels, left = play(binary, "ToneSound", folder)
        assert channels == 2, channels
        first, last = audible(left)
        tone = left[first:last]
        assert len(tone) > rate // 2, "the tone is %d samples long" % len(tone)
        at440, at880 = goertzel(tone, rate, 440.0), goertzel(tone, rate, 880.0)
        assert at440 > 1000.0 * at880, "440 Hz %g, 880 Hz %g" % (at440, at880)

        rate, channels, left = play(binary, "StreamedMusic", folder)
        first, last = audible(left)
        assert last - first > rate, "the music played %d samples" % (last - first)
        longest = run = 0
        for v in left[first:last]:
            run = run + 1 if v == 0.0 else 0
            longest = max(longest, run)
        assert longest <= rate // 100, "a gap of %d zero samples" % longest
    print("tone and music check out")
    return 0


if __name__ == "__main__":
    sys.exit(main())
