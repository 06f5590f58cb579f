#!/usr/bin/env python3
# Draws lumavox's icon, the rocket of the bundled demo on its night sky, as
# packaging/lumavox.svg and the same picture as a 256x256 PNG,
# packaging/lumavox.png. The rocket's pixels are read from demo/demo.s.
#   scripts/draw-icon.py     (from anywhere; writes both files again)
import os
import re
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

SIZE = 64  # the picture's units; the PNG has 4 pixels a unit
SCALE = 4
CORNER = 10  # the radius of the sky's corners
ART_PIXEL = 3  # units of one pixel of the rocket
ART_LEFT = 8
ART_TOP = 8
SKY = (0x1C, 0x2A, 0x6B)
STAR = (0xFF, 0xF8, 0xC0)
STARS = [(10, 9), (52, 14), (12, 50), (50, 47), (6, 30), (57, 31)]
# The rocket's colours 1, 2 and 3: its hull, its outline, its window and flame.
ROCKET = {"1": (0xE8, 0xE8, 0xE8), "2": (0x14, 0x14, 0x14), "3": (0xFF, 0xA0, 0x40)}


def rocket_rows():
    """The 16 rows of 16 characters of the demo's rocket ('.' transparent)."""
    with open(os.path.join(ROOT, "demo", "demo.s")) as source:
        text = source.read()
    for shape in re.finditer(r"BIG_TILES \\\n((?:[^\n]*\n){16})", text):
        lines = shape.group(1).splitlines()
        if "rocket" in lines[-1]:
            return [re.search(r"\"([.123]{16})\"", line).group(1) for line in lines]
    raise SystemExit("no rocket in demo/demo.s")


def hex_colour(rgb):
    return "#%02x%02x%02x" % rgb


def squares(rows):
    """(x, y, width, colour) runs of the rocket, in units."""
    for y, row in enumerate(rows):
        x = 0
        while x < len(row):
            end = x
            while end < len(row) and row[end] == row[x]:
                end += 1
            if row[x] != ".":
                yield x, y, end - x, row[x]
            x = end


def svg(rows):
    out = [
        '<?xml version="1.0" encoding="UTF-8"?>',
        "<!-- lumavox's icon: the rocket of the bundled demo on its night sky (scripts/draw-icon.py). -->",
        f'<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 {SIZE} {SIZE}">',
        f'  <rect width="{SIZE}" height="{SIZE}" rx="{CORNER}" fill="{hex_colour(SKY)}"/>',
    ]
    for x, y in STARS:
        out.append(f'  <rect x="{x}" y="{y}" width="1" height="1" fill="{hex_colour(STAR)}"/>')
    out.append('  <g shape-rendering="crispEdges">')
    for x, y, width, colour in squares(rows):
        out.append(
            f'    <rect x="{ART_LEFT + x * ART_PIXEL}" y="{ART_TOP + y * ART_PIXEL}" '
            f'width="{width * ART_PIXEL}" height="{ART_PIXEL}" fill="{hex_colour(ROCKET[colour])}"/>'
        )
    out.append("  </g>")
    out.append("</svg>")
    return "\n".join(out) + "\n"


def inside_sky(x, y):
    """True when the point (in units) lies on the sky's rounded square."""
    cx = min(max(x, CORNER), SIZE - CORNER)
    cy = min(max(y, CORNER), SIZE - CORNER)
    return (x - cx) ** 2 + (y - cy) ** 2 <= CORNER**2


def unit_colour(rows, ux, uy):
    """The colour (RGBA) of the unit square at (ux, uy), the sky's edge aside."""
    ax, ay = (ux - ART_LEFT) // ART_PIXEL, (uy - ART_TOP) // ART_PIXEL
    if 0 <= ax < 16 and 0 <= ay < 16 and ux >= ART_LEFT and uy >= ART_TOP and rows[ay][ax] != ".":
        return ROCKET[rows[ay][ax]] + (255,)
    if (ux, uy) in STARS:
        return STAR + (255,)
    return SKY + (255,)


def png(rows):
    side = SIZE * SCALE
    raw = bytearray()
    samples = 4  # per side of a pixel, for the rounded corners' edge
    for py in range(side):
        raw.append(0)
        for px in range(side):
            red, green, blue, _ = unit_colour(rows, px // SCALE, py // SCALE)
            covered = sum(
                inside_sky((px + (i + 0.5) / samples) / SCALE, (py + (j + 0.5) / samples) / SCALE)
                for i in range(samples)
                for j in range(samples)
            )
            raw += bytes((red, green, blue, round(255 * covered / samples**2)))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", side, side, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")


def main():
    rows = rocket_rows()
    with open(os.path.join(ROOT, "packaging", "lumavox.svg"), "w") as out:
        out.write(svg(rows))
    with open(os.path.join(ROOT, "packaging", "lumavox.png"), "wb") as out:
        out.write(png(rows))


main()
