#!/usr/bin/env python3
"""Draws the capture tool bar's pictures (our own, free to use like the rest
of the program) into resources/Skins/Black/tool: the bar's background and,
for each button, a normal, a hover and a selected picture.

Run from the repository's top folder: python3 grabmoor/tools/make_tool_pictures.py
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

OUT = os.path.join("resources", "Skins", "Black", "tool")


def png(width, height, pixels):
    return pictures.png(width, height, (bytes(v for px in row for v in px) for row in pixels))


def canvas(width, height, fill=(0, 0, 0, 0)):
    return [[fill for _ in range(width)] for _ in range(height)]


def dot(c, x, y, colour):
    if 0 <= y < len(c) and 0 <= x < len(c[0]):
        c[y][x] = colour


def line(c, x0, y0, x1, y1, colour, thick=1):
    steps = max(abs(x1 - x0), abs(y1 - y0), 1)
    for i in range(steps + 1):
        x = round(x0 + (x1 - x0) * i / steps)
        y = round(y0 + (y1 - y0) * i / steps)
        for dx in range(thick):
            for dy in range(thick):
                dot(c, x + dx, y + dy, colour)


def glyph(name, c, ink):
    if name == "Brush":
        line(c, 4, 15, 15, 4, ink, 2)
        line(c, 3, 16, 5, 16, ink)
    elif name == "Circle":
        for a in range(0, 360, 3):
            dot(c, round(10 + 7 * math.cos(math.radians(a))), round(10 + 6 * math.sin(math.radians(a))), ink)
    elif name == "Square":
        line(c, 4, 4, 15, 4, ink)
        line(c, 15, 4, 15, 15, ink)
        line(c, 15, 15, 4, 15, ink)
        line(c, 4, 15, 4, 4, ink)
    elif name == "Undo":
        for a in range(200, 450, 3):
            dot(c, round(10 + 6 * math.cos(math.radians(a))), round(11 + 5 * math.sin(math.radians(a))), ink)
        line(c, 4, 6, 4, 10, ink)
        line(c, 4, 10, 8, 10, ink)
    elif name == "Save":
        line(c, 4, 4, 15, 4, ink)
        line(c, 15, 4, 15, 15, ink)
        line(c, 15, 15, 4, 15, ink)
        line(c, 4, 15, 4, 4, ink)
        line(c, 7, 4, 7, 8, ink)
        line(c, 7, 8, 12, 8, ink)
        line(c, 12, 8, 12, 4, ink)
    elif name == "Exit":
        line(c, 5, 5, 14, 14, ink, 2)
        line(c, 14, 5, 5, 14, ink, 2)
    elif name == "Finish":
        line(c, 6, 10, 10, 14, ink, 2)
        line(c, 10, 14, 18, 5, ink, 2)


STATES = {"n": (None, (230, 230, 230, 255)),
          "h": ((90, 140, 200, 255), (255, 255, 255, 255)),
          "s": ((40, 90, 160, 255), (255, 255, 255, 255))}


def main():
    os.makedirs(OUT, exist_ok=True)
    bar = canvas(330, 30)
    for y in range(30):
        shade = 70 - y
        for x in range(330):
            bar[y][x] = (shade, shade, shade + 5, 235)
    with open(os.path.join(OUT, "SC_Tools_bg.png"), "wb") as f:
        f.write(png(330, 30, bar))
    for name, width in (("Brush", 20), ("Circle", 20), ("Square", 20), ("Undo", 20), ("Save", 20),
                        ("Exit", 20), ("Finish", 50)):
        for state, (back, ink) in STATES.items():
            c = canvas(width, 20, back or (0, 0, 0, 0))
            offset = (width - 20) // 2
            picture = canvas(20, 20)
            glyph(name, picture, ink)
            for y in range(20):
                for x in range(20):
                    if picture[y][x][3]:
                        c[y][x + offset] = picture[y][x]
            with open(os.path.join(OUT, "SC_%s_%s.png" % (name, state)), "wb") as f:
                f.write(png(width, 20, c))


if __name__ == "__main__":
    main()
