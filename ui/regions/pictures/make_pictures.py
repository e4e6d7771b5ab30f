#!/usr/bin/env python3
"""Draws the region editor's pictures: the five cursors of its handles and the
five icons of its tool panel. Run it in this folder; it rewrites the PNGs."""
import math
import struct
import zlib

BLACK = (0, 0, 0, 255)
WHITE = (255, 255, 255, 255)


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


def rasterize(width, height, shapes, samples=4):
    """shapes: list of (inside(x, y) -> bool, (r, g, b, a)), painted in order
    (the last shape that covers a sample wins); each pixel averages
    samples x samples points."""
    rows = []
    for py in range(height):
        row = []
        for px in range(width):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(samples):
                for sx in range(samples):
                    x = px + (sx + 0.5) / samples
                    y = py + (sy + 0.5) / samples
                    color = None
                    for inside, rgba in shapes:
                        if inside(x, y):
                            color = rgba
                    if color is not None:
                        a = color[3] / 255.0
                        acc[0] += color[0] * a
                        acc[1] += color[1] * a
                        acc[2] += color[2] * a
                        acc[3] += a
            n = samples * samples
            if acc[3] == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append((int(round(acc[0] / acc[3])), int(round(acc[1] / acc[3])),
                            int(round(acc[2] / acc[3])), int(round(255 * acc[3] / n))))
        rows.append(row)
    return rows


