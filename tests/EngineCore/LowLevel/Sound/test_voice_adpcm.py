#!/usr/bin/env python3
"""An IMA ADPCM voice decoder written from the voice byte format: headers of
0x55, step index, predictor (signed 16-bit little-endian) before every 256
data bytes; two 4-bit codes per data byte, high nibble first; the coder step
d = ((s * (c & 7)) >> 2) + (s >> 3). It decodes the engine encoder's output of
a 1 kHz tone and must give the engine decoder's samples exactly."""
import os
import struct
import subprocess
import sys
import tempfile

INDEX = [-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8]
STEPS = [7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 21, 23, 25, 28, 31, 34, 37, 41, 45, 50, 55, 60, 66, 73,
         80, 88, 97, 107, 118, 130, 143, 157, 173, 190, 209, 230, 253, 279, 307, 337, 371, 408, 449, 494,
         544, 598, 658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552, 1707, 1878, 2066, 2272, 2499,
         2749, 3024, 3327, 3660, 4026, 4428, 4871, 5358, 5894, 6484, 7132, 7845, 8630, 9493, 10442, 11487,
         12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767]


def decode(data):
    out, p, i, pos, count = [], 0, 0, 0, 0
    while pos < len(data):
        if count % 256 == 0:
            assert data[pos] == 0x55, "no header at byte %d" % pos
            i = max(0, min(88, struct.unpack_from("<b", data, pos + 1)[0]))
            p = struct.unpack_from("<h", data, pos + 2)[0]
            pos += 4
        byte = data[pos]
        pos += 1
        count += 1
        for code in (byte >> 4, byte & 15):
            s = STEPS[i]
            i = max(0, min(88, i + INDEX[code]))
            d = ((s * (code & 7)) >> 2) + (s >> 3)
            p = max(-32768, min(32767, p - d if code & 8 else p + d))
            out.append(p)
    return out


def main():
    build = os.environ.get("TVX_BUILD_DIR")
    binary = os.path.join(build, "tests", "EngineCoreTests") if build else ""
    if not os.access(binary, os.X_OK):
        print("EngineCoreTests not built; nothing to check")
        return 0
    with tempfile.TemporaryDirectory() as folder:
        env = dict(os.environ, TVX_VOICE_OUT=folder)
        run = subprocess.run([binary, "--gtest_filter=VoiceCoding.ToneForThePythonDecoder"], env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
        assert run.returncode == 0, run.stdout.decode(errors="replace")
        with open(os.path.join(folder, "voice.adpcm"), "rb") as f:
            data = f.read()
        with open(os.path.join(folder, "voice.pcm"), "rb") as f:
            pcm = f.read()
    engine = list(struct.unpack("<%dh" % (len(pcm) // 2), pcm))
    ours = decode(data)
    assert len(ours) == len(engine), "%d samples here, %d from the engine" % (len(ours), len(engine))
    first = next((k for k, (a, b) in enumerate(zip(ours, engine)) if a != b), None)
    assert first is None, "sample %d: %d here, %d from the engine" % (first, ours[first], engine[first])
    loud = max(abs(v) for v in ours[4000:])
    assert loud > 6000, "the tone decodes to a peak of %d" % loud
    print("%d voice bytes decode alike" % len(data))
    return 0


if __name__ == "__main__":
    sys.exit(main())
