#!/usr/bin/env python3
"""Write a RAR 5 archive that stores files without compression.

Usage: tools/make_rar5.py ARCHIVE FILE [FILE...] [--name NAME] [--mtime YYYY-MM-DDTHH:MM:SS]

The RAR 5.0 counterpart of make_rar4.py, for the updater's tests: the
signature, the main archive header, one file header per member with the
"store" method followed by the member's bytes, and the end-of-archive
header (RARLAB's technote for RAR 5.0). Numbers are variable-length
integers (7 bits a byte, low first); every header begins with the CRC-32 of
its size field and content. Files get the Unix host, mode 0644, and the
CRC-32 of their data. libarchive (bsdtar) reads the result.

As a module: rar5_stored([(name, data, datetime)]) returns the archive
bytes; rar5_header(type, flags, fields, data_size) one header, and
file_header, hash_record and blake2sp its parts, for hand-made variants
(volumes, damaged headers, BLAKE2sp hashes).  Standard library only.
"""
import argparse
import hashlib
import os
import struct
import sys
import zlib
from datetime import datetime, timezone

SIGNATURE = b"Rar!\x1a\x07\x01\x00"
HEAD_MAIN = 1
HEAD_FILE = 2
HEAD_END = 5
FLAG_EXTRA = 0x0001          # an extra area ends the header; its size is in the header
FLAG_DATA = 0x0002           # a data area follows; its size is in the header
FLAG_SPLIT_BEFORE = 0x0008   # the data goes on from the volume before
FLAG_SPLIT_AFTER = 0x0010    # the data goes on in the next volume
ARCHIVE_VOLUME = 0x0001
FILE_TIME = 0x0002
FILE_CRC = 0x0004
HOST_UNIX = 1
MODE_FILE = 0o100644


def vint(value):
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        if value:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


def blake2sp(data):
    """BLAKE2sp, the hash "rar -htb" stores: eight BLAKE2s leaves taking the
    64-byte blocks in turn, and a root over their digests."""
    def node(**kw):
        return hashlib.blake2s(digest_size=32, fanout=8, depth=2, leaf_size=0, inner_size=32, **kw)
    leaves = [node(node_offset=i, node_depth=0, last_node=(i == 7)) for i in range(8)]
    for k in range(0, len(data), 64):
        leaves[(k // 64) % 8].update(data[k:k + 64])
    root = node(node_offset=0, node_depth=1, last_node=True)
    for leaf in leaves:
        root.update(leaf.digest())
    return root.digest()


def hash_record(digest):
    """An extra area record holding a BLAKE2sp hash: size, type 2, kind 0, hash."""
    record = vint(2) + vint(0) + digest
    return vint(len(record)) + record


def rar5_header(head_type, flags, fields, data_size=None, extra=b""):
    """A header: CRC-32, size, type, flags, [extra area size], [data size],
    the type's fields, [the extra area]."""
    if data_size is not None:
        flags |= FLAG_DATA
    if extra:
        flags |= FLAG_EXTRA
    body = vint(head_type) + vint(flags)
    if extra:
        body += vint(len(extra))
    if data_size is not None:
        body += vint(data_size)
    body += fields + extra
    sized = vint(len(body)) + body
    return struct.pack("<I", zlib.crc32(sized) & 0xFFFFFFFF) + sized


def main_header(archive_flags=0):
    return rar5_header(HEAD_MAIN, 0, vint(archive_flags))


def file_header(name, data, when, flags=0, size=None, crc=None, head_type=HEAD_FILE, extra=b"", with_crc=True):
    """A stored file header for data; size and crc default to data's own
    (with_crc False: no CRC, as with a BLAKE2sp hash record in extra).
    With head_type 3 a service header (a comment is named "CMT")."""
    raw_name = name.encode("utf-8")
    seconds = int(when.replace(tzinfo=timezone.utc).timestamp())
    fields = (vint(FILE_TIME | (FILE_CRC if with_crc else 0)) + vint(len(data) if size is None else size)
              + vint(MODE_FILE) + struct.pack("<I", seconds & 0xFFFFFFFF)
              + (struct.pack("<I", (zlib.crc32(data) if crc is None else crc) & 0xFFFFFFFF) if with_crc else b"")
              + vint(0)                  # compression: version 0, method 0 (store)
              + vint(HOST_UNIX) + vint(len(raw_name)) + raw_name)
    return rar5_header(head_type, flags, fields, len(data), extra)


def end_header(more_volumes=False):
    return rar5_header(HEAD_END, 0, vint(1 if more_volumes else 0))


def rar5_stored(members):
    """Archive bytes for members, a list of (name, data bytes, datetime)."""
    out = bytearray(SIGNATURE)
    out += main_header()
    for name, data, when in members:
        out += file_header(name, data, when)
        out += data
    out += end_header()
    return bytes(out)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("archive")
    ap.add_argument("files", nargs="+")
    ap.add_argument("--name", help="member name (one file only)")
    ap.add_argument("--mtime", help="stored time, YYYY-MM-DDTHH:MM:SS")
    args = ap.parse_args()
    if args.name and len(args.files) != 1:
        sys.exit("--name needs exactly one file")
    members = []
    for path in args.files:
        with open(path, "rb") as f:
            data = f.read()
        when = datetime.fromisoformat(args.mtime) if args.mtime else \
            datetime.fromtimestamp(os.stat(path).st_mtime)
        members.append((args.name or os.path.basename(path), data, when))
    with open(args.archive, "wb") as f:
        f.write(rar5_stored(members))


if __name__ == "__main__":
    main()
