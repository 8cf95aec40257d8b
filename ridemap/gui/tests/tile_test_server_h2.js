#!/usr/bin/env node
// A tile server that speaks HTTP/2 in the clear (h2c, prior knowledge), on
// 127.0.0.1 only, for the street map's tests and benchmark: the HTTP/2
// counterpart of tile_test_server.py, with Node's own http2 module.
//
// Usage: node tile_test_server_h2.js [--port 0] [--delay-ms N] [--exit-after SECONDS]
//
// The first output line is the port.  Paths, by their first part:
//   /ok/{z}/{x}/{y}.png     a small PNG, ETag "z-x-y", Cache-Control max-age=0;
//                           304 when If-None-Match matches
//   /fresh/{z}/{x}/{y}.png  the same with max-age=3600
//   /stats                  JSON: requests, the most at once, connections
//                           (sessions) opened, 200s and 304s, User-Agents seen
// Each request waits --delay-ms first, so that requests overlap.  The server
// stops after --exit-after seconds (default 120) whatever happens.
'use strict';
const http2 = require('http2');
const zlib = require('zlib');

function option(name, fallback) {
  const at = process.argv.indexOf(name);
  return at > 0 && at + 1 < process.argv.length ? Number(process.argv[at + 1]) : fallback;
}

const CRC_TABLE = Array.from({length: 256}, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xFFFFFFFF;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xFF] ^ (c >>> 8);
  return (c ^ 0xFFFFFFFF) >>> 0;
}

function chunk(kind, body) {
  const head = Buffer.alloc(4);
  head.writeUInt32BE(body.length);
  const tail = Buffer.alloc(4);
  tail.writeUInt32BE(crc32(Buffer.concat([Buffer.from(kind), body])));
  return Buffer.concat([head, Buffer.from(kind), body, tail]);
}

// A plain RGB PNG of one colour, as the Python server sends.
function png(width, height, rgb) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const row = Buffer.concat([Buffer.from([0]), Buffer.from(Array(width).fill(rgb).flat())]);
  const data = zlib.deflateSync(Buffer.concat(Array(height).fill(row)));
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A]), chunk('IHDR', header),
                        chunk('IDAT', data), chunk('IEND', Buffer.alloc(0))]);
}

const delayMs = option('--delay-ms', 50);
const tile = png(256, 256, [200, 60, 60]);
const state = {requests: 0, current: 0, most: 0, connections: 0, ok: 0, notModified: 0, agents: new Set()};

const server = http2.createServer();
server.on('session', () => { state.connections++; });
server.on('stream', (stream, headers) => {
  const path = headers[':path'] || '/';
  if (path === '/stats') {
    stream.respond({':status': 200, 'content-type': 'application/json'});
    stream.end(JSON.stringify({requests: state.requests, most: state.most, connections: state.connections,
                               ok: state.ok, not_modified: state.notModified, agents: [...state.agents].sort()}));
    return;
  }
  state.requests++;
  state.current++;
  state.most = Math.max(state.most, state.current);
  state.agents.add(headers['user-agent'] || '');
  let ended = false;
  const end = () => {
    if (!ended) {
      ended = true;
      state.current--;
    }
  };
  stream.on('close', end);
  setTimeout(() => {
    if (stream.destroyed) return;
    const parts = path.replace(/^\/+/, '').split('/');
    const kind = parts[0];
    const name = parts.slice(1).join('-').replace('.png', '');
    if (kind === 'ok' || kind === 'fresh') {
      const etag = `"${name}"`;
      if (headers['if-none-match'] === etag) {
        state.notModified++;
        stream.respond({':status': 304, 'etag': etag});
        stream.end();
      } else {
        state.ok++;
        stream.respond({':status': 200, 'content-type': 'image/png', 'etag': etag,
                        'cache-control': 'max-age=' + (kind === 'ok' ? '0' : '3600'),
                        'content-length': tile.length});
        stream.end(tile);
      }
    } else {
      stream.respond({':status': 404, 'content-type': 'text/plain'});
      stream.end('no');
    }
    end();
  }, delayMs);
});

server.listen(option('--port', 0), '127.0.0.1', () => {
  process.stdout.write(server.address().port + '\n');
});
setTimeout(() => process.exit(0), option('--exit-after', 120) * 1000).unref();
// Kept alive by the server until the time is up.
setTimeout(() => {}, option('--exit-after', 120) * 1000);
