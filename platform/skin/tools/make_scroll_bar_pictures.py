#!/usr/bin/env python3
"""Draws the skinned scroll bar's pictures (our own, free to use like the rest
of the program) into resources/Skins/Black: for each state (normal, hover,
pressed, disabled) a button picture -- the up arrow in its top 19 pixels, the
groove in the middle, the down arrow in its bottom 19 pixels -- and a thumb
picture, 19 pixels wide, as 24-bit BMP files.

Run from the repository's top folder:
python3 platform/skin/tools/make_scroll_bar_pictures.py
"""
import os
import struct

OUT = os.path.join("resources", "Skins", "Black")
SIDE = 19  # the bar's width and each arrow's length

# state: (groove, arrow face, arrow mark, thumb)
STATES = {
    "N": ((0xC8, 0xC8, 0xC8), (0xBE, 0xBE, 0xBE), (0x5A, 0x5A, 0x5A), (0x9A, 0x9A, 0x9A)),
    "H": ((0xC8, 0xC8, 0xC8), (0xAF, 0xAF, 0xAF), (0x3C, 0x3C, 0x3C), (0x86, 0x86, 0x86)),
    "S": ((0xC8, 0xC8, 0xC8), (0x96, 0x96, 0x96), (0x28, 0x28, 0x28), (0x6E, 0x6E, 0x6E)),
    "D": ((0xD7, 0xD7, 0xD7), (0xD0, 0xD0, 0xD0), (0xA8, 0xA8, 0xA8), (0xD0, 0xD0, 0xD0)),
}


def bmp(width, height, pixels):
    stride = (width * 3 + 3) & ~3
    rows = b""
    for row in reversed(pixels):  # bottom-up
        line = b"".join(bytes((b, g, r)) for (r, g, b) in row)
        rows += line + b"\0" * (stride - len(line))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(rows), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    return header + info + rows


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


def main():
    for state, (groove, face, mark, knob) in STATES.items():
        with open(os.path.join(OUT, "VScrollBar_%s.bmp" % state), "wb") as f:
            f.write(bmp(SIDE, SIDE * 3, button(groove, face, mark)))
        with open(os.path.join(OUT, "VScrollBarThumb_%s.bmp" % state), "wb") as f:
            f.write(bmp(SIDE, 30, thumb(knob, groove)))


if __name__ == "__main__":
    main()
