#!/usr/bin/env python3
"""Draws the default emoticon set (24 x 24 PNG faces) and its group file.

The pictures are generated here and are free to use like the rest of the
program. Run from this folder: python3 generate.py
"""
import math
import struct
import zlib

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
    raw = b"".join(b"\x00" + bytes(row) for row in pixels)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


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


def main():
    lines = ['<?xml version="1.0" encoding="utf-8" ?>',
             '<emotions sizex="24" sizey="24" count="%d">' % len(FACES)]
    for name, tip, colour, curve, closed in FACES:
        with open(name + ".png", "wb") as f:
            f.write(face(colour, curve, closed, name == "wink"))
        lines.append('    <emotion name="%s" tipmsg="%s" file="%s.png" />' % (name, tip, name))
    lines.append("</emotions>")
    with open("emotions.xml", "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode("utf-8"))


if __name__ == "__main__":
    main()
