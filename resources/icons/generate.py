#!/usr/bin/env python3
"""Writes the program's icons: quorvane-<size>.png for the sizes below and
quorvane.svg, the same picture (a blue "Q" on a dark rounded square, as the
login window's logo). Run it from this folder after changing the picture;
the files it writes are checked in."""

import math
import os
import sys

# The one picture writer, scripts/lib/pictures.py; no bytecode cache left
# beside it.
sys.dont_write_bytecode = True
TOP = os.path.join(os.path.dirname(os.path.abspath(__file__)), *[os.pardir] * 2)
sys.path.insert(0, os.path.join(TOP, "scripts", "lib"))
import pictures  # noqa: E402

SIZES = (16, 24, 32, 48, 64, 128, 256)
BACK = (0x1E, 0x1E, 0x22)
BLUE = (0x3C, 0x78, 0xC8)


def coverage(x, y, size):
    """How much of pixel (x, y) the square and the Q cover: (square, q)."""
    samples = 4
    square = q = 0
    for sy in range(samples):
        for sx in range(samples):
            u = (x + (sx + 0.5) / samples) / size
            v = (y + (sy + 0.5) / samples) / size
            # The rounded square, corners of radius 0.18.
            r = 0.18
            cx = min(max(u, r), 1 - r)
            cy = min(max(v, r), 1 - r)
            if (u - cx) ** 2 + (v - cy) ** 2 <= r * r:
                square += 1
                # The ring of the Q and its tail towards the lower right.
                d = math.hypot(u - 0.5, v - 0.47)
                ring = 0.20 <= d <= 0.31
                along = (u - 0.5) + (v - 0.47)
                across = (u - 0.5) - (v - 0.47)
                tail = 0.30 <= along <= 0.62 and abs(across) <= 0.085
                if ring or tail:
                    q += 1
    n = samples * samples
    return square / n, q / n


def png(size):
    rows = []
    for y in range(size):
        row = b""
        for x in range(size):
            square, q = coverage(x, y, size)
            alpha = square
            colour = [BACK[i] + (BLUE[i] - BACK[i]) * (q / square if square else 0) for i in range(3)]
            row += bytes(int(round(c)) for c in colour) + bytes([int(round(alpha * 255))])
        rows.append(row)
    return pictures.png(size, size, rows)


SVG = """<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 1 1">
  <rect x="0" y="0" width="1" height="1" rx="0.18" fill="#1e1e22"/>
  <circle cx="0.5" cy="0.47" r="0.255" fill="none" stroke="#3c78c8" stroke-width="0.11"/>
  <line x1="0.712" y1="0.682" x2="0.94" y2="0.91" stroke="#3c78c8" stroke-width="0.17"/>
</svg>
"""

if __name__ == "__main__":
    for size in SIZES:
        with open(f"quorvane-{size}.png", "wb") as out:
            out.write(png(size))
    with open("quorvane.svg", "w") as out:
        out.write(SVG)
