#!/usr/bin/env python3
"""Fixtures for metadata_claims_test.sh, made from two small JPEGs that
ImageMagick wrote (a 640x480 image and a 160x120 thumbnail):

  big.jpg      a camera's EXIF in one 64,978-byte APP1 segment (a 64,970-byte
               block): IFD0 (Make, Model, Orientation), the Exif IFD
               (DateTimeOriginal and a maker note of the rest, whose own IFD
               points at its value by an offset from the TIFF header, as
               Canon's do), IFD1 with the thumbnail, and 1,500 bytes of
               padding after it
  huge.png     a PNG whose eXIf has 64,000 bytes before IFD1 and its
               thumbnail: too large for a JPEG segment with the thumbnail,
               small enough without
  toohuge.png  the same with 66,000 bytes before IFD1: too large for a JPEG
               segment even without its thumbnail
  badthumb.jpg a JPEG whose EXIF thumbnail is no JPEG, which filtering
               removes
  segments.jpg a JPEG with a Ducky segment, an APP12 PictureInfo, an APP2
               FPXR and an APP15 segment

Usage: metadata_fixtures.py MAIN_JPEG THUMB_JPEG MAIN_PNG OUT_DIR"""
import struct
import sys
import zlib


def exif_block(thumb, size, padding=0, before_ifd1=None):
    """A block of `size` bytes with `padding` after the thumbnail, or with
    IFD1 at `before_ifd1`; the maker note takes what is left."""
    e = '<'
    make, model, when = b'Canon\0', b'Canon EOS TEST\0', b'2024:01:02 03:04:05\0'
    ifd0_at = 8
    make_at = ifd0_at + 2 + 12 * 4 + 4
    model_at = make_at + len(make)
    exif_at = model_at + len(model)
    exif_at += exif_at % 2
    when_at = exif_at + 2 + 12 * 2 + 4
    note_at = when_at + len(when)
    note_at += note_at % 2
    if before_ifd1 is None:
        before_ifd1 = size - padding - len(thumb) - (2 + 12 * 3 + 4)
    maker_note_size = before_ifd1 - note_at
    ifd1_at = note_at + maker_note_size
    ifd1_at += ifd1_at % 2
    thumb_at = ifd1_at + 2 + 12 * 3 + 4
    b = bytearray(thumb_at + len(thumb) + padding)
    b[0:8] = b'II*\0' + struct.pack(e + 'I', ifd0_at)

    def entries(at, fields, link):
        b[at:at + 2] = struct.pack(e + 'H', len(fields))
        at += 2
        for tag, kind, count, value in fields:
            b[at:at + 8] = struct.pack(e + 'HHI', tag, kind, count)
            b[at + 8:at + 12] = value if isinstance(value, bytes) else struct.pack(e + 'I', value)
            at += 12
        b[at:at + 4] = struct.pack(e + 'I', link)

    short = lambda v: struct.pack(e + 'H', v) + b'\0\0'
    entries(ifd0_at, [(0x010F, 2, len(make), make_at), (0x0110, 2, len(model), model_at),
                      (0x0112, 3, 1, short(6)), (0x8769, 4, 1, exif_at)], ifd1_at)
    b[make_at:make_at + len(make)] = make
    b[model_at:model_at + len(model)] = model
    entries(exif_at, [(0x9003, 2, len(when), when_at), (0x927C, 7, maker_note_size, note_at)], 0)
    b[when_at:when_at + len(when)] = when
    # The maker note: an IFD of one text entry, its value just after the
    # table, given as an offset from the TIFF header; then filler.
    inner = b'MakerNoteInner\0\0'
    entries(note_at, [(0x0006, 2, len(inner), note_at + 18)], 0)
    b[note_at + 18:note_at + 18 + len(inner)] = inner
    for i in range(note_at + 40, note_at + maker_note_size):
        b[i] = (i * 7) & 0xFF
    entries(ifd1_at, [(0x0103, 3, 1, short(6)), (0x0201, 4, 1, thumb_at), (0x0202, 4, 1, len(thumb))], 0)
    b[thumb_at:thumb_at + len(thumb)] = thumb
    return bytes(b)


def segment(code, payload):
    return bytes([0xFF, code]) + struct.pack('>H', len(payload) + 2) + payload


def after_app0(jpeg):
    """Where a new segment goes: after JFIF's APP0, if there is one."""
    return 4 + struct.unpack('>H', jpeg[4:6])[0] if jpeg[2:4] == b'\xff\xe0' else 2


def with_exif_chunk(png, exif):
    chunk = b'eXIf' + exif
    ihdr_end = 8 + 25
    return png[:ihdr_end] + struct.pack('>I', len(exif)) + chunk + struct.pack('>I', zlib.crc32(chunk)) + png[ihdr_end:]


def main():
    main_jpeg, thumb_jpeg, main_png, out = sys.argv[1:5]
    jpeg = open(main_jpeg, 'rb').read()
    thumb = open(thumb_jpeg, 'rb').read()
    png = open(main_png, 'rb').read()
    at = after_app0(jpeg)
    big = exif_block(thumb, 64970, padding=1500)
    assert len(big) == 64970
    open(out + '/big.jpg', 'wb').write(jpeg[:at] + segment(0xE1, b'Exif\0\0' + big) + jpeg[at:])
    open(out + '/huge.png', 'wb').write(with_exif_chunk(png, exif_block(thumb, 0, before_ifd1=64000)))
    open(out + '/toohuge.png', 'wb').write(with_exif_chunk(png, exif_block(thumb, 0, before_ifd1=66000)))
    bad = exif_block(b'not a JPEG ' * 300, 9000)
    open(out + '/badthumb.jpg', 'wb').write(jpeg[:at] + segment(0xE1, b'Exif\0\0' + bad) + jpeg[at:])
    others = (segment(0xEC, b'Ducky\0\x01\0\x04\0\0\0\x3c\0\0') +
              segment(0xEC, b'[picture info]\r\nType=SX100\r\nTimeDate=123\r\n') +
              segment(0xE2, b'FPXR\0' + bytes(30)) + segment(0xEF, b'ZKJUNK\0' + b'x' * 40))
    open(out + '/segments.jpg', 'wb').write(jpeg[:at] + others + jpeg[at:])


main()
