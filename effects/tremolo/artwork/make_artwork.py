#!/usr/bin/python3
"""Draws the eight bitmaps of the UNDULIX editor and writes them as PNG files.

Run it from anywhere; it writes effects/tremolo/resources/<id>_<name>.png. The
build embeds the committed PNG files and never runs this script, so commit its
output together with any change here.

Needs Pillow (Debian: python3-pil) and the Liberation fonts (Debian:
fonts-liberation2).

The control rectangles below are the editor's own (tremolo_editor.cpp); the
panel paints tracks, slots and labels exactly where those controls sit.
"""

import math
import os
import random

from PIL import Image, ImageDraw, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "resources")
FONT_DIR = "/usr/share/fonts/truetype/liberation2"

# Control rectangles (left, top, right, bottom) in editor pixels.
FREQUENCY_SLIDER = (42, 64, 61, 194)
FREQUENCY_DISPLAY = (31, 207, 72, 215)
WAVE_BUTTONS = [(105, 62, 123, 80), (105, 84, 123, 102), (105, 106, 123, 124), (105, 128, 123, 146)]
BAR_RESET = (105, 156, 182, 181)
DEPTH_SLIDER = (210, 64, 229, 186)
LEVEL_SLIDER = (252, 64, 271, 186)
TEMPO_SWITCH = (17, 226, 86, 246)
MODE_BUTTONS = [(196, 214, 214, 232), (196, 236, 214, 254)]
ABOUT_HOT_SPOT = (261, 6, 294, 38)
RESET_SLIDER = (105, 202, 180, 247)
ABOUT_PANEL_TOP = 41
HANDLE_HEIGHT = 9
MARKER_WIDTH = 9

# Sections (left, top, right, bottom), each framing its controls.
FREQUENCY_SECTION = (6, 44, 97, 256)
OSCILLATOR_SECTION = (99, 44, 188, 256)
OUTPUT_SECTION = (190, 44, 294, 256)
HEADING_HEIGHT = 14

# Colours.
PANEL_TOP = (118, 28, 32)
PANEL_BOTTOM = (82, 17, 21)
SECTION_FILL = (64, 13, 17)
HEADING_FILL = (44, 8, 11)
BEVEL_DARK = (30, 5, 7)
BEVEL_LIGHT = (154, 74, 72)
TRACK = (24, 6, 8)
TICK = (170, 120, 112)
CREAM = (244, 222, 202)
LABEL = (226, 200, 188)
DIM_LABEL = (170, 128, 120)
DISPLAY_BACK = (37, 37, 37)  # the display control's own back and frame colour
HANDLE = (140, 115, 115)
LIGHT_FACE = (226, 196, 184)
LIGHT_EDGE = (255, 242, 234)
LIGHT_SHADOW = (146, 104, 98)
DARK_FACE = (46, 11, 14)
DARK_TEXT = (104, 18, 22)
SCREEN = (18, 5, 7)
GRID = (52, 22, 24)
WAVE = (255, 176, 102)
SEPARATOR = (8, 2, 3)
MARKER_YELLOW = (255, 214, 0)
MARKER_EDGE = (120, 80, 0)
MARKER_LINE = (255, 236, 110)
WHITE = (255, 255, 255)  # drawn transparent by the editor


def font(size, bold=False):
    name = "LiberationSans-Bold.ttf" if bold else "LiberationSans-Regular.ttf"
    return ImageFont.truetype(os.path.join(FONT_DIR, name), size)


def spaced_width(draw, text, face, spacing):
    return sum(draw.textlength(c, font=face) for c in text) + spacing * (len(text) - 1)


def draw_text(draw, box, text, face, colour, align="centre", spacing=0):
    """Draws text vertically centred in box; align is left, centre or right."""
    left, top, right, bottom = box
    width = spaced_width(draw, text, face, spacing)
    ascent, descent = face.getmetrics()
    if align == "left":
        x = left
    elif align == "right":
        x = right - width
    else:
        x = left + (right - left - width) / 2
    # Centre the capital height, not the full line, so labels sit level with controls.
    cap_top = face.getbbox("H")[1]
    cap_height = face.getbbox("H")[3] - cap_top
    y = top + (bottom - top - cap_height) / 2 - cap_top
    for c in text:
        draw.text((round(x), round(y)), c, font=face, fill=colour)
        x += draw.textlength(c, font=face) + spacing


