"""Writes a Windows resource script whose bitmap resources are the given PNG
files, each converted to a 24-bit BMP file beside the script (Windows loads
bitmap resources only in that format). Needs Pillow.

usage: bitmap_resource_script.py OUTPUT.rc ID=FILE.png [ID=FILE.png ...]
"""
import os
import sys

from PIL import Image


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
        with Image.open(source) as image:
            image.convert("RGB").save(bmp, "BMP")
        lines.append('%d BITMAP "%s"\n' % (int(number), bmp.replace("\\", "/")))
    with open(script + ".tmp", "w") as out:
        out.writelines(lines)
    os.replace(script + ".tmp", script)


if __name__ == "__main__":
    main(sys.argv[1:])
