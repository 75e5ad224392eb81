#!/usr/bin/env python3
"""Draws the tree images (bitmap 349): 20 images of 16 x 18 pixels side by side.

Even images are item pictures; the odd image after each is the same picture with a red mark,
the selected look. Magenta RGB(255, 0, 255) is the mask colour. Writes a 24-bit BMP with the
standard library only, so the picture can be redrawn anywhere:

    python3 draw_tree_images.py tree_images.bmp
"""
import struct
import sys

W, H, COUNT = 16, 18, 20
MASK = (255, 0, 255)
BLACK = (0, 0, 0)
DARK = (64, 64, 64)
RED = (220, 0, 0)


def blank():
    return [[MASK for _ in range(W)] for _ in range(H)]


def rect(img, x0, y0, x1, y1, fill, border=BLACK):
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            edge = x in (x0, x1) or y in (y0, y1)
            img[y][x] = border if edge else fill


def cabinet():  # the view itself: a drawer cabinet
    img = blank()
    rect(img, 2, 1, 13, 16, (192, 192, 192))
    for y0 in (3, 8, 13):
        rect(img, 4, y0, 11, y0 + 2, (255, 255, 224))
        img[y0 + 1][7] = img[y0 + 1][8] = BLACK
    return img


def folder(color):
    img = blank()
    rect(img, 1, 4, 6, 6, color)
    rect(img, 1, 6, 14, 15, color)
    for x in range(2, 14):
        img[7][x] = (255, 255, 255)
    return img


def document():
    img = blank()
    rect(img, 3, 1, 12, 16, (255, 255, 255))
    for y in (4, 7, 10, 13):
        for x in range(5, 11):
            img[y][x] = DARK
    return img


def part():  # a part of the product structure: a gear-like block
    img = blank()
    rect(img, 3, 4, 12, 13, (96, 160, 224))
    for x, y in ((7, 2), (8, 2), (7, 15), (8, 15), (1, 8), (1, 9), (14, 8), (14, 9)):
        img[y][x] = (96, 160, 224)
    rect(img, 6, 7, 9, 10, (255, 255, 255))
    return img


def drawing():
    img = blank()
    rect(img, 1, 3, 14, 14, (255, 255, 255), (0, 0, 160))
    for i in range(3, 12):
        img[i + 1][i] = (0, 0, 160)
    return img


def marked(img):
    out = [row[:] for row in img]
    for y in range(11, 17):
        for x in range(10, 16):
            if (x - 12.5) ** 2 + (y - 13.5) ** 2 <= 7.5:
                out[y][x] = RED
    return out


PICTURES = [
    cabinet(),                # 0 root item
    folder((240, 200, 80)),   # 2 top-level item
    folder((250, 230, 150)),  # 4 deeper item
    document(),               # 6
    drawing(),                # 8
    part(),                   # 10 item bound to a part
    folder((160, 208, 160)),  # 12
    folder((200, 200, 240)),  # 14
    document(),               # 16
    drawing(),                # 18
]


def strip():
    images = []
    for picture in PICTURES:
        images.append(picture)
        images.append(marked(picture))
    assert len(images) == COUNT
    return images


def write_bmp(path, images):
    width = W * len(images)
    stride = (width * 3 + 3) & ~3
    pixels = bytearray()
    for y in reversed(range(H)):  # BMP rows go bottom up
        row = bytearray()
        for img in images:
            for x in range(W):
                r, g, b = img[y][x]
                row += bytes((b, g, r))
        row += b"\0" * (stride - len(row))
        pixels += row
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, H, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + pixels)


if __name__ == "__main__":
    write_bmp(sys.argv[1] if len(sys.argv) > 1 else "tree_images.bmp", strip())
