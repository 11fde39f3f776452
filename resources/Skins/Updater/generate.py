#!/usr/bin/env python3
"""Draws the updater's two progress-bar pictures as 24-bit BMP files.

Progress1.bmp is the empty track, Progress2.bmp the filled bar; the bar
shows the left part of Progress2 over Progress1. Both are our own drawing,
free to use like the rest of the program. Run from this folder:
python3 generate.py
"""
import os
import sys

# The one picture writer, scripts/lib/pictures.py; no bytecode cache left
# beside it.
sys.dont_write_bytecode = True
TOP = os.path.join(os.path.dirname(os.path.abspath(__file__)), *[os.pardir] * 3)
sys.path.insert(0, os.path.join(TOP, "scripts", "lib"))
import pictures  # noqa: E402

WIDTH, HEIGHT = 360, 12


def rim(x, y):
    return pictures.on_rim(x, y, WIDTH, HEIGHT)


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


pictures.write_bmp("Progress1.bmp", WIDTH, HEIGHT, track)
pictures.write_bmp("Progress2.bmp", WIDTH, HEIGHT, filled)
