#!/usr/bin/env python3
"""Writes the benchmark corpus: Garmin-like GPX tracks (one tag per line,
<ele> and <time> in every point) in the region of the map.

    python3 bench/make_corpus.py OUTDIR [--scale F]

OUTDIR/garmin/tracks/v0001tr.gpx .. v1000tr.gpx   1000 tracks of about 3000 points
OUTDIR/garmin/vplist.txt                          a catalogue of those rides
OUTDIR/long/tracks/v0001tr.gpx .. v0200tr.gpx     200 tracks of about 50,000 points

--scale shrinks the point counts (0.01 gives a quick smoke corpus). The output
is the same on every run."""
import argparse
import math
import os
import random

HEADER = ('<?xml version="1.0" encoding="UTF-8" standalone="no" ?>\r\n'
          '<gpx xmlns="http://www.topografix.com/GPX/1/1" creator="eTrex 30" version="1.1">\r\n'
          '  <metadata>\r\n    <time>2024-05-01T06:00:00Z</time>\r\n  </metadata>\r\n'
          '  <trk>\r\n    <name>{name}</name>\r\n    <trkseg>\r\n')
POINT = ('      <trkpt lat="{lat:.6f}" lon="{lon:.6f}">\r\n'
         '        <ele>{ele:.2f}</ele>\r\n'
         '        <time>2024-05-{day:02d}T{h:02d}:{m:02d}:{s:02d}Z</time>\r\n'
         '      </trkpt>\r\n')
FOOTER = '    </trkseg>\r\n  </trk>\r\n</gpx>\r\n'


def write_track(path, rnd, points, code):
    # A smooth wandering path from somewhere in the region.
    lat = rnd.uniform(54.4, 55.2)
    lon = rnd.uniform(19.9, 22.5)
    heading = rnd.uniform(0, 2 * math.pi)
    ele = rnd.uniform(5, 60)
    step = 0.00009  # about 10 m
    parts = [HEADER.format(name=f"Track {code}")]
    t = 6 * 3600
    for i in range(points):
        heading += rnd.uniform(-0.08, 0.08)
        lat += step * math.cos(heading)
        lon += step * math.sin(heading) * 1.7
        if not 54.25 < lat < 55.45:
            heading = math.pi - heading
        if not 19.6 < lon < 22.9:
            heading = -heading
        ele = max(0.0, ele + rnd.uniform(-0.3, 0.3))
        t += 3
        day = 1 + (t // 86400) % 28
        parts.append(POINT.format(lat=lat, lon=lon, ele=ele, day=day,
                                  h=(t // 3600) % 24, m=(t // 60) % 60, s=t % 60))
    parts.append(FOOTER)
    with open(path, "w", newline="") as f:
        f.write("".join(parts))


def catalogue(count):
    lines = []
    for code in range(1, count + 1):
        if lines:
            lines.append("")
        lines += [f"Велопробег: Тренировка {code}",
                  f"Код: V{code:04d} №{code}",
                  f"Состоялся: {1 + code % 28} мая 2024",
                  "Участники: Иванов, Петров",
                  "Что посмотреть: Фото, GPS-трек"]
    return "".join(l + "\r\n" for l in lines).encode("cp1251")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("outdir")
    ap.add_argument("--scale", type=float, default=1.0)
    args = ap.parse_args()
    for name, count, points in (("garmin", 1000, 3000), ("long", 200, 50000)):
        folder = os.path.join(args.outdir, name, "tracks")
        os.makedirs(folder, exist_ok=True)
        rnd = random.Random(name)
        for code in range(1, count + 1):
            n = max(2, int(points * args.scale * rnd.uniform(0.8, 1.2)))
            write_track(os.path.join(folder, f"v{code:04d}tr.gpx"), rnd, n, code)
        with open(os.path.join(args.outdir, name, "vplist.txt"), "wb") as f:
            f.write(catalogue(count))
        print(f"{name}: {count} tracks in {folder}")


if __name__ == "__main__":
    main()
