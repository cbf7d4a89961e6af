#!/usr/bin/env python3
"""Compares the samples of two 32-bit float WAV files (RIFF or RF64) and
exits with status 1 unless they are identical, saying how many differ and by
how much (the largest difference, and the most units in the last place, ULPs,
between two samples). Headers and extra chunks may differ.

usage: compare_wav_samples.py A.wav B.wav"""

import array
import struct
import sys


def samples(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] not in (b"RIFF", b"RF64") or data[8:12] != b"WAVE":
        sys.exit("%s: not a WAV file" % path)
    at, form, long_size = 12, None, None
    while at + 8 <= len(data):
        kind, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        body = at + 8
        if kind == b"ds64":
            long_size = struct.unpack("<Q", data[body + 8:body + 16])[0]
        elif kind == b"fmt ":
            form = struct.unpack("<HHIIHH", data[body:body + 16])
        elif kind == b"data":
            if size == 0xFFFFFFFF and long_size is not None:
                size = long_size
            if form is None or form[0] != 3 or form[5] != 32:
                sys.exit("%s: not 32-bit float samples" % path)
            values = array.array("f")
            values.frombytes(data[body:body + size - size % 4])
            return form[1], form[2], values
        at = body + size + (size & 1)
    sys.exit("%s: no data chunk" % path)


def ordered(value):
    """The float's place on the line of all floats: neighbours differ by 1."""
    bits = struct.unpack("<i", struct.pack("<f", value))[0]
    return bits if bits >= 0 else -(bits & 0x7FFFFFFF)


def main(first, second):
    a, b = samples(first), samples(second)
    if a[:2] != b[:2] or len(a[2]) != len(b[2]):
        sys.exit("%s and %s: %d and %d channels at %d and %d Hz, %d and %d samples"
                 % (first, second, a[0], b[0], a[1], b[1], len(a[2]), len(b[2])))
    pairs = [(x, y) for x, y in zip(a[2], b[2]) if x != y]
    if pairs:
        largest = max(abs(x - y) for x, y in pairs)
        ulps = max(abs(ordered(x) - ordered(y)) for x, y in pairs)
        sys.exit("%s and %s: %d of %d samples differ, by up to %g (%d ULPs)"
                 % (first, second, len(pairs), len(a[2]), largest, ulps))


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
