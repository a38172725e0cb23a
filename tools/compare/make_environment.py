#!/usr/bin/env python3
"""Writes a neutral studio-like Radiance .hdr (flat scanlines): a grey room with a soft box
overhead and two at the sides, every channel alike, smooth enough for a path tracer to converge
quickly. Usage: make_environment.py OUT.hdr [WIDTH]"""
import math
import sys


def rgbe(value):
    if value < 1e-32:
        return bytes(4)
    mantissa, exponent = math.frexp(value)
    m = int(mantissa * 256)
    return bytes([m, m, m, exponent + 128])


def radiance(x, y, z):
    def box(dx, dy, dz, size, level):
        c = x * dx + y * dy + z * dz
        return level * min(1.0, max(0.0, (c - math.cos(size)) / 0.05))
    floor = 0.15 if y < 0 else 0.3 + 0.2 * y
    return floor + box(0, 1, 0, 0.5, 4.0) + box(1, 0.3, 0.3, 0.35, 2.0) + box(-1, 0.2, -0.5, 0.35, 1.2)


def main():
    path = sys.argv[1]
    width = int(sys.argv[2]) if len(sys.argv) > 2 else 512
    height = width // 2
    out = bytearray(b"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y %d +X %d\n" % (height, width))
    for row in range(height):
        latitude = (0.5 - (row + 0.5) / height) * math.pi  # row 0 at the top
        for column in range(width):
            longitude = ((column + 0.5) / width - 0.5) * 2 * math.pi
            d = (math.cos(latitude) * math.cos(longitude), math.sin(latitude), math.cos(latitude) * math.sin(longitude))
            out += rgbe(radiance(*d))
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
