#!/usr/bin/env python3
"""Plays a movie with a 440 Hz track through the movie player and the sound
device under OpenAL Soft's wave writer, and checks that the written file holds
that tone for most of the movie."""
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
        rate, _, left = play_to_wave(binary, "MovieEndToEndTest.*", folder, "movie")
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
