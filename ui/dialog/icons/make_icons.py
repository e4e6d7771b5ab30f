#!/usr/bin/env python3
"""Draws the filter dialog's toolbar pictures (24 x 24, each tool in a normal
and an active colour, the five split modes). Run it in this folder; it
rewrites the PNGs. Shapes are signed distance functions, sampled 4 x 4 per
pixel for smooth edges."""
import math
import struct
import zlib

SIZE = 24
SUB = 4
INK = {"normal": (60, 60, 60), "active": (30, 100, 200)}
FILL = {"normal": (245, 245, 245), "active": (226, 238, 252)}


def write_png(path, pixels):
    raw = bytearray()
    for row in pixels:
        raw.append(0)
        for r, g, b, a in row:
            raw += bytes((r, g, b, a))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


# --- signed distances (negative inside) ---
def circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def capsule(x1, y1, x2, y2, r):
    def d(x, y):
        dx, dy = x2 - x1, y2 - y1
        t = max(0.0, min(1.0, ((x - x1) * dx + (y - y1) * dy) / (dx * dx + dy * dy)))
        return math.hypot(x - (x1 + t * dx), y - (y1 + t * dy)) - r
    return d


def box(x0, y0, x1, y1, radius=0.0):
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - radius, (y1 - y0) / 2 - radius

    def d(x, y):
        qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
        outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
        return outside + min(max(qx, qy), 0.0) - radius
    return d


def ellipse(cx, cy, rx, ry):
    # Good enough near the outline for thin strokes.
    def d(x, y):
        u, v = (x - cx) / rx, (y - cy) / ry
        k = math.hypot(u, v)
        if k == 0:
            return -min(rx, ry)
        g = math.hypot(u / rx, v / ry)
        return (k - 1.0) * k / g
    return d


def arc(cx, cy, r, a0, a1, w):
    """A stroke of width w along the circle from angle a0 to a1 (degrees, y down)."""
    def d(x, y):
        ang = math.degrees(math.atan2(y - cy, x - cx)) % 360
        lo, hi = a0 % 360, a1 % 360
        inside = lo <= ang <= hi if lo <= hi else (ang >= lo or ang <= hi)
        if inside:
            return abs(math.hypot(x - cx, y - cy) - r) - w / 2
        ends = []
        for a in (a0, a1):
            ex, ey = cx + r * math.cos(math.radians(a)), cy + r * math.sin(math.radians(a))
            ends.append(math.hypot(x - ex, y - ey) - w / 2)
        return min(ends)
    return d


def union(*fs):
    return lambda x, y: min(f(x, y) for f in fs)


def render(layers):
    """layers: (distance, colour or colour function, mode) drawn in order; mode
    'fill' paints d < 0, ('stroke', w) paints |d| < w / 2."""
    rows = []
    for py in range(SIZE):
        row = []
        for px in range(SIZE):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SUB):
                for sx in range(SUB):
                    x = px + (sx + 0.5) / SUB
                    y = py + (sy + 0.5) / SUB
                    colour = None
                    for dist, col, mode in layers:
                        d = dist(x, y)
                        hit = d < 0 if mode == "fill" else abs(d) < mode[1] / 2
                        if hit:
                            colour = col(x, y) if callable(col) else col
                    if colour is not None:
                        acc[0] += colour[0]
                        acc[1] += colour[1]
                        acc[2] += colour[2]
                        acc[3] += 1
            n = acc[3]
            if n == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append((int(round(acc[0] / n)), int(round(acc[1] / n)), int(round(acc[2] / n)),
                            int(round(255 * n / (SUB * SUB)))))
        rows.append(row)
    return rows


def hand(state):
    ink, fill = INK[state], FILL[state]
    shape = union(
        box(6.5, 10.5, 17.5, 20.5, 3.5),
        capsule(8.0, 12.0, 8.0, 5.5, 1.4),
        capsule(11.0, 12.0, 11.0, 3.5, 1.4),
        capsule(14.0, 12.0, 14.0, 4.5, 1.4),
        capsule(17.0, 13.0, 17.0, 7.0, 1.3),
        capsule(6.5, 16.0, 3.5, 12.5, 1.4),
    )
    return render([(shape, fill, "fill"), (shape, ink, ("stroke", 1.2))])


