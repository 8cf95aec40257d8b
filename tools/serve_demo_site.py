#!/usr/bin/env python3
"""Serve the local copy of the club's site (demo/site) on 127.0.0.1.

Usage: tools/serve_demo_site.py [--port 8765] [--root demo/site] [--tracks demo/tracks]
                                [--pidfile FILE] [--exit-after SECONDS] [--fail NAME]...

Content types follow what the real site sends: the ride list /vplist (a file
without extension) and the .php and .html pages as text/html; charset=utf-8,
track archives /maps/<code>tr.rar as application/octet-stream with
Content-Disposition: attachment, so that a browser offers them for download.
An archive that is not in the root but whose track is in --tracks (the tracks
that the demo's working folder already has) is built on request as a stored
RAR 4 archive, so the site serves every published track without keeping two
copies of each.

/tiles/{z}/{x}/{y}.png serves street-map tiles of the region for the viewer's
street layer, drawn on request from demo/klgreg.gpkg by demo_tiles.py (zoom
0 to 16; kept in memory once drawn; ETag and a day's Cache-Control).

--fail NAME answers /maps/NAME with "500 Internal Server Error", for tests of
a download that fails.  Listens on 127.0.0.1 only (--port 0: a free port,
named on the first output line).  Stops cleanly on SIGINT and SIGTERM, and after
--exit-after seconds when given (for tests); --pidfile receives the process id
and is removed at the end.  Standard library only.
"""
import argparse
import http.server
import os
import re
import signal
import sys
import threading
from datetime import datetime

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_rar4 import rar4_stored  # noqa: E402
import demo_tiles  # noqa: E402

HTML = "text/html; charset=utf-8"
ARCHIVE_NAME = re.compile(r"^/maps/([vb][0-9]{4}tr)\.rar$")
TILE_NAME = re.compile(r"^/tiles/([0-9]{1,2})/([0-9]{1,6})/([0-9]{1,6})\.png$")
MAX_TILE_ZOOM = 16


class DemoTiles:
    """Tiles drawn on first request and kept; the region read on first need."""

    def __init__(self, gpkg):
        self.gpkg = gpkg
        self.region = None
        self.tiles = {}
        self.lock = threading.Lock()

    def get(self, z, x, y):
        with self.lock:
            if (z, x, y) not in self.tiles:
                if self.region is None:
                    self.region = demo_tiles.Region(self.gpkg)
                self.tiles[(z, x, y)] = demo_tiles.render(self.region, z, x, y)
            return self.tiles[(z, x, y)]


