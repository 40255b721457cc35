#!/usr/bin/env python3
"""Draws one small PNG tile per product of sample/products.json: a rounded square in the
colour of the product's category with the initials of its English name on a light disc.

Only the standard library is used so the pictures can be regenerated anywhere:
    python3 tools/store-server/make_pictures.py
"""
import json
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLE = os.path.join(HERE, "sample")
SIZE = 96
RADIUS = 18
DISC = 34
SCALE = 4  # one font cell becomes SCALE x SCALE pixels

# Category id -> tile colour; unknown categories get grey.
COLOURS = {
    "1": (121, 72, 44),    # hot drinks: coffee brown
    "2": (30, 136, 199),   # cold drinks: blue
    "3": (214, 143, 36),   # bakery: crust
    "4": (96, 160, 196),   # dairy: pale blue
    "5": (190, 55, 90),    # snacks and sweets: raspberry
    "6": (67, 160, 71),    # fruits and vegetables: green
    "7": (96, 110, 130),   # household: slate
}
INK = (40, 40, 48)

# 5x7 capital letters and digits, one string of five cells per row.
FONT = {
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "B": ["11110", "10001", "10001", "11110", "10001", "10001", "11110"],
    "C": ["01110", "10001", "10000", "10000", "10000", "10001", "01110"],
    "D": ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "F": ["11111", "10000", "10000", "11110", "10000", "10000", "10000"],
    "G": ["01110", "10001", "10000", "10111", "10001", "10001", "01111"],
    "H": ["10001", "10001", "10001", "11111", "10001", "10001", "10001"],
    "I": ["01110", "00100", "00100", "00100", "00100", "00100", "01110"],
    "J": ["00111", "00010", "00010", "00010", "00010", "10010", "01100"],
    "K": ["10001", "10010", "10100", "11000", "10100", "10010", "10001"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "M": ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    "N": ["10001", "10001", "11001", "10101", "10011", "10001", "10001"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "P": ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
    "Q": ["01110", "10001", "10001", "10001", "10101", "10010", "01101"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "S": ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "U": ["10001", "10001", "10001", "10001", "10001", "10001", "01110"],
    "V": ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    "W": ["10001", "10001", "10001", "10101", "10101", "10101", "01010"],
    "X": ["10001", "10001", "01010", "00100", "01010", "10001", "10001"],
    "Y": ["10001", "10001", "01010", "00100", "00100", "00100", "00100"],
    "Z": ["11111", "00001", "00010", "00100", "01000", "10000", "11111"],
    "0": ["01110", "10001", "10011", "10101", "11001", "10001", "01110"],
    "1": ["00100", "01100", "00100", "00100", "00100", "00100", "01110"],
    "2": ["01110", "10001", "00001", "00010", "00100", "01000", "11111"],
    "3": ["11110", "00001", "00001", "01110", "00001", "00001", "11110"],
    "4": ["00010", "00110", "01010", "10010", "11111", "00010", "00010"],
    "5": ["11111", "10000", "11110", "00001", "00001", "10001", "01110"],
    "6": ["00110", "01000", "10000", "11110", "10001", "10001", "01110"],
    "7": ["11111", "00001", "00010", "00100", "01000", "01000", "01000"],
    "8": ["01110", "10001", "10001", "01110", "10001", "10001", "01110"],
    "9": ["01110", "10001", "10001", "01111", "00001", "00010", "01100"],
}


UNITS = {"kg", "g", "ml", "L", "of"}


def initials(name):
    words = [w for w in name.replace(",", " ").split() if w[0].isalpha() and w not in UNITS]
    letters = "".join(w[0].upper() for w in words[:2])
    return "".join(c for c in letters if c in FONT) or "?"


def coverage(inside, x, y):
    """Share of the pixel (x, y) inside the shape, from 4x4 samples, for smooth edges."""
    hits = 0
    for sy in range(4):
        for sx in range(4):
            if inside(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4):
                hits += 1
    return hits / 16


def in_rounded_square(px, py):
    cx = min(max(px, RADIUS), SIZE - RADIUS)
    cy = min(max(py, RADIUS), SIZE - RADIUS)
    return (px - cx) ** 2 + (py - cy) ** 2 <= RADIUS ** 2


def in_disc(px, py):
    return (px - SIZE / 2) ** 2 + (py - SIZE / 2) ** 2 <= DISC ** 2


def mix(a, b, t):
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))


def draw(colour, text):
    light = mix(colour, (255, 255, 255), 0.82)
    pixels = [[(0, 0, 0, 0)] * SIZE for _ in range(SIZE)]
    for y in range(SIZE):
        for x in range(SIZE):
            tile = coverage(in_rounded_square, x, y)
            if tile == 0:
                continue
            rgb = mix(colour, light, coverage(in_disc, x, y))
            pixels[y][x] = rgb + (round(255 * tile),)
    width = len(text) * 5 * SCALE + (len(text) - 1) * SCALE
    left = (SIZE - width) // 2
    top = (SIZE - 7 * SCALE) // 2
    for i, ch in enumerate(text):
        for row, cells in enumerate(FONT[ch]):
            for col, cell in enumerate(cells):
                if cell != "1":
                    continue
                for dy in range(SCALE):
                    for dx in range(SCALE):
                        x = left + i * 6 * SCALE + col * SCALE + dx
                        y = top + row * SCALE + dy
                        pixels[y][x] = INK + (255,)
    return pixels


def png(pixels):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(v for px in row for v in px) for row in pixels)
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def main():
    with open(os.path.join(SAMPLE, "products.json"), encoding="utf-8") as f:
        products = json.load(f)
    for product in products:
        path = product.get("image") or product.get("img")
        if path.startswith("/api/"):
            path = path[len("/api/"):]
        category = str(product.get("cat_id", product.get("category", "")))
        target = os.path.join(SAMPLE, path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as out:
            out.write(png(draw(COLOURS.get(category, (120, 120, 120)), initials(product["name"]))))
        print(target[len(HERE) + 1:])


if __name__ == "__main__":
    main()
