#!/usr/bin/env python3
"""Draws the bundled example pictures (run from anywhere; writes beside this script).
The files are written by the picture writer's front end, tools/write_picture.

Usage: make_examples.py [WRITE_PICTURE]
  WRITE_PICTURE  the built front end (default: build/tools/kelvorn_write_picture)

testcard.bmp    64 x 48, 8 bits: colour bars, grey and hue ramps, a disc
testcard4.bmp   72 x 40, 4 bits: sixteen colours in rings and stripes
plasma.bmp      160 x 100, 8 bits: a smooth plasma, wider than 80 columns
testcard.ilbm   the 64 x 48 test card as an ILBM, 8 planes, ByteRun1
rings.ilbm      the 72 x 40 rings as an uncompressed ILBM, 4 planes

Files laid out as most writers lay them out, which a narrower reading gets wrong:
sunset.bmp      80 x 50, 8 bits, a palette of the 48 colours used (biClrUsed 48)
ball.ilbm       64 x 40, 5 planes, ByteRun1, with a mask row after every picture row
rings.acbm      the rings as an ACBM: the planes one after another
globe.ilbm      64 x 48, 6 planes, Extra Half-Brite: a 32-colour CMAP, shadows in 32..63
"""
import math
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_WRITER = os.path.join(os.path.dirname(HERE), "build", "tools", "kelvorn_write_picture")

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


def sunset():
    """80 x 50: sky, sun and sea in 48 colours, as a palette of those 48 alone."""
    palette = [(255 - i * 4, 80 + i * 3, 40 + i * 4) for i in range(24)]      # sky, orange to violet
    palette += [(10, 20 + i * 4, 60 + i * 6) for i in range(16)]              # sea
    palette += [(255, 200 + i * 7, 40 + i * 20) for i in range(8)]            # sun
    w, h = 80, 50
    pixels = []
    for y in range(h):
        row = []
        for x in range(w):
            sun = math.hypot(x - 52, (y - 26) * 1.4)
            if y >= 30:
                v = 24 + min(15, (y - 30) * 16 // 20) if (x + y) % 7 else 40 + (y % 8)   # sea, glints
            elif sun < 9:
                v = 40 + int(sun) * 8 // 9                                      # sun
            else:
                v = 23 - y * 24 // 30                                           # sky
            row.append(v)
        pixels.append(row)
    return w, h, palette, pixels


def ball():
    """64 x 40, 32 colours: a shaded ball over a chequered floor; the mask
    covers the ball, as a paint program saves a brush."""
    palette = [(i * 8, i * 8, i * 8) for i in range(16)]
    palette += [(255, 40 + i * 13, 20 + i * 6) for i in range(16)]
    w, h = 64, 40
    pixels, mask = [], []
    for y in range(h):
        row, mrow = [], []
        for x in range(w):
            d = math.hypot(x - 32, (y - 20) * 1.5)
            if d < 17:
                light = max(0.0, 1 - math.hypot(x - 26, (y - 14) * 1.5) / 26)
                row.append(16 + int(light * 15.99))
                mrow.append(1)
            else:
                row.append(4 if (x // 8 + y // 5) % 2 else 9)
                mrow.append(0)
        pixels.append(row)
        mask.append(mrow)
    return w, h, palette, pixels, mask


def globe():
    """64 x 48, Extra Half-Brite: 32 colours for the lit side of a globe and a
    sea, the same colours at half brightness (32..63) for its shadow."""
    palette = [(0, 40 + i * 6, 120 + i * 4) for i in range(16)]               # sea
    palette += [(60 + i * 10, 160 + i * 5, 40 + i * 3) for i in range(16)]   # land
    w, h = 64, 48
    pixels = []
    for y in range(h):
        row = []
        for x in range(w):
            d = math.hypot(x - 32, (y - 24) * 1.3)
            if d >= 22:
                row.append(int(y / 3) % 16)                                     # sky of sea blues
                continue
            land = math.sin(x / 5.0) + math.cos(y / 4.0) > 0.6
            v = (16 if land else 0) + min(15, int((22 - d) * 0.8))
            row.append(v + 32 if x > 32 + (y - 24) * 0.3 else v)                # shadow: the halves
        pixels.append(row)
    return w, h, palette, pixels


def write_picture(writer, kind, name, w, h, palette, pixels, mask=None, **fields):
    """Hands the palette and the indices to the picture writer's front end, which writes the file."""
    if mask is not None:
        fields["mask"] = "given"
    arguments = [f"{k}={v}" for k, v in dict(width=w, height=h, colours=len(palette), **fields).items()]
    data = b"".join(bytes(c) for c in palette) + b"".join(bytes(row) for row in pixels)
    if mask is not None:
        data += b"".join(bytes(row) for row in mask)
    subprocess.run([writer, kind, os.path.join(HERE, name)] + arguments, input=data, check=True)


def main():
    writer = sys.argv[1] if len(sys.argv) > 1 else DEFAULT_WRITER
    if not os.path.exists(writer):
        sys.exit(f"{writer} is missing: build it with  cmake --build build --target kelvorn_write_picture")
    w, h, pal, px = testcard()
    write_picture(writer, "bmp", "testcard.bmp", w, h, pal, px, bits=8, clr_used=256, size_image="pixels")
    write_picture(writer, "ilbm", "testcard.ilbm", w, h, pal, px, planes=8, compression=1)
    w, h, pal, px = rings()
    write_picture(writer, "bmp", "testcard4.bmp", w, h, pal, px, bits=4, clr_used=16, size_image="pixels")
    write_picture(writer, "ilbm", "rings.ilbm", w, h, pal, px, planes=4, compression=0)
    write_picture(writer, "acbm", "rings.acbm", w, h, pal, px, planes=4, compression=0)
    w, h, pal, px = plasma()
    write_picture(writer, "bmp", "plasma.bmp", w, h, pal, px, bits=8, clr_used=256, size_image="pixels")
    w, h, pal, px = sunset()
    write_picture(writer, "bmp", "sunset.bmp", w, h, pal, px, bits=8, clr_used=len(pal),
                  palette_entries=len(pal), size_image="pixels")
    w, h, pal, px, mask = ball()
    write_picture(writer, "ilbm", "ball.ilbm", w, h, pal, px, mask=mask, planes=5, compression=1, masking=1)
    w, h, pal, px = globe()
    write_picture(writer, "ilbm", "globe.ilbm", w, h, pal, px, planes=6, compression=1, camg=0x80)


if __name__ == "__main__":
    main()
