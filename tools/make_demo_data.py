#!/usr/bin/env python3
"""Write the demo working data under demo/: tracks, ride catalogue and settings.

Usage: tools/make_demo_data.py [--demo DIR]      (default: demo/ beside tools/)

Writes, byte-identical on every run (standard library only):
  tracks/<code>tr.gpx  the GPS tracks of the rides of the (older) catalogue
  vplist.txt           the ride catalogue: code page 1251, CR LF, five lines a
                       record, records separated by one empty line, newest first
  button.ini           the viewer's custom button (code page 1251)
  club.ini             the club site's address and footer line (UTF-8)
  ridecover.ini        the coverage generator's settings, paths relative to the
                       working folder
The newest rides are missing here on purpose: they are published only on the
local club site (tools/make_demo_site.py), so the updater has work to do.
"""
import argparse
import os

import demo_rides

FOOTER_MARKER = "Дизайн и поддержка сайта: велоклуб MRV"
SITE_ADDRESS = "http://127.0.0.1:8765"


def catalogue_bytes(rides):
    """The catalogue file of the rides, as the updater writes it."""
    lines = []
    for i, ride in enumerate(rides):
        if i:
            lines.append("")
        lines.extend(ride.record_lines())
    text = "".join(line + "\r\n" for line in lines)
    return text.encode("cp1251")     # strict: every text must exist in code page 1251


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    here = os.path.dirname(os.path.abspath(__file__))
    ap.add_argument("--demo", default=os.path.normpath(os.path.join(here, "..", "demo")))
    args = ap.parse_args()

    rides = demo_rides.catalogue_rides()
    tracks = os.path.join(args.demo, "tracks")
    os.makedirs(tracks, exist_ok=True)
    wanted = set()
    for ride in rides:
        if ride.track == "local":
            name = ride.code_text + "tr.gpx"
            wanted.add(name)
            write(os.path.join(tracks, name), demo_rides.gpx_text(ride))
    for name in sorted(os.listdir(tracks)):
        if name.endswith("tr.gpx") and name not in wanted:
            os.remove(os.path.join(tracks, name))

    write(os.path.join(args.demo, "vplist.txt"), catalogue_bytes(rides))
    write(os.path.join(args.demo, "button.ini"),
          "Открыть GPS-трек\r\nxdg-open tracks/{vpcode}tr.gpx\r\n".encode("cp1251"))
    write(os.path.join(args.demo, "club.ini"),
          ("SiteAddress=%s\r\nFooterMarker=%s\r\n" % (SITE_ADDRESS, FOOTER_MARKER)).encode("utf-8"))
    write(os.path.join(args.demo, "ridecover.ini"), (
        "; ridecover settings for the demo working folder; paths are relative to it\r\n"
        "minspeed=4        ; km/h: slower points (stops) are dropped\r\n"
        "mincorner=10      ; degrees of turn that keep a point\r\n"
        "vplistname=vplist.txt\r\n"
        "gpxpath=tracks/\r\n"
        "kmlpath=./\r\n").encode("ascii"))
    print("%d rides, %d tracks in %s" % (len(rides), len(wanted), args.demo))


if __name__ == "__main__":
    main()