def bevel(draw, box, light, dark, sunken=True):
    """One-pixel bevel just inside box: sunken has dark top-left edges."""
    left, top, right, bottom = box
    first, second = (dark, light) if sunken else (light, dark)
    draw.line([(left, bottom), (left, top), (right, top)], fill=first)
    draw.line([(right, top + 1), (right, bottom), (left + 1, bottom)], fill=second)


def around(box, by):
    left, top, right, bottom = box
    return (left - by, top - by, right + by, bottom + by)


def vertical_gradient(size, top, bottom):
    width, height = size
    image = Image.new("RGB", size)
    pixels = image.load()
    for y in range(height):
        t = y / max(1, height - 1)
        colour = tuple(round(a + (b - a) * t) for a, b in zip(top, bottom))
        for x in range(width):
            pixels[x, y] = colour
    return image


def add_grain(image, box, amount, seed):
    """A faint fixed grain so large areas do not look flat."""
    rng = random.Random(seed)
    pixels = image.load()
    left, top, right, bottom = box
    for y in range(top, bottom):
        for x in range(left, right):
            d = rng.randint(-amount, amount)
            r, g, b = pixels[x, y][:3]
            pixels[x, y] = (max(0, min(255, r + d)), max(0, min(255, g + d)), max(0, min(255, b + d)))


def draw_section(draw, box, heading):
    left, top, right, bottom = box
    draw.rectangle(box, fill=SECTION_FILL)
    bevel(draw, box, BEVEL_LIGHT, BEVEL_DARK)
    strip = (left + 1, top + 1, right - 1, top + HEADING_HEIGHT)
    draw.rectangle(strip, fill=HEADING_FILL)
    draw.line([(left + 1, top + HEADING_HEIGHT + 1), (right - 1, top + HEADING_HEIGHT + 1)], fill=BEVEL_DARK)
    draw_text(draw, strip, heading, font(9, bold=True), CREAM, spacing=1.2)


def draw_slider_track(draw, slider, tick_side="both"):
    """A recessed slot exactly under the slider, ticks at the handle's centre rows."""
    left, top, right, bottom = slider
    # The slider draws the panel's own pixels inside its rectangle: keep them plain and dark.
    draw.rectangle((left, top, right - 1, bottom - 1), fill=TRACK)
    bevel(draw, (left - 1, top - 1, right, bottom), BEVEL_LIGHT, BEVEL_DARK)
    first = top + HANDLE_HEIGHT // 2
    last = bottom - 1 - HANDLE_HEIGHT // 2
    for i in range(11):
        y = round(first + (last - first) * i / 10)
        length = 5 if i % 5 == 0 else 3
        if tick_side in ("both", "left"):
            draw.line([(left - 3 - length, y), (left - 3, y)], fill=TICK)
        if tick_side in ("both", "right"):
            draw.line([(right + 2, y), (right + 2 + length, y)], fill=TICK)


def draw_slot(draw, box):
    """A sunken frame one pixel around a control that covers box."""
    bevel(draw, around(box, 1), BEVEL_LIGHT, BEVEL_DARK)


def draw_about_button(image):
    """The round about button, drawn four times larger and reduced for smooth edges."""
    left, top, right, bottom = ABOUT_HOT_SPOT
    scale = 4
    width, height = right - left + 1, bottom - top + 1
    big = Image.new("RGBA", (width * scale, height * scale), (0, 0, 0, 0))
    d = ImageDraw.Draw(big)
    cx, cy = width * scale / 2, height * scale / 2
    r = 15 * scale
    d.ellipse((cx - r, cy - r, cx + r, cy + r), fill=BEVEL_DARK + (255,))
    r1 = r - 1.5 * scale
    d.ellipse((cx - r1, cy - r1, cx + r1, cy + r1), fill=BEVEL_LIGHT + (255,))
    r2 = r1 - 1.5 * scale
    d.ellipse((cx - r2, cy - r2 + scale, cx + r2, cy + r2 + scale), fill=(58, 11, 14, 255))
    d.ellipse((cx - r2, cy - r2, cx + r2, cy + r2), fill=(96, 22, 26, 255))
    # An "i": a dot and a stem.
    dot = 2.2 * scale
    d.ellipse((cx - dot, cy - 8 * scale - dot, cx + dot, cy - 8 * scale + dot), fill=CREAM + (255,))
    d.rounded_rectangle((cx - 1.8 * scale, cy - 3.5 * scale, cx + 1.8 * scale, cy + 9 * scale),
                        radius=scale, fill=CREAM + (255,))
    small = big.resize((width, height), Image.LANCZOS)
    image.alpha_composite(small, (left, top))


