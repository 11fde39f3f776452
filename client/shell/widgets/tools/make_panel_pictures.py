#!/usr/bin/env python3
"""Draws the own-user panel's pictures of the "Black" skin: the account-type
icons ("tool/free.png", "tool/vip.png") and the presence button's hover
background ("tool/btn_status.png"); and the frame behind the avatar
editor's picture view ("AvatarLarge.png"). Run once after changing a picture here:

    client/shell/widgets/tools/make_panel_pictures.py resources/Skins/Black
"""
import os
import sys
from pathlib import Path

# The one picture writer, scripts/lib/pictures.py; no bytecode cache left
# beside it.
sys.dont_write_bytecode = True
TOP = os.path.join(os.path.dirname(os.path.abspath(__file__)), *[os.pardir] * 4)
sys.path.insert(0, os.path.join(TOP, "scripts", "lib"))
import pictures  # noqa: E402


def write_png(path, w, h, pixel):
    # Each pixel sampled at its centre.
    rows = (b"".join(bytes(pixel(x + 0.5, y + 0.5)) for x in range(w)) for y in range(h))
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(pictures.png(w, h, rows))


CLEAR = (0, 0, 0, 0)


def rounded(w, h, radius, fill, edge):
    def inside(x, y, inset):
        cx = min(max(x, radius), w - radius)
        cy = min(max(y, radius), h - radius)
        return (x - cx) ** 2 + (y - cy) ** 2 <= (radius - inset) ** 2
    def f(x, y):
        if not inside(x, y, 0):
            return CLEAR
        return fill if inside(x, y, 1) else edge
    return f


# 5 × 7 strokes of the capital letters the badges need.
LETTERS = {
    "F": ["11111", "10000", "11110", "10000", "10000", "10000", "10000"],
    "R": ["11110", "10001", "11110", "10100", "10010", "10001", "10001"],
    "E": ["11111", "10000", "11110", "10000", "10000", "10000", "11111"],
    "V": ["10001", "10001", "10001", "10001", "01010", "01010", "00100"],
    "I": ["111", "010", "010", "010", "010", "010", "111"],
    "P": ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
}


def badge(word, w, h, fill, edge, ink):
    base = rounded(w, h, 3, fill, edge)
    width = sum(len(LETTERS[c][0]) for c in word) + len(word) - 1
    left = (w - width) // 2
    top = (h - 7) // 2
    cells = set()
    x0 = left
    for c in word:
        for row, bits in enumerate(LETTERS[c]):
            for col, bit in enumerate(bits):
                if bit == "1":
                    cells.add((x0 + col, top + row))
        x0 += len(LETTERS[c][0]) + 1
    def f(x, y):
        if (int(x), int(y)) in cells:
            return ink
        return base(x, y)
    return f


def main(skin):
    tool = Path(skin) / "tool"
    write_png(tool / "free.png", 28, 13,
              badge("FREE", 28, 13, (120, 160, 200, 255), (80, 110, 150, 255), (255, 255, 255, 255)))
    write_png(tool / "vip.png", 22, 13,
              badge("VIP", 22, 13, (250, 200, 60, 255), (190, 140, 20, 255), (90, 50, 0, 255)))
    write_png(tool / "btn_status.png", 80, 22,
              rounded(80, 22, 4, (255, 255, 255, 60), (255, 255, 255, 110)))
    def view_frame(x, y):
        if x < 1 or y < 1 or x > 455 or y > 342:
            return (128, 128, 136, 255)
        return (58, 58, 64, 255)
    write_png(Path(skin) / "AvatarLarge.png", 456, 343, view_frame)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "resources/Skins/Black")
