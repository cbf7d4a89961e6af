#!/usr/bin/env python3
"""Writes the demo sound every plug-in is rendered with: eight seconds of
stereo at 44.1 kHz, a plucked arpeggio over a low drone with a click track,
a short burst of noise and a small DC offset, so every effect has something
to work on. Usage: make_demo_sound.py OUT.wav"""

import math
import random
import struct
import sys
import wave

RATE = 44100
SECONDS = 8


def pluck(frequency, start, length, out_left, out_right, pan):
    # A decaying harmonic tone; pan 0 = left, 1 = right.
    first = int(start * RATE)
    for n in range(int(length * RATE)):
        i = first + n
        if i >= len(out_left):
            break
        t = n / RATE
        envelope = math.exp(-4.0 * t) * min(1.0, n / 64.0)
        sample = sum(math.sin(2 * math.pi * frequency * h * t) / h for h in (1, 2, 3, 5)) * envelope * 0.18
        out_left[i] += sample * (1.0 - pan)
        out_right[i] += sample * pan


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_demo_sound.py OUT.wav")
    frames = RATE * SECONDS
    left = [0.0] * frames
    right = [0.0] * frames
    notes = [220.0, 277.18, 329.63, 440.0, 329.63, 277.18]
    beat = 0.5  # 120 BPM
    for step in range(int(SECONDS / beat) * 2):
        start = step * beat / 2
        pluck(notes[step % len(notes)], start, 1.2, left, right, 0.25 + 0.5 * (step % 2))
    rng = random.Random(7)
    for i in range(frames):
        t = i / RATE
        drone = 0.08 * math.sin(2 * math.pi * 55.0 * t) * (0.6 + 0.4 * math.sin(2 * math.pi * 0.25 * t))
        click = 0.5 * math.exp(-(i % int(RATE * beat)) / 40.0) if (i % int(RATE * beat)) < 400 else 0.0
        noise = rng.uniform(-0.3, 0.3) if 5.0 <= t < 5.25 else 0.0
        left[i] += drone + click + noise + 0.05
        right[i] += drone + click * 0.7 + noise - 0.03
    with wave.open(sys.argv[1], "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(RATE)
        data = bytearray()
        for l, r in zip(left, right):
            data += struct.pack("<hh", int(max(-1.0, min(1.0, l)) * 32767), int(max(-1.0, min(1.0, r)) * 32767))
        out.writeframes(bytes(data))


if __name__ == "__main__":
    main()
