#!/usr/bin/env python3
"""Write the local copy of the club's web site under demo/site/.

Usage: tools/make_demo_site.py [--site DIR] [--expected FILE]

Writes, byte-identical on every run (standard library only):
  vplist             the ride list page (UTF-8 HTML, served without extension),
                     every published ride, newest first, with the footer line
  ru/vplist.php      the ride pages, one anchor per ride (id= and name=)
  index.html         a start page
  maps/<code>tr.rar  stored RAR 4 archives of the tracks published after the
                     demo's catalogue (their GPX exists nowhere else); the
                     older tracks' archives are built on request from
                     demo/tracks by tools/serve_demo_site.py
and FILE (default tools/tests/data/vplist_from_site.txt): the catalogue that the
updater must build from the page, in code page 1251.  The demo's vplist.txt is
its tail: the same records without the newest rides.  The script checks that,
and that the page turns into exactly that catalogue, before it writes anything.
"""
import argparse
import html
import math
import os
import shutil

import demo_rides
import make_demo_data
from make_rar4 import rar4_stored

FOOTER = make_demo_data.FOOTER_MARKER
PREFIXES = ("Велопробег:", "Велопоход:", "Бревет:", "Код:", "Состоялся:", "Участники:",
            "Что посмотреть:")

HEAD = """<!DOCTYPE html>
<html lang="ru">
<head>
<meta charset="utf-8">
<title>{title} - велоклуб MRV</title>
<link rel="stylesheet" href="/style.css">
</head>
<body>
<div class="menu"><a href="/">Главная</a> | <a href="/vplist">Велопробеги</a> | <a href="/ru/vplist.php">Отчёты</a></div>
<h1>{title}</h1>
"""

FOOT = """<div class="footer">
<hr>
Дизайн и поддержка сайта: велоклуб MRV
</div>
</body>
</html>
"""

STYLE = """body { font-family: Verdana, Arial, sans-serif; font-size: 13px; margin: 20px 40px; }
.menu { margin-bottom: 12px; }
.vp { margin: 10px 0; padding: 6px 10px; background: #eef4fa; }
.footer { margin-top: 30px; color: #666; }
"""


def esc(text):
    return html.escape(text, quote=False)


def track_km(ride):
    total = 0.0
    for fixes in demo_rides.ride_tracks(ride):
        for a, b in zip(fixes, fixes[1:]):
            dx = abs(b.lon - a.lon) * math.cos(math.radians(b.lat)) * demo_rides.EARTH_KM_LON
            dy = abs(b.lat - a.lat) * demo_rides.EARTH_KM_LAT
            total += math.hypot(dx, dy)
    return total


def content_html(ride):
    links = []
    if ride.report:
        links.append('<a href="/ru/vplist.php#%s">Отчёт</a>' % ride.code_text)
    if ride.photos:
        links.append('<a href="/foto/%s/">Фотоальбом</a>' % ride.code_text)
    if ride.track:
        links.append('<a href="/maps/%str.rar">GPS-трек</a>' % ride.code_text)
    return ", ".join(links)


def ride_list_page(rides):
    out = [HEAD.format(title="Велопробеги клуба")]
    out.append("<p>Все велопробеги, велопоходы и бреветы клуба, начиная с новых. "
               "Треки GPS можно скачать в архивах RAR.</p>\n")
    out.append("<p>Всего в списке: %d</p>\n" % len(rides))
    for ride in rides:
        word = ride.header().split(" ", 1)[0]
        lines = ride.record_lines()
        out.append('<div class="vp" id="%s">\n' % ride.code_text)
        out.append('<b>%s</b> <a href="/ru/vplist.php#%s">%s</a><br>\n'
                   % (word, ride.code_text, esc(ride.title)))
        for line, label in zip(lines[1:4], PREFIXES[3:6]):
            out.append("<b>%s</b> %s<br>\n" % (label, esc(line[len(label) + 1:])))
        out.append("<b>Что посмотреть:</b> %s<br>\n" % content_html(ride))
        out.append("</div>\n")
    out.append(FOOT)
    return "".join(out)


