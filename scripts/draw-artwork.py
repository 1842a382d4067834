#!/usr/bin/env python3
"""Draws the app's artwork into src/Themes/artwork/ as NAME@2x.png and NAME@3x.png.

Every picture is made of a few shapes (circles, rounded rectangles, strokes, polygons)
described in points below and rasterised here with anti-aliased edges, so the artwork is
ours and can be redrawn at any scale:

    python3 scripts/draw-artwork.py            # rewrite every picture
    python3 scripts/draw-artwork.py --check    # exit 1 when a committed picture differs

Only the standard library is used (zlib for the PNG data).
"""
import math
import os
import struct
import sys
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "Themes", "artwork")
SCALES = (2, 3)


# ---- shapes: signed distance in points (negative inside) --------------------------------

def circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def rounded_rect(x0, y0, x1, y1, r):
    cx, cy, hw, hh = (x0 + x1) / 2, (y0 + y1) / 2, (x1 - x0) / 2 - r, (y1 - y0) / 2 - r

    def d(x, y):
        qx, qy = abs(x - cx) - hw, abs(y - cy) - hh
        return math.hypot(max(qx, 0), max(qy, 0)) + min(max(qx, qy), 0) - r
    return d


def stroke(points, width):
    """A polyline with round caps and joins."""
    segs = list(zip(points, points[1:]))
    half = width / 2

    def d(x, y):
        best = 1e9
        for (ax, ay), (bx, by) in segs:
            dx, dy = bx - ax, by - ay
            t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
            best = min(best, math.hypot(x - ax - t * dx, y - ay - t * dy))
        return best - half
    return d


def polygon(points):
    n = len(points)

    def d(x, y):
        best, inside = 1e9, False
        for i in range(n):
            ax, ay = points[i]
            bx, by = points[(i + 1) % n]
            dx, dy = bx - ax, by - ay
            t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
            best = min(best, math.hypot(x - ax - t * dx, y - ay - t * dy))
            if (ay > y) != (by > y) and x < ax + (y - ay) * dx / dy:
                inside = not inside
        return -best if inside else best
    return d


def union(*shapes):
    return lambda x, y: min(s(x, y) for s in shapes)


def cut(shape, hole):
    return lambda x, y: max(shape(x, y), -hole(x, y))


def ring(cx, cy, r, width):
    c = circle(cx, cy, r)
    return lambda x, y: abs(c(x, y)) - width / 2


# ---- rasterising ------------------------------------------------------------------------

def render(width, height, layers, scale):
    """layers: [(shape, (r, g, b, a))] painted in order, source-over. Returns RGBA rows."""
    w, h = round(width * scale), round(height * scale)
    px = [[0.0, 0.0, 0.0, 0.0] for _ in range(w * h)]  # premultiplied floats
    for shape, (r, g, b, a) in layers:
        for j in range(h):
            y = (j + 0.5) / scale
            row = j * w
            for i in range(w):
                cover = 0.5 - shape((i + 0.5) / scale, y) * scale
                if cover <= 0:
                    continue
                sa = a * min(cover, 1.0)
                p = px[row + i]
                k = 1 - sa
                p[0] = r * sa + p[0] * k
                p[1] = g * sa + p[1] * k
                p[2] = b * sa + p[2] * k
                p[3] = sa + p[3] * k
    rows = []
    for j in range(h):
        out = bytearray()
        for p in px[j * w:(j + 1) * w]:
            a = p[3]
            if a <= 0:
                out += b"\0\0\0\0"
                continue
            out += bytes(min(255, round(c / a * 255)) for c in p[:3]) + bytes((round(a * 255),))
        rows.append(bytes(out))
    return w, h, rows


