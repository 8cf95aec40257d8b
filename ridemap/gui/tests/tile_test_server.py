#!/usr/bin/env python3
"""A tile server for the street map's tests, on 127.0.0.1 only.

Usage: tile_test_server.py [--port 0] [--delay-ms N] [--exit-after SECONDS]

The first output line is the port.  Paths, by their first part:
  /ok/{z}/{x}/{y}.png       a small PNG, ETag "z-x-y", Cache-Control max-age=0
                            (so that each new start revalidates); 304 when
                            If-None-Match matches
  /fresh/{z}/{x}/{y}.png    the same with max-age=3600
  /404/...  /500/...  /429/...
  /slow/...                 answers after 30 s (a time-out for the client)
  /garbage/...              200 with bytes that are no picture
  /huge/...                 200 with a 50 MB body (sent until the client leaves)
  /bigpng/...               200 with a PNG whose header says 20000 x 20000
  /stats                    JSON: requests, the most at once, 200s and 304s,
                            User-Agents seen, body bytes sent for /huge
Each request waits --delay-ms first, so that requests overlap.  The server
stops after --exit-after seconds (default 120) whatever happens.
"""
import argparse
import http.server
import json
import os
import struct
import sys
import threading
import time
import zlib


def png(width, height, rgb=(200, 60, 60), data=True):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
    if data:
        row = b"\x00" + bytes(rgb) * width
        out += chunk(b"IDAT", zlib.compress(row * height))
    else:
        out += chunk(b"IDAT", zlib.compress(b"\x00" * 64))
    return out + chunk(b"IEND", b"")


class State:
    def __init__(self):
        self.lock = threading.Lock()
        self.current = 0
        self.most = 0
        self.requests = 0
        self.ok = 0
        self.not_modified = 0
        self.agents = []
        self.huge_sent = 0


def make_handler(state, delay):
    tile = png(256, 256)
    big = png(20000, 20000, data=False)

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def send_body(self, status, body, headers=()):
            self.send_response(status)
            for k, v in headers:
                self.send_header(k, v)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def do_GET(self):
            if self.path == "/stats":
                with state.lock:
                    body = json.dumps({"requests": state.requests, "most": state.most, "ok": state.ok,
                                       "not_modified": state.not_modified, "agents": sorted(set(state.agents)),
                                       "huge_sent": state.huge_sent}).encode()
                self.send_body(200, body, [("Content-Type", "application/json")])
                return
            with state.lock:
                state.requests += 1
                state.current += 1
                state.most = max(state.most, state.current)
                state.agents.append(self.headers.get("User-Agent", ""))
            try:
                time.sleep(delay)
                self.answer()
            except (BrokenPipeError, ConnectionResetError):
                pass
            finally:
                with state.lock:
                    state.current -= 1

        def answer(self):
            parts = self.path.strip("/").split("/")
            kind = parts[0]
            name = "-".join(parts[1:]).replace(".png", "")
            if kind in ("ok", "fresh"):
                etag = '"%s"' % name
                if self.headers.get("If-None-Match") == etag:
                    with state.lock:
                        state.not_modified += 1
                    self.send_response(304)
                    self.send_header("ETag", etag)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                with state.lock:
                    state.ok += 1
                age = "0" if kind == "ok" else "3600"
                self.send_body(200, tile, [("Content-Type", "image/png"), ("ETag", etag),
                                           ("Cache-Control", "max-age=" + age)])
            elif kind in ("404", "500", "429"):
                self.send_body(int(kind), b"no", [("Content-Type", "text/plain")])
            elif kind == "slow":
                time.sleep(30)
                self.send_body(200, tile, [("Content-Type", "image/png")])
            elif kind == "garbage":
                self.send_body(200, os.urandom(3000), [("Content-Type", "image/png")])
            elif kind == "bigpng":
                self.send_body(200, big, [("Content-Type", "image/png")])
            elif kind == "huge":
                size = 50 << 20
                self.send_response(200)
                self.send_header("Content-Type", "image/png")
                self.send_header("Content-Length", str(size))
                self.end_headers()
                block = b"\0" * 65536
                for _ in range(size // len(block)):
                    self.wfile.write(block)
                    with state.lock:
                        state.huge_sent += len(block)
            else:
                self.send_body(404, b"no")

    return Handler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--delay-ms", type=int, default=50)
    parser.add_argument("--exit-after", type=float, default=120)
    args = parser.parse_args()
    state = State()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), make_handler(state, args.delay_ms / 1000))
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    threading.Timer(args.exit_after, server.shutdown).start()
    server.serve_forever()
    os._exit(0)


if __name__ == "__main__":
    main()
