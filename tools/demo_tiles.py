#!/usr/bin/env python3
"""Street-map tiles of the demo region, drawn from the region's vectors.

Usage: tools/demo_tiles.py [--gpkg demo/klgreg.gpkg] OUT.png Z X Y

Draws the XYZ tile (Web Mercator, 256 x 256 PNG) from klgreg.gpkg's sea,
land, lakes, rivers, shorelines, borders and towns, in a look of its own so
that one can tell the street layer from the region map beneath it: pale
paper land, teal water, a graticule every 0.1 degree, brick-red towns.
serve_demo_site.py serves the same tiles under /tiles/{z}/{x}/{y}.png,
drawn on request.  Standard library only: the GeoPackage blobs are read
as the format defines them (the "GP" header, then little-endian or
big-endian WKB), areas are filled by the even-odd rule row by row at pixel
centres, lines stamped with a round pen.
"""
import argparse
import math
import os
import sqlite3
import struct
import sys
import zlib

SIZE = 256
PAPER = (247, 243, 232)
OUTSIDE = (230, 230, 230)
WATER = (118, 186, 196)
RIVER = (60, 140, 160)
SHORE = (40, 90, 110)
BORDER = (150, 120, 160)
GRID = (200, 215, 200)
TOWN = (170, 60, 40)


def _wkb(blob, at):
    """(kind, geometry, next offset) of the WKB at `at`: rings or points in lon, lat."""
    order = "<" if blob[at] == 1 else ">"
    kind = struct.unpack_from(order + "I", blob, at + 1)[0] % 1000
    at += 5

    def points(at):
        n = struct.unpack_from(order + "I", blob, at)[0]
        at += 4
        pts = [struct.unpack_from(order + "dd", blob, at + 16 * i) for i in range(n)]
        return pts, at + 16 * n

    if kind == 1:
        return "point", struct.unpack_from(order + "dd", blob, at), at + 16
    if kind == 2:
        pts, at = points(at)
        return "line", [pts], at
    if kind == 3:
        n = struct.unpack_from(order + "I", blob, at)[0]
        at += 4
        rings = []
        for _ in range(n):
            ring, at = points(at)
            rings.append(ring)
        return "area", rings, at
    if kind in (4, 5, 6):
        n = struct.unpack_from(order + "I", blob, at)[0]
        at += 4
        parts = []
        sub = None
        for _ in range(n):
            sub, geom, at = _wkb(blob, at)
            parts.extend(geom if sub != "point" else [geom])
        return {4: "points", 5: "line", 6: "area"}[kind], parts, at
    raise ValueError("WKB type %d" % kind)


def geometry(blob):
    """A GeoPackage geometry blob: the header's envelope skipped, then WKB."""
    if blob[:2] != b"GP":
        raise ValueError("not a GeoPackage geometry")
    flags = blob[3]
    envelope = {0: 0, 1: 32, 2: 48, 3: 48, 4: 64}[(flags >> 1) & 7]
    kind, geom, _ = _wkb(blob, 8 + envelope)
    return kind, geom


def world(lon, lat, z):
    """World pixel of a place at zoom z."""
    side = SIZE << z
    lat = max(-85.0511287798, min(85.0511287798, lat))
    y = (1 - math.asinh(math.tan(math.radians(lat))) / math.pi) / 2
    return (lon + 180) / 360 * side, y * side


class Region:
    def __init__(self, gpkg):
        db = sqlite3.connect("file:%s?mode=ro" % gpkg, uri=True)
        self.layers = {}
        for name in ("sea", "land", "lakes", "rivers", "shorelines", "borders"):
            self.layers[name] = [geometry(row[0])[1] for row in db.execute("SELECT geom FROM %s" % name)]
        self.towns = [geometry(row[0])[1] for row in db.execute("SELECT geom FROM towns")]
        db.close()
        # Everything drawn lies within the vectors' extent.
        lons = [p[0] for rings in self.layers["sea"] + self.layers["land"] for ring in rings for p in ring]
        lats = [p[1] for rings in self.layers["sea"] + self.layers["land"] for ring in rings for p in ring]
        self.extent = (min(lons), min(lats), max(lons), max(lats))


