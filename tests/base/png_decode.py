#!/usr/bin/env python3
"""A small PNG decoder for the tests, independent of the encoder under test.

Reads an 8-bit indexed PNG (colour type 3) with the standard library's zlib and struct
only, checks the signature, every chunk CRC and the chunk order, undoes the scanline
filters (types 0-4) and prints:

    size WIDTH HEIGHT
    palette RRGGBB RRGGBB ...
    one line per image row: the row's palette indexes ("indexes") or its RGB
    colours ("rgb"), as hexadecimal.

Any error is printed on stderr with exit status 1.
"""

import struct
import sys
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"


def fail(message):
    sys.stderr.write("png_decode: %s\n" % message)
    sys.exit(1)


def read_chunks(data):
    if data[:8] != SIGNATURE:
        fail("bad signature")
    pos = 8
    chunks = []
    while True:
        if pos + 8 > len(data):
            fail("chunk header past the end")
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        end = pos + 8 + length
        if end + 4 > len(data):
            fail("chunk %r past the end" % kind)
        body = data[pos + 8:end]
        (crc,) = struct.unpack(">I", data[end:end + 4])
        if zlib.crc32(kind + body) & 0xFFFFFFFF != crc:
            fail("bad CRC in %r" % kind)
        chunks.append((kind, body))
        pos = end + 4
        if kind == b"IEND":
            break
    if pos != len(data):
        fail("bytes after IEND")
    return chunks


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def unfilter(raw, width, height):
    rows = []
    stride = width + 1
    if len(raw) != stride * height:
        fail("image data is %d bytes, expected %d" % (len(raw), stride * height))
    previous = bytearray(width)
    for y in range(height):
        kind = raw[y * stride]
        line = bytearray(raw[y * stride + 1:(y + 1) * stride])
        for x in range(width):
            left = line[x - 1] if x else 0
            up = previous[x]
            corner = previous[x - 1] if x else 0
            if kind == 1:
                line[x] = (line[x] + left) & 0xFF
            elif kind == 2:
                line[x] = (line[x] + up) & 0xFF
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 0xFF
            elif kind == 4:
                line[x] = (line[x] + paeth(left, up, corner)) & 0xFF
            elif kind != 0:
                fail("unknown filter %d" % kind)
        rows.append(bytes(line))
        previous = line
    return rows


def main():
    if len(sys.argv) != 3 or sys.argv[2] not in ("indexes", "rgb"):
        fail("usage: png_decode.py FILE indexes|rgb")
    with open(sys.argv[1], "rb") as f:
        chunks = read_chunks(f.read())
    kinds = [k for k, _ in chunks]
    if kinds[0] != b"IHDR" or kinds[-1] != b"IEND" or b"PLTE" not in kinds:
        fail("chunk order %r" % kinds)
    width, height, depth, colour, compression, filtering, interlace = struct.unpack(
        ">IIBBBBB", chunks[0][1])
    if (depth, colour, compression, filtering, interlace) != (8, 3, 0, 0, 0):
        fail("not an 8-bit indexed image")
    plte = dict(chunks)[b"PLTE"]
    if len(plte) % 3 or not 3 <= len(plte) <= 768:
        fail("bad palette length")
    palette = [plte[i:i + 3] for i in range(0, len(plte), 3)]
    raw = zlib.decompress(b"".join(body for kind, body in chunks if kind == b"IDAT"))
    rows = unfilter(raw, width, height)
    out = ["size %d %d" % (width, height), "palette " + " ".join(p.hex() for p in palette)]
    for row in rows:
        if sys.argv[2] == "indexes":
            out.append(row.hex())
        else:
            if max(row) >= len(palette):
                fail("index outside the palette")
            out.append(b"".join(palette[i] for i in row).hex())
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
