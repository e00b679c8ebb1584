#!/usr/bin/env python3
"""Add one text chunk (tEXt, zTXt or iTXt) to a PNG, before IEND.

Usage: png_text_chunk.py IN OUT TYPE KEYWORD TEXT
ImageMagick and exiftool choose the chunk and the keyword's case
themselves; tests that need a given one make it here.
"""
import struct
import sys
import zlib


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def text_data(kind, keyword, text):
    key = keyword.encode("latin-1") + b"\0"
    if kind == b"tEXt":
        return key + text.encode("latin-1")
    if kind == b"zTXt":
        return key + b"\0" + zlib.compress(text.encode("latin-1"))
    # iTXt: not compressed, no language, no translated keyword.
    return key + b"\0\0" + b"\0" + b"\0" + text.encode("utf-8")


def main():
    source, target, kind, keyword, text = sys.argv[1:6]
    kind = kind.encode("ascii")
    data = open(source, "rb").read()
    end = data.rindex(b"IEND") - 4
    with open(target, "wb") as out:
        out.write(data[:end] + chunk(kind, text_data(kind, keyword, text)) + data[end:])


if __name__ == "__main__":
    main()
