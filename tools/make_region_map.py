#!/usr/bin/env python3
"""Generate the region map demo/klgreg.bmp from the GSHHG shorelines, borders and rivers.

Usage: tools/make_region_map.py [--out demo/klgreg.bmp] [--vectors demo/klgreg.gpkg]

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
hint label and update button (its window shows 1200 x 809).

Beside it goes klgreg.gpkg, a GeoPackage (EPSG:4326) of the same lines at
full resolution, so that a zoomed-in map can be drawn from them instead of
magnified pixels: sea, land and lake polygons (tools/shore_polygons.py),
shorelines, rivers, borders, the demo region's towns as named points, and a
table ridemap_styles with each layer's bitmap colour (which the viewer reads),
the same as QGIS's layer_styles (towns labelled), an R-tree index per layer
and the source, tolerance, program and version as metadata.  It covers the
map area and VECTOR_PAD pixels around it.  No point is dropped or moved: the vertices
are GMT's own.

Both outputs are byte-identical on every run.
"""
import argparse
import os
import re
import struct
import subprocess
import sys
import tempfile

import demo_rides
import geopackage
import qgis_style
import shore_polygons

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

VECTOR_PAD = 32       # map pixels of vectors kept around the map area
# The vectors' last_change: the date of the GSHHG release (2.3.7) they come from.
VECTOR_STAMP = "2017-06-15T00:00:00.000Z"
GSHHG_VERSION = "2.3.7"  # Debian's gmt-gshhg-full
# The viewer's town dots, names and their halo.
TOWN_DOT = (60, 60, 60)
TOWN_TEXT = (40, 40, 40)
TOWN_HALO = (252, 250, 242)


def run_gmt(args, workdir):
    # GMT leaves gmt.history and gmt.conf in its working folder: keep them out of the tree.
    try:
        return subprocess.run(["gmt"] + args, check=True, stdout=subprocess.PIPE, cwd=workdir).stdout
    except FileNotFoundError:
        sys.exit("gmt not found: apt-get install gmt gmt-gshhg-full")


def suite_version():
    """The suite's version, as CMakeLists.txt gives it."""
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "..", "CMakeLists.txt"), encoding="utf-8") as f:
        return re.search(r"project\(ridesuite VERSION ([0-9.]+)", f.read()).group(1)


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


def segments(option, pad, tmpdir):
    """Pieces of one `gmt coast` layer, clipped to region(pad), as (level, [(lon, lat), ...])."""
    text = run_gmt(["coast", "-R" + region(pad), "-Df", option, "-M"], tmpdir).decode("ascii")
    pieces, level, cur = [], 0, []
    for row in text.splitlines():
        if row.startswith(">"):
            if len(cur) > 1:
                pieces.append((level, cur))
            found = re.search(r"Level (\d+)", row)
            level = int(found.group(1)) if found else 0
            cur = []
            continue
        parts = row.split()
        if len(parts) >= 2:
            cur.append((float(parts[0]), float(parts[1])))
    if len(cur) > 1:
        pieces.append((level, cur))
    return pieces


def polylines(option, tmpdir):
    """Polylines of one `gmt coast` layer as lists of (lon, lat)."""
    return [line for _, line in segments(option, 2, tmpdir)]


def hex_colour(rgb):
    return "#%02x%02x%02x" % rgb if rgb else None


