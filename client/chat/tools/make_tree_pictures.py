#!/usr/bin/env python3
"""Draws the contact trees' small pictures of the "Black" skin (presence
markers, arrows, item buttons, device and meeting marks, check boxes and the
default avatars) as PNG files. Run once after changing a picture here:

    client/chat/tools/make_tree_pictures.py resources/Skins/Black
"""
import math
import os
import sys
from pathlib import Path

# The one picture writer, scripts/lib/pictures.py; no bytecode cache left
# beside it.
sys.dont_write_bytecode = True
TOP = os.path.join(os.path.dirname(os.path.abspath(__file__)), *[os.pardir] * 3)
sys.path.insert(0, os.path.join(TOP, "scripts", "lib"))
import pictures  # noqa: E402


def png(path, w, h, pixel):
    # Each pixel sampled at its centre.
    rows = (b"".join(bytes(pixel(x + 0.5, y + 0.5)) for x in range(w)) for y in range(h))
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(pictures.png(w, h, rows))


CLEAR = (0, 0, 0, 0)


def disc(colour, ring=(255, 255, 255, 255), size=16):
    c = size / 2
    def f(x, y):
        d = math.hypot(x - c, y - c)
        if d <= c - 2.5:
            return colour
        if d <= c - 0.5:
            return ring
        return CLEAR
    return f


def triangle(points, colour):
    def inside(x, y):
        s = []
        for i in range(3):
            (ax, ay), (bx, by) = points[i], points[(i + 1) % 3]
            s.append((bx - ax) * (y - ay) - (by - ay) * (x - ax))
        return all(v >= 0 for v in s) or all(v <= 0 for v in s)
    return lambda x, y: colour if inside(x, y) else CLEAR


def arrows(x, y):
    grey = (110, 110, 110, 255)
    if x < 16:
        return triangle([(5, 3), (12, 8), (5, 13)], grey)(x, y)
    return triangle([(19, 5), (29, 5), (24, 12)], grey)(x, y)


def frame(colour, fill=CLEAR, size=16):
    def f(x, y):
        edge = x < 1 or y < 1 or x > size - 1 or y > size - 1
        return colour if edge else fill
    return f


def rect(l, t, r, b, colour, outline=None):
    def f(x, y):
        if l <= x <= r and t <= y <= b:
            if outline and (x - l < 1.2 or r - x < 1.2 or y - t < 1.2 or b - y < 1.2):
                return outline
            return colour
        return CLEAR
    return f


def union(*fs):
    def f(x, y):
        for g in fs:
            p = g(x, y)
            if p[3]:
                return p
        return CLEAR
    return f


def avatar(colour):
    skin = (235, 235, 235, 255)
    def f(x, y):
        if math.hypot(x - 24, y - 18) < 9:
            return skin
        if y > 30 and math.hypot((x - 24) / 16, (y - 48) / 16) < 1:
            return skin
        return colour
    return f


def main(folder):
    root = Path(folder)
    tool = root / "tool"
    png(root / "state_online.png", 16, 16, disc((60, 190, 80, 255)))
    png(root / "state_leave.png", 16, 16, disc((240, 190, 40, 255)))
    png(root / "state_busy.png", 16, 16, disc((220, 60, 50, 255)))
    png(root / "state_offline.png", 16, 16, disc((150, 150, 150, 255)))
    png(root / "user_admin.png", 16, 16,
        triangle([(8, 1), (15, 14), (1, 14)], (230, 170, 30, 255)))
    png(root / "male.png", 48, 48, avatar((70, 120, 200, 255)))
    png(root / "female.png", 48, 48, avatar((210, 100, 150, 255)))
    png(root / "maleorfemale.png", 48, 48, avatar((130, 130, 140, 255)))
    png(tool / "expand_collapse.png", 32, 16, arrows)
    png(tool / "allbtn_over.png", 16, 16, frame((60, 120, 200, 255)))
    blue = (60, 120, 200, 255)
    png(tool / "audio.png", 16, 16, union(rect(6, 2, 10, 10, blue), rect(4, 12, 12, 13, blue)))
    png(tool / "video.png", 16, 16, union(rect(1, 4, 10, 12, blue), triangle([(11, 8), (15, 4), (15, 12)], blue)))
    png(tool / "phone.png", 16, 16, rect(4, 1, 11, 14, (255, 255, 255, 255), blue))
    png(tool / "mail.png", 16, 16, union(triangle([(1, 3), (15, 3), (8, 9)], blue), rect(1, 3, 15, 13, (230, 230, 240, 255), blue)))
    dark = (80, 80, 90, 255)
    png(tool / "PCOnline.png", 16, 16, union(rect(1, 2, 15, 11, (200, 220, 240, 255), dark), rect(5, 12, 11, 14, dark)))
    png(tool / "PhoneOnline.png", 16, 16, rect(4, 1, 11, 15, (200, 220, 240, 255), dark))
    png(tool / "PadOnline.png", 16, 16, rect(2, 1, 14, 15, (200, 220, 240, 255), dark))
    green = (40, 160, 70, 255)
    png(tool / "conf_user_icon_video.png", 16, 16, union(rect(1, 4, 10, 12, green), triangle([(11, 8), (15, 4), (15, 12)], green)))
    png(tool / "conf_user_icon_audio.png", 16, 16, union(rect(6, 2, 10, 10, green), rect(4, 12, 12, 13, green)))
    png(tool / "speaker.png", 16, 16, union(rect(2, 6, 6, 10, green), triangle([(6, 8), (12, 2), (12, 14)], green)))
    box = (120, 120, 120, 255)
    tick = (40, 140, 60, 255)
    white = (255, 255, 255, 255)
    hover = (60, 120, 200, 255)
    check = triangle([(3, 8), (7, 12), (7, 9)], tick)
    check2 = triangle([(7, 12), (13, 4), (7, 9)], tick)
    png(tool / "checkbox_normal.png", 16, 16, rect(0, 0, 16, 16, white, box))
    png(tool / "checkbox_hightlight.png", 16, 16, rect(0, 0, 16, 16, white, hover))
    png(tool / "checkbox_tick_normal.png", 16, 16, union(check, check2, rect(0, 0, 16, 16, white, box)))
    png(tool / "checkbox_tick_highlight.png", 16, 16, union(check, check2, rect(0, 0, 16, 16, white, hover)))


if __name__ == "__main__":
    main(sys.argv[1])