def make_handler(root, tracks, failing=(), tiles=None):
    class Handler(http.server.SimpleHTTPRequestHandler):
        extensions_map = {
            "": HTML,                       # /vplist
            ".php": HTML,
            ".html": HTML,
            ".htm": HTML,
            ".css": "text/css; charset=utf-8",
            ".rar": "application/octet-stream",
            ".gpx": "application/gpx+xml",
        }

        def __init__(self, *args, **kwargs):
            super().__init__(*args, directory=root, **kwargs)

        def guess_type(self, path):
            _, ext = os.path.splitext(path)
            return self.extensions_map.get(ext.lower(), "application/octet-stream")

        def end_headers(self):
            path = self.path.split("?", 1)[0].split("#", 1)[0]
            if path.endswith(".rar"):
                name = os.path.basename(path)
                self.send_header("Content-Disposition", 'attachment; filename="%s"' % name)
            super().end_headers()

        def _built_archive(self):
            """Archive bytes built from --tracks, or None when the request is no such archive."""
            path = self.path.split("?", 1)[0].split("#", 1)[0]
            m = ARCHIVE_NAME.match(path)
            if not m or not tracks or os.path.isfile(os.path.join(root, "maps", m.group(1) + ".rar")):
                return None
            gpx = os.path.join(tracks, m.group(1) + ".gpx")
            if not os.path.isfile(gpx):
                return None
            with open(gpx, "rb") as f:
                data = f.read()
            when = datetime.fromtimestamp(os.stat(gpx).st_mtime)
            return rar4_stored([(m.group(1) + ".gpx", data, when)])

        def _send_archive(self, body, with_body):
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            if with_body:
                self.wfile.write(body)

        def _fails(self):
            path = self.path.split("?", 1)[0].split("#", 1)[0]
            if path.startswith("/maps/") and os.path.basename(path) in failing:
                self.send_error(500)
                return True
            return False

        def _send_tile(self, with_body):
            """True when the request is for a tile (answered here)."""
            m = TILE_NAME.match(self.path.split("?", 1)[0])
            if not m or tiles is None:
                return False
            z, x, y = (int(g) for g in m.groups())
            if z > MAX_TILE_ZOOM or x >= (1 << z) or y >= (1 << z):
                self.send_error(404)
                return True
            etag = '"%d-%d-%d"' % (z, x, y)
            if self.headers.get("If-None-Match") == etag:
                self.send_response(304)
                self.send_header("ETag", etag)
                self.send_header("Cache-Control", "max-age=86400")
                self.end_headers()
                return True
            body = tiles.get(z, x, y)
            self.send_response(200)
            self.send_header("Content-Type", "image/png")
            self.send_header("Content-Length", str(len(body)))
            self.send_header("ETag", etag)
            self.send_header("Cache-Control", "max-age=86400")
            self.end_headers()
            if with_body:
                self.wfile.write(body)
            return True

        def do_GET(self):
            if self._fails() or self._send_tile(True):
                return
            body = self._built_archive()
            if body is None:
                return super().do_GET()
            self._send_archive(body, True)

        def do_HEAD(self):
            if self._fails() or self._send_tile(False):
                return
            body = self._built_archive()
            if body is None:
                return super().do_HEAD()
            self._send_archive(body, False)

        def log_message(self, fmt, *args):
            sys.stderr.write("%s %s\n" % (self.log_date_time_string(), fmt % args))

    return Handler


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    demo = os.path.normpath(os.path.join(here, "..", "demo"))
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--port", type=int, default=8765)
    ap.add_argument("--root", default=os.path.join(demo, "site"))
    ap.add_argument("--tracks", default=os.path.join(demo, "tracks"),
                    help="folder whose <code>tr.gpx are served as archives too ('' for none)")
    ap.add_argument("--gpkg", default=os.path.join(demo, "klgreg.gpkg"),
                    help="the region's vectors that /tiles/ are drawn from ('' for no tiles)")
    ap.add_argument("--pidfile")
    ap.add_argument("--exit-after", type=float, help="stop after this many seconds")
    ap.add_argument("--fail", action="append", default=[], metavar="NAME",
                    help="answer the archive /maps/NAME with an error (tests)")
    args = ap.parse_args()

    root = os.path.abspath(args.root)
    if not os.path.isfile(os.path.join(root, "vplist")):
        sys.exit("no ride list page %s" % os.path.join(root, "vplist"))
    tracks = os.path.abspath(args.tracks) if args.tracks else None

    http.server.ThreadingHTTPServer.allow_reuse_address = True
    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), make_handler(root, tracks, set(args.fail),
                                                                         DemoTiles(args.gpkg) if args.gpkg else None))
    server.daemon_threads = True

    def stop(*_):
        # shutdown() waits for serve_forever, so it must run on another thread.
        threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGINT, stop)
    signal.signal(signal.SIGTERM, stop)
    if args.exit_after:
        timer = threading.Timer(args.exit_after, stop)
        timer.daemon = True
        timer.start()
    if args.pidfile:
        with open(args.pidfile, "w") as f:
            f.write("%d\n" % os.getpid())
    print("Serving %s on http://127.0.0.1:%d/" % (root, server.server_address[1]), flush=True)
    try:
        server.serve_forever()
    finally:
        server.server_close()
        if args.pidfile:
            try:
                os.remove(args.pidfile)
            except OSError:
                pass


if __name__ == "__main__":
    main()
