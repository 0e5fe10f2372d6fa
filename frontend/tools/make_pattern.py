"""Draws the 360x360 RGBA pattern tile of the autumn theme pack.

Scattered orange pumpkins, purple bats and moons and small sparkles on a
transparent background; run once, the output is kept in assets/.
"""
import math
import random
import struct
import sys
import zlib

W = H = 360
px = bytearray(W * H * 4)


def put(x, y, rgba):
    x %= W
    y %= H  # wrap so the tile repeats seamlessly
    i = (y * W + x) * 4
    a = rgba[3] / 255
    for c in range(3):
        px[i + c] = int(px[i + c] * (1 - a) + rgba[c] * a) if px[i + 3] else rgba[c]
    px[i + 3] = max(px[i + 3], rgba[3])


def disc(cx, cy, r, rgba, sx=1.0):
    for y in range(int(cy - r) - 1, int(cy + r) + 2):
        for x in range(int(cx - r * sx) - 1, int(cx + r * sx) + 2):
            if ((x - cx) / sx) ** 2 + (y - cy) ** 2 <= r * r:
                put(x, y, rgba)


def pumpkin(cx, cy, s):
    orange = (232, 110, 24, 150)
    for dx in (-0.45, 0.45, 0):
        disc(cx + dx * s, cy, s * 0.7, orange, 0.8)
    disc(cx, cy - s * 0.8, s * 0.18, (90, 140, 60, 150))


def bat(cx, cy, s):
    purple = (150, 90, 210, 140)
    disc(cx, cy, s * 0.3, purple)
    for side in (-1, 1):
        for t in range(int(s * 1.2)):
            h = s * 0.4 * math.sin(t / (s * 1.2) * math.pi)
            for y in range(int(-h * 0.3), int(h * 0.6) + 1):
                put(int(cx + side * (s * 0.2 + t)), int(cy + y - h * 0.3), purple)


def moon(cx, cy, s):
    disc(cx, cy, s, (170, 120, 230, 120))
    disc(cx + s * 0.45, cy - s * 0.2, s * 0.85, (0, 0, 0, 0))


def clear_disc(cx, cy, r):
    for y in range(int(cy - r), int(cy + r) + 1):
        for x in range(int(cx - r), int(cx + r) + 1):
            if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                i = ((y % H) * W + (x % W)) * 4
                px[i:i + 4] = b"\0\0\0\0"


def sparkle(cx, cy, s, rgba):
    for t in range(-s, s + 1):
        put(cx + t, cy, rgba)
        put(cx, cy + t, rgba)


rng = random.Random(31)
for _ in range(9):
    pumpkin(rng.randrange(W), rng.randrange(H), rng.randrange(10, 17))
for _ in range(8):
    bat(rng.randrange(W), rng.randrange(H), rng.randrange(8, 13))
for _ in range(2):
    cx, cy, s = rng.randrange(W), rng.randrange(H), rng.randrange(12, 16)
    disc(cx, cy, s, (170, 120, 230, 120))
    clear_disc(cx + s * 0.45, cy - s * 0.2, s * 0.85)
for _ in range(30):
    sparkle(rng.randrange(W), rng.randrange(H), rng.randrange(2, 4),
            rng.choice([(255, 170, 80, 170), (200, 150, 255, 170)]))


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


raw = b"".join(b"\0" + bytes(px[y * W * 4:(y + 1) * W * 4]) for y in range(H))
png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 6, 0, 0, 0))
       + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
open(sys.argv[1], "wb").write(png)
