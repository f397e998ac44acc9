"""Shared by the Python checks that run EngineCoreTests under OpenAL Soft's
wave writer: finding the test binary, running a test case into a WAV file,
reading that file back and measuring a tone's power in it."""
import math
import os
import struct
import subprocess


def engine_tests_binary():
    """Path of the built EngineCoreTests, or "" when there is none to run."""
    build = os.environ.get("TVX_BUILD_DIR")
    binary = os.path.join(build, "tests", "EngineCoreTests") if build else ""
    if not os.access(binary, os.X_OK):
        print("EngineCoreTests not built; nothing to check")
        return ""
    return binary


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


def power(samples, rate, hertz):
    """Goertzel power of the given frequency in the samples."""
    k = 2.0 * math.cos(2.0 * math.pi * hertz / rate)
    s1 = s2 = 0.0
    for x in samples:
        s1, s2 = x + k * s1 - s2, s1
    return s1 * s1 + s2 * s2 - k * s1 * s2


def play_to_wave(binary, gtest_filter, folder, name):
    """Runs the test cases matching gtest_filter with OpenAL Soft writing its
    output to folder/name.wav, and returns read_wave of that file."""
    wave = os.path.join(folder, name + ".wav")
    conf = os.path.join(folder, name + ".conf")
    with open(conf, "w") as f:
        f.write("drivers = wave\n[wave]\nfile = %s\n" % wave)
    env = dict(os.environ, ALSOFT_DRIVERS="wave", ALSOFT_CONF=conf, TVX_SOUND_WAVE="1")
    run = subprocess.run([binary, "--gtest_filter=" + gtest_filter], env=env,
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
    assert run.returncode == 0, run.stdout.decode(errors="replace")
    return read_wave(wave)
