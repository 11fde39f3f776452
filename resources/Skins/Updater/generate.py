#!/usr/bin/env python3
"""Draws the updater's two progress-bar pictures as 24-bit BMP files.

Progress1.bmp is the empty track, Progress2.bmp the filled bar; the bar
shows the left part of Progress2 over Progress1. Both are our own drawing,
free to use like the rest of the program. Run from this folder:
python3 generate.py
"""
import struct

WIDTH, HEIGHT = 360, 12


def bmp(name, pixel):
    row_bytes = (WIDTH * 3 + 3) & ~3
    rows = []
    for y in range(HEIGHT - 1, -1, -1):  # bottom-up
        row = bytearray()
        for x in range(WIDTH):
            r, g, b = pixel(x, y)
            row += bytes((b, g, r))
        row += b"\x00" * (row_bytes - WIDTH * 3)
        rows.append(bytes(row))
    data = b"".join(rows)
    header = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(data), 0, 0, 14 + 40)
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(name, "wb") as f:
        f.write(header + info + data)


def rim(x, y):
    return x == 0 or y == 0 or x == WIDTH - 1 or y == HEIGHT - 1


def track(x, y):
    if rim(x, y):
        return (70, 70, 78)
    shade = 34 + 2 * y
    return (shade, shade, shade + 4)


def filled(x, y):
    if rim(x, y):
        return (38, 92, 160)
    # light at the top, darker below, with a faint stripe every 12 pixels
    base = 200 - 9 * y
    stripe = 14 if (x + y) % 12 < 6 else 0
    return (max(0, 60 + stripe - y * 2), min(255, base // 2 + 60 + stripe), min(255, base + 40))


bmp("Progress1.bmp", track)
bmp("Progress2.bmp", filled)
