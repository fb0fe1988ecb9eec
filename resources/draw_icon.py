#!/usr/bin/env python3
"""Draws the program's icon: havakko.svg and a 48 x 48 havakko.png.

A rounded tile cut along its diagonal into day and night: a yellow sun on a
light sky above, a pale crescent moon with two stars on a night sky below,
and a red light curve across both, as the curve window draws sensor 1.

Both files come from the one list of shapes below: the SVG writes them as
elements, the PNG samples them 6 x 6 times a pixel. Run it in this folder to
rewrite the two files:

    python3 draw_icon.py
"""

import math
import struct
import sys
import zlib
from pathlib import Path

SIZE = 48
SAMPLES = 6  # per pixel and axis, for smooth edges in the PNG

EDGE = "#26365e"
DAY = "#a3dcf7"
NIGHT = "#1f2d63"
SUN = "#ffd21f"
MOON = "#f6f1d3"
STAR = "#ffffff"
CURVE = "#e0312b"

# The tile, then what lies inside it (clipped to its inner edge).
TILE = ("rect", EDGE, (3, 3, 45, 45, 9))
INNER = (4.5, 4.5, 43.5, 43.5, 7.5)
INSIDE = [
    ("rect", NIGHT, INNER),
    ("polygon", DAY, [(0, 0), (48, 0), (0, 48)]),
    ("circle", SUN, (15, 15, 5.5)),
] + [
    ("line", SUN, (15 + 8 * math.cos(a), 15 + 8 * math.sin(a),
                   15 + 11 * math.cos(a), 15 + 11 * math.sin(a), 2.4))
    for a in (k * math.pi / 4 for k in range(8))
] + [
    ("circle", MOON, (32, 33.5, 7)),
    ("circle", NIGHT, (35.5, 30, 6)),  # cuts the disk into a crescent
    ("circle", STAR, (40.5, 39.5, 1.1)),
    ("circle", STAR, (25.5, 41, 0.9)),
    ("polyline", CURVE, ([(4, 30), (10, 27), (15, 30.5), (21, 24), (27, 26),
                          (33, 19), (38, 21.5), (44, 16)], 2.6)),
]


def rgb(colour):
    return tuple(int(colour[i:i + 2], 16) for i in (1, 3, 5))


def in_rect(x, y, box):
    x0, y0, x1, y1, r = box
    if not (x0 <= x <= x1 and y0 <= y <= y1):
        return False
    dx = max(x0 + r - x, 0, x - (x1 - r))
    dy = max(y0 + r - y, 0, y - (y1 - r))
    return dx * dx + dy * dy <= r * r


def near_segment(x, y, ax, ay, bx, by, width):
    vx, vy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * vx + (y - ay) * vy) / (vx * vx + vy * vy)))
    return math.hypot(x - ax - t * vx, y - ay - t * vy) <= width / 2


def in_polygon(x, y, points):
    inside = False
    for (ax, ay), (bx, by) in zip(points, points[1:] + points[:1]):
        if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
            inside = not inside
    return inside


def covers(shape, x, y):
    kind, _, g = shape
    if kind == "rect":
        return in_rect(x, y, g)
    if kind == "circle":
        return math.hypot(x - g[0], y - g[1]) <= g[2]
    if kind == "line":
        return near_segment(x, y, *g)
    if kind == "polyline":
        points, width = g
        return any(near_segment(x, y, *a, *b, width) for a, b in zip(points, points[1:]))
    return in_polygon(x, y, g)


def colour_at(x, y):
    """The colour at a point, or None outside the tile."""
    if not covers(TILE, x, y):
        return None
    colour = TILE[1]
    if in_rect(x, y, INNER):
        for shape in INSIDE:
            if covers(shape, x, y):
                colour = shape[1]
    return rgb(colour)


def png():
    rows = bytearray()
    n = SAMPLES * SAMPLES
    for py in range(SIZE):
        rows.append(0)  # no filter
        for px in range(SIZE):
            total, hits = [0, 0, 0], 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = colour_at(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES)
                    if c:
                        hits += 1
                        total = [t + v for t, v in zip(total, c)]
            if hits:
                rows += bytes(round(t / hits) for t in total) + bytes([round(255 * hits / n)])
            else:
                rows += b"\0\0\0\0"

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))


def num(v):
    return f"{v:.2f}".rstrip("0").rstrip(".")


def element(shape):
    kind, colour, g = shape
    if kind == "rect":
        x0, y0, x1, y1, r = g
        return (f'<rect x="{num(x0)}" y="{num(y0)}" width="{num(x1 - x0)}" '
                f'height="{num(y1 - y0)}" rx="{num(r)}" fill="{colour}"/>')
    if kind == "circle":
        return f'<circle cx="{num(g[0])}" cy="{num(g[1])}" r="{num(g[2])}" fill="{colour}"/>'
    if kind == "line":
        ax, ay, bx, by, width = g
        return (f'<line x1="{num(ax)}" y1="{num(ay)}" x2="{num(bx)}" y2="{num(by)}" '
                f'stroke="{colour}" stroke-width="{num(width)}" stroke-linecap="round"/>')
    if kind == "polyline":
        points, width = g
        text = " ".join(f"{num(x)},{num(y)}" for x, y in points)
        return (f'<polyline points="{text}" fill="none" stroke="{colour}" '
                f'stroke-width="{num(width)}" stroke-linecap="round" stroke-linejoin="round"/>')
    text = " ".join(f"{num(x)},{num(y)}" for x, y in g)
    return f'<polygon points="{text}" fill="{colour}"/>'


def svg():
    x0, y0, x1, y1, r = INNER
    lines = [
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{SIZE}" height="{SIZE}" '
        f'viewBox="0 0 {SIZE} {SIZE}">',
        "  <title>havakko</title>",
        '  <clipPath id="inner">',
        f'    <rect x="{num(x0)}" y="{num(y0)}" width="{num(x1 - x0)}" height="{num(y1 - y0)}" '
        f'rx="{num(r)}"/>',
        "  </clipPath>",
        "  " + element(TILE),
        '  <g clip-path="url(#inner)">',
    ]
    lines += ["    " + element(shape) for shape in INSIDE]
    lines += ["  </g>", "</svg>", ""]
    return "\n".join(lines)


def main():
    here = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent
    (here / "havakko.svg").write_text(svg())
    (here / "havakko.png").write_bytes(png())


if __name__ == "__main__":
    main()