def png(w, h, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b"".join(b"\0" + r for r in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def rgb(hexcode, alpha=1.0):
    v = int(hexcode, 16)
    return ((v >> 16) / 255, ((v >> 8) & 255) / 255, (v & 255) / 255, alpha)


BLACK = (0.0, 0.0, 0.0, 1.0)
WHITE = (1.0, 1.0, 1.0, 1.0)


# ---- the pictures -----------------------------------------------------------------------

def server_rack(x0, y0, x1, y1, units=3):
    """A rack of `units` stacked server boxes, each with a light and a vent slot cut out."""
    gap = (y1 - y0) * 0.06
    uh = ((y1 - y0) - gap * (units - 1)) / units
    r = uh * 0.22
    shapes = []
    for u in range(units):
        top = y0 + u * (uh + gap)
        box = rounded_rect(x0, top, x1, top + uh, r)
        mid = top + uh / 2
        light = circle(x0 + uh * 0.5, mid, uh * 0.16)
        vent = rounded_rect(x1 - (x1 - x0) * 0.45, mid - uh * 0.09, x1 - uh * 0.35, mid + uh * 0.09, uh * 0.09)
        shapes.append(cut(cut(box, light), vent))
    return union(*shapes)


def generic_server():
    # A template image: the shape counts, the tint colours it.
    return 30, 30, [(server_rack(4, 4.5, 26, 25.5), BLACK)]


def add_server():
    # A template image: a two-unit rack with a round "+" badge on its lower right corner, set
    # apart from the rack by a clear gap.
    bx, by, br = 21, 21, 7
    plus = union(rounded_rect(bx - 4, by - 1.1, bx + 4, by + 1.1, 0.5), rounded_rect(bx - 1.1, by - 4, bx + 1.1, by + 4, 0.5))
    rack = cut(server_rack(3, 4, 23, 19, units=2), circle(bx, by, br + 1.8))
    return 30, 30, [(union(rack, cut(circle(bx, by, br), plus)), BLACK)]


def music_note(cx, cy, size):
    """Two beamed eighth notes centred on (cx, cy), `size` points tall."""
    s = size / 20
    head_r = 2.6 * s
    left, right = cx - 5.5 * s, cx + 5.5 * s
    bottom = cy + 6 * s
    heads = union(circle(left - head_r * 0.8, bottom, head_r), circle(right - head_r * 0.8, bottom - 2 * s, head_r))
    stems = union(stroke([(left + head_r * 0.15, bottom - 0.5 * s), (left + head_r * 0.15, cy - 8 * s)], 1.3 * s),
                  stroke([(right + head_r * 0.15, bottom - 2.5 * s), (right + head_r * 0.15, cy - 10 * s)], 1.3 * s))
    beam = polygon([(left - 0.5 * s, cy - 8.8 * s), (right + 0.8 * s, cy - 10.8 * s),
                    (right + 0.8 * s, cy - 7.6 * s), (left - 0.5 * s, cy - 5.6 * s)])
    return union(heads, stems, beam)


def cover(size, ground, disc, groove, note):
    c = size / 2
    return size, size, [
        (rounded_rect(0, 0, size, size, 0.0001), ground),
        (circle(c, c, size * 0.36), disc),
        (ring(c, c, size * 0.29, size * 0.006), groove),
        (ring(c, c, size * 0.22, size * 0.006), groove),
        (circle(c, c, size * 0.14), ground),
        (music_note(c, c + size * 0.01, size * 0.17), note),
    ]


def nav_bar_down_arrow():
    # A template chevron under a navigation bar's title: 10 x 5 points.
    return 10, 5, [(stroke([(1, 1), (5, 4), (9, 1)], 1.4), BLACK)]


def emblem(kind, c, r):
    """The mark that tells one server variant from another, centred at (c, c)."""
    if kind == "disc":
        return cut(circle(c, c, r), circle(c, c, r * 0.35))
    if kind == "star":
        pts = []
        for k in range(10):
            a = -math.pi / 2 + k * math.pi / 5
            rr = r if k % 2 == 0 else r * 0.45
            pts.append((c + rr * math.cos(a), c + rr * math.sin(a)))
        return polygon(pts)
    if kind == "wave":
        pts = [(c - r + 2 * r * t / 24, c + r * 0.45 * math.sin(t / 24 * 2 * math.pi)) for t in range(25)]
        return stroke(pts, r * 0.38)
    if kind == "book":
        return union(polygon([(c - r, c - r * 0.7), (c - r * 0.08, c - r * 0.45), (c - r * 0.08, c + r * 0.85), (c - r, c + r * 0.6)]),
                     polygon([(c + r, c - r * 0.7), (c + r * 0.08, c - r * 0.45), (c + r * 0.08, c + r * 0.85), (c + r, c + r * 0.6)]))
    if kind == "diamond":
        return polygon([(c, c - r), (c + r, c), (c, c + r), (c - r, c)])
    if kind == "triangle":
        return polygon([(c - r * 0.7, c - r), (c + r, c), (c - r * 0.7, c + r)])
    if kind == "bars":
        return union(*(rounded_rect(c - r + k * r * 0.7, c + r - h * r, c - r + k * r * 0.7 + r * 0.5, c + r, r * 0.12)
                       for k, h in enumerate((0.9, 1.6, 1.2))))
    if kind == "rings":
        return union(ring(c - r * 0.35, c, r * 0.6, r * 0.25), ring(c + r * 0.35, c, r * 0.6, r * 0.25))
    if kind == "leaf":
        return union(cut(circle(c - r * 0.3, c + r * 0.3, r), circle(c + r * 0.5, c - r * 0.5, r)),
                     stroke([(c - r * 0.9, c + r * 0.9), (c + r * 0.1, c - r * 0.1)], r * 0.18))
    raise ValueError(kind)


# Every variant the app recognises, by the name its server reports (lower case): a colour
# and an emblem of its own, white on a rounded square with a small rack in the corner.
VARIANTS = {
    "subsonic": ("e8a33d", "disc"),
    "madsonic": ("c2453b", "star"),
    "airsonic": ("3d8fd6", "wave"),
    "libresonic": ("4a9b5c", "leaf"),
    "ampache": ("d9702b", "triangle"),
    "funkwhale": ("2f6fa8", "rings"),
    "booksonic": ("8a5a3c", "book"),
    "navidrome": ("5b4bc4", "bars"),
    "gonic": ("2a9d8f", "diamond"),
}


def variant_server(hexcode, kind):
    return 30, 30, [
        (rounded_rect(1, 1, 29, 29, 6.5), rgb(hexcode)),
        (emblem(kind, 13, 7.5), WHITE),
        (rounded_rect(19.5, 19.5, 28, 28, 2.2), rgb(hexcode)),
        (server_rack(20.5, 20.5, 27, 27, units=2), WHITE),
    ]


# ---- app icons: the app's note on a rounded square, one picture per alternate icon --------

def intersect(a, b):
    return lambda x, y: max(a(x, y), b(x, y))


# The colour icons, by icon name, and the default icon's own colour.
ICON_COLOURS = {
    "default": "4b4fd6", "blue": "2f6fd6", "brown": "8a5a3c", "cyan": "1fb5c9", "green": "3a9d4f",
    "grey": "7a7f88", "indigo": "4b3fb0", "light-blue": "5aaee8", "light-green": "7cc46a", "lime": "a4c93a",
    "orange": "ee8a2a", "pink": "e66aa6", "purple": "8d46b8", "red": "d2403a", "teal": "2a9d8f",
    "yellow": "e8c23a",
}

# The pride icons' stripes, top to bottom.
PRIDE_STRIPES = [
    ["e40303", "ff8c00", "ffed00", "008026", "24408e", "732982"],      # rainbow
    ["5bcefa", "f5a9b8", "ffffff", "f5a9b8", "5bcefa"],                # transgender
    ["d60270", "d60270", "9b4f96", "0038a8", "0038a8"],                # bisexual
    ["ff218c", "ffd800", "21b1ff"],                                    # pansexual
    ["000000", "a3a3a3", "ffffff", "800080"],                          # asexual
    ["d52d00", "ff9a56", "ffffff", "d362a4", "a30262"],                # lesbian
    ["fcf434", "ffffff", "9c59d1", "2c2c2c"],                          # non-binary
    ["3da542", "a7d379", "ffffff", "a9a9a9", "000000"],                # aromantic
    ["ff76a4", "ffffff", "c011d7", "000000", "2f3cbe"],                # genderfluid
    ["078d70", "26ceaa", "98e8c1", "ffffff", "7bade2", "5049cc", "3d1a78"],  # gay men
    ["b57edc", "ffffff", "4a8123"],                                    # genderqueer
    ["ffd800", "7902aa"],                                              # intersex (plain bands)
    ["000000", "b9b9b9", "ffffff", "b8f483", "ffffff", "b9b9b9", "000000"],  # agender
    ["784f17", "000000", "e40303", "ff8c00", "ffed00", "008026", "24408e", "732982"],  # inclusive
]


def app_icon(bands):
    """40 points: `bands` (colours top to bottom) on a rounded square with the app's white note."""
    size = 40
    square = rounded_rect(0, 0, size, size, 9)
    layers = []
    step = size / len(bands)
    for k, colour in enumerate(bands):
        band = rounded_rect(-1, k * step - (0.01 if k else 1), size + 1, (k + 1) * step + (0.01 if k + 1 < len(bands) else 1), 0.0001)
        layers.append((intersect(square, band), rgb(colour)))
    # A soft dark rim keeps the white note readable on light stripes.
    note = music_note(size / 2 + 1, size / 2 + 1, size * 0.62)
    layers.append((lambda x, y: note(x, y) - 1.1, rgb("000000", 0.45)))
    layers.append((note, WHITE))
    return size, size, layers


def app_icons():
    yield "default", app_icon([ICON_COLOURS["default"]])
    yield "slavaukraini", app_icon(["0057b7", "ffd700"])
    for name, colour in ICON_COLOURS.items():
        if name != "default":
            yield name, app_icon([colour])
    for n, stripes in enumerate(PRIDE_STRIPES, start=1):
        yield f"pride{n}", app_icon(stripes)


def pictures():
    yield "subsonic-server", generic_server()
    yield "add-server-icon", add_server()
    yield "NavBarDownArrow", nav_bar_down_arrow()
    day = dict(ground=rgb("e4e4e8"), disc=rgb("cfcfd6"), groove=rgb("bdbdc6"), note=rgb("9a9aa6"))
    night = dict(ground=rgb("2c2c30"), disc=rgb("3b3b41"), groove=rgb("47474e"), note=rgb("77777f"))
    yield "DefaultCover", cover(300, **day)
    yield "DefaultCoverSmall", cover(60, **day)
    yield "DefaultCoverDark2018", cover(300, **night)
    yield "DefaultCoverDark2018Small", cover(60, **night)
    for variant, (colour, kind) in VARIANTS.items():
        if variant != "subsonic":
            yield variant + "-server", variant_server(colour, kind)
    for name, icon in app_icons():
        yield f"appicons/{name}/Icon-Small-40", icon


def main():
    check = "--check" in sys.argv[1:]
    os.makedirs(OUT, exist_ok=True)
    differs = []
    for name, (w, h, layers) in pictures():
        for scale in SCALES:
            data = png(*render(w, h, layers, scale))
            path = os.path.join(OUT, f"{name}@{scale}x.png")
            os.makedirs(os.path.dirname(path), exist_ok=True)
            if check:
                if not os.path.exists(path) or open(path, "rb").read() != data:
                    differs.append(path)
                continue
            with open(path, "wb") as f:
                f.write(data)
    if differs:
        print("not as drawn: " + ", ".join(differs), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
