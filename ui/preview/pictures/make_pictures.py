#!/usr/bin/env python3
"""Draws the preview's pictures: the drop shadow's corner and the three
cursors of the preview view. Run it in this folder; it rewrites the PNGs."""
import math
import struct
import zlib

SHADOW_LEVELS = [144, 151, 157, 163, 168, 173, 177, 180, 183, 185, 187, 188, 189, 190]
SURROUND = 191


def write_png(path, width, height, pixels):
    """pixels: rows of (r, g, b, a) tuples."""
    raw = bytearray()
    for row in pixels:
        raw.append(0)
        for r, g, b, a in row:
            raw += bytes((r, g, b, a))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def shadow_level(d):
    if d >= len(SHADOW_LEVELS):
        return SURROUND
    i = int(math.floor(d))
    t = d - i
    a = SHADOW_LEVELS[i]
    b = SHADOW_LEVELS[i + 1] if i + 1 < len(SHADOW_LEVELS) else SURROUND
    return a + (b - a) * t


def corner():
    # The bottom-right corner: the image's corner lies at (15, 15). Black with
    # the opacity that gives the side's grey level over the surround, so the
    # corner meets the straight sides without a seam.
    rows = []
    for py in range(30):
        row = []
        for px in range(30):
            u, v = px - 15, py - 15
            if u < 0 and v < 0:
                row.append((0, 0, 0, 0))
                continue
            d = math.hypot(max(u, 0), max(v, 0))
            level = shadow_level(d)
            alpha = max(0.0, 1.0 - level / SURROUND)
            row.append((0, 0, 0, int(round(alpha * 255))))
        rows.append(row)
    write_png("corner.png", 30, 30, rows)


def rasterize(size, shapes, samples=4):
    """shapes: list of (inside(x, y) -> bool, (r, g, b)), painted in order."""
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(samples):
                for sx in range(samples):
                    x = px + (sx + 0.5) / samples
                    y = py + (sy + 0.5) / samples
                    color = None
                    for inside, rgb in shapes:
                        if inside(x, y):
                            color = rgb
                    if color is not None:
                        acc[0] += color[0]
                        acc[1] += color[1]
                        acc[2] += color[2]
                        acc[3] += 1
            n = samples * samples
            if acc[3] == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append((int(acc[0] / acc[3]), int(acc[1] / acc[3]), int(acc[2] / acc[3]),
                            int(round(255 * acc[3] / n))))
        rows.append(row)
    return rows


def segment_distance(x, y, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(x - (ax + t * dx), y - (ay + t * dy))


def magnifier(path, plus):
    # Lens centred on the hot spot (6, 5) in pixel (6.5, 5.5), handle to the
    # bottom right.
    cx, cy, r = 6.5, 5.5, 4.6
    white, black = (255, 255, 255), (0, 0, 0)
    shapes = [
        (lambda x, y: segment_distance(x, y, cx + 3.4, cy + 3.4, 14.6, 14.6) <= 2.2, black),
        (lambda x, y: math.hypot(x - cx, y - cy) <= r + 1.1, black),
        (lambda x, y: math.hypot(x - cx, y - cy) <= r - 0.4, white),
        (lambda x, y: abs(y - cy) <= 0.55 and abs(x - cx) <= 2.6, black),
    ]
    if plus:
        shapes.append((lambda x, y: abs(x - cx) <= 0.55 and abs(y - cy) <= 2.6, black))
    write_png(path, 16, 16, rasterize(16, shapes))


def arrow(path):
    # An arrow whose tip is the hot spot at the centre (8, 8) of the 17 x 17
    # picture, pointing up and to the left, black with a white rim.
    tip = (8.5, 8.5)
    outline = [(0.0, 0.0), (0.0, 7.5), (1.9, 5.8), (3.3, 8.6), (4.6, 8.0), (3.3, 5.2), (5.8, 5.2)]

    def inside_polygon(points, x, y):
        n, result = len(points), False
        j = n - 1
        for i in range(n):
            xi, yi = points[i]
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                result = not result
            j = i
        return result

    body = [(tip[0] + px, tip[1] + py) for px, py in outline]
    cx = sum(p[0] for p in body) / len(body)
    cy = sum(p[1] for p in body) / len(body)
    # The rim: the body grown by about a pixel around its centre of mass.
    rim = [(cx + (px - cx) * 1.32 - 0.35, cy + (py - cy) * 1.25 - 0.35) for px, py in body]
    shapes = [
        (lambda x, y: inside_polygon(rim, x, y), (255, 255, 255)),
        (lambda x, y: inside_polygon(body, x, y), (0, 0, 0)),
    ]
    write_png(path, 17, 17, rasterize(17, shapes))


if __name__ == "__main__":
    corner()
    magnifier("magnifying_glass_zoom_in_16_cursor.png", True)
    magnifier("magnifying_glass_zoom_out_16_cursor.png", False)
    arrow("arrow_16_cursor.png")
