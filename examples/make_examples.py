#!/usr/bin/env python3
"""Draws the bundled example pictures (run from anywhere; writes beside this script).

testcard.bmp    64 x 48, 8 bits: colour bars, grey and hue ramps, a disc
testcard4.bmp   72 x 40, 4 bits: sixteen colours in rings and stripes
plasma.bmp      160 x 100, 8 bits: a smooth plasma, wider than 80 columns
testcard.ilbm   the 64 x 48 test card as an ILBM, 8 planes, ByteRun1
rings.ilbm      the 72 x 40 rings as an uncompressed ILBM, 4 planes
"""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

VGA16 = [
    (0, 0, 0), (170, 0, 0), (0, 170, 0), (170, 85, 0),
    (0, 0, 170), (170, 0, 170), (0, 170, 170), (170, 170, 170),
    (85, 85, 85), (255, 85, 85), (85, 255, 85), (255, 255, 85),
    (85, 85, 255), (255, 85, 255), (85, 255, 255), (255, 255, 255),
]


def hue(t):
    """A fully saturated colour for t in [0, 1)."""
    h = (t % 1.0) * 6
    x = int(255 * (1 - abs(h % 2 - 1)))
    return [(255, x, 0), (x, 255, 0), (0, 255, x), (0, x, 255), (x, 0, 255), (255, 0, x)][int(h) % 6]


def testcard():
    """64 x 48 with a 256-entry palette: 0-15 VGA colours, 16-79 greys, 80-143 hues, 144-207 a blue ramp."""
    palette = list(VGA16)
    palette += [(g * 255 // 63,) * 3 for g in range(64)]
    palette += [hue(i / 64) for i in range(64)]
    palette += [(0, i * 2, 64 + i * 3) for i in range(64)]
    palette += [(0, 0, 0)] * (256 - len(palette))
    w, h = 64, 48
    pixels = []
    for y in range(h):
        row = []
        for x in range(w):
            if y < 12:
                v = x // 4                       # sixteen bars
            elif y < 20:
                v = 16 + x                       # grey ramp
            elif y < 28:
                v = 80 + x                       # hue ramp
            else:
                dx, dy = x - 32 + 0.5, (y - 38) * 1.0 + 0.5
                if dx * dx + dy * dy < 81:
                    v = 15 if (x // 3 + y // 3) % 2 else 12   # checkered disc
                else:
                    v = 144 + (x + y) % 64       # blue ramp
            row.append(v)
        pixels.append(row)
    return w, h, palette, pixels


def rings():
    """72 x 40 in the sixteen VGA colours."""
    w, h = 72, 40
    pixels = []
    for y in range(h):
        row = []
        for x in range(w):
            if x < 8:
                row.append(y * 16 // h)          # a column of every colour
            else:
                r = math.hypot(x - 40, (y - 20) * 1.6)
                row.append(int(r / 3) % 16)
        pixels.append(row)
    return w, h, list(VGA16), pixels


def plasma():
    """160 x 100, a smooth 256-colour plasma."""
    palette = []
    for i in range(256):
        t = i / 256 * 2 * math.pi
        palette.append((int(127.5 + 127.5 * math.sin(t)),
                        int(127.5 + 127.5 * math.sin(t + 2.1)),
                        int(127.5 + 127.5 * math.sin(t + 4.2))))
    w, h = 160, 100
    pixels = []
    for y in range(h):
        row = []
        for x in range(w):
            v = (math.sin(x / 13.0) + math.sin(y / 9.0) + math.sin((x + y) / 17.0)
                 + math.sin(math.hypot(x - 80, y - 50) / 8.0))
            row.append(int((v + 4) / 8 * 255.999) % 256)
        pixels.append(row)
    return w, h, palette, pixels


def bmp(w, h, bits, palette, pixels):
    stride = (bits * w + 31) // 32 * 4
    entries = 1 << bits
    body = b""
    for row in reversed(pixels):
        line = bytearray(stride)
        for x, v in enumerate(row):
            if bits == 8:
                line[x] = v
            else:
                line[x // 2] |= (v << 4) if x % 2 == 0 else v
        body += bytes(line)
    pal = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in (palette + [(0, 0, 0)] * entries)[:entries])
    offset = 14 + 40 + len(pal)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, bits, 0, len(body), 2835, 2835, entries, 0)
    return b"BM" + struct.pack("<IHHI", offset + len(body), 0, 0, offset) + info + pal + body


def byterun1(data):
    """Packs one plane row: runs of 3 or more equal bytes repeat, the rest are literals."""
    out = bytearray()
    i = 0
    while i < len(data):
        run = 1
        while i + run < len(data) and run < 128 and data[i + run] == data[i]:
            run += 1
        if run >= 3:
            out += bytes([257 - run, data[i]])
            i += run
            continue
        start = i
        while i < len(data) and i - start < 128:
            if i + 2 < len(data) and data[i] == data[i + 1] == data[i + 2]:
                break
            i += 1
        out += bytes([i - start - 1]) + data[start:i]
    return bytes(out)


def chunk(cid, data):
    return cid + struct.pack(">I", len(data)) + data + (b"\0" if len(data) % 2 else b"")


def ilbm(w, h, planes, palette, pixels, compress):
    row_bytes = (w + 15) // 16 * 2
    body = bytearray()
    for row in pixels:
        for k in range(planes):
            plane = bytearray(row_bytes)
            for x, v in enumerate(row):
                if (v >> k) & 1:
                    plane[x // 8] |= 0x80 >> (x % 8)
            body += byterun1(bytes(plane)) if compress else plane
    bmhd = struct.pack(">HHhhBBBBHBBhh", w, h, 0, 0, planes, 0, 1 if compress else 0, 0, 0, 10, 11, w, h)
    cmap = b"".join(bytes(c) for c in palette[: 1 << planes])
    chunks = chunk(b"BMHD", bmhd) + chunk(b"CMAP", cmap) + chunk(b"BODY", bytes(body))
    return b"FORM" + struct.pack(">I", 4 + len(chunks)) + b"ILBM" + chunks


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def main():
    w, h, pal, px = testcard()
    write("testcard.bmp", bmp(w, h, 8, pal, px))
    write("testcard.ilbm", ilbm(w, h, 8, pal, px, compress=True))
    w, h, pal, px = rings()
    write("testcard4.bmp", bmp(w, h, 4, pal, px))
    write("rings.ilbm", ilbm(w, h, 4, pal, px, compress=False))
    w, h, pal, px = plasma()
    write("plasma.bmp", bmp(w, h, 8, pal, px))


if __name__ == "__main__":
    main()