def magnifier(state, sign=None):
    ink, fill = INK[state], FILL[state]
    lens = circle(9.5, 9.5, 6.5)
    layers = [(lens, fill, "fill"), (lens, ink, ("stroke", 2.0)),
              (capsule(14.5, 14.5, 20.5, 20.5, 1.8), ink, "fill")]
    if sign in ("+", "-"):
        layers.append((capsule(6.5, 9.5, 12.5, 9.5, 0.9), ink, "fill"))
    if sign == "+":
        layers.append((capsule(9.5, 6.5, 9.5, 12.5, 0.9), ink, "fill"))
    return render(layers)


def inpreview(state):
    ink, fill = INK[state], FILL[state]
    region = ellipse(11.0, 11.0, 8.0, 6.0)
    handles = [box(cx - 1.6, cy - 1.6, cx + 1.6, cy + 1.6) for cx, cy in
               ((3.0, 11.0), (19.0, 11.0), (11.0, 5.0), (11.0, 17.0))]
    pointer = [(13.0, 12.0), (13.0, 22.5), (15.6, 19.8), (17.6, 23.4), (19.2, 22.6), (17.3, 19.1), (21.0, 19.1)]

    def inside_polygon(x, y):
        c = False
        n = len(pointer)
        for i in range(n):
            x1, y1 = pointer[i]
            x2, y2 = pointer[(i + 1) % n]
            if (y1 > y) != (y2 > y) and x < (x2 - x1) * (y - y1) / (y2 - y1) + x1:
                c = not c
        return c

    def pointer_distance(x, y):
        best = min(capsule(*pointer[i], *pointer[(i + 1) % len(pointer)], 0.0)(x, y) for i in range(len(pointer)))
        return -best if inside_polygon(x, y) else best

    layers = [(region, ink, ("stroke", 1.4))]
    layers += [(h, ink, "fill") for h in handles]
    layers += [(pointer_distance, (255, 255, 255), "fill"), (pointer_distance, ink, ("stroke", 1.1))]
    return render(layers)


def help_icon(state):
    ink = INK[state]
    disc = circle(12.0, 12.0, 9.5)
    mark = union(arc(12.0, 9.0, 3.2, 180, 90, 2.0), capsule(12.0, 12.2, 12.0, 13.6, 1.0))
    return render([(disc, ink, "fill"), (mark, (255, 255, 255), "fill"),
                   (circle(12.0, 17.0, 1.25), (255, 255, 255), "fill")])


def split(original_side):
    """The frame shows the filtered image (soft blue); the original half (a
    grey picture with a crisp hatch) lies on original_side, or nowhere."""
    x0, y0, x1, y1 = 2.0, 4.0, 22.0, 20.0
    frame = box(x0, y0, x1, y1)

    def filtered(x, y):
        t = (y - y0) / (y1 - y0)
        return (int(95 + 70 * t), int(145 + 55 * t), int(214 + 26 * t))

    def original(x, y):
        return (60, 60, 60) if int(x + y) % 4 == 0 else (222, 222, 222)

    halves = {
        "top": box(x0, y0, x1, (y0 + y1) / 2),
        "bottom": box(x0, (y0 + y1) / 2, x1, y1),
        "left": box(x0, y0, (x0 + x1) / 2, y1),
        "right": box((x0 + x1) / 2, y0, x1, y1),
    }
    layers = [(frame, filtered, "fill")]
    if original_side:
        layers.append((halves[original_side], original, "fill"))
        mx, my = (x0 + x1) / 2, (y0 + y1) / 2
        if original_side in ("top", "bottom"):
            layers.append((capsule(x0, my, x1, my, 0.5), (255, 255, 255), "fill"))
        else:
            layers.append((capsule(mx, y0, mx, y1, 0.5), (255, 255, 255), "fill"))
    layers.append((frame, (60, 60, 60), ("stroke", 1.2)))
    return render(layers)


def main():
    for state in ("normal", "active"):
        write_png("hand_24_%s.png" % state, hand(state))
        write_png("magnifying_glass_24_%s.png" % state, magnifier(state))
        write_png("magnifying_glass_zoom_in_24_%s.png" % state, magnifier(state, "+"))
        write_png("magnifying_glass_zoom_out_24_%s.png" % state, magnifier(state, "-"))
        write_png("inpreview_24_%s.png" % state, inpreview(state))
        write_png("help_24_%s.png" % state, help_icon(state))
    # The split modes by index: none, then the original in the top, left,
    # bottom or right half, as the preview draws them.
    write_png("split_none_24_normal.png", split(None))
    write_png("split_horizontal_AB_24_normal.png", split("top"))
    write_png("split_vertical_BA_24_normal.png", split("left"))
    write_png("split_horizontal_BA_24_normal.png", split("bottom"))
    write_png("split_vertical_AB_24_normal.png", split("right"))


if __name__ == "__main__":
    main()
