#!/usr/bin/env python3
"""Draws the program's icon: a strip of film around a screen with a play mark.

Writes resources/icons/selbrin-32.png (32 x 32, 16-colour palette), the same picture scaled
up by whole numbers (64, 128, 256) and selbrin.svg. Standard library only, so the result is the
same wherever it is run:  python3 tools/make_icon.py
"""
import os
import struct
import zlib

# The 16 colours of the classic VGA palette.
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
    (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255),
    (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, NAVY, TEAL, SILVER, GRAY, YELLOW, BLUE, WHITE = 0, 4, 6, 7, 8, 11, 12, 15
SIZE = 32


def draw():
    px = [[BLACK] * SIZE for _ in range(SIZE)]

    def fill(x0, y0, x1, y1, colour):  # inclusive corners
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                px[y][x] = colour

    # Film edges: sprocket holes down both sides.
    for y in range(2, SIZE - 2, 4):
        fill(1, y, 3, y + 1, SILVER)
        fill(28, y, 30, y + 1, SILVER)
    # The frame: a gray bezel around the picture, a navy sky fading to blue and teal.
    fill(6, 3, 25, 28, GRAY)
    fill(7, 4, 24, 27, NAVY)
    fill(7, 12, 24, 19, BLUE)
    fill(7, 20, 24, 27, TEAL)
    # The play mark, a yellow triangle with a white edge.
    for x in range(11, 22):
        half = (x - 11) * 7 // 10
        for y in range(15 - (7 - half), 16 + (7 - half)):
            px[y][x] = YELLOW
    for y in range(8, 23):
        px[y][11] = WHITE
    return px


def png(pixels, scale):
    size = SIZE * scale
    raw = bytearray()
    for row in pixels:
        line = bytearray([0])  # filter: none
        packed = [c for c in row for _ in range(scale)]
        for i in range(0, size, 2):  # 4 bits per pixel
            line.append(packed[i] << 4 | packed[i + 1])
        raw += bytes(line) * scale

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 4, 3, 0, 0, 0)  # 4-bit palette
    plte = b"".join(bytes(c) for c in PALETTE)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"PLTE", plte) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def svg(pixels):
    rects = []
    for y, row in enumerate(pixels):
        x = 0
        while x < SIZE:
            end = x
            while end + 1 < SIZE and row[end + 1] == row[x]:
                end += 1
            r, g, b = PALETTE[row[x]]
            rects.append(f'<rect x="{x}" y="{y}" width="{end - x + 1}" height="1" fill="#{r:02x}{g:02x}{b:02x}"/>')
            x = end + 1
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 32 32" '
            'shape-rendering="crispEdges">\n' + "\n".join(rects) + "\n</svg>\n")


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "icons")
    os.makedirs(out, exist_ok=True)
    pixels = draw()
    for scale in (1, 2, 4, 8):
        with open(os.path.join(out, f"selbrin-{SIZE * scale}.png"), "wb") as f:
            f.write(png(pixels, scale))
    with open(os.path.join(out, "selbrin.svg"), "w") as f:
        f.write(svg(pixels))


if __name__ == "__main__":
    main()
