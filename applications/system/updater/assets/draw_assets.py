#!/usr/bin/env python3
"""Draws the updater's pictures and spinner frames as PNG files beside this script.

The PNGs are what the build turns into the card assets (velmora-pack image / anim); they are kept in
the tree so that a change to a picture is reviewed as a picture. Run again after changing a drawing.
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
CLEAR = (0, 0, 0, 0)
WHITE = (255, 255, 255, 255)


def write_png(path, rows):
    """rows: list of lists of (r, g, b, a)."""
    height, width = len(rows), len(rows[0])
    raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(png)


def from_art(art, colours):
    return [[colours[ch] for ch in line] for line in art]


# An arrow going down into a tray.
INSTALL_BACK = [
    ".....##.....",
    ".....##.....",
    ".....##.....",
    "..#..##..#..",
    "...#.##.#...",
    "....####....",
    ".....##.....",
    "............",
    "#..........#",
    "#..........#",
    "#..........#",
    "############",
]

# A cross in a ring.
FAIL_BACK = [
    "....####....",
    "..##....##..",
    ".#........#.",
    ".#.#....#.#.",
    "#...#..#...#",
    "#....##....#",
    "#....##....#",
    "#...#..#...#",
    ".#.#....#.#.",
    ".#........#.",
    "..##....##..",
    "....####....",
]

# A red cross for the LED matrix.
FAIL_FRONT = [
    "#......#",
    ".#....#.",
    "..#..#..",
    "...##...",
    "...##...",
    "..#..#..",
    ".#....#.",
    "#......#",
]


def spinner_frames(size, radius, dot, steps, colour_of):
    """`steps` frames of `steps` dots on a ring; the head moves one dot a frame and the tail fades."""
    frames = []
    centre = (size - 1) / 2.0
    for frame in range(steps):
        rows = [[(0, 0, 0, 255)] * size for _ in range(size)]
        for i in range(steps):
            age = (frame - i) % steps  # 0 is the head
            level = max(0.0, 1.0 - age / (steps - 1.0))
            angle = 2 * math.pi * i / steps - math.pi / 2
            cx = centre + radius * math.cos(angle)
            cy = centre + radius * math.sin(angle)
            for y in range(size):
                for x in range(size):
                    if abs(x - cx) <= dot and abs(y - cy) <= dot:
                        old = rows[y][x]
                        new = colour_of(level)
                        rows[y][x] = tuple(max(a, b) for a, b in zip(old, new))
        frames.append(rows)
    return frames


def grey(level):
    v = int(round(0x20 + (0xFF - 0x20) * level)) if level > 0 else 0x20
    return (v, v, v, 255)


def green(level):
    # The front theme's progress fill runs from 0x104224 to 0x16A34A.
    lo, hi = (0x10, 0x42, 0x24), (0x16, 0xA3, 0x4A)
    if level <= 0:
        return (0x04, 0x10, 0x08, 255)
    return tuple(int(round(a + (b - a) * level)) for a, b in zip(lo, hi)) + (255,)


def main():
    write_png(os.path.join(HERE, "images", "install_back_12x12.png"), from_art(INSTALL_BACK, {".": CLEAR, "#": WHITE}))
    write_png(os.path.join(HERE, "images", "fail_back_12x12.png"), from_art(FAIL_BACK, {".": CLEAR, "#": WHITE}))
    write_png(os.path.join(HERE, "images", "fail_front_8x8.png"),
              from_art(FAIL_FRONT, {".": CLEAR, "#": (0xE0, 0x20, 0x20, 255)}))
    for name, size, radius, dot, colour in (("spinner_back_16x16", 16, 5.5, 1.0, grey),
                                            ("spinner_front_8x8", 8, 2.8, 0.5, green)):
        for i, rows in enumerate(spinner_frames(size, radius, dot, 8, colour)):
            write_png(os.path.join(HERE, "animations", name, "frame_%02d.png" % i), rows)


if __name__ == "__main__":
    main()
