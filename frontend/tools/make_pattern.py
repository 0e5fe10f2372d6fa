"""Draws the 360x360 RGBA pattern tile of the autumn theme pack.

Scattered motifs in orange and purple (pumpkins, bats, ghosts, spiders,
skulls, crescent moons, cats, gravestones, witch's hats and candy corn) and
small sparkles on a transparent background; run once, the output is kept in
assets/.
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


ORANGE = (232, 110, 24, 150)
LIGHT_ORANGE = (255, 170, 80, 150)
PURPLE = (150, 90, 210, 140)
LIGHT_PURPLE = (200, 170, 240, 130)
PALE = (240, 230, 255, 140)


def clear(x, y):
    i = ((y % H) * W + (x % W)) * 4
    px[i:i + 4] = b"\0\0\0\0"


def clear_disc(cx, cy, r):
    for y in range(int(cy - r), int(cy + r) + 1):
        for x in range(int(cx - r), int(cx + r) + 1):
            if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                clear(x, y)


def rect(x0, y0, x1, y1, rgba):
    for y in range(int(y0), int(y1) + 1):
        for x in range(int(x0), int(x1) + 1):
            put(x, y, rgba)


def polygon(points, rgba):
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    for y in range(int(min(ys)), int(max(ys)) + 1):
        for x in range(int(min(xs)), int(max(xs)) + 1):
            inside = False
            for (ax, ay), (bx, by) in zip(points, points[1:] + points[:1]):
                if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
                    inside = not inside
            if inside:
                put(x, y, rgba)


def line(x0, y0, x1, y1, width, rgba):
    steps = int(max(abs(x1 - x0), abs(y1 - y0)) * 2) + 1
    for k in range(steps + 1):
        t = k / steps
        disc(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, width / 2, rgba)


def pumpkin(cx, cy, s):
    for dx in (-0.45, 0.45, 0):
        disc(cx + dx * s, cy, s * 0.7, ORANGE, 0.8)
    disc(cx, cy - s * 0.8, s * 0.18, (90, 140, 60, 150))


def bat(cx, cy, s):
    disc(cx, cy, s * 0.3, PURPLE)
    for side in (-1, 1):
        for t in range(int(s * 1.2)):
            h = s * 0.4 * math.sin(t / (s * 1.2) * math.pi)
            for y in range(int(-h * 0.3), int(h * 0.6) + 1):
                put(int(cx + side * (s * 0.2 + t)), int(cy + y - h * 0.3), PURPLE)


def moon(cx, cy, s):
    disc(cx, cy, s, (170, 120, 230, 120))
    clear_disc(cx + s * 0.45, cy - s * 0.2, s * 0.85)


def ghost(cx, cy, s):
    disc(cx, cy - s * 0.3, s * 0.6, LIGHT_PURPLE)
    rect(cx - s * 0.6, cy - s * 0.3, cx + s * 0.6, cy + s * 0.55, LIGHT_PURPLE)
    for k in range(3):
        disc(cx - s * 0.4 + k * s * 0.4, cy + s * 0.55, s * 0.2, LIGHT_PURPLE)
    for side in (-1, 1):
        clear_disc(cx + side * s * 0.22, cy - s * 0.35, s * 0.11)
    clear_disc(cx, cy + s * 0.05, s * 0.1)


def spider(cx, cy, s):
    line(cx, cy - s * 1.3, cx, cy - s * 0.3, 1, PURPLE)
    disc(cx, cy + s * 0.15, s * 0.4, PURPLE)
    disc(cx, cy - s * 0.35, s * 0.24, PURPLE)
    for side in (-1, 1):
        for k, (up, down) in enumerate(((-0.55, -0.2), (-0.25, 0.15), (0.05, 0.5), (0.3, 0.85))):
            kx, ky = cx + side * s * 0.75, cy + up * s
            line(cx + side * s * 0.2, cy + s * (0.05 * k - 0.05), kx, ky, 1.5, PURPLE)
            line(kx, ky, cx + side * s * 1.05, cy + down * s, 1.5, PURPLE)


def skull(cx, cy, s):
    disc(cx, cy - s * 0.15, s * 0.6, PALE)
    rect(cx - s * 0.35, cy + s * 0.2, cx + s * 0.35, cy + s * 0.6, PALE)
    for side in (-1, 1):
        clear_disc(cx + side * s * 0.25, cy - s * 0.15, s * 0.16)
    clear_disc(cx, cy + s * 0.1, s * 0.07)
    for k in (-1, 0, 1):
        for y in range(int(cy + s * 0.42), int(cy + s * 0.6) + 1):
            clear(int(cx + k * s * 0.16), y)


def cat(cx, cy, s):
    disc(cx, cy + s * 0.25, s * 0.6, PURPLE, 0.7)
    disc(cx, cy - s * 0.45, s * 0.32, PURPLE)
    for side in (-1, 1):
        polygon([(cx + side * s * 0.1, cy - s * 0.65), (cx + side * s * 0.32, cy - s * 0.6),
                 (cx + side * s * 0.3, cy - s * 0.95)], PURPLE)
        disc(cx + side * s * 0.12, cy - s * 0.48, s * 0.06, LIGHT_ORANGE)
    for k in range(12):
        t = k / 11
        disc(cx + s * (0.35 + 0.45 * t), cy + s * (0.75 - 0.9 * t * t), s * 0.09, PURPLE)


def gravestone(cx, cy, s):
    disc(cx, cy - s * 0.3, s * 0.45, LIGHT_PURPLE)
    rect(cx - s * 0.45, cy - s * 0.3, cx + s * 0.45, cy + s * 0.6, LIGHT_PURPLE)
    for y in range(int(cy - s * 0.45), int(cy + s * 0.1) + 1):
        for x in range(int(cx - s * 0.06), int(cx + s * 0.06) + 1):
            clear(x, y)
    for y in range(int(cy - s * 0.28), int(cy - s * 0.18) + 1):
        for x in range(int(cx - s * 0.22), int(cx + s * 0.22) + 1):
            clear(x, y)
    rect(cx - s * 0.8, cy + s * 0.6, cx + s * 0.8, cy + s * 0.68, PURPLE)


def witch_hat(cx, cy, s):
    disc(cx, cy + s * 0.45, s * 0.2, PURPLE, 4.5)
    polygon([(cx - s * 0.5, cy + s * 0.45), (cx + s * 0.5, cy + s * 0.45), (cx + s * 0.15, cy - s * 0.4),
             (cx + s * 0.6, cy - s * 0.75), (cx - s * 0.05, cy - s * 0.55)], PURPLE)
    rect(cx - s * 0.45, cy + s * 0.2, cx + s * 0.42, cy + s * 0.32, ORANGE)


def candy_corn(cx, cy, s):
    top, bottom = cy - s * 0.7, cy + s * 0.6

    def band(y0, y1, rgba):
        def half(y):
            return s * 0.5 * (y - top) / (bottom - top) + s * 0.08
        polygon([(cx - half(y0), y0), (cx + half(y0), y0), (cx + half(y1), y1), (cx - half(y1), y1)], rgba)

    band(top, cy - s * 0.25, PALE)
    band(cy - s * 0.25, cy + s * 0.15, LIGHT_ORANGE)
    band(cy + s * 0.15, bottom, ORANGE)


def sparkle(cx, cy, s, rgba):
    for t in range(-s, s + 1):
        put(cx + t, cy, rgba)
        put(cx, cy + t, rgba)


# Each motif kind with how many of it the tile carries and its size range.
MOTIFS = [
    (pumpkin, 6, (10, 16)), (bat, 6, (8, 12)), (ghost, 2, (12, 15)), (spider, 2, (10, 13)),
    (skull, 2, (11, 14)), (moon, 2, (12, 15)), (cat, 2, (13, 16)), (gravestone, 2, (12, 15)),
    (witch_hat, 2, (14, 17)), (candy_corn, 3, (10, 13)),
]
GAP = 46  # least distance between two motifs' centres, measured on the repeating tile


def wrapped_distance(a, b):
    dx = min(abs(a[0] - b[0]), W - abs(a[0] - b[0]))
    dy = min(abs(a[1] - b[1]), H - abs(a[1] - b[1]))
    return math.hypot(dx, dy)


rng = random.Random(31)
placed = []
for draw, count, (low, high) in MOTIFS:
    for _ in range(count):
        for _attempt in range(2000):
            spot = (rng.randrange(W), rng.randrange(H))
            if all(wrapped_distance(spot, other) >= GAP for other in placed):
                break
        placed.append(spot)
        draw(spot[0], spot[1], rng.randrange(low, high))
for _ in range(30):
    sparkle(rng.randrange(W), rng.randrange(H), rng.randrange(2, 4),
            rng.choice([(255, 170, 80, 170), (200, 150, 255, 170)]))


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


raw = b"".join(b"\0" + bytes(px[y * W * 4:(y + 1) * W * 4]) for y in range(H))
png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 6, 0, 0, 0))
       + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
open(sys.argv[1], "wb").write(png)
