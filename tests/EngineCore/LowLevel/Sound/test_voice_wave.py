#!/usr/bin/env python3
"""Runs the voice road (encoder, decode stream, mixer, device) under OpenAL
Soft's wave writer and checks that the written file holds the 440 Hz tone.

The road is real time with a voice's short buffers: on a busy machine the
test's own loop (the microphone and the network) is late now and then and the
device plays a moment of silence. Such a cut spreads a whole-file tone
measure over every frequency, so the tone is measured in slices of an
eighth of a second, and most slices must hold it alone."""
import math
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "Support"))
from wave_check import engine_tests_binary, play_to_wave, power  # noqa: E402


def main():
    binary = engine_tests_binary()
    if not binary:
        return 0
    with tempfile.TemporaryDirectory() as folder:
        rate, _, left = play_to_wave(binary, "SoundFixture.VoiceRoadEndToEnd", folder, "voice")
    audible = [i for i, v in enumerate(left) if abs(v) > 0.01]
    assert audible, "the voice played no sound"
    voice = left[audible[0]:audible[-1]]
    assert len(voice) > rate, "the voice played %d samples" % len(voice)
    size = rate // 8
    # A Hann window: a slice's ends are cuts of their own.
    hann = [0.5 - 0.5 * math.cos(2.0 * math.pi * i / (size - 1)) for i in range(size)]
    slices = [[v * w for v, w in zip(voice[at:at + size], hann)] for at in range(0, len(voice) - size + 1, size)]
    worst = []
    for piece in slices:
        at440 = power(piece, rate, 440.0)
        worst.append(min(at440 / max(power(piece, rate, other), 1e-12) for other in (300.0, 880.0, 1320.0)))
    clean = sum(1 for ratio in worst if ratio > 30.0)
    assert clean * 4 >= len(slices) * 3, "the tone alone in %d of %d slices (440 Hz over the others: %s)" % (
        clean, len(slices), ", ".join("%.3g" % r for r in worst))
    print("the voice's tone checks out")
    return 0


if __name__ == "__main__":
    sys.exit(main())