def write_vectors(path, tmpdir):
    """The map's shorelines, areas, rivers, borders and towns as a GeoPackage."""
    # The numbers exactly as GMT is given them, so that cut ends lie on the edge.
    west, east, south, north = (float(v) for v in region(VECTOR_PAD).split("/"))
    rect = shore_polygons.Rect(west, south, east, north)

    shores = shore_polygons.join_pieces(segments("-W", VECTOR_PAD, tmpdir))
    rings, open_lines = shore_polygons.split_at_edge(shores, rect)
    levels = sorted({lv for lv, _ in shores})
    areas = {lv: shore_polygons.faces(rings, open_lines, lv, rect) for lv in [0] + levels}
    rivers = shore_polygons.clip_lines(shore_polygons.join_pieces(segments("-Ia", VECTOR_PAD, tmpdir)), rect)
    borders = shore_polygons.clip_lines(shore_polygons.join_pieces(segments("-N1", VECTOR_PAD, tmpdir)), rect)
    towns = [(name, lat, lon) for name, (lat, lon) in demo_rides.PLACES.items()
             if west <= lon <= east and south <= lat <= north]

    gpkg = geopackage.GeoPackage(path, VECTOR_STAMP)
    level_column = [("level", "INTEGER")]

    def area_rows(wanted):
        return [(poly, lv) for lv in sorted(areas) if lv in wanted for poly in areas[lv]]

    gpkg.add_features("sea", "POLYGON", level_column, area_rows({0}), "The sea (level 0)")
    gpkg.add_features("land", "POLYGON", level_column, area_rows({1, 3}),
                      "Land (level 1) and islands in lakes (level 3); lakes are holes")
    gpkg.add_features("lakes", "POLYGON", level_column, area_rows({2, 4}),
                      "Lakes (level 2) and ponds on their islands (level 4)")
    gpkg.add_features("rivers", "LINESTRING", level_column, [(pts, lv) for lv, pts in rivers],
                      "Rivers and canals; level is the GSHHG river class")
    gpkg.add_features("shorelines", "LINESTRING", level_column,
                      [(pts, lv) for lv, pts in rings + open_lines],
                      "Shorelines; level 1 sea, 2 lake, 3 island in a lake, 4 pond")
    gpkg.add_features("borders", "LINESTRING", level_column, [(pts, lv) for lv, pts in borders],
                      "National borders")
    gpkg.add_features("towns", "POINT", [("name", "TEXT")],
                      [((lon, lat), name) for name, lat, lon in towns], "Towns and villages")
    # How klgreg.bmp draws each layer, bottom to top: fill and line colour,
    # the dash pattern in map pixels (on, off) and the area a line is kept to.
    styles = [
        ("sea", 1, WATER, None, None, None),
        ("land", 2, LAND, None, None, None),
        ("lakes", 3, WATER, None, None, None),
        ("rivers", 4, None, RIVER, None, "land"),
        ("shorelines", 5, None, COAST, None, None),
        ("borders", 6, None, BORDER, "6 3", None),
        ("towns", 7, None, None, None, None),
    ]
    gpkg.add_attributes("ridemap_styles",
                        [("layer", "TEXT NOT NULL UNIQUE"), ("draw_order", "INTEGER NOT NULL"),
                         ("fill", "TEXT"), ("stroke", "TEXT"), ("dash", "TEXT"), ("only_over", "TEXT")],
                        [(name, order, hex_colour(fill), hex_colour(stroke), dash, over)
                         for name, order, fill, stroke, dash, over in styles],
                        "How the region bitmap draws each layer, bottom to top; colours #rrggbb")
    # The same for QGIS, with the towns labelled as the viewer's closer
    # views label them.
    qml = []
    for name, _, fill, stroke, dash, _ in styles:
        if fill:
            qml.append((name, qgis_style.fill_style(fill)))
        elif stroke:
            qml.append((name, qgis_style.line_style(stroke, 1, [int(v) for v in dash.split()] if dash else None)))
        else:
            qml.append((name, qgis_style.labelled_point_style(TOWN_DOT, 5, "name", TOWN_TEXT, TOWN_HALO)))
    gpkg.add_layer_styles(qml)
    gmt_version = run_gmt(["--version"], tmpdir).decode().strip()
    gpkg.add_metadata([
        ("SOURCE", "GSHHG %s full resolution shorelines, rivers (class a) and national borders, through GMT %s"
         " (gmt coast -M); towns from tools/demo_rides.py" % (GSHHG_VERSION, gmt_version)),
        ("TOLERANCE", "none: every vertex as GSHHG has it, lines cut at the map's edge"),
        ("PROGRAM", "tools/make_region_map.py"),
        ("VERSION", suite_version()),
    ])
    gpkg.close()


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
    ap.add_argument("--vectors", default=os.path.join(here, "..", "demo", "klgreg.gpkg"))
    args = ap.parse_args()

    with tempfile.TemporaryDirectory() as tmpdir:
        mask = land_mask(tmpdir)
        rivers = polylines("-Ia", tmpdir)
        shores = polylines("-W", tmpdir)
        borders = polylines("-N1", tmpdir)
        write_vectors(args.vectors, tmpdir)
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
    print(args.vectors)


if __name__ == "__main__":
    main()
