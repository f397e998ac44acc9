#!/usr/bin/env python3
"""Runs the voice road (encoder, decode stream, mixer, device) under OpenAL
Soft's wave writer and checks that the written file holds the 440 Hz tone."""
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
    at440 = power(voice, rate, 440.0)
    for other in (300.0, 880.0, 1320.0):
        assert at440 > 30.0 * power(voice, rate, other), "440 Hz %g, %g Hz %g" % (at440, other, power(voice, rate, other))
    print("the voice's tone checks out")
    return 0


if __name__ == "__main__":
    sys.exit(main())
