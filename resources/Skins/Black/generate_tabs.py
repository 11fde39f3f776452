#!/usr/bin/env python3
"""Draws the meeting window's pane tab pictures as 24-bit BMP files.

EBOAR_TIP_?.bmp are the whiteboard tab's, CHAT_TIP_?.bmp the chat tab's,
each in four states: N normal, H hover, S current (pressed), D disabled.
The tab's caption is drawn over the picture by the button; the picture
gives the face, the frame and a small sign at the left (a board with a
stroke, a speech bubble). Our own drawing, free to use like the rest of
the program. Run from this folder: python3 generate_tabs.py
"""
import os
import sys

# The one picture writer, scripts/lib/pictures.py; no bytecode cache left
# beside it.
sys.dont_write_bytecode = True
TOP = os.path.join(os.path.dirname(os.path.abspath(__file__)), *[os.pardir] * 3)
sys.path.insert(0, os.path.join(TOP, "scripts", "lib"))
import pictures  # noqa: E402

WIDTH, HEIGHT = 70, 22

STATES = {
    # face top, face bottom, frame, sign
    "N": ((72, 72, 80), (56, 56, 64), (90, 90, 96), (170, 170, 178)),
    "H": ((92, 92, 102), (70, 70, 80), (120, 120, 128), (215, 215, 222)),
    "S": ((84, 144, 220), (50, 106, 180), (42, 90, 154), (255, 255, 255)),
    "D": ((50, 50, 54), (44, 44, 48), (66, 66, 70), (96, 96, 100)),
}


def board_sign(x, y):
    # A small board (10 x 8) with a diagonal stroke on it.
    if 6 <= x <= 15 and 7 <= y <= 14:
        edge = x in (6, 15) or y in (7, 14)
        stroke = 8 <= x <= 13 and y == 15 - (x - 6) and 8 <= y <= 13
        return edge or stroke
    return 7 <= x <= 14 and y == 16 and x % 3 == 1  # its stand


def chat_sign(x, y):
    # A speech bubble (10 x 7) with a tail at its bottom left.
    if 6 <= x <= 15 and 7 <= y <= 13:
        return x in (6, 15) or y in (7, 13) or (y == 10 and 8 <= x <= 13)
    return (y == 14 and x in (8, 9)) or (y == 15 and x == 8)


def tab(state, sign):
    top, bottom, frame, ink = STATES[state]

    def pixel(x, y):
        if pictures.on_rim(x, y, WIDTH, HEIGHT):
            return frame
        if state == "S" and y >= HEIGHT - 3:
            return (255, 200, 90)  # the current tab's mark along its bottom
        if sign(x, y):
            return ink
        t = y / (HEIGHT - 1)
        return tuple(round(a + (b - a) * t) for a, b in zip(top, bottom))

    return pixel


for state in STATES:
    pictures.write_bmp("EBOAR_TIP_%s.bmp" % state, WIDTH, HEIGHT, tab(state, board_sign))
    pictures.write_bmp("CHAT_TIP_%s.bmp" % state, WIDTH, HEIGHT, tab(state, chat_sign))
