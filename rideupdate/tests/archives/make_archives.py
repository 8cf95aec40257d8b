#!/usr/bin/env python3
"""Write the track archives of the updater's unpacking tests into this folder.

Each holds v0042tr.gpx, stored, as the club site serves them; all but the
good ones are damaged in one way a download or a faulty archiver damages
them, with every header CRC still right, so that only a check of the data
itself tells:

  good4.rar, good5.rar          the track, RAR 4 and RAR 5
  comment4.rar, comment5.rar    the track after an archive comment, as
                                archivers add one (a RAR 4 sub-block, a RAR
                                5 service header), RAR 5 with a time record
                                in the file header's extra area
  crc4.rar, crc5.rar            the data's CRC-32 in the header is wrong
  blake5.rar, blake-wrong5.rar  RAR 5 with a BLAKE2sp hash instead of the
                                CRC-32 (rar -htb), right and wrong
  packed-over-end4.rar          RAR 4: the packed size takes in the end block
  packed-past-file4.rar         RAR 4: the packed size runs past the file
  sizes-over4.rar               RAR 4: both sizes claim 10 bytes more than stored
  unpacked-over4.rar, unpacked-over5.rar
                                the unpacked size claims 10 bytes more
  volume4.rar, volume5.rar      the first volume of a set: 40 bytes of the
                                track, the rest in a next volume
  split5.rar                    RAR 5: a member split into a next volume,
                                in an archive that does not say it is a volume
  next-volume5.rar              RAR 5: the whole track, but the end header
                                says a next volume follows
  encrypted5.rar                RAR 5 whose headers need a password

Run it again after changing it (python3 make_archives.py); the output is the
same byte for byte.
"""
import os
import struct
import sys
import zlib
from datetime import datetime

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tools"))
import make_rar4  # noqa: E402
import make_rar5  # noqa: E402

NAME = "v0042tr.gpx"
WHEN = datetime(2010, 5, 4, 10, 0, 0)
TRACK = (b'<?xml version="1.0"?>\n<gpx><trk><trkseg><trkpt lat="54.7" lon="20.5"/>'
         b'<trkpt lat="54.8" lon="20.6"/></trkseg></trk></gpx>\n')


def rar4_comment(text):
    """A RAR 4 sub-block (0x7A) named CMT holding text, stored."""
    body = struct.pack("<IIBIIBBHI", len(text), len(text), make_rar4.HOST_WIN32, zlib.crc32(text) & 0xFFFFFFFF,
                       make_rar4.dos_time(WHEN), make_rar4.UNPACK_VERSION, make_rar4.METHOD_STORE, 3, 0) + b"CMT"
    return make_rar4._block(0x7A, make_rar4.LONG_BLOCK, body) + text


def rar4(data, packed=None, unpacked=None, crc=None, main_flags=0, file_flags=0, end_flags=0, before=b""):
    raw_name = NAME.encode("ascii")
    body = struct.pack("<IIBIIBBHI", len(data) if packed is None else packed,
                       len(data) if unpacked is None else unpacked, make_rar4.HOST_WIN32,
                       (zlib.crc32(data) if crc is None else crc) & 0xFFFFFFFF, make_rar4.dos_time(WHEN),
                       make_rar4.UNPACK_VERSION, make_rar4.METHOD_STORE, len(raw_name),
                       make_rar4.ATTR_ARCHIVE) + raw_name
    out = bytearray(make_rar4.MARKER)
    out += make_rar4._block(make_rar4.HEAD_MAIN, main_flags, struct.pack("<HI", 0, 0))
    out += before
    out += make_rar4._block(make_rar4.HEAD_FILE, make_rar4.LONG_BLOCK | file_flags, body)
    out += data
    out += make_rar4._block(make_rar4.HEAD_END, 0x4000 | end_flags, b"")
    return bytes(out)


def rar5(data, size=None, crc=None, archive_flags=0, file_flags=0, more_volumes=False, before=b"", extra=b"",
         with_crc=True):
    out = bytearray(make_rar5.SIGNATURE)
    out += make_rar5.main_header(archive_flags)
    out += before
    out += make_rar5.file_header(NAME, data, WHEN, file_flags, size, crc, extra=extra, with_crc=with_crc)
    out += data
    out += make_rar5.end_header(more_volumes)
    return bytes(out)


def main():
    part = TRACK[:40]
    archives = {
        "good4.rar": rar4(TRACK),
        "good5.rar": rar5(TRACK),
        "comment4.rar": rar4(TRACK, before=rar4_comment(b"Club tracks")),
        # A time record: size, type 3, flags (Unix time, modification time), the time.
        "comment5.rar": rar5(TRACK, before=make_rar5.file_header("CMT", b"Club tracks", WHEN, head_type=3)
                             + b"Club tracks",
                             extra=make_rar5.vint(6) + make_rar5.vint(3) + make_rar5.vint(3)
                             + struct.pack("<I", 1273000000)),
        "blake5.rar": rar5(TRACK, with_crc=False, extra=make_rar5.hash_record(make_rar5.blake2sp(TRACK))),
        "blake-wrong5.rar": rar5(TRACK, with_crc=False,
                                 extra=make_rar5.hash_record(make_rar5.blake2sp(TRACK + b" "))),
        "crc4.rar": rar4(TRACK, crc=zlib.crc32(TRACK) ^ 0x10),
        "crc5.rar": rar5(TRACK, crc=zlib.crc32(TRACK) ^ 0x10),
        "packed-over-end4.rar": rar4(TRACK, packed=len(TRACK) + 7),
        "packed-past-file4.rar": rar4(TRACK, packed=len(TRACK) + 100),
        "sizes-over4.rar": rar4(TRACK, packed=len(TRACK) + 10, unpacked=len(TRACK) + 10),
        "unpacked-over4.rar": rar4(TRACK, unpacked=len(TRACK) + 10),
        "unpacked-over5.rar": rar5(TRACK, size=len(TRACK) + 10),
        # Volume, first volume; split after; end block: a next volume follows.
        "volume4.rar": rar4(part, unpacked=len(TRACK), main_flags=0x0101, file_flags=0x0002, end_flags=0x0001),
        "volume5.rar": rar5(part, size=len(TRACK), archive_flags=make_rar5.ARCHIVE_VOLUME,
                            file_flags=make_rar5.FLAG_SPLIT_AFTER, more_volumes=True),
        "split5.rar": rar5(part, size=len(TRACK), file_flags=make_rar5.FLAG_SPLIT_AFTER),
        "next-volume5.rar": rar5(TRACK, more_volumes=True),
        # Encryption version 0, no flags, 2^15 rounds, a salt; then what
        # would be the encrypted headers.
        "encrypted5.rar": make_rar5.SIGNATURE + make_rar5.rar5_header(4, 0, make_rar5.vint(0) + make_rar5.vint(0)
                                                                      + bytes([15]) + bytes(range(16)))
        + bytes(range(48)),
    }
    for name, data in archives.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
