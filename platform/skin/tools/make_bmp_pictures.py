#!/usr/bin/env python3
"""Draws the skin's BMP pictures (our own, free to use like the rest of the
program) into resources/Skins/Black, as 24-bit BMP files:
- the skinned scroll bar: for each state (normal, hover, pressed, disabled) a
  button picture -- the up arrow in its top 19 pixels, the groove in the
  middle, the down arrow in its bottom 19 pixels -- and a thumb picture, 19
  pixels wide; and the same turned for a horizontal bar (HScrollBar*: the
  left arrow in its first 19 pixels, the right arrow in its last 19, 19
  pixels high);
- the voice recording strip: its normal and its highlighted (elapsed) face.

Run from the repository's top folder:
python3 platform/skin/tools/make_bmp_pictures.py
"""
import os
import sys

# The one picture writer, scripts/lib/pictures.py; no bytecode cache left
# beside it.
sys.dont_write_bytecode = True
TOP = os.path.join(os.path.dirname(os.path.abspath(__file__)), *[os.pardir] * 3)
sys.path.insert(0, os.path.join(TOP, "scripts", "lib"))
import pictures  # noqa: E402

OUT = os.path.join("resources", "Skins", "Black")
SIDE = 19  # the bar's width and each arrow's length

# state: (groove, arrow face, arrow mark, thumb)
STATES = {
    "N": ((0xC8, 0xC8, 0xC8), (0xBE, 0xBE, 0xBE), (0x5A, 0x5A, 0x5A), (0x9A, 0x9A, 0x9A)),
    "H": ((0xC8, 0xC8, 0xC8), (0xAF, 0xAF, 0xAF), (0x3C, 0x3C, 0x3C), (0x86, 0x86, 0x86)),
    "S": ((0xC8, 0xC8, 0xC8), (0x96, 0x96, 0x96), (0x28, 0x28, 0x28), (0x6E, 0x6E, 0x6E)),
    "D": ((0xD7, 0xD7, 0xD7), (0xD0, 0xD0, 0xD0), (0xA8, 0xA8, 0xA8), (0xD0, 0xD0, 0xD0)),
}


bmp = pictures.bmp


def arrow(face, mark, up):
    """One arrow button: a face with a one-pixel inset and a triangle."""
    px = [[face] * SIDE for _ in range(SIDE)]
    for i in range(4):  # triangle rows, tip first
        y = 7 + i if up else 11 - i
        for x in range(SIDE // 2 - i, SIDE // 2 + i + 1):
            px[y][x] = mark
    return px


def button(groove, face, mark):
    px = arrow(face, mark, True)
    px += [[groove] * SIDE for _ in range(SIDE)]
    px += arrow(face, mark, False)
    return px


def thumb(colour, groove):
    height = 30
    px = [[groove] * SIDE for _ in range(height)]
    for y in range(height):
        for x in range(3, SIDE - 3):
            corner = (y in (0, height - 1)) and x in (3, SIDE - 4)
            if not corner:
                px[y][x] = colour
    return px


def transposed(px):
    """The picture mirrored on its diagonal: a vertical bar's picture becomes
    a horizontal one's (up turns left, down turns right)."""
    return [list(column) for column in zip(*px)]


def record_strip(top, bottom, edge):
    """The recording strip, 162 x 20: a vertical gradient inside a frame."""
    width, height = 162, 20
    px = []
    for y in range(height):
        t = y / (height - 1)
        colour = tuple(int(a + (b - a) * t) for a, b in zip(top, bottom))
        row = [colour] * width
        if y in (0, height - 1):
            row = [edge] * width
        else:
            row[0] = row[-1] = edge
        px.append(row)
    return px


def main():
    for state, (groove, face, mark, knob) in STATES.items():
        with open(os.path.join(OUT, "VScrollBar_%s.bmp" % state), "wb") as f:
            f.write(bmp(SIDE, SIDE * 3, button(groove, face, mark)))
        with open(os.path.join(OUT, "VScrollBarThumb_%s.bmp" % state), "wb") as f:
            f.write(bmp(SIDE, 30, thumb(knob, groove)))
        with open(os.path.join(OUT, "HScrollBar_%s.bmp" % state), "wb") as f:
            f.write(bmp(SIDE * 3, SIDE, transposed(button(groove, face, mark))))
        with open(os.path.join(OUT, "HScrollBarThumb_%s.bmp" % state), "wb") as f:
            f.write(bmp(30, SIDE, transposed(thumb(knob, groove))))
    strips = {
        "n": ((0xF2, 0xF2, 0xF2), (0xD8, 0xD8, 0xDC), (0xA0, 0xA0, 0xA8)),
        "h": ((0xB4, 0xDC, 0x96), (0x78, 0xB4, 0x5A), (0x5A, 0x8C, 0x46)),
    }
    for name, (top, bottom, edge) in strips.items():
        with open(os.path.join(OUT, "audio_record_progress_%s.bmp" % name), "wb") as f:
            f.write(bmp(162, 20, record_strip(top, bottom, edge)))


if __name__ == "__main__":
    main()
