#!/usr/bin/env python3
"""Makes the seed corpus of every fuzz target from the demo working folder
and, when present, the shared GPX fixtures. Seeds are kept small (a few
kilobytes, cut at a line end) so that libFuzzer mutates quickly; the route
database seeds are written by the compiler itself from such tracks."""
import argparse
import os
import pathlib
import re
import shutil
import sqlite3
import struct
import subprocess
import tempfile

GPX_LIMIT = 16 * 1024
TEXT_LIMIT = 64 * 1024


def cut(data, limit):
    """The data up to limit bytes, ending at a line end where there is one."""
    if len(data) <= limit:
        return data
    piece = data[:limit]
    lf = piece.rfind(b"\n")
    return piece[: lf + 1] if lf > 0 else piece


def gpx_seeds(demo, shared):
    seeds = {}
    for path in sorted((demo / "tracks").glob("*.gpx")):
        data = path.read_bytes()
        short = cut(data, GPX_LIMIT)
        if short != data:
            short += b"</trkseg></trk></gpx>\n"
        seeds["demo-" + path.name] = short
    if shared.is_dir():
        for path in sorted(shared.glob("*.gpx")):
            seeds["shared-" + path.name] = cut(path.read_bytes(), TEXT_LIMIT)
    return seeds


def catalogue_seeds(demo):
    data = (demo / "vplist.txt").read_bytes()
    entries = data.split(b"\r\n\r\n") if b"\r\n\r\n" in data else data.split(b"\n\n")
    sep = b"\r\n\r\n" if b"\r\n\r\n" in data else b"\n\n"
    return {"vplist.txt": cut(data, TEXT_LIMIT), "vplist-first.txt": sep.join(entries[:6]) + sep}


def number_seeds(gpx):
    values = []
    for data in gpx.values():
        for m in re.finditer(rb'(?:lat|lon)="([^"]{1,40})"|<ele>([^<]{1,40})</ele>', data):
            v = m.group(1) or m.group(2)
            if v not in values:
                values.append(v)
            if len(values) >= 60:
                break
    values += [b"0", b"-0.5", b"  +12.25e-3", b"1e300", b"4.9e-324", b"123456789012345678901234567890"]
    return {"value-%02d" % i: v for i, v in enumerate(values)}


def route_database_seeds(gpx, trackbase):
    seeds = {}
    demo_tracks = [(name, data) for name, data in gpx.items() if name.startswith("demo-")]
    groups = [demo_tracks[i:i + 3] for i in range(0, min(len(demo_tracks), 12), 3)]
    for n, group in enumerate(groups):
        with tempfile.TemporaryDirectory() as work:
            tracks = pathlib.Path(work) / "tracks"
            tracks.mkdir()
            for name, data in group:
                (tracks / name[len("demo-"):]).write_bytes(data)
            subprocess.run([trackbase], cwd=work, check=True, stdout=subprocess.DEVNULL)
            seeds["ridemap-%d.dat" % n] = (pathlib.Path(work) / "ridemap.dat").read_bytes()
    return seeds


def geometry_seeds(gpx, trackbase):
    """The line geometries trackbase writes to ridemap.gpkg for a few tracks."""
    seeds = {}
    with tempfile.TemporaryDirectory() as work:
        tracks = pathlib.Path(work) / "tracks"
        tracks.mkdir()
        for code, (name, data) in enumerate(list(gpx.items())[:8], start=1):
            (tracks / ("v%04dtr.gpx" % code)).write_bytes(data)
        subprocess.run([trackbase], cwd=work, stdout=subprocess.DEVNULL)
        db = sqlite3.connect(str(pathlib.Path(work) / "ridemap.gpkg"))
        for code, geom in db.execute("SELECT code, geom FROM rides WHERE geom IS NOT NULL"):
            seeds["line-%d" % code] = geom[:GPX_LIMIT]
        db.close()
    return seeds


def record(first, second):
    return struct.pack("<HH", first & 0xFFFF, second & 0xFFFF)


def route(code, length, points):
    return record(0xFFFF, code) + record(0xFFFD, length) + b"".join(
        record(*p) if isinstance(p, tuple) else record(0xFFFE, 0xFFFE) for p in points)


def route_index_seeds(databases):
    """The compiler's databases, and hand-made ones with what it never
    writes: points on and off the map's edges, huge words, markers in odd
    places, repeated codes, one-point routes, repeated points, the two rides
    with jump limits of their own and a cut last record."""
    seeds = dict(databases)
    sig = b"MRV!"
    seeds["edges.dat"] = sig + route(1, 3, [(0, 0), (1, 1), (1198, 785), (1199, 786), (1200, 787), (1201, 788),
                                            (0xFFFC, 5), (600, 0), (600, 1), (0, 400), (1, 400), (2, 400)])
    seeds["odd-markers.dat"] = sig + record(100, 100) + record(0xFFFD, 7) + record(0xFFFE, 0xFFFE) + record(101, 101) \
        + record(0xFFFF, 42) + record(0xFFFF, 42) + record(100, 200) + record(0xFFFD, 9) + record(0xFFFE, 0xFFFE) \
        + record(0xFFFD, 0xFFFF) + route(42, 5, [(100, 200), (100, 200), (130, 230), (161, 200)]) + record(0xFFFF, 0)
    seeds["jumps.dat"] = sig + route(401, 80, [(100, 100), (200, 100), (301, 100), None, (300, 300)]) \
        + route(1216, 9, [(500, 500), (540, 460), (581, 460)]) + route(1217, 1, [(700, 700)])
    seeds["cells.dat"] = sig + route(7, 2, [(x, y) for x in (6, 7, 8, 9, 15, 16) for y in (6, 8, 9, 16)]) \
        + route(8, 2, [(1205, 810), (1206, 811), (1207, 815)]) + b"\x01\x02\x03"
    seeds["crossing.dat"] = sig + b"".join(route(c, c, [(300 + i, 300 + (i * c) % 7) for i in range(0, 60, 3)])
                                           for c in range(10, 16))
    return seeds