def draw_title(image, draw):
    title_face = font(27, bold=True)
    draw_text(draw, (11, 6, 200, 31), "UNDULIX", title_face, (40, 6, 8), align="left", spacing=2.5)
    draw_text(draw, (10, 5, 199, 30), "UNDULIX", title_face, CREAM, align="left", spacing=2.5)
    draw_text(draw, (11, 31, 200, 39), "TREMOLO / AUTO-PANNER", font(8, bold=True), (232, 170, 150),
              align="left", spacing=1.0)
    # A small wave beside the name, the product's mark.
    big = Image.new("RGBA", (72 * 4, 30 * 4), (0, 0, 0, 0))
    d = ImageDraw.Draw(big)
    points = []
    for i in range(0, 72 * 4 + 1):
        t = i / (72 * 4)
        amplitude = 11 * 4 * (1 - t) + 3 * 4
        points.append((i, 15 * 4 - amplitude * math.sin(2 * math.pi * 2.2 * t)))
    d.line(points, fill=(232, 150, 120, 255), width=2 * 4, joint="curve")
    image.alpha_composite(big.resize((72, 30), Image.LANCZOS), (176, 6))
    draw_text(draw, (176, 31, 254, 39), "qel Plugs", font(8, bold=True), (232, 170, 150), align="right",
              spacing=0.6)
    draw.line([(8, 41), (292, 41)], fill=BEVEL_DARK)
    draw.line([(8, 42), (292, 42)], fill=(150, 62, 62))


def make_background():
    image = vertical_gradient((300, 262), PANEL_TOP, PANEL_BOTTOM).convert("RGBA")
    add_grain(image, (0, 0, 300, 262), 3, 128)
    draw = ImageDraw.Draw(image)
    bevel(draw, (0, 0, 299, 261), BEVEL_DARK, (150, 62, 62), sunken=False)
    draw_title(image, draw)
    draw_about_button(image)
    draw = ImageDraw.Draw(image)

    label_face = font(11)
    small_face = font(10, bold=True)

    # Frequency: the rate slider, its text display and the Frequency/Tempo switch.
    draw_section(draw, FREQUENCY_SECTION, "FREQUENCY")
    draw_slider_track(draw, FREQUENCY_SLIDER)
    display_box = around(FREQUENCY_DISPLAY, 3)
    draw.rectangle(display_box, fill=DISPLAY_BACK)
    bevel(draw, display_box, BEVEL_LIGHT, BEVEL_DARK)
    draw_slot(draw, TEMPO_SWITCH)
    draw.line([(14, 220), (89, 220)], fill=BEVEL_DARK)
    draw.line([(14, 221), (89, 221)], fill=(100, 36, 38))

    # Oscillator: waveform buttons with their names, Bar Reset, and the Reset To picture.
    draw_section(draw, OSCILLATOR_SECTION, "OSCILLATOR")
    for button, name in zip(WAVE_BUTTONS, ["Sine", "Sawtooth", "Square", "S/H"]):
        draw_slot(draw, button)
        left, top, right, bottom = button
        draw_text(draw, (right + 6, top, 185, bottom), name, label_face, LABEL, align="left")
    draw_slot(draw, BAR_RESET)
    draw_text(draw, (RESET_SLIDER[0], 187, 185, 198), "Reset To:", small_face, LABEL, align="left")
    draw_slot(draw, RESET_SLIDER)
    draw.rectangle((RESET_SLIDER[0], RESET_SLIDER[1], RESET_SLIDER[2] - 1, RESET_SLIDER[3] - 1), fill=SCREEN)

    # Output: depth and level sliders, and the Tremolo/Auto-Panner pair.
    draw_section(draw, OUTPUT_SECTION, "OUTPUT")
    draw_slider_track(draw, DEPTH_SLIDER)
    draw_slider_track(draw, LEVEL_SLIDER)
    for slider, name in ((DEPTH_SLIDER, "Depth"), (LEVEL_SLIDER, "Level")):
        centre = (slider[0] + slider[2]) / 2
        draw_text(draw, (centre - 20, 190, centre + 20, 200), name, small_face, LABEL)
    draw.line([(194, 206), (290, 206)], fill=BEVEL_DARK)
    draw.line([(194, 207), (290, 207)], fill=(100, 36, 38))
    for button, name in zip(MODE_BUTTONS, ["Tremolo", "Auto-Panner"]):
        draw_slot(draw, button)
        left, top, right, bottom = button
        draw_text(draw, (right + 6, top, 292, bottom), name, label_face, LABEL, align="left")
    return image.convert("RGB")


def make_handle():
    return Image.new("RGB", (19, HANDLE_HEIGHT), HANDLE)


