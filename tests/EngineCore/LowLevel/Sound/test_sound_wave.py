#!/usr/bin/env python3
"""Plays a tone sound and a streamed music through the engine under OpenAL
Soft's wave writer and checks what was written: the tone is 440 Hz, and the
music, once it starts, never falls silent for more than 10 ms."""
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "Support"))
from wave_check import engine_tests_binary, play_to_wave, power  # noqa: E402


def play(binary, case, folder):
    return play_to_wave(binary, "SoundEndToEndTest." + case, folder, case)


def audible(samples):
    first = next(i for i, v in enumerate(samples) if v != 0.0)
    last = len(samples) - next(i for i, v in enumerate(reversed(samples)) if v != 0.0)
    return first, last


def main():
    binary = engine_tests_binary()
    if not binary:
        return 0
    with tempfile.TemporaryDirectory() as folder:
        rate, channels, left = play(binary, "ToneSound", folder)
        assert channels == 2, channels
        first, last = audible(left)
        tone = left[first:last]
        assert len(tone) > rate // 2, "the tone is %d samples long" % len(tone)
        at440, at880 = power(tone, rate, 440.0), power(tone, rate, 880.0)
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