FILTER_OPTIONS = [
    "years=2009-2026\nkinds=brevet,night\nkm=10-300",
    "rider=павлов\nname=кольцо",
    "rider=Соловьев\nyears=2026",
    "kinds=day, short-trip,long-trip ,great-trip\nkm=-150\nyears=-2010",
    "rider=Zoë 😀\nname=中",
    "km=abc\nyears=2025-2020\nkinds=walk\nreset=1\ncolour=red\nreset\nname= Калининград ",
    "rider=?\nname=«",
]


# Repeated codes, a trip number without a record, a remark closing the
# participants, a name twice, Ё and ё, an undated ride and a date range.
HAND_MADE_CATALOGUE = (
    "Велопоход: По Куршской косе\r\nКод: v0042 №57 П№3\r\nСостоялся: 28 июля - 25 августа 2010\r\n"
    "Участники: Пётр Ёлкин, Ксения Романова и ещё 9 человек; пётр ёлкин,Пётр Ёлкин\r\n\r\n"
    "Велопробег: Ночной Зеленоградск\r\nКод: V0043 №120\r\nСостоялся: 5 мая 2011\r\n"
    "Участники: Петр Елкин , Zoe\r\n\r\n"
    "Бревет: 300 км\r\nКод: b0007 №300\r\nСостоялся: осень 2012\r\nУчастники: ?\r\n\r\n"
    "Велопробег: Повтор\r\nКод: v0042 №1\r\nСостоялся: 1 января 2013\r\n")


def filter_seeds(catalogues):
    seeds = {}
    for n, options in enumerate(FILTER_OPTIONS):
        for name, data in catalogues.items():
            seeds["%d-%s" % (n, name)] = options.encode() + b"\0" + cut(data, 8 * 1024)
    seeds["hand-made"] = FILTER_OPTIONS[1].encode() + b"\0" + HAND_MADE_CATALOGUE.encode("cp1251")
    seeds["invalid-utf8"] = b"rider=\xff\xfe\nname=\xc3\0" + catalogues["vplist-first.txt"]
    return seeds


def definition_seeds(gpx):
    seeds = {}
    for n, (name, data) in enumerate(list(gpx.items())[:4]):
        points = re.findall(rb'lat="([^"]+)"\s+lon="([^"]+)"', data)[:200]
        coordinates = b" ".join(lon + b"," + lat + b",0" for lat, lon in points)
        definition = (b"name=\xcc\xe0\xf0\xf8\xf0\xf3\xf2 " + str(n).encode() + b"\r\n"
                      b"descr=\xce\xef\xe8\xf1\xe0\xed\xe8\xe5 <b>" + name.encode() + b"</b>\r\n"
                      b"style=sn_day_trip\r\nfile=extra.kml\r\n")
        kml = (b'<?xml version="1.0" encoding="UTF-8"?>\r\n<kml><Document><Placemark><LineString>\r\n'
               b"<coordinates>\r\n" + coordinates + b"\r\n</coordinates>\r\n"
               b"</LineString></Placemark></Document></kml>\r\n")
        seeds["definition-%d" % n] = definition + b"\0" + kml
    return seeds


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--demo", required=True, type=pathlib.Path)
    parser.add_argument("--shared-gpx", required=True, type=pathlib.Path)
    parser.add_argument("--trackbase", required=True)
    parser.add_argument("--out", required=True, type=pathlib.Path)
    args = parser.parse_args()

    gpx = gpx_seeds(args.demo, args.shared_gpx)
    catalogues = catalogue_seeds(args.demo)
    page = (args.demo / "site" / "vplist").read_bytes()
    databases = route_database_seeds(gpx, args.trackbase)
    corpora = {
        "number": number_seeds(gpx),
        "trackbase_scan": gpx,
        "profile": gpx,
        "readout": gpx,
        "ridecover_gpx": gpx,
        "route_geometry": geometry_seeds(gpx, args.trackbase),
        "routedb": databases,
        "route_index": route_index_seeds(databases),
        "filter": filter_seeds(catalogues),
        "ridemap_catalogue": catalogues,
        "ridecover_catalogue": catalogues,
        "rideupdate_catalogue": catalogues,
        # An odd size leaves the page as it is, an even one gets the footer.
        "rideupdate_page": {"vplist.html": page, "vplist-cut.html": cut(page, 8 * 1024)},
        "ridecover_settings": {"ridecover.ini": (args.demo / "ridecover.ini").read_bytes()},
        "ridecover_definition": definition_seeds(gpx),
        "button_file": {"button.ini": (args.demo / "button.ini").read_bytes()},
        # The updater's test archives: good and damaged RAR 4 and RAR 5.
        "rar_headers": {p.name: p.read_bytes()
                        for p in sorted((pathlib.Path(__file__).resolve().parent.parent
                                         / "rideupdate" / "tests" / "archives").glob("*.rar"))},
    }
    if args.out.exists():
        shutil.rmtree(args.out)
    for target, seeds in corpora.items():
        folder = args.out / target
        folder.mkdir(parents=True)
        for name, data in seeds.items():
            (folder / name).write_bytes(data)
    (args.out / ".complete").write_text("\n".join(sorted(corpora)) + "\n")


if __name__ == "__main__":
    main()
