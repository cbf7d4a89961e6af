"""Writes a Windows resource script whose bitmap resources are the given PNG
files, each converted to a 24-bit BMP file beside the script (Windows loads
bitmap resources only in that format). Uses only the standard library, so the
build needs nothing beyond Python itself.

usage: bitmap_resource_script.py OUTPUT.rc ID=FILE.png [ID=FILE.png ...]
"""
import os
import struct
import sys
import zlib


def paeth(left, up, upLeft):
    estimate = left + up - upLeft
    toLeft, toUp, toUpLeft = abs(estimate - left), abs(estimate - up), abs(estimate - upLeft)
    if toLeft <= toUp and toLeft <= toUpLeft:
        return left
    return up if toUp <= toUpLeft else upLeft


def read_png(path):
    """Returns (width, height, rows of RGB bytes) for an 8-bit, non-interlaced
    RGB or RGBA PNG file: the only kinds the artwork script writes."""
    with open(path, "rb") as source:
        data = source.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit("%s: not a PNG file" % path)
    position, compressed, header = 8, b"", None
    while position + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[position:position + 8])
        body = data[position + 8:position + 8 + length]
        position += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            compressed += body
        elif kind == b"IEND":
            break
    if header is None:
        sys.exit("%s: no image header" % path)
    width, height, depth, colour, _, _, interlace = header
    channels = {2: 3, 6: 4}.get(colour)
    if depth != 8 or channels is None or interlace != 0:
        sys.exit("%s: only 8-bit, non-interlaced RGB or RGBA images are supported" % path)
    raw = zlib.decompress(compressed)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        method, row = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for x in range(stride):
            left = row[x - channels] if x >= channels else 0
            upLeft = previous[x - channels] if x >= channels else 0
            predictor = (0, left, previous[x], (left + previous[x]) // 2,
                         paeth(left, previous[x], upLeft))[method]
            row[x] = (row[x] + predictor) & 0xFF
        rows.append(bytes(b for x in range(0, stride, channels) for b in row[x:x + 3]))
        previous = row
    return width, height, rows


def write_bmp(path, width, height, rows):
    """A bottom-up 24-bit BMP file at 96 dpi, blue-green-red, rows padded to four
    bytes."""
    padding = b"\0" * (-width * 3 % 4)
    pixels = b"".join(
        bytes(row[i] for x in range(0, width * 3, 3) for i in (x + 2, x + 1, x)) + padding
        for row in reversed(rows))
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 3780, 3780, 0, 0)
    header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(pixels), 0, 0, 14 + len(info))
    with open(path, "wb") as out:
        out.write(header + info + pixels)


def main(arguments):
    if len(arguments) < 2:
        sys.exit(__doc__)
    script, entries = arguments[0], arguments[1:]
    folder = os.path.dirname(os.path.abspath(script))
    stem = os.path.splitext(os.path.basename(script))[0]
    lines = ["// Generated from the bitmap files; edit those, not this.\n"]
    for entry in entries:
        number, _, source = entry.partition("=")
        bmp = os.path.join(folder, "%s_%s.bmp" % (stem, number))
        write_bmp(bmp, *read_png(source))
        lines.append('%d BITMAP "%s"\n' % (int(number), bmp.replace("\\", "/")))
    with open(script + ".tmp", "w") as out:
        out.writelines(lines)
    os.replace(script + ".tmp", script)


if __name__ == "__main__":
    main(sys.argv[1:])