def segment_distance(x, y, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(x - (ax + t * dx), y - (ay + t * dy))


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


def polygon_distance(points, x, y):
    n = len(points)
    return min(segment_distance(x, y, *points[i], *points[(i + 1) % n]) for i in range(n))


def arrow_head(tip, direction, length, half_width):
    """The triangle of an arrow head whose tip is at tip, pointing along
    direction (radians, y down)."""
    dx, dy = math.cos(direction), math.sin(direction)
    bx, by = tip[0] - dx * length, tip[1] - dy * length
    return [tip, (bx - dy * half_width, by + dx * half_width), (bx + dy * half_width, by - dx * half_width)]


def rimmed(shapes_black, rim=1.0):
    """Black shapes given as distance functions (<= 0 inside) with a white rim
    around them, as the cursors are drawn."""
    out = [(lambda x, y, f=f: f(x, y) <= rim, WHITE) for f in shapes_black]
    out += [(lambda x, y, f=f: f(x, y) <= 0.0, BLACK) for f in shapes_black]
    return out


def polygon_shape(points):
    def f(x, y):
        return -0.01 if inside_polygon(points, x, y) else polygon_distance(points, x, y)
    return f


def stroke_shape(ax, ay, bx, by, half_width):
    return lambda x, y: segment_distance(x, y, ax, ay, bx, by) - half_width


# ---- cursors ------------------------------------------------------------------------

def directional_resize(path):
    # A double arrow along the x axis through the centre of a 17 x 17 picture;
    # the editor turns it toward the direction in which a drag resizes.
    c = 8.5
    shapes = [stroke_shape(c - 4.5, c, c + 4.5, c, 0.75),
              polygon_shape(arrow_head((c + 7.2, c), 0.0, 3.6, 3.3)),
              polygon_shape(arrow_head((c - 7.2, c), math.pi, 3.6, 3.3))]
    write_png(path, 17, 17, rasterize(17, 17, rimmed(shapes)))


def rotation(path):
    # A ring about the centre, open toward -x (where the region's centre lies
    # once the editor turns the picture), with a head at each end pointing
    # along the ring.
    c = 8.5
    radius = 5.2
    span = math.radians(125)

    def ring(x, y):
        d = math.hypot(x - c, y - c)
        a = math.atan2(y - c, x - c)
        if abs(a) <= span:
            return abs(d - radius) - 0.8
        ends = [(c + radius * math.cos(s), c + radius * math.sin(s)) for s in (-span, span)]
        return min(math.hypot(x - ex, y - ey) for ex, ey in ends) - 0.8

    shapes = [ring]
    for s in (-1, 1):
        end = (c + radius * math.cos(s * span), c + radius * math.sin(s * span))
        tangent = s * span + s * math.pi / 2
        tip = (end[0] + 2.6 * math.cos(tangent), end[1] + 2.6 * math.sin(tangent))
        shapes.append(polygon_shape(arrow_head(tip, tangent, 3.6, 2.8)))
    write_png(path, 17, 17, rasterize(17, 17, rimmed(shapes)))


def expand(path):
    # Four small heads pointing out of the centre along the diagonals.
    c = 8.0
    shapes = []
    for k in range(4):
        a = math.pi / 4 + k * math.pi / 2
        dx, dy = math.cos(a), math.sin(a)
        shapes.append(stroke_shape(c + dx * 1.2, c + dy * 1.2, c + dx * 4.0, c + dy * 4.0, 0.6))
        shapes.append(polygon_shape(arrow_head((c + dx * 7.0, c + dy * 7.0), a, 3.2, 2.1)))
    write_png(path, 16, 16, rasterize(16, 16, rimmed(shapes, 0.9)))


def pan(path):
    # A cross with a head at each of its four ends.
    c = 8.0
    shapes = [stroke_shape(c - 4.5, c, c + 4.5, c, 0.7), stroke_shape(c, c - 4.5, c, c + 4.5, 0.7)]
    for k in range(4):
        a = k * math.pi / 2
        shapes.append(polygon_shape(arrow_head((c + math.cos(a) * 7.3, c + math.sin(a) * 7.3), a, 3.2, 2.9)))
    write_png(path, 16, 16, rasterize(16, 16, rimmed(shapes)))


def arrowhead_pointer(path):
    # A small white pointer head with a black edge; its tip is the picture's
    # top-left corner, the hot spot.
    body = [(0.3, 0.3), (0.3, 10.5), (3.2, 7.8), (5.2, 12.0), (7.0, 11.2), (5.1, 7.1), (9.0, 7.1)]
    shapes = [(lambda x, y: inside_polygon(body, x, y) or polygon_distance(body, x, y) <= 0.8, BLACK),
              (lambda x, y: inside_polygon(body, x, y) and polygon_distance(body, x, y) > 0.8, WHITE)]
    write_png(path, 16, 16, rasterize(16, 16, shapes))


# ---- panel icons --------------------------------------------------------------------

GREY = (60, 60, 60, 255)
BLUE = (40, 100, 200, 255)
SHADE = (40, 100, 200, 70)


def dashed(distance_along, period=3.0):
    return (distance_along % (2 * period)) < period


def radial_icon(path):
    c = 12.0

    def inner(x, y):
        return abs(math.hypot(x - c, y - c) - 5.0) <= 0.8

    def outer(x, y):
        d = math.hypot(x - c, y - c)
        a = math.atan2(y - c, x - c) + math.pi
        return abs(d - 10.0) <= 0.7 and dashed(a * 10.0, 2.6)

    shapes = [(lambda x, y: math.hypot(x - c, y - c) <= 5.0, SHADE), (outer, GREY), (inner, BLUE),
              (lambda x, y: math.hypot(x - c, y - c) <= 1.4, GREY)]
    write_png(path, 24, 24, rasterize(24, 24, shapes))


def planar_icon(path, half):
    # A centre line from bottom left to top right with its band edge(s).
    d = (1 / math.sqrt(2), -1 / math.sqrt(2))   # along the line
    n = (1 / math.sqrt(2), 1 / math.sqrt(2))    # across it
    c = 12.0

    def along(x, y):
        return (x - c) * d[0] + (y - c) * d[1]

    def across(x, y):
        return (x - c) * n[0] + (y - c) * n[1]

    def inside_box(x, y):
        return 1.0 <= x <= 23.0 and 1.0 <= y <= 23.0

    def centre(x, y):
        return inside_box(x, y) and abs(across(x, y)) <= 0.85

    def edge(x, y, side):
        return inside_box(x, y) and abs(across(x, y) - side * 6.5) <= 0.7 and dashed(along(x, y) + 20.0, 2.2)

    if half:
        shapes = [(lambda x, y: inside_box(x, y) and across(x, y) >= 0.0, SHADE),
                  (lambda x, y: edge(x, y, -1), GREY), (centre, BLUE)]
    else:
        shapes = [(lambda x, y: inside_box(x, y) and abs(across(x, y)) <= 6.5, SHADE),
                  (lambda x, y: edge(x, y, -1) or edge(x, y, 1), GREY), (centre, BLUE)]
    write_png(path, 24, 24, rasterize(24, 24, shapes))


def reset_icon(path):
    # An open ring turning clockwise with a head at its end.
    c, r = 8.0, 5.0

    def ring(x, y):
        d = math.hypot(x - c, y - c)
        a = math.degrees(math.atan2(y - c, x - c))
        return abs(d - r) <= 1.0 and not (-100.0 < a < -40.0)

    a = math.radians(-100.0)
    tip_base = (c + r * math.cos(a), c + r * math.sin(a))
    head = arrow_head((tip_base[0] + 3.2, tip_base[1] - 0.6), math.radians(-10), 4.2, 3.0)
    shapes = [(ring, GREY), (lambda x, y: inside_polygon(head, x, y), GREY)]
    write_png(path, 16, 16, rasterize(16, 16, shapes))


def red_x_icon(path):
    red = (205, 30, 30, 255)
    shapes = [(lambda x, y: segment_distance(x, y, 3.5, 3.5, 12.5, 12.5) <= 1.5
               or segment_distance(x, y, 12.5, 3.5, 3.5, 12.5) <= 1.5, red)]
    write_png(path, 16, 16, rasterize(16, 16, shapes))


if __name__ == "__main__":
    directional_resize("directional_resize_16_cursor.png")
    rotation("rotation_16_cursor.png")
    expand("expand_16_cursor.png")
    pan("pan_16_cursor.png")
    arrowhead_pointer("arrow_head_16_cursor.png")
    radial_icon("radial_tool.png")
    planar_icon("planar_tool.png", False)
    planar_icon("half_planar_tool.png", True)
    reset_icon("reset_16.png")
    red_x_icon("red_x_16.png")
