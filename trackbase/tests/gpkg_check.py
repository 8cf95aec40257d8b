#!/usr/bin/env python3
"""Independent check of ridemap.gpkg against the GPX files it was made from:
gpkg_check.py FOLDER

For every track file FOLDER/tracks/[vb]NNNNtr.gpx, read with an XML parser,
the GeoPackage in FOLDER must hold one feature with the ride's code, code
text, file name, size and modification time, and one line per track segment
with points: its vertices are the track's own points in track order, with
their exact coordinates, and every track point lies within 1 m of the
segment between the vertices around it (measured on the plane that touches
the WGS84 ellipsoid at that point). Prints "ok FEATURES POINTS VERTICES", or the
faults found and exits with 1."""
import math
import os
import re
import sqlite3
import struct
import sys
import xml.etree.ElementTree as ET

NUMBER = re.compile(r" *[+-]?[0-9]+(\.[0-9]+)?([eE][+-]?[0-9]+)?\Z")
TOLERANCE_M = 1.0
# WGS84
SEMI_MAJOR_AXIS_M = 6378137.0
ECCENTRICITY2 = (1 / 298.257223563) * (2 - 1 / 298.257223563)


def local(tag):
    return tag.rsplit("}", 1)[-1].lower()


def number(text):
    return float(text) if text is not None and NUMBER.match(text) else None


def chains(path):
    """The track segments' points with numeric coordinates, as (lon, lat)."""
    result = []
    for trk in (e for e in ET.parse(path).getroot().iter() if local(e.tag) == "trk"):
        # Points outside any segment run on with the segment before them.
        chain = []
        for part in trk:
            pieces = part.iter() if local(part.tag) == "trkseg" else [part] if local(part.tag) == "trkpt" else []
            for pt in (e for e in pieces if local(e.tag) == "trkpt"):
                attrs = {k.lower(): v for k, v in pt.attrib.items()}
                lat, lon = number(attrs.get("lat")), number(attrs.get("lon"))
                if lat is not None and lon is not None:
                    chain.append((lon, lat))
            if local(part.tag) == "trkseg" and chain:
                result.append(chain)
                chain = []
        if chain:
            result.append(chain)
    return result


def lines(blob):
    """The parts of a GeoPackage (multi-)line string geometry."""
    assert blob[:2] == b"GP", "no GeoPackage geometry"
    flags = blob[3]
    envelope = {0: 0, 1: 32, 2: 48, 3: 48, 4: 64}[(flags >> 1) & 7]
    at = 8 + envelope
    order = "<" if blob[at] == 1 else ">"
    kind, = struct.unpack_from(order + "I", blob, at + 1)
    at += 5
    if kind == 2:
        parts = 1
        single = True
    else:
        assert kind == 5, "type %d" % kind
        parts, = struct.unpack_from(order + "I", blob, at)
        at += 4
        single = False
    result = []
    for _ in range(parts):
        if not single:
            order = "<" if blob[at] == 1 else ">"
            at += 5
        n, = struct.unpack_from(order + "I", blob, at)
        at += 4
        values = struct.unpack_from(order + "%dd" % (2 * n), blob, at)
        at += 16 * n
        result.append(list(zip(values[0::2], values[1::2])))
    return result


def distance_to_segment(p, a, b):
    s = math.sin(math.radians(p[1]))
    w = 1 - ECCENTRICITY2 * s * s
    north = SEMI_MAJOR_AXIS_M * (1 - ECCENTRICITY2) / (w * math.sqrt(w)) * math.pi / 180
    scale = SEMI_MAJOR_AXIS_M / math.sqrt(w) * math.cos(math.radians(p[1])) * math.pi / 180
    ax, ay = (a[0] - p[0]) * scale, (a[1] - p[1]) * north
    bx, by = (b[0] - p[0]) * scale, (b[1] - p[1]) * north
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else min(1.0, max(0.0, -(ax * dx + ay * dy) / length2))
    return math.hypot(ax + t * dx, ay + t * dy)


def check_line(name, chain, line, faults):
    """Vertices matched to the chain in order; every point near its segment."""
    if len(chain) == 1:
        if line != chain * 2:
            faults.append("%s: a one-point track segment is not a line of that point twice" % name)
        return
    matched = []
    at = 0
    for k, v in enumerate(line):
        if k == len(line) - 1:
            at = max(at, len(chain) - 1)  # the last vertex is the last point
        while at < len(chain) and chain[at] != v:
            at += 1
        if at == len(chain):
            faults.append("%s: vertex %r is not a track point in order" % (name, v))
            return
        matched.append(at)
        at += 1
    if matched[0] != 0 or matched[-1] != len(chain) - 1:
        faults.append("%s: the line does not run from the track's first point to its last" % name)
    for a, b in zip(matched, matched[1:]):
        for i in range(a + 1, b):
            d = distance_to_segment(chain[i], chain[a], chain[b])
            if d > TOLERANCE_M:
                faults.append("%s: point %d lies %.3f m from the line" % (name, i, d))
                return


def main(folder):
    db = sqlite3.connect(os.path.join(folder, "ridemap.gpkg"))
    rows = {row[0]: row for row in db.execute(
        "SELECT code, code_text, track_file, length_km, track_bytes, track_mtime_ns, geom FROM rides")}
    faults = []
    points = vertices = 0
    names = sorted(n for n in os.listdir(os.path.join(folder, "tracks"))
                   if re.fullmatch(r"[vb][0-9]{4}tr\.gpx", n))
    for name in names:
        code = int(name[1:5]) + (10000 if name[0] == "b" else 0)
        row = rows.pop(code, None)
        if row is None:
            faults.append("%s: no feature" % name)
            continue
        path = os.path.join(folder, "tracks", name)
        status = os.stat(path)
        expected = (code, name[:5], "tracks/" + name, status.st_size, status.st_mtime_ns)
        if row[:3] + row[4:6] != expected:
            faults.append("%s: attributes %r, expected %r" % (name, row[:6], expected))
        track = chains(path)
        line = lines(row[6]) if row[6] is not None else []
        if len(line) != len(track):
            faults.append("%s: %d lines for %d track segments" % (name, len(line), len(track)))
            continue
        for chain, part in zip(track, line):
            check_line(name, chain, part, faults)
            points += len(chain)
            vertices += len(part)
    for code in rows:
        faults.append("feature %d has no track file" % code)
    if faults:
        print("\n".join(faults[:20]))
        return 1
    print("ok", len(names), points, vertices)
    return 0


sys.exit(main(sys.argv[1]))
