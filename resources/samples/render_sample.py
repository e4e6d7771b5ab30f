#!/usr/bin/env python3
"""Renders the bundled sample photograph: a glowing lantern-like sphere on a
chequered table in front of a wall of small coloured lights, the kind of
scene a lens blur is made for (a sharp subject, highlights far behind it,
a floor that recedes). Pure Python; writes a binary PPM to stdout, which
cjpeg turns into resources/samples/sample.jpg:

    python3 render_sample.py | cjpeg -quality 92 -optimize > sample.jpg
"""
import math
import random
import sys

W, H = 1500, 1000
rng = random.Random(20261227)

# Small lights on the back wall: position, radius, colour.
lights = []
for _ in range(140):
    x = rng.uniform(0, W)
    y = rng.uniform(0, H * 0.62)
    r = rng.uniform(1.5, 4.5)
    hue = rng.choice([(1.0, 0.78, 0.45), (1.0, 0.55, 0.35), (0.6, 0.8, 1.0), (1.0, 0.95, 0.8)])
    lights.append((x, y, r, hue))

# Bucket the lights by row band so each pixel looks at few of them.
BAND = 16
bands = {}
for light in lights:
    x, y, r, _ = light
    reach = int(r * 4) + 2
    for b in range(int((y - reach) // BAND), int((y + reach) // BAND) + 1):
        bands.setdefault(b, []).append(light)

SPHERE_X, SPHERE_Y, SPHERE_R = W * 0.5, H * 0.56, H * 0.19
HORIZON = H * 0.62
LIGHT_DIR = (-0.45, -0.55, 0.70)
norm = math.sqrt(sum(c * c for c in LIGHT_DIR))
LIGHT_DIR = tuple(c / norm for c in LIGHT_DIR)


def clamp(v):
    return 0 if v < 0 else (255 if v > 255 else int(v + 0.5))


def wall(x, y):
    t = y / HORIZON
    base = (0.10 + 0.05 * t, 0.12 + 0.04 * t, 0.20 - 0.06 * t)
    r, g, b = base
    for lx, ly, lr, (cr, cg, cb) in bands.get(int(y // BAND), ()):
        d2 = (x - lx) ** 2 + (y - ly) ** 2
        if d2 < (lr * 4) ** 2:
            k = math.exp(-d2 / (lr * lr)) * 2.2
            r += cr * k
            g += cg * k
            b += cb * k
    # A faint brick texture so the wall is not flat.
    row = int(y // 22)
    brick = ((int((x + (11 if row % 2 else 0)) // 44) + row) % 2) * 0.015
    return r + brick, g + brick, b + brick


def table(x, y):
    # A chequered table receding to the horizon.
    depth = (y - HORIZON) / (H - HORIZON)  # 0 at the horizon, 1 at the bottom
    z = 1.0 / max(depth, 0.02)
    u = (x - W / 2) * z / 180.0
    v = z * 2.0
    check = (int(math.floor(u)) + int(math.floor(v))) % 2
    shade = 0.35 + 0.45 * depth
    if check:
        c = (0.78 * shade, 0.70 * shade, 0.58 * shade)
    else:
        c = (0.30 * shade, 0.22 * shade, 0.18 * shade)
    # The sphere's shadow and its warm light on the table.
    dx = (x - SPHERE_X - SPHERE_R * 0.4) / (SPHERE_R * 1.6)
    dy = (y - (SPHERE_Y + SPHERE_R * 0.95)) / (SPHERE_R * 0.35)
    shadow = max(0.0, 1.0 - (dx * dx + dy * dy))
    glow = math.exp(-((x - SPHERE_X) ** 2 + (y - SPHERE_Y) ** 2) / (2 * (SPHERE_R * 1.8) ** 2)) * 0.35
    f = 1.0 - 0.6 * shadow
    return c[0] * f + glow, c[1] * f + glow * 0.7, c[2] * f + glow * 0.35


def sphere(x, y):
    nx = (x - SPHERE_X) / SPHERE_R
    ny = (y - SPHERE_Y) / SPHERE_R
    nz = math.sqrt(max(0.0, 1.0 - nx * nx - ny * ny))
    lam = max(0.0, nx * LIGHT_DIR[0] + ny * LIGHT_DIR[1] + nz * LIGHT_DIR[2])
    # Engraved rings and meridians: fine detail that should stay sharp.
    lat = math.asin(max(-1.0, min(1.0, ny)))
    lon = math.atan2(nx, nz)
    line = 1.0
    if abs(math.sin(lat * 9.0)) < 0.06 or abs(math.sin(lon * 8.0)) < 0.05:
        line = 0.55
    sheen = lam ** 40 * 1.4
    r = (0.15 + 0.95 * lam) * 0.95 * line + sheen
    g = (0.08 + 0.70 * lam) * 0.55 * line + sheen
    b = (0.05 + 0.40 * lam) * 0.25 * line + sheen
    return r, g, b


out = sys.stdout.buffer
out.write(b"P6\n%d %d\n255\n" % (W, H))
for y in range(H):
    row = bytearray()
    for x in range(W):
        if (x - SPHERE_X) ** 2 + (y - SPHERE_Y) ** 2 <= SPHERE_R * SPHERE_R:
            c = sphere(x + 0.5, y + 0.5)
        elif y < HORIZON:
            c = wall(x + 0.5, y + 0.5)
        else:
            c = table(x + 0.5, y + 0.5)
        row += bytes((clamp(c[0] * 255), clamp(c[1] * 255), clamp(c[2] * 255)))
    out.write(bytes(row))
