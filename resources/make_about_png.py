#!/usr/bin/python3
"""Draws about.png, the About box picture of ArtPack.res: a vault door with a keyhole.

Plain Python (zlib and struct), so the picture can be remade without image tools:
    /usr/bin/python3 resources/make_about_png.py resources/about.png
"""
import struct
import sys
import zlib

SIZE = 96


def pixel(x, y):
    cx = cy = (SIZE - 1) / 2
    dx, dy = x - cx, y - cy
    r2 = dx * dx + dy * dy
    # Rounded square background, transparent outside the corners.
    corner = 16
    qx = max(abs(dx) - (SIZE / 2 - corner), 0)
    qy = max(abs(dy) - (SIZE / 2 - corner), 0)
    if qx * qx + qy * qy > corner * corner:
        return (0, 0, 0, 0)
    # Keyhole: a disc above a tapering slot.
    if (dx * dx + (dy + 10) ** 2 <= 11 ** 2) or (-4 <= dy <= 22 and abs(dx) <= 4 + dy * 0.2):
        return (250, 246, 232, 255)
    # Door ring around the keyhole.
    if 34 ** 2 <= r2 <= 38 ** 2:
        return (214, 178, 92, 255)
    # Deep blue, lighter towards the top left.
    shade = int(30 * (1 - (x + y) / (2 * SIZE)))
    return (28 + shade, 52 + shade, 96 + shade, 255)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main(path):
    rows = b"".join(
        b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(SIZE)) for y in range(SIZE))
    png = (b"\x89PNG\r\n\x1a\n"
           + chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
           + chunk(b"IDAT", zlib.compress(rows, 9))
           + chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "about.png")