def light_plate(draw, box):
    draw.rectangle(box, fill=LIGHT_FACE)
    bevel(draw, box, LIGHT_EDGE, LIGHT_SHADOW, sunken=False)
    left, top, right, bottom = box
    bevel(draw, (left + 1, top + 1, right - 1, bottom - 1), (246, 226, 216), (186, 150, 142), sunken=False)


def dark_plate(draw, box):
    draw.rectangle(box, fill=DARK_FACE)
    bevel(draw, box, (110, 46, 46), BEVEL_DARK, sunken=True)


def make_check_box():
    image = Image.new("RGB", (18, 36))
    draw = ImageDraw.Draw(image)
    dark_plate(draw, (0, 0, 17, 17))
    draw.rectangle((6, 6, 11, 11), fill=(70, 20, 22))
    light_plate(draw, (0, 18, 17, 35))
    # A check mark on the lit frame.
    big = Image.new("RGBA", (18 * 4, 18 * 4), (0, 0, 0, 0))
    ImageDraw.Draw(big).line([(4.5 * 4, 9 * 4), (7.5 * 4, 12.5 * 4), (13.5 * 4, 5 * 4)],
                             fill=DARK_TEXT + (255,), width=int(2.4 * 4), joint="curve")
    image = image.convert("RGBA")
    image.alpha_composite(big.resize((18, 18), Image.LANCZOS), (0, 18))
    return image.convert("RGB")


def make_two_state_words(size, upper, lower, upper_text):
    """Two frames stacked: the upper a dark plate, the lower a lit plate with dark text."""
    width, height = size
    image = Image.new("RGB", (width, height * 2))
    draw = ImageDraw.Draw(image)
    face = font(11, bold=True)
    upper_box = (0, 0, width - 1, height - 1)
    dark_plate(draw, upper_box)
    draw_text(draw, upper_box, upper, face, upper_text, spacing=0.3)
    lower_box = (0, height, width - 1, 2 * height - 1)
    light_plate(draw, lower_box)
    draw_text(draw, lower_box, lower, face, DARK_TEXT, spacing=0.3)
    return image


def make_bar_reset():
    # Off reads dim; on lights up.
    return make_two_state_words((77, 25), "Bar Reset", "Bar Reset", DIM_LABEL)


def make_tempo_switch():
    # Both words name a mode in force, so Frequency stays as legible as Tempo.
    return make_two_state_words((69, 20), "Frequency", "Tempo", LABEL)


def make_about():
    image = vertical_gradient((300, 221), (60, 12, 16), (34, 6, 9)).convert("RGBA")
    add_grain(image, (0, 0, 300, 221), 2, 132)
    draw = ImageDraw.Draw(image)
    bevel(draw, (0, 0, 299, 220), (170, 90, 86), BEVEL_DARK, sunken=False)
    bevel(draw, (4, 4, 295, 216), (150, 62, 62), BEVEL_DARK, sunken=True)
    draw_text(draw, (0, 12, 300, 34), "UNDULIX", font(24, bold=True), CREAM, spacing=3)
    draw_text(draw, (0, 38, 300, 48), "Undulix+ tremolo and auto-panner  \u00b7  version 1.0",
              font(10), (232, 170, 150))
    draw_text(draw, (0, 51, 300, 61), "qel Plugs", font(10, bold=True), (232, 170, 150))
    draw.line([(40, 70), (260, 70)], fill=(120, 48, 48))
    lines = [
        ("Frequency", "0 to 30 Hz, or a note length with Tempo"),
        ("Waveform", "sine, sawtooth, square, sample and hold"),
        ("Bar Reset", "restarts the wave at every bar, at Reset To"),
        ("Output", "depth of the swing and output level"),
        ("Mode", "tremolo, or auto-pan between the sides"),
        ("Sliders", "ctrl-click centres; shift drags finely"),
        ("MIDI CC", "1 rate  7 level  8 depth  9 wave  10 tempo"),
        ("", "11 bar reset  12 reset to  13 mode"),
    ]
    key_face = font(10, bold=True)
    text_face = font(10)
    y = 78
    for key, text in lines:
        draw_text(draw, (14, y, 72, y + 12), key, key_face, LABEL, align="right")
        draw_text(draw, (80, y, 292, y + 12), text, text_face, (214, 186, 176), align="left")
        y += 15
    draw_text(draw, (0, 200, 300, 210), "click to close", font(9), DIM_LABEL, spacing=0.5)
    return image.convert("RGB")