def ride_pages(rides, lengths):
    out = [HEAD.format(title="Отчёты о велопробегах")]
    for ride in rides:
        code = ride.code_text
        out.append('<a name="%s" id="%s"></a>\n' % (code, code))
        out.append("<h2>%s %s</h2>\n" % (esc(ride.header().split(" ", 1)[0]), esc(ride.title)))
        out.append("<p><b>%s</b> &middot; %s</p>\n" % (esc(ride.date_text()), esc(ride.code_line())))
        if ride.track:
            first = demo_rides.ride_tracks(ride)[0][0].time
            out.append("<p>Старт в %s. По треку GPS %d км. "
                       '<a href="/maps/%str.rar">Скачать трек</a></p>\n'
                       % (first.strftime("%H:%M"), round(lengths[code]), code))
        else:
            out.append("<p>Трек этого велопробега не записывался.</p>\n")
        out.append("<p>Участвовали: %s.</p>\n" % esc(ride.participants))
        out.append('<p><a href="#top">Наверх</a></p>\n<hr>\n')
    out.append(FOOT)
    return "".join(out)


def index_page():
    return HEAD.format(title="Велоклуб MRV") + (
        "<p>Велоклуб MRV: велопробеги по Калининградской области, велопоходы и бреветы.</p>\n"
        '<p><a href="/vplist">Список велопробегов</a> &middot; '
        '<a href="/ru/vplist.php">Отчёты</a></p>\n') + FOOT


def page_to_catalogue(page):
    """The catalogue that the updater builds from the page: tags stripped, the
    prefixed lines regrouped into records, code page 1251, CR LF."""
    text, inside = [], False
    for ch in page:
        if ch == "<":
            inside = True
        elif ch == ">":
            inside = False
        elif not inside:
            text.append(ch)
    out, started = [], False
    for line in "".join(text).split("\n"):
        line = line.rstrip("\r")
        if line.startswith(PREFIXES[:3]):
            if started:
                out.append("")
            started = True
            out.append(line)
        elif line.startswith(PREFIXES[3:]):
            out.append(line)
    return "".join(line + "\r\n" for line in out).encode("cp1251", errors="replace")


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    here = os.path.dirname(os.path.abspath(__file__))
    top = os.path.normpath(os.path.join(here, ".."))
    ap.add_argument("--site", default=os.path.join(top, "demo", "site"))
    ap.add_argument("--expected", default=os.path.join(here, "tests", "data", "vplist_from_site.txt"))
    ap.add_argument("--catalogue", default=os.path.join(top, "demo", "vplist.txt"),
                    help="the demo's catalogue, which must be the tail of the site's")
    args = ap.parse_args()

    rides = demo_rides.published_rides()
    page = ride_list_page(rides)
    catalogue = page_to_catalogue(page)
    if catalogue != make_demo_data.catalogue_bytes(rides):
        raise SystemExit("the page does not turn into the rides' catalogue")
    with open(args.catalogue, "rb") as f:
        old = f.read()
    if not catalogue.endswith(b"\r\n\r\n" + old):
        raise SystemExit("%s is not the tail of the site's catalogue: run make_demo_data.py" % args.catalogue)
    if FOOTER not in page:
        raise SystemExit("footer line missing")

    lengths = {r.code_text: track_km(r) for r in rides if r.track}
    if os.path.isdir(args.site):
        shutil.rmtree(args.site)
    make_demo_data.write(os.path.join(args.site, "vplist"), page.encode("utf-8"))
    make_demo_data.write(os.path.join(args.site, "ru", "vplist.php"), ride_pages(rides, lengths).encode("utf-8"))
    make_demo_data.write(os.path.join(args.site, "index.html"), index_page().encode("utf-8"))
    make_demo_data.write(os.path.join(args.site, "style.css"), STYLE.encode("ascii"))
    archives = 0
    for ride in rides:
        if ride.track == "site":
            gpx = demo_rides.gpx_text(ride)
            last = demo_rides.ride_tracks(ride)[-1][-1].time
            name = ride.code_text + "tr"
            make_demo_data.write(os.path.join(args.site, "maps", name + ".rar"),
                  rar4_stored([(name + ".gpx", gpx, last)]))
            archives += 1
    make_demo_data.write(args.expected, catalogue)
    print("%d rides on the page, %d archives in %s" % (len(rides), archives, args.site))


if __name__ == "__main__":
    main()
