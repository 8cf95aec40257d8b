#!/usr/bin/env python3
"""Generate the region map demo/klgreg.bmp from the GSHHG shorelines, borders and rivers.

Usage: tools/make_region_map.py [--out demo/klgreg.bmp]

Needs Debian's `gmt` and `gmt-gshhg-full` (full-resolution shorelines, borders
and rivers).  Users of the suite need neither: the bitmap is committed.

Bitmap pixel (x, y) is map pixel (x, y) of the suite's linear projection:
column x is centred on lon 19.53290991 + x * 0.0028679003401, row y on
lat 55.52529489 - y * 0.0016751446027.  Land and water come from
`gmt grdlandmask` sampled exactly at those pixel centres, so no raster
resampling can shift the picture; shorelines, borders and rivers are drawn
over it from the polylines that `gmt coast -M` dumps (rivers and canals only
on land pixels, national borders dashed).

The bitmap is 1201 x 809 pixels, 24 bits per pixel: rows 0..787 are the map
area, rows 788..808 a neutral strip under the map where the viewer puts its
hint label and update button (its window shows 1200 x 809).  The output is
byte-identical on every run.
"""
import argparse
import os
import struct
import subprocess
import sys
import tempfile

LON0 = 19.53290991
LAT0 = 55.52529489
DLON = 0.0028679003401
DLAT = -0.0016751446027
MAP_W = 1201          # map columns 0..1200
MAP_H = 788           # map rows 0..787
BMP_W = 1201
BMP_H = 809           # the viewer's client area is 809 rows high

# RGB colours; the projection test in tools/tests knows them.
WATER = (166, 206, 227)
LAND = (236, 232, 214)
COAST = (70, 110, 150)
RIVER = (100, 150, 215)
BORDER = (150, 40, 140)
STRIP = (240, 240, 240)
STRIP_LINE = (160, 160, 160)


def run_gmt(args, workdir):
    # GMT leaves gmt.history and gmt.conf in its working folder: keep them out of the tree.
    try:
        return subprocess.run(["gmt"] + args, check=True, stdout=subprocess.PIPE, cwd=workdir).stdout
    except FileNotFoundError:
        sys.exit("gmt not found: apt-get install gmt gmt-gshhg-full")


def region(pad):
    """Region of the pixel centres, widened by `pad` pixels on every side."""
    west = LON0 - pad * DLON
    east = LON0 + (MAP_W - 1 + pad) * DLON
    north = LAT0 + pad * -DLAT
    south = LAT0 + (MAP_H - 1 + pad) * DLAT
    return "%.10f/%.10f/%.10f/%.10f" % (west, east, south, north)


def land_mask(tmpdir):
    grid = os.path.join(tmpdir, "klgreg_mask.nc")
    # Gridline registration on the pixel centres: node (x, y) is map pixel (x, y).
    run_gmt(["grdlandmask", "-R" + region(0), "-I%.13f/%.13f" % (DLON, -DLAT),
             "-Df", "-N0/1/0/1/0", "-G" + grid], tmpdir)
    raw = run_gmt(["grd2xyz", grid, "-ZTLc"], tmpdir)
    if len(raw) != MAP_W * MAP_H:
        sys.exit("unexpected mask size %d" % len(raw))
    return raw


def polylines(option, tmpdir):
    """Polylines of one `gmt coast` layer as lists of (lon, lat)."""
    text = run_gmt(["coast", "-R" + region(2), "-Df", option, "-M"], tmpdir).decode("ascii")
    lines, cur = [], []
    for row in text.splitlines():
        if row.startswith(">"):
            if len(cur) > 1:
                lines.append(cur)
            cur = []
            continue
        parts = row.split()
        if len(parts) >= 2:
            cur.append((float(parts[0]), float(parts[1])))
    if len(cur) > 1:
        lines.append(cur)
    return lines


def line_pixels(line):
    """Map pixels that a polyline passes, in drawing order."""
    out = []
    for (lon1, lat1), (lon2, lat2) in zip(line, line[1:]):
        x1, y1 = (lon1 - LON0) / DLON, (lat1 - LAT0) / DLAT
        x2, y2 = (lon2 - LON0) / DLON, (lat2 - LAT0) / DLAT
        steps = max(1, int(2 * max(abs(x2 - x1), abs(y2 - y1))) + 1)
        for i in range(steps + 1):
            t = i / steps
            out.append((round(x1 + (x2 - x1) * t), round(y1 + (y2 - y1) * t)))
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    here = os.path.dirname(os.path.abspath(__file__))
    ap.add_argument("--out", default=os.path.join(here, "..", "demo", "klgreg.bmp"))
    args = ap.parse_args()

    with tempfile.TemporaryDirectory() as tmpdir:
        mask = land_mask(tmpdir)
        rivers = polylines("-Ia", tmpdir)
        shores = polylines("-W", tmpdir)
        borders = polylines("-N1", tmpdir)
    pix = [[STRIP] * BMP_W for _ in range(BMP_H)]
    for y in range(MAP_H):
        row = pix[y] = [None] * BMP_W
        for x in range(MAP_W):
            row[x] = LAND if mask[y * MAP_W + x] else WATER
    pix[MAP_H] = [STRIP_LINE] * BMP_W

    def inside(x, y):
        return 0 <= x < MAP_W and 0 <= y < MAP_H

    for line in rivers:                      # rivers and canals, on land only
        for x, y in line_pixels(line):
            if inside(x, y) and pix[y][x] is LAND:
                pix[y][x] = RIVER
    for line in shores:                      # shorelines of sea and lakes
        for x, y in line_pixels(line):
            if inside(x, y):
                pix[y][x] = COAST
    for line in borders:                     # national borders, dashed
        dist = 0
        last = None
        for x, y in line_pixels(line):
            if (x, y) == last:
                continue
            last = (x, y)
            if inside(x, y) and dist % 9 < 6:
                pix[y][x] = BORDER
            dist += 1

    stride = (BMP_W * 3 + 3) & ~3
    data = bytearray()
    for y in range(BMP_H - 1, -1, -1):       # BMP rows run bottom-up
        row = bytearray()
        for r, g, b in pix[y]:
            row += bytes((b, g, r))
        row += b"\0" * (stride - len(row))
        data += row
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, BMP_W, BMP_H, 1, 24, 0, len(data), 3780, 3780, 0, 0)
    with open(args.out, "wb") as f:
        f.write(header + info + data)
    print(args.out)


if __name__ == "__main__":
    main()
