#!/usr/bin/env python3
"""Draws the named icons and symbols of src/platform/graphics/icons/catalog.txt.

Each entry of the catalog is drawn from the Tabler icon set (the npm package that
scripts/setup.sh installs into scripts/icons/node_modules) as a black template picture with
anti-aliased edges, NAME@2x.png and NAME@3x.png in icons/images/ or icons/symbols/. The
pictures are checked in, so building needs neither this script nor the package:

    python3 scripts/draw-icons.py            # redraw every picture, remove those no longer listed
    python3 scripts/draw-icons.py --check    # exit 1 when a checked-in picture differs
    python3 scripts/draw-icons.py NAME...    # redraw only these

Outlines are stroked the way the icon set means them (2 units wide, round caps and joins),
fills follow the non-zero rule. Only the standard library is used.
"""
import importlib.util
import json
import math
import os
import re
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
ICONS = os.path.join(ROOT, "src", "platform", "graphics", "icons")
TABLER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "icons", "node_modules", "@tabler", "icons")
SCALES = (2, 3)
GRID = 24.0
STROKE = 2.0
FAR = 1e9


def load_png_writer():
    # The artwork script's PNG writer, so both write byte-identical files for equal pixels.
    spec = importlib.util.spec_from_file_location("draw_artwork", os.path.join(ROOT, "scripts", "draw-artwork.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module.png


# ---- the catalog ------------------------------------------------------------------------

class Entry:
    def __init__(self, kind, name, points, layers):
        self.kind, self.name, self.points, self.layers = kind, name, points, layers


LAYER = re.compile(r"^([of]):([a-z0-9-]+)(?:@([-0-9.]+),([-0-9.]+),([-0-9.]+))?(?:/([0-9.]+))?(?:~([0-9.]+))?$")


def read_catalog(path):
    entries = []
    for number, raw in enumerate(open(path, encoding="utf-8"), 1):
        line = raw.split("#", 1)[0].strip()
        if not line:
            continue
        parts = line.split()
        if len(parts) < 4 or parts[0] not in ("image", "symbol"):
            raise SystemExit(f"{path}:{number}: expected 'image|symbol NAME POINTS DRAWING'")
        kind, name, points = parts[0], parts[1], float(parts[2])
        layers, op = [], "+"
        for token in parts[3:]:
            if token in ("+", "-"):
                op = token
                continue
            m = LAYER.match(token)
            if not m:
                raise SystemExit(f"{path}:{number}: cannot read the layer {token!r}")
            style, icon, s, dx, dy, width, gap = m.groups()
            layers.append(dict(op=op, style=style, icon=icon, scale=float(s or 1), dx=float(dx or 0),
                               dy=float(dy or 0), width=float(width or STROKE), gap=float(gap or 0)))
            op = "+"
        entries.append(Entry(kind, name, points, layers))
    return entries


# ---- SVG paths as polylines ---------------------------------------------------------------

NUMBER = re.compile(r"[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?")
TOKEN = re.compile(r"[MmLlHhVvCcSsQqTtAaZz]|[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?")


def flatten_cubic(p0, p1, p2, p3, steps):
    pts = []
    for i in range(1, steps + 1):
        t = i / steps
        u = 1 - t
        pts.append((u * u * u * p0[0] + 3 * u * u * t * p1[0] + 3 * u * t * t * p2[0] + t * t * t * p3[0],
                    u * u * u * p0[1] + 3 * u * u * t * p1[1] + 3 * u * t * t * p2[1] + t * t * t * p3[1]))
    return pts


def flatten_arc(p0, rx, ry, phi, large, sweep, p1, steps_per_unit):
    # The endpoint arc turned into centre form (SVG implementation notes, F.6.5).
    if rx == 0 or ry == 0 or p0 == p1:
        return [p1]
    rx, ry = abs(rx), abs(ry)
    cos_p, sin_p = math.cos(math.radians(phi)), math.sin(math.radians(phi))
    dx, dy = (p0[0] - p1[0]) / 2, (p0[1] - p1[1]) / 2
    x1p, y1p = cos_p * dx + sin_p * dy, -sin_p * dx + cos_p * dy
    lam = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry)
    if lam > 1:
        rx, ry = rx * math.sqrt(lam), ry * math.sqrt(lam)
    num = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p
    den = rx * rx * y1p * y1p + ry * ry * x1p * x1p
    coef = math.sqrt(max(0.0, num / den)) if den else 0.0
    if large == sweep:
        coef = -coef
    cxp, cyp = coef * rx * y1p / ry, -coef * ry * x1p / rx
    cx = cos_p * cxp - sin_p * cyp + (p0[0] + p1[0]) / 2
    cy = sin_p * cxp + cos_p * cyp + (p0[1] + p1[1]) / 2

    def angle(ux, uy, vx, vy):
        return math.atan2(ux * vy - uy * vx, ux * vx + uy * vy)

    t0 = angle(1, 0, (x1p - cxp) / rx, (y1p - cyp) / ry)
    dt = angle((x1p - cxp) / rx, (y1p - cyp) / ry, (-x1p - cxp) / rx, (-y1p - cyp) / ry)
    if not sweep and dt > 0:
        dt -= 2 * math.pi
    elif sweep and dt < 0:
        dt += 2 * math.pi
    steps = max(4, int(math.ceil(abs(dt) * max(rx, ry) * steps_per_unit)))
    pts = []
    for i in range(1, steps + 1):
        t = t0 + dt * i / steps
        x, y = rx * math.cos(t), ry * math.sin(t)
        pts.append((cos_p * x - sin_p * y + cx, sin_p * x + cos_p * y + cy))
    pts[-1] = p1
    return pts


def parse_path(d, steps_per_unit):
    """Subpaths as (points, closed) in grid units."""
    tokens = TOKEN.findall(d)
    i, cmd = 0, None
    subpaths, current = [], None
    pos, start, last_ctrl, last_cmd = (0.0, 0.0), (0.0, 0.0), None, None

    def num():
        nonlocal i
        v = float(tokens[i])
        i += 1
        return v

    def begin(p):
        nonlocal current
        current = [p]
        subpaths.append([current, False])

    while i < len(tokens):
        if tokens[i].isalpha():
            cmd = tokens[i]
            i += 1
            if cmd in "Zz":
                if current is not None:
                    subpaths[-1][1] = True
                pos = start
                current = None
                last_cmd, last_ctrl = "Z", None
                continue
        rel = cmd.islower()
        c = cmd.upper()
        ox, oy = pos if rel else (0.0, 0.0)
        if c == "M":
            pos = (ox + num(), oy + num())
            start = pos
            begin(pos)
            cmd = "l" if rel else "L"
            last_ctrl = None
        else:
            if current is None:
                begin(pos)
            if c == "L":
                pos = (ox + num(), oy + num())
                current.append(pos)
                last_ctrl = None
            elif c == "H":
                pos = ((pos[0] if rel else 0.0) + num(), pos[1])
                current.append(pos)
                last_ctrl = None
            elif c == "V":
                pos = (pos[0], (pos[1] if rel else 0.0) + num())
                current.append(pos)
                last_ctrl = None
            elif c in "CS":
                if c == "C":
                    c1 = (ox + num(), oy + num())
                else:
                    c1 = (2 * pos[0] - last_ctrl[0], 2 * pos[1] - last_ctrl[1]) if last_cmd in "CS" and last_ctrl else pos
                c2 = (ox + num(), oy + num())
                end = (ox + num(), oy + num())
                length = math.dist(pos, c1) + math.dist(c1, c2) + math.dist(c2, end)
                current.extend(flatten_cubic(pos, c1, c2, end, max(2, int(math.ceil(length * steps_per_unit)))))
                pos, last_ctrl = end, c2
            elif c in "QT":
                if c == "Q":
                    q = (ox + num(), oy + num())
                else:
                    q = (2 * pos[0] - last_ctrl[0], 2 * pos[1] - last_ctrl[1]) if last_cmd in "QT" and last_ctrl else pos
                end = (ox + num(), oy + num())
                c1 = (pos[0] + 2 / 3 * (q[0] - pos[0]), pos[1] + 2 / 3 * (q[1] - pos[1]))
                c2 = (end[0] + 2 / 3 * (q[0] - end[0]), end[1] + 2 / 3 * (q[1] - end[1]))
                length = math.dist(pos, q) + math.dist(q, end)
                current.extend(flatten_cubic(pos, c1, c2, end, max(2, int(math.ceil(length * steps_per_unit)))))
                pos, last_ctrl = end, q
            elif c == "A":
                rx, ry, phi, large, sweep = num(), num(), num(), num(), num()
                end = (ox + num(), oy + num())
                current.extend(flatten_arc(pos, rx, ry, phi, int(large), int(sweep), end, steps_per_unit))
                pos, last_ctrl = end, None
            else:
                raise ValueError(f"path command {cmd!r} in {d!r}")
        last_cmd = c
    return [(pts, closed) for pts, closed in subpaths]


# ---- signed distance fields on the pixel grid (negative inside) ---------------------------

class Field:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.d = [FAR] * (w * h)


def segment_distances(field, segments, reach):
    """Distance from each pixel centre to the nearest segment, for pixels within `reach`."""
    w, h = field.w, field.h
    dist = [FAR] * (w * h)
    for (ax, ay), (bx, by) in segments:
        x0 = max(0, int(math.floor(min(ax, bx) - reach)))
        x1 = min(w - 1, int(math.ceil(max(ax, bx) + reach)))
        y0 = max(0, int(math.floor(min(ay, by) - reach)))
        y1 = min(h - 1, int(math.ceil(max(ay, by) + reach)))
        dx, dy = bx - ax, by - ay
        ll = dx * dx + dy * dy
        for j in range(y0, y1 + 1):
            py = j + 0.5
            row = j * w
            for i in range(x0, x1 + 1):
                px = i + 0.5
                t = ((px - ax) * dx + (py - ay) * dy) / ll if ll else 0.0
                t = 0.0 if t < 0 else 1.0 if t > 1 else t
                ex, ey = px - ax - t * dx, py - ay - t * dy
                e = math.sqrt(ex * ex + ey * ey)
                k = row + i
                if e < dist[k]:
                    dist[k] = e
    return dist


def stroke_field(w, h, subpaths, half):
    segments = []
    for pts, closed in subpaths:
        ring = pts + [pts[0]] if closed and len(pts) > 1 else pts
        if len(ring) == 1:
            ring = [ring[0], ring[0]]
        segments.extend(zip(ring, ring[1:]))
    dist = segment_distances(Field(w, h), segments, half + 2)
    return [e - half if e < FAR else FAR for e in dist]


def fill_field(w, h, subpaths):
    edges = []
    for pts, _ in subpaths:
        if len(pts) < 3:
            continue
        ring = pts + [pts[0]]
        edges.extend(zip(ring, ring[1:]))
    inside = [False] * (w * h)
    for j in range(h):
        py = j + 0.5
        crossings = []
        for (ax, ay), (bx, by) in edges:
            if (ay <= py) != (by <= py):
                crossings.append((ax + (py - ay) * (bx - ax) / (by - ay), 1 if by > ay else -1))
        crossings.sort()
        winding, k = 0, 0
        for i in range(w):
            px = i + 0.5
            while k < len(crossings) and crossings[k][0] <= px:
                winding += crossings[k][1]
                k += 1
            inside[j * w + i] = winding != 0
    dist = segment_distances(Field(w, h), edges, 2)
    return [(-e if inside[k] else e) if e < FAR else (-FAR if inside[k] else FAR) for k, e in enumerate(dist)]


def layer_field(layer, icons, w, h, px_per_unit):
    nodes = icons[layer["style"]].get(layer["icon"])
    if nodes is None:
        raise SystemExit(f"the icon set has no {layer['style']}:{layer['icon']}")
    s, dx, dy = layer["scale"], layer["dx"], layer["dy"]
    steps = max(1.0, px_per_unit * s)  # about one segment per pixel along curves
    field = [FAR] * (w * h)
    for tag, attrs in nodes:
        if tag != "path":
            raise SystemExit(f"{layer['icon']}: cannot draw <{tag}>")
        if attrs.get("opacity") not in (None, "1"):
            continue  # the icon set's duotone parts are left out of one-colour pictures
        subpaths = [([((x * s + dx) * px_per_unit, (y * s + dy) * px_per_unit) for x, y in pts], closed)
                    for pts, closed in parse_path(attrs["d"], steps)]
        parts = []
        filled = layer["style"] == "f" or attrs.get("fill") == "currentColor"
        stroked = layer["style"] == "o" and attrs.get("stroke") != "none"
        if filled:
            parts.append(fill_field(w, h, subpaths))
        if stroked:
            parts.append(stroke_field(w, h, subpaths, layer["width"] * px_per_unit / 2))
        for part in parts:
            field = [min(a, b) for a, b in zip(field, part)]
    return field


def render(entry, icons, scale):
    side = int(round(entry.points * scale))
    px_per_unit = side / GRID
    field = [FAR] * (side * side)
    for layer in entry.layers:
        f = layer_field(layer, icons, side, side, px_per_unit)
        if layer["op"] == "+":
            field = [min(a, b) for a, b in zip(field, f)]
        else:
            gap = layer["gap"] * px_per_unit
            field = [max(a, gap - b) for a, b in zip(field, f)]
    rows = []
    for j in range(side):
        out = bytearray()
        for i in range(side):
            cover = min(1.0, max(0.0, 0.5 - field[j * side + i]))
            out += bytes((0, 0, 0, int(round(cover * 255))))
        rows.append(bytes(out))
    return side, side, rows


def folder_of(entry):
    return os.path.join(ICONS, "images" if entry.kind == "image" else "symbols")


def main():
    args = sys.argv[1:]
    check = "--check" in args
    only = {a for a in args if not a.startswith("--")}
    if not os.path.isdir(TABLER):
        raise SystemExit("the icon set is missing: run scripts/setup.sh (it installs scripts/icons)")
    icons = {"o": json.load(open(os.path.join(TABLER, "tabler-nodes-outline.json"))),
             "f": json.load(open(os.path.join(TABLER, "tabler-nodes-filled.json")))}
    png = load_png_writer()
    entries = read_catalog(os.path.join(ICONS, "catalog.txt"))
    seen = set()
    for e in entries:
        if (e.kind, e.name) in seen:
            raise SystemExit(f"{e.kind} {e.name} is listed twice")
        seen.add((e.kind, e.name))
    differs, wanted = [], set()
    for entry in entries:
        folder = folder_of(entry)
        os.makedirs(folder, exist_ok=True)
        for scale in SCALES:
            path = os.path.join(folder, f"{entry.name}@{scale}x.png")
            wanted.add(os.path.normpath(path))
            if only and entry.name not in only:
                continue
            data = png(*render(entry, icons, scale))
            if check:
                if not os.path.exists(path) or open(path, "rb").read() != data:
                    differs.append(path)
            else:
                with open(path, "wb") as f:
                    f.write(data)
    for sub in ("images", "symbols"):
        folder = os.path.join(ICONS, sub)
        for file in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
            path = os.path.normpath(os.path.join(folder, file))
            if file.endswith(".png") and path not in wanted:
                if check:
                    differs.append(path + " (not in the catalog)")
                elif not only:
                    os.remove(path)
    if differs:
        print("not as drawn: " + ", ".join(differs), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
