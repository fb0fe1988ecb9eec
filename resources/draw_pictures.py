#!/usr/bin/env python3
"""Draws the program's pictures as 30 x 30, 16-colour (4-bit) BMP files.

initial_sun.bmp and sun.bmp: a yellow sun with eight rays on a light grey
ground. moon.bmp and builtin_moon.bmp: a pale crescent moon with a few stars
on a dark night ground. initial_sun.bmp and builtin_moon.bmp are compiled
into the program, which shows them where sun.bmp or moon.bmp cannot be
loaded. Run it in this folder to rewrite the four files:

    python3 draw_pictures.py
"""

import math
import struct
import sys
from pathlib import Path

SIZE = 30

# The classic 16-colour palette, as (red, green, blue).
PALETTE = [
    (0, 0, 0),  # 0 black
    (128, 0, 0),  # 1 maroon
    (0, 128, 0),  # 2 green
    (128, 128, 0),  # 3 olive
    (0, 0, 128),  # 4 navy
    (128, 0, 128),  # 5 purple
    (0, 128, 128),  # 6 teal
    (192, 192, 192),  # 7 light grey
    (128, 128, 128),  # 8 grey
    (255, 0, 0),  # 9 red
    (0, 255, 0),  # 10 lime
    (255, 255, 0),  # 11 yellow
    (0, 0, 255),  # 12 blue
    (255, 0, 255),  # 13 magenta
    (0, 255, 255),  # 14 cyan
    (255, 255, 255),  # 15 white
]
BLACK, OLIVE, NAVY, LIGHT_GREY, GREY, YELLOW, WHITE = 0, 3, 4, 7, 8, 11, 15


def sun():
    """Disk of radius 6.5 with an olive rim; eight rays from 9 to 13.5."""
    c = (SIZE - 1) / 2
    rows = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            dx, dy = x - c, y - c
            r = math.hypot(dx, dy)
            colour = LIGHT_GREY
            if r <= 5.8:
                colour = YELLOW
            elif r <= 6.9:
                colour = OLIVE
            elif 8.6 <= r <= 13.8:
                for k in range(8):
                    a = k * math.pi / 4
                    along = dx * math.cos(a) + dy * math.sin(a)
                    across = -dx * math.sin(a) + dy * math.cos(a)
                    if along > 0 and abs(across) <= (1.1 if k % 2 == 0 else 0.9):
                        colour = YELLOW
            row.append(colour)
        rows.append(row)
    return rows


def moon():
    """A crescent: a disk with a second, shifted disk cut out of it."""
    cx, cy, r = 14.0, 14.5, 9.5
    ox, oy, orad = 18.5, 11.5, 8.5
    stars = {(4, 5), (24, 24), (6, 22), (25, 4), (20, 27)}
    rows = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            inside = math.hypot(x - cx, y - cy) <= r
            cut = math.hypot(x - ox, y - oy) <= orad
            colour = NAVY
            if inside and not cut:
                edge = math.hypot(x - cx, y - cy) > r - 1.0 or math.hypot(x - ox, y - oy) <= orad + 1.0
                colour = LIGHT_GREY if edge else WHITE
            elif (x, y) in stars:
                colour = LIGHT_GREY
            row.append(colour)
        rows.append(row)
    return rows


def bmp(rows):
    """The bytes of a 4-bit BMP with a BITMAPINFOHEADER, rows stored bottom-up."""
    height, width = len(rows), len(rows[0])
    row_bytes = ((width * 4 + 31) // 32) * 4
    pixels = bytearray()
    for row in reversed(rows):
        line = bytearray()
        for i in range(0, width, 2):
            hi = row[i]
            lo = row[i + 1] if i + 1 < width else 0
            line.append(hi << 4 | lo)
        line.extend(b"\0" * (row_bytes - len(line)))
        pixels += line
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    offset = 14 + 40 + len(palette)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 4, 0, len(pixels), 2835, 2835, 16, 0)
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    return header + info + palette + bytes(pixels)


def main():
    here = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent
    (here / "initial_sun.bmp").write_bytes(bmp(sun()))
    (here / "sun.bmp").write_bytes(bmp(sun()))
    (here / "moon.bmp").write_bytes(bmp(moon()))
    (here / "builtin_moon.bmp").write_bytes(bmp(moon()))


if __name__ == "__main__":
    main()
