#!/usr/bin/env python3
"""Draws orvane2.ico: a document with a magnifier in the accent colour #0284c7.

The same picture as orvane.svg, rasterised here with the standard library alone (signed
distances, 4x4 supersampling) so that the icon can be redrawn on any machine.
Writes 16, 32, 48 and 256 pixel images, each stored as PNG inside the ICO container.
"""
import math
import struct
import zlib
from pathlib import Path

ACCENT = (0x02, 0x84, 0xC7)
PALE = (0xF0, 0xF9, 0xFF)
WHITE = (0xFF, 0xFF, 0xFF)
GREY = (0x94, 0xA3, 0xB8)


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


def inside_polygon(px, py, points):
    inside = False
    for (ax, ay), (bx, by) in zip(points, points[1:] + points[:1]):
        if (ay > py) != (by > py) and px < ax + (py - ay) * (bx - ax) / (by - ay):
            inside = not inside
    return inside


def polygon_edge_distance(px, py, points):
    return min(segment_distance(px, py, ax, ay, bx, by)
               for (ax, ay), (bx, by) in zip(points, points[1:] + points[:1]))


PAGE = [(40, 20), (156, 20), (208, 72), (208, 236), (40, 236)]
FOLD = [(156, 20), (208, 72), (156, 72)]
TEXT_LINES = [(70, 102, 170), (70, 130, 146), (70, 158, 122)]


def colour_at(x, y):
    """Colour of the picture at (x, y) in the 256-unit design space, or None."""
    colour = None
    if inside_polygon(x, y, PAGE):
        colour = WHITE
    if inside_polygon(x, y, FOLD):
        colour = PALE
    for x0, yc, x1 in TEXT_LINES:
        if segment_distance(x, y, x0, yc, x1, yc) <= 6:
            colour = GREY
    if polygon_edge_distance(x, y, PAGE) <= 5 or polygon_edge_distance(x, y, FOLD) <= 5:
        colour = ACCENT
    ring = math.hypot(x - 160, y - 164)
    if ring <= 40:
        colour = PALE
    if abs(ring - 40) <= 8:
        colour = ACCENT
    if segment_distance(x, y, 190, 194, 228, 232) <= 11:
        colour = ACCENT
    return colour


def render(size, samples=4):
    rows = []
    scale = 256.0 / size
    for row in range(size):
        line = bytearray([0])  # PNG filter type: none
        for column in range(size):
            r = g = b = a = 0
            for sy in range(samples):
                for sx in range(samples):
                    c = colour_at((column + (sx + 0.5) / samples) * scale,
                                  (row + (sy + 0.5) / samples) * scale)
                    if c:
                        r, g, b, a = r + c[0], g + c[1], b + c[2], a + 1
            n = samples * samples
            line += bytes([r // a, g // a, b // a, 255 * a // n] if a else [0, 0, 0, 0])
        rows.append(bytes(line))
    return png(size, b"".join(rows))


def png(size, raw):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(
            ">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico(images):
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        dim = 0 if size == 256 else size  # 0 stands for 256 in the directory
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, data in images)


if __name__ == "__main__":
    here = Path(__file__).resolve().parent
    images = [(size, render(size)) for size in (16, 32, 48, 256)]
    (here / "orvane2.ico").write_bytes(ico(images))
