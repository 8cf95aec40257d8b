#!/usr/bin/env python3
"""Independent reading of GPX files for the compiler's tests: prints, one
line per file, the number of track points with numeric coordinates and the
track length in km,
measured with the suite's flat-earth formula (newer point first), joined
across segments but not across tracks."""
import math
import re
import sys
import xml.etree.ElementTree as ET

NUMBER = re.compile(r" *[+-]?[0-9]+(\.[0-9]+)?([eE][+-]?[0-9]+)?\Z")


def local(tag):
    return tag.rsplit("}", 1)[-1].lower()


def number(text):
    return float(text) if text is not None and NUMBER.match(text) else None


def main(path):
    root = ET.parse(path).getroot()
    points = 0
    length = 0.0
    for trk in (e for e in root.iter() if local(e.tag) == "trk"):
        prev = None
        for pt in (e for e in trk.iter() if local(e.tag) == "trkpt"):
            attrs = {k.lower(): v for k, v in pt.attrib.items()}
            lat, lon = number(attrs.get("lat")), number(attrs.get("lon"))
            if lat is None or lon is None:
                continue
            points += 1
            if prev is not None:
                east = abs(lon - prev[0]) * math.cos(lat * math.pi / 180) * 40000 / 360
                north = abs(lat - prev[1]) * 40008.552 / 360
                length += math.hypot(east, north)
            prev = (lon, lat)
    print(points, repr(length))


for path in sys.argv[1:]:
    main(path)