WAVE_FRAME = (76, 47)
CYCLE_START = RESET_SLIDER[0] + MARKER_WIDTH // 2 - RESET_SLIDER[0]  # marker line at value 0
CYCLE_END = CYCLE_START + 66  # and at value 1: the slider's travel


def waveform_value(kind, phase):
    phase %= 1.0
    if kind == "sine":
        return math.sin(2 * math.pi * phase)
    if kind == "sawtooth":  # falls from +1 to -1
        return 1 - 2 * phase
    return 1.0 if phase < 0.5 else -1.0


def draw_wave_frame(image, index, kind):
    width, height = WAVE_FRAME
    top = index * height
    frame = Image.new("RGB", (width * 4, height * 4), SCREEN)
    d = ImageDraw.Draw(frame)
    centre = 23
    amplitude = 16

    def px(x, y):
        return (x * 4 + 2, (y + 0.5) * 4)

    for i in range(5):
        x = round(CYCLE_START + 66 * i / 4)
        d.line([px(x, 1), px(x, 45)], fill=GRID, width=4)
    for y in (centre - amplitude, centre, centre + amplitude):
        d.line([px(0, y), px(width - 1, y)], fill=GRID, width=4)

    if kind == "hold":
        rng = random.Random(133)
        level = 0.0
        for step in range(0, width, 11):
            new_level = rng.uniform(-0.9, 0.9)
            y0, y1 = centre - amplitude * level, centre - amplitude * new_level
            d.line([px(step, y0), px(step, y1), px(min(step + 11, width - 1), y1)], fill=(110, 60, 40), width=5)
            level = new_level
        cx, cy, r = width / 2 * 4, (centre + 0.5) * 4, 17 * 4
        d.ellipse((cx - r, cy - r, cx + r, cy + r), outline=(226, 32, 28), width=4 * 4)
        a = math.radians(45)
        inner = r - 2 * 4
        d.line([(cx - inner * math.cos(a), cy - inner * math.sin(a)),
                (cx + inner * math.cos(a), cy + inner * math.sin(a))], fill=(226, 32, 28), width=4 * 4)
    else:
        points = []
        previous = None
        for sx in range(0, (width - 1) * 4 + 1):
            x = sx / 4
            phase = (x - CYCLE_START) / 66
            y = centre - amplitude * waveform_value(kind, phase)
            point = (sx + 2, (y + 0.5) * 4)
            if previous is not None and abs(point[1] - previous[1]) > amplitude * 4:
                points.append((point[0], previous[1]))  # vertical edge of a jump
            points.append(point)
            previous = point
        d.line(points, fill=WAVE, width=int(1.6 * 4), joint="curve")
    small = frame.resize((width, height), Image.LANCZOS)
    image.paste(small, (0, top))
    draw = ImageDraw.Draw(image)
    # The separator: the frame's first and last rows, which the slider never shows.
    draw.line([(0, top), (width - 1, top)], fill=SEPARATOR)
    draw.line([(0, top + height - 1), (width - 1, top + height - 1)], fill=SEPARATOR)


def make_waveforms():
    image = Image.new("RGB", (WAVE_FRAME[0], WAVE_FRAME[1] * 4), SCREEN)
    for index, kind in enumerate(["sine", "sawtooth", "square", "hold"]):
        draw_wave_frame(image, index, kind)
    return image


def make_marker():
    """Drawn without smoothing: every pixel is either pure white (transparent) or opaque."""
    image = Image.new("RGB", (MARKER_WIDTH, 45), WHITE)
    pixels = image.load()
    centre = MARKER_WIDTH // 2
    for row in range(5):
        for x in range(row, MARKER_WIDTH - row):
            edge = x in (row, MARKER_WIDTH - 1 - row) or row == 0
            colour = MARKER_EDGE if edge else MARKER_YELLOW
            pixels[x, row] = colour
            pixels[x, 44 - row] = colour
    for y in range(5, 40):
        pixels[centre, y] = MARKER_LINE if y % 2 == 1 else WHITE
    return image


BITMAPS = [
    (128, "background", make_background),
    (129, "handle", make_handle),
    (130, "check_box", make_check_box),
    (131, "bar_reset", make_bar_reset),
    (132, "about", make_about),
    (133, "waveforms", make_waveforms),
    (134, "marker", make_marker),
    (135, "tempo_switch", make_tempo_switch),
]


def main():
    os.makedirs(OUT, exist_ok=True)
    for resource_id, name, make in BITMAPS:
        image = make().convert("RGB")
        image.save(os.path.join(OUT, f"{resource_id}_{name}.png"), optimize=True)


if __name__ == "__main__":
    main()
