#!/usr/bin/env python3
"""Write a RAR 4 archive that stores files without compression.

Usage: tools/make_rar4.py ARCHIVE FILE [FILE...] [--name NAME] [--mtime YYYY-MM-DDTHH:MM:SS]
       tools/make_rar4.py ARCHIVE --name NAME --symlink TARGET

The club's track archives are RAR files holding one GPX track each; the demo
site and the updater's tests need such archives without the non-free `rar`
program.  This writes the RAR 1.5-4.x block format (RARLAB's technote):
the marker block, the archive header, one file header per member with the
"store" method (0x30) followed by the member's bytes, and the end-of-archive
block.  Header CRCs are the low 16 bits of the CRC-32 of the header from its
type byte on; the file CRC is the CRC-32 of the member.  libarchive (bsdtar)
and unrar read the result.

--name sets the member name (only with one FILE; default: the file's base
name); --mtime sets the stored modification time (default: the file's own, so
pass it for byte-identical output).  --symlink TARGET --name NAME writes one
symbolic link member instead of files (Unix host, the target as its data), as
a hostile archive may hold.  As a module: rar4_stored([(name, data,
datetime)]) returns the archive bytes; a member may carry a fourth item, a
Unix mode, to be stored with the Unix host.  Standard library only.
"""
import argparse
import os
import struct
import sys
import zlib
from datetime import datetime

MARKER = b"Rar!\x1a\x07\x00"
HEAD_MAIN = 0x73
HEAD_FILE = 0x74
HEAD_END = 0x7B
LONG_BLOCK = 0x8000          # ADD_SIZE (the packed data size) follows the header
HOST_WIN32 = 2
HOST_UNIX = 3
SYMLINK_MODE = 0o120777
METHOD_STORE = 0x30
UNPACK_VERSION = 20          # 2.0: the lowest version that can hold stored files
ATTR_ARCHIVE = 0x20


def _block(head_type, flags, body):
    """A block header: CRC16, type, flags, size, then the type's own fields."""
    size = 7 + len(body)
    rest = struct.pack("<BHH", head_type, flags, size) + body
    crc = zlib.crc32(rest) & 0xFFFF
    return struct.pack("<H", crc) + rest


def dos_time(when):
    year = min(max(when.year, 1980), 2107)
    return ((year - 1980) << 25) | (when.month << 21) | (when.day << 16) | \
        (when.hour << 11) | (when.minute << 5) | (when.second // 2)


def rar4_stored(members):
    """Archive bytes for members, a list of (name, data bytes, datetime)."""
    out = bytearray(MARKER)
    out += _block(HEAD_MAIN, 0, struct.pack("<HI", 0, 0))
    for member in members:
        name, data, when = member[:3]
        unix_mode = member[3] if len(member) > 3 else None
        raw_name = name.encode("ascii")           # track names are plain ASCII
        if len(data) > 0xFFFFFFFF:
            raise ValueError("member too large for a RAR 4 header without 64-bit sizes")
        host, attributes = (HOST_WIN32, ATTR_ARCHIVE) if unix_mode is None else (HOST_UNIX, unix_mode)
        body = struct.pack("<IIBIIBBHI", len(data), len(data), host,
                           zlib.crc32(data) & 0xFFFFFFFF, dos_time(when),
                           UNPACK_VERSION, METHOD_STORE, len(raw_name), attributes) + raw_name
        out += _block(HEAD_FILE, LONG_BLOCK, body)
        out += data
    out += _block(HEAD_END, 0x4000, b"")          # 0x4000: the block is always present
    return bytes(out)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("archive")
    ap.add_argument("files", nargs="*")
    ap.add_argument("--name", help="member name (one file only)")
    ap.add_argument("--mtime", help="stored time, YYYY-MM-DDTHH:MM:SS")
    ap.add_argument("--symlink", metavar="TARGET", help="one symbolic link member, named by --name")
    args = ap.parse_args()
    if args.symlink is not None:
        if args.files or not args.name:
            sys.exit("--symlink needs --name and no files")
        when = datetime.fromisoformat(args.mtime) if args.mtime else datetime.now()
        with open(args.archive, "wb") as f:
            f.write(rar4_stored([(args.name, args.symlink.encode(), when, SYMLINK_MODE)]))
        return
    if not args.files:
        sys.exit("no files given")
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
        f.write(rar4_stored(members))


if __name__ == "__main__":
    main()
