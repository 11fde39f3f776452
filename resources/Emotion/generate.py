#!/usr/bin/env python3
"""Draws the default emoticon set (24 x 24 PNG faces, one page of the picker)
and its group file.

The pictures are generated here and are free to use like the rest of the
program. Run from this folder: python3 generate.py
"""
import math
import os
import sys

# The one picture writer, scripts/lib/pictures.py; no bytecode cache left
# beside it.
sys.dont_write_bytecode = True
TOP = os.path.join(os.path.dirname(os.path.abspath(__file__)), *[os.pardir] * 2)
sys.path.insert(0, os.path.join(TOP, "scripts", "lib"))
import pictures  # noqa: E402

SIZE = 24
FACES = [
    # name, tip text, face colour, mouth (curve of the smile), eyes closed
    ("smile", "微笑", (255, 214, 64), 1.0, False),
    ("laugh", "大笑", (255, 200, 40), 1.6, True),
    ("sad", "难过", (120, 170, 255), -1.0, False),
    ("plain", "无语", (230, 230, 160), 0.0, False),
    ("blush", "害羞", (255, 170, 170), 0.8, True),
    ("wink", "眨眼", (255, 214, 64), 1.2, False),
]


def png(pixels):
    return pictures.png(SIZE, SIZE, pixels)


def face(colour, curve, closed, wink):
    rows = []
    c = (SIZE - 1) / 2
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            d = math.hypot(x - c, y - c)
            px = (0, 0, 0, 0)
            if d <= 11:
                px = colour + (255,)
            if 10 < d <= 11:
                px = (90, 60, 20, 255)
            for ex in (8, 15):
                shut = closed or (wink and ex == 15)
                if shut and y == 9 and abs(x - ex) <= 1:
                    px = (40, 30, 20, 255)
                if not shut and abs(x - ex) <= 1 and 8 <= y <= 10:
                    px = (40, 30, 20, 255)
            mx = (x - c) / 6
            if abs(mx) <= 1:
                my = 16 + curve * (1 - mx * mx) * 1.5 - (curve < 0) * 2
                if abs(y - my) <= 0.6:
                    px = (120, 40, 30, 255)
            row.extend(px)
        rows.append(row)
    return png(rows)


# The rest of the page: every eye with every mouth, plain and with one of
# three extras (red cheeks, a tear, angry brows), each in its own colour.
EYES = [
    # name, tip text
    ("open", ""),
    ("shut", "眯眼"),
    ("wink", "眨眼"),
    ("wide", "瞪眼"),
    ("dizzy", "晕"),
    ("heart", "花痴"),
]
MOUTHS = [
    ("smile", "微笑"),
    ("grin", "大笑"),
    ("frown", "难过"),
    ("flat", "无语"),
    ("oh", "惊讶"),
    ("tongue", "吐舌"),
]
EXTRAS = [
    # name, tip text, face colour
    ("", "", (255, 214, 64)),
    ("blush", "脸红", (255, 190, 150)),
    ("tear", "流泪", (150, 200, 255)),
    ("angry", "生气", (255, 140, 90)),
]
PAGE = 16 * 9  # the picker's cells on one page
OUTLINE = (90, 60, 20, 255)
DARK = (40, 30, 20, 255)
MOUTH = (120, 40, 30, 255)


def combined(eye, mouth, extra, colour):
    c = (SIZE - 1) / 2
    rows = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            d = math.hypot(x - c, y - c)
            px = (0, 0, 0, 0)
            if d <= 11:
                px = colour + (255,)
            if 10 < d <= 11:
                px = OUTLINE
            if extra == "blush" and (math.hypot(x - 6, y - 13) <= 1.6 or math.hypot(x - 17, y - 13) <= 1.6):
                px = (235, 90, 110, 255)
            if extra == "angry":
                for ex, slope in ((8, 1), (15, -1)):
                    if abs(x - ex) <= 2 and round(6 + slope * (x - ex) * 0.5) == y:
                        px = DARK
            for ex in (8, 15):
                dx, dy = x - ex, y - 9
                if eye == "open" and abs(dx) <= 1 and abs(dy) <= 1:
                    px = DARK
                if eye == "shut" and y == 9 and abs(dx) <= 1:
                    px = DARK
                if eye == "wink" and ((ex == 8 and abs(dx) <= 1 and abs(dy) <= 1) or (ex == 15 and y == 9 and abs(dx) <= 1)):
                    px = DARK
                if eye == "wide":
                    r = math.hypot(dx, dy)
                    if r <= 2.5:
                        px = (255, 255, 255, 255)
                    if r <= 1:
                        px = DARK
                if eye == "dizzy" and abs(dx) <= 1 and abs(dy) <= 1 and (dx == dy or dx == -dy):
                    px = DARK
                if eye == "heart" and (math.hypot(dx + 0.8, dy + 0.5) <= 1.1 or math.hypot(dx - 0.8, dy + 0.5) <= 1.1 or
                                       (0 <= dy + 0.2 <= 2 and abs(dx) <= 2 - (dy + 0.2))):
                    px = (220, 30, 60, 255)
            if extra == "tear" and math.hypot(x - 7, y - 14) <= 1.3 + (y - 12) * 0.2 and y >= 12:
                px = (60, 130, 230, 255)
            mx = (x - c) / 6
            if abs(mx) <= 1:
                curve = {"smile": 1.0, "grin": 1.6, "frown": -1.0, "flat": 0.0, "tongue": 0.6}.get(mouth)
                if curve is not None:
                    my = 16 + curve * (1 - mx * mx) * 1.5 - (curve < 0) * 2
                    if abs(y - my) <= 0.6:
                        px = MOUTH
            if mouth == "grin" and abs(x - c) <= 4 and 16 <= y <= 16 + 1.6 * 1.5 * (1 - ((x - c) / 6) ** 2):
                px = MOUTH
            if mouth == "oh" and 1.2 <= math.hypot(x - c, (y - 16.5) * 0.8) <= 2.2:
                px = MOUTH
            if mouth == "tongue" and math.hypot(x - c - 1.5, y - 18.5) <= 1.6 and y >= 17:
                px = (235, 80, 100, 255)
            row.extend(px)
        rows.append(row)
    return png(rows)


def main():
    faces = [(name, tip, face(colour, curve, closed, name == "wink"))
             for name, tip, colour, curve, closed in FACES]
    for extra, extra_tip, colour in EXTRAS:
        for eye, eye_tip in EYES:
            for mouth, mouth_tip in MOUTHS:
                if len(faces) == PAGE:
                    break
                name = "_".join(part for part in (eye, mouth, extra) if part)
                faces.append((name, extra_tip + eye_tip + mouth_tip, combined(eye, mouth, extra, colour)))
    lines = ['<?xml version="1.0" encoding="utf-8" ?>',
             '<emotions sizex="24" sizey="24" count="%d">' % len(faces)]
    for name, tip, picture in faces:
        with open(name + ".png", "wb") as f:
            f.write(picture)
        lines.append('    <emotion name="%s" tipmsg="%s" file="%s.png" />' % (name, tip, name))
    lines.append("</emotions>")
    with open("emotions.xml", "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode("utf-8"))


if __name__ == "__main__":
    main()
