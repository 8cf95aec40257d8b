#!/usr/bin/env python3
"""A club site for the updater's window tests, served on 127.0.0.1.

Usage: club_site.py ROOT [--exit-after SECONDS]

Serves ROOT on a free port and prints the port on the first line of its
output. The ride list /vplist (no extension) goes out as UTF-8 HTML, track
archives as attachments, as the club's site sends them. Stops when its
standard input closes (the test ended, however it ended), on SIGTERM, or after
--exit-after seconds.
"""
import argparse
import http.server
import os
import signal
import sys
import threading


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("root")
    ap.add_argument("--exit-after", type=float, default=600)
    args = ap.parse_args()
    root = os.path.abspath(args.root)

    class Handler(http.server.SimpleHTTPRequestHandler):
        def __init__(self, *a, **kw):
            super().__init__(*a, directory=root, **kw)

        def guess_type(self, path):
            return "application/octet-stream" if path.endswith(".rar") else "text/html; charset=utf-8"

        def end_headers(self):
            if self.path.endswith(".rar"):
                self.send_header("Content-Disposition",
                                 'attachment; filename="%s"' % os.path.basename(self.path))
            super().end_headers()

        def log_message(self, fmt, *a):
            sys.stderr.write("club_site: %s\n" % (fmt % a))

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True

    def stop(*_):
        threading.Thread(target=server.shutdown, daemon=True).start()

    def stop_at_eof():
        while sys.stdin.buffer.read(4096):
            pass
        stop()

    signal.signal(signal.SIGTERM, stop)
    threading.Thread(target=stop_at_eof, daemon=True).start()
    timer = threading.Timer(args.exit_after, stop)
    timer.daemon = True
    timer.start()
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever()
    finally:
        server.server_close()


if __name__ == "__main__":
    main()
