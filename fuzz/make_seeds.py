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
    corpora = {
        "number": number_seeds(gpx),
        "trackbase_scan": gpx,
        "profile": gpx,
        "ridecover_gpx": gpx,
        "routedb": route_database_seeds(gpx, args.trackbase),
        "route_geometry": geometry_seeds(gpx, args.trackbase),
        "ridemap_catalogue": catalogues,
        "ridecover_catalogue": catalogues,
        "rideupdate_catalogue": catalogues,
        # An odd size leaves the page as it is, an even one gets the footer.
        "rideupdate_page": {"vplist.html": page, "vplist-cut.html": cut(page, 8 * 1024)},
        "ridecover_settings": {"ridecover.ini": (args.demo / "ridecover.ini").read_bytes()},
        "ridecover_definition": definition_seeds(gpx),
        "button_file": {"button.ini": (args.demo / "button.ini").read_bytes()},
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
