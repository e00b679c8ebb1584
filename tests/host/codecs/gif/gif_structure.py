#!/usr/bin/env python3
"""Prints a GIF's structure as the tests compare it, a line for the file and
one for each frame: the screen and loop count; then each frame's place and
size, interlace, delay, disposal, transparent index and the colour table it
uses (its own or the global one), each entry "rrggbb" and "------" for an entry that
no pixel uses. With --invert the tables' colours are printed inverted, as
the invert filter makes them.
Usage: gif_structure.py [--invert] FILE"""
import sys


def sub_blocks(data, at):
    """The bytes of the sub-blocks starting at `at`, and the offset after."""
    out = bytearray()
    while data[at]:
        out += data[at + 1:at + 1 + data[at]]
        at += 1 + data[at]
    return bytes(out), at + 1


def used_indices(min_size, stream):
    """The colour indices an LZW stream uses: every string in its table is
    made of indices it sent earlier, so those are the codes below the clear
    code that it sends."""
    clear = 1 << min_size
    size, next_code, prev, used = min_size + 1, clear + 2, None, set()
    bits = count = 0
    for byte in stream:
        bits |= byte << count
        count += 8
        while count >= size:
            code = bits & ((1 << size) - 1)
            bits >>= size
            count -= size
            if code == clear:
                size, next_code, prev = min_size + 1, clear + 2, None
                continue
            if code == clear + 1:
                return used
            if prev is not None and next_code < 4096:
                next_code += 1
                if next_code == 1 << size and size < 12:
                    size += 1
            prev = code
            if code < clear:
                used.add(code)
    return used


def table(data, at, flags):
    size = 3 << ((flags & 7) + 1) if flags & 0x80 else 0
    return data[at:at + size], at + size


def describe(data, invert):
    word = lambda at: data[at] | data[at + 1] << 8
    assert data[:6] in (b"GIF87a", b"GIF89a"), "not a GIF"
    global_table, at = table(data, 13, data[10])
    loop, control, frames = "none", (0, 0, -1), []
    while data[at] != 0x3B:
        if data[at] == 0x21:
            label = data[at + 1]
            body, at = sub_blocks(data, at + 2)
            if label == 0xF9:
                control = (body[1] | body[2] << 8, (body[0] >> 2) & 7, body[3] if body[0] & 1 else -1)
            elif label == 0xFF and body[:11] in (b"NETSCAPE2.0", b"ANIMEXTS1.0"):
                loop = str(body[12] | body[13] << 8)
            continue
        assert data[at] == 0x2C, "unknown block at %d" % at
        left, top, width, height, flags = word(at + 1), word(at + 3), word(at + 5), word(at + 7), data[at + 9]
        colours, at = table(data, at + 10, flags)
        stream, after = sub_blocks(data, at + 1)
        used = used_indices(data[at], stream)
        at = after
        colours = colours or global_table
        if invert:
            colours = bytes(255 - c for c in colours)
        entries = [colours[i * 3:i * 3 + 3].hex() if i in used else "------" for i in range(len(colours) // 3)]
        frames.append("%dx%d+%d+%d interlace=%d delay=%d dispose=%d transparent=%d table=%s" % (
            width, height, left, top, (flags >> 6) & 1, control[0], control[1], control[2], " ".join(entries)))
        control = (0, 0, -1)
    return ["screen=%dx%d loop=%s frames=%d" % (word(6), word(8), loop, len(frames))] + frames


if __name__ == "__main__":
    args = sys.argv[1:]
    invert = args[:1] == ["--invert"]
    with open(args[-1], "rb") as f:
        print("\n".join(describe(f.read(), invert)))