class Canvas:
    def __init__(self, colour):
        self.rows = [bytearray(bytes(colour) * SIZE) for _ in range(SIZE)]

    def put(self, x, y, colour):
        if 0 <= x < SIZE and 0 <= y < SIZE:
            self.rows[y][3 * x:3 * x + 3] = bytes(colour)

    def span(self, y, x0, x1, colour):
        x0, x1 = max(0, x0), min(SIZE, x1)
        if x0 < x1:
            self.rows[y][3 * x0:3 * x1] = bytes(colour) * (x1 - x0)

    def fill(self, rings, colour):
        """Even-odd fill of rings of tile pixel points, at pixel centres."""
        edges = []
        for ring in rings:
            for (x0, y0), (x1, y1) in zip(ring, ring[1:] + ring[:1]):
                if y0 != y1:
                    edges.append((x0, y0, x1, y1) if y0 < y1 else (x1, y1, x0, y0))
        edges = [e for e in edges if e[3] > 0 and e[1] < SIZE]
        for row in range(SIZE):
            cy = row + 0.5
            xs = sorted(x0 + (cy - y0) * (x1 - x0) / (y1 - y0) for x0, y0, x1, y1 in edges if y0 <= cy < y1)
            for a, b in zip(xs[::2], xs[1::2]):
                self.span(row, int(math.ceil(a - 0.5)), int(math.ceil(b - 0.5)), colour)

    def line(self, points, colour, width=1, dash=None):
        r = width / 2
        travelled = 0.0
        for (x0, y0), (x1, y1) in zip(points, points[1:]):
            length = math.hypot(x1 - x0, y1 - y0)
            if max(x0, x1) < -width or min(x0, x1) > SIZE + width or max(y0, y1) < -width or min(y0, y1) > SIZE + width:
                travelled += length
                continue
            steps = max(1, int(length * 2))
            for i in range(steps + 1):
                t = i / steps
                if dash and (travelled + t * length) % sum(dash) > dash[0]:
                    continue
                x, y = x0 + t * (x1 - x0), y0 + t * (y1 - y0)
                for dy in range(int(math.floor(y - r)), int(math.floor(y + r)) + 1):
                    for dx in range(int(math.floor(x - r)), int(math.floor(x + r)) + 1):
                        if (dx + 0.5 - x) ** 2 + (dy + 0.5 - y) ** 2 <= r * r + 0.25:
                            self.put(dx, dy, colour)
            travelled += length

    def png(self):
        raw = b"".join(b"\x00" + bytes(row) for row in self.rows)

        def chunk(kind, body):
            return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def render(region, z, x, y):
    """PNG bytes of tile (z, x, y)."""
    ox, oy = x * SIZE, y * SIZE

    def local(ring):
        out = []
        for lon, lat in ring:
            wx, wy = world(lon, lat, z)
            out.append((wx - ox, wy - oy))
        return out

    canvas = Canvas(OUTSIDE)
    for rings in region.layers["sea"]:
        canvas.fill([local(r) for r in rings], WATER)
    for rings in region.layers["land"]:
        canvas.fill([local(r) for r in rings], PAPER)
    for rings in region.layers["lakes"]:
        canvas.fill([local(r) for r in rings], WATER)
    # The graticule, every 0.1 degree within the region.
    west, south, east, north = region.extent
    step = 0.1 if z >= 9 else 0.5
    lon = math.ceil(west / step) * step
    while lon <= east:
        canvas.line(local([(lon, south), (lon, north)]), GRID)
        lon += step
    lat = math.ceil(south / step) * step
    while lat <= north:
        canvas.line(local([(west, lat), (east, lat)]), GRID)
        lat += step
    wide = 1 + (z >= 12)
    for rings in region.layers["rivers"]:
        for r in rings:
            canvas.line(local(r), RIVER, wide)
    for rings in region.layers["shorelines"]:
        for r in rings:
            canvas.line(local(r), SHORE, wide)
    for rings in region.layers["borders"]:
        for r in rings:
            canvas.line(local(r), BORDER, 2, dash=(8, 4))
    side = 3 if z < 10 else 5
    for lon, lat in region.towns:
        (tx, ty), = local([(lon, lat)])
        for dy in range(-side, side + 1):
            canvas.span(int(ty) + dy, int(tx) - side, int(tx) + side + 1, TOWN) if 0 <= int(ty) + dy < SIZE else None
    return canvas.png()


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--gpkg", default=os.path.join(here, "..", "demo", "klgreg.gpkg"))
    ap.add_argument("out")
    ap.add_argument("z", type=int)
    ap.add_argument("x", type=int)
    ap.add_argument("y", type=int)
    args = ap.parse_args()
    if not (0 <= args.z <= 20 and 0 <= args.x < (1 << args.z) and 0 <= args.y < (1 << args.z)):
        sys.exit("no such tile")
    with open(args.out, "wb") as f:
        f.write(render(Region(args.gpkg), args.z, args.x, args.y))


if __name__ == "__main__":
    main()
