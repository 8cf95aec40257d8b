#!/usr/bin/env python3
"""Independent reading of a GPX file for the coverage generator's tests.

Prints, for each file named, two numbers: the track points that the generator's loader must find
(trkpt elements whose lat and lon values begin with a number: digits, "."
or "-"), and 1 when every trkpt start tag stands on a line of its own, as
GPS tools write them, else 0 (the loader reads one point per line)."""
import re
import sys
import xml.parsers.expat

NUMBER_START = re.compile(r"[0-9.-]")


def main(path):
    parser = xml.parsers.expat.ParserCreate()
    points = 0
    lines = []

    def start(name, attrs):
        nonlocal points
        if name.rsplit(":", 1)[-1] != "trkpt":
            return
        lines.append(parser.CurrentLineNumber)
        lat, lon = attrs.get("lat", ""), attrs.get("lon", "")
        if NUMBER_START.match(lat) and NUMBER_START.match(lon):
            points += 1

    parser.StartElementHandler = start
    with open(path, "rb") as f:
        parser.ParseFile(f)
    one_per_line = len(set(lines)) == len(lines)
    print(points, 1 if one_per_line else 0)


for name in sys.argv[1:]:
    main(name)
