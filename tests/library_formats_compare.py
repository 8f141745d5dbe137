#!/usr/bin/env python3
"""PNG, JPEG and GIF files as other programs write them must load as
ImageMagick decodes them, and a PNG or GIF must give exactly the art of the
same pixels written as a BMP.

Pixels: each file is written at test time by ImageMagick, pnmtopng or cjpeg
(PNG of 1, 2, 4, 8 and 16 bits in every colour type, Adam7, tRNS of a palette
and colour keys; GIF interlaced, with a local colour table and a transparent
index; JPEG baseline, progressive, grey, 4:2:0, 4:4:4, CMYK, and each EXIF
orientation), and the pixels kelvorn loads (kelvorn_dump_pixels) are compared
with `convert 'FILE[0]' -auto-orient -background black -alpha remove +repage`:
PNG and GIF exactly, JPEG within 2 a channel (the largest difference is
printed). ImageMagick's pixels are taken at 16 bits and narrowed as kelvorn
narrows them. It draws a 16-bit alpha over black at 16 bits where kelvorn
narrows both first, so the 16-bit files with alpha hold values that 8 bits
can say (ImageMagick writes them so from 8-bit pictures).

Art: palette pictures written here as a PNG and a GIF (with a transparent
index or tRNS, interlaced or not), and the colour pictures ImageMagick
decodes, written as an 8-bit or 24-bit BMP; every mode must give the same
bytes for both, the header line aside. A JPEG of each EXIF orientation gives
the art of the pixels it loads, written as a 24-bit BMP.

Usage: library_formats_compare.py KELVORN_BINARY DUMP_PIXELS_BINARY
The converter and the dump are started behind the words of $KELVORN_RUN. A
build without the libraries skips this test.
"""
import os
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

from picture_bytes import gif_lzw, png_chunk
from ppm import read_ppm

KELVORN, DUMP = sys.argv[1], sys.argv[2]
LAUNCHER = shlex.split(os.environ.get("KELVORN_RUN", ""))
JPEG_TOLERANCE = 2
MODES = [[], ["/d"], ["/m"], ["/o"], ["/do"], ["/mo"], ["--utf8"], ["--vga", "/d"], ["--fit"], ["--fit", "/d"],
         ["--fit", "--utf8", "/o"], ["--fit", "--best", "/d"], ["--ice", "/d"]]

for tool in ("convert", "pnmtopng", "cjpeg", "pamtopnm"):
    if shutil.which(tool) is None:
        print(f"{tool} is not installed: skipped")
        sys.exit(77)

work = tempfile.mkdtemp(prefix="kelvorn-library-formats-")
failures = []


def path_of(name):
    return os.path.join(work, name)


def run(argv, data=None):
    return subprocess.run(argv, input=data, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True).stdout


def loaded(path):
    """The pixels kelvorn loads: width, height, r g b bytes; None when refused."""
    result = subprocess.run(LAUNCHER + [DUMP, path], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if result.returncode != 0:
        return None, result.stderr.decode(errors="replace").strip()
    return read_ppm(result.stdout), ""


def decoded(path):
    """ImageMagick's pixels, taken at 16 bits and narrowed as kelvorn narrows
    16-bit samples, (v x 255 + 32767) div 65535: its own -depth 8 rounds some
    values down."""
    data = run(["convert", path + "[0]", "-auto-orient", "-background", "black", "-alpha", "remove", "+repage",
                "-depth", "16", "ppm:-"])
    fields = data.split(maxsplit=4)
    if fields[0] != b"P6" or fields[3] != b"65535":
        raise ValueError(f"not a 16-bit P6 PPM: {fields[:4]}")
    width, height = int(fields[1]), int(fields[2])
    samples = fields[4][:6 * width * height]
    return width, height, bytes((((samples[i] << 8) | samples[i + 1]) * 255 + 32767) // 65535
                                for i in range(0, len(samples), 2))


def compare_pixels(name, path, tolerance=0):
    """Loaded against ImageMagick's; the largest channel difference."""
    (ours, why), name = loaded(path), f"{name} ({os.path.basename(path)})"
    if ours is None:
        failures.append(f"{name}: refused: {why}")
        return None
    theirs = decoded(path)
    if theirs[0] > 80:  # kelvorn holds the 80 columns it can draw
        theirs = (80, theirs[1], b"".join(theirs[2][3 * theirs[0] * y:3 * (theirs[0] * y + 80)]
                                          for y in range(theirs[1])))
    if ours[:2] != theirs[:2]:
        failures.append(f"{name}: {ours[0]}x{ours[1]} loaded, ImageMagick decodes {theirs[0]}x{theirs[1]}")
        return None
    largest = max((abs(a - b) for a, b in zip(ours[2], theirs[2])), default=0)
    if largest > tolerance:
        at = next(i for i, (a, b) in enumerate(zip(ours[2], theirs[2])) if abs(a - b) > tolerance) // 3
        failures.append(f"{name}: pixel ({at % ours[0]}, {at // ours[0]}) differs by {largest} "
                        f"(at most {tolerance} allowed)")
    return largest


# ---------------------------------------------------------------------------
# Sources

WIDTH, HEIGHT = 61, 37  # odd sizes: partial Adam7 blocks, a last row alone


def source_ppm(width=WIDTH, height=HEIGHT):
    """A colour picture with smooth and sharp parts."""
    data = bytes(v for y in range(height) for x in range(width)
                 for v in ((x * 255) // (width - 1), (y * 255) // (height - 1), (x * y * 7 + (x ^ y) * 13) % 256))
    path = path_of(f"source-{width}x{height}.ppm")
    with open(path, "wb") as out:
        out.write(b"P6\n%d %d\n255\n" % (width, height) + data)
    return path


def alpha_pgm():
    data = bytes((x * 37 + y * 11) % 256 if (x + y) % 5 else 0 for y in range(HEIGHT) for x in range(WIDTH))
    path = path_of("alpha.pgm")
    with open(path, "wb") as out:
        out.write(b"P5\n%d %d\n255\n" % (WIDTH, HEIGHT) + data)
    return path


def deep_pnm(kind, maxval):
    """A PGM (P5) or PPM (P6) of 16-bit samples that are not multiples of 257."""
    channels = 1 if kind == b"P5" else 3
    values = [(x * 1031 + y * 7919 + c * 20011) % (maxval + 1)
              for y in range(HEIGHT) for x in range(WIDTH) for c in range(channels)]
    path = path_of(f"deep-{channels}-{maxval}.pnm")
    with open(path, "wb") as out:
        out.write(kind + b"\n%d %d\n%d\n" % (WIDTH, HEIGHT, maxval))
        out.write(b"".join(struct.pack(">H" if maxval > 255 else ">B", v) for v in values))
    return path


# ---------------------------------------------------------------------------
# PNG and GIF files of a palette and indices, and the same pixels as a BMP

def palette_png(palette, alpha, indices, width, height):
    raw = b"".join(b"\0" + indices[y * width:(y + 1) * width] for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 3, 0, 0, 0)) +
            png_chunk(b"PLTE", b"".join(bytes(c) for c in palette)) +
            (png_chunk(b"tRNS", bytes(alpha)) if alpha else b"") +
            png_chunk(b"IDAT", zlib.compress(raw)) + png_chunk(b"IEND", b""))


def gif_file(palette, indices, width, height, transparent=None, interlaced=False, local=False):
    """A GIF of one image; with `local` its table is the image's own, and a
    global table of other colours stands beside it."""
    bits = max(2, (len(palette) - 1).bit_length())
    table = b"".join(bytes(c) for c in palette) + bytes(3 * ((1 << bits) - len(palette)))
    decoy = bytes((255 - v) for v in table)
    flags = 0x80 | (bits - 1)
    out = b"GIF89a" + struct.pack("<HHBBB", width, height, flags, 0, 0) + (decoy if local else table)
    if transparent is not None:
        out += b"\x21\xf9\x04\x01\0\0" + bytes([transparent]) + b"\0"
    rows = list(range(height))
    if interlaced:
        rows = [y for start, step in ((0, 8), (4, 8), (2, 4), (1, 2)) for y in range(start, height, step)]
    stored = b"".join(indices[y * width:(y + 1) * width] for y in rows)
    out += b"\x2c" + struct.pack("<HHHHB", 0, 0, width, height, (0x40 if interlaced else 0) | (flags if local else 0))
    return out + (table if local else b"") + gif_lzw(stored, bits) + b"\x3b"


def bmp_file(width, height, palette, pixels):
    """An 8-bit BMP of palette indices (palette given) or a 24-bit one of r g b bytes."""
    bits = 8 if palette is not None else 24
    stride = (width * bits // 8 + 3) // 4 * 4
    colours = b"".join(bytes([b, g, r, 0]) for r, g, b in palette) if palette is not None else b""
    rows = b""
    for y in reversed(range(height)):
        if palette is not None:
            row = pixels[y * width:(y + 1) * width]
        else:
            row = b"".join(bytes(reversed(pixels[3 * (y * width + x):3 * (y * width + x) + 3])) for x in range(width))
        rows += row + bytes(stride - len(row))
    offset = 54 + len(colours)
    return (b"BM" + struct.pack("<IHHI", offset + len(rows), 0, 0, offset) +
            struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, len(rows), 0, 0,
                        len(palette) if palette is not None else 0, 0) + colours + rows)


def art_without_header(path, mode):
    result = subprocess.run(LAUNCHER + [KELVORN, path] + mode, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    end = result.stdout.find(b"to ANSI....")
    return result.returncode, result.stdout[end:] if end >= 0 else result.stdout


def compare_art(name, path, bmp_bytes):
    bmp = path_of(os.path.basename(path) + ".bmp")
    with open(bmp, "wb") as out:
        out.write(bmp_bytes)
    for mode in MODES:
        if art_without_header(path, mode) != art_without_header(bmp, mode):
            failures.append(f"{name} {' '.join(mode)}: not the art of the same pixels as a BMP")


def write(name, data):
    path = path_of(name)
    with open(path, "wb") as out:
        out.write(data)
    return path


# ---------------------------------------------------------------------------

def png_cases(ppm, alpha):
    grey = path_of("grey.pgm")
    run(["convert", ppm, "-colorspace", "gray", grey])
    cases = []
    # ImageMagick, each colour type and depth.
    for depth in (1, 2, 4, 8, 16):
        cases.append((f"grey {depth}", [grey, "-depth", str(depth)], 0, depth))
    for depth in (8, 16):
        cases.append((f"RGB {depth}", [ppm], 2, depth))
        cases.append((f"grey+alpha {depth}", [grey, alpha, "-compose", "CopyOpacity", "-composite"], 4, depth))
        cases.append((f"RGBA {depth}", [ppm, alpha, "-compose", "CopyOpacity", "-composite"], 6, depth))
    cases.append(("RGB 8 wide", [source_ppm(203, 130)], 2, 8))
    cases.append(("grey 2 wide", [source_ppm(203, 130), "-colorspace", "gray", "-depth", "2"], 0, 2))
    for name, args, colour_type, depth in cases:
        for interlace in ("None", "PNG"):
            path = path_of(f"im-{name.replace(' ', '-').replace('+', '-')}-{interlace}.png")
            run(["convert"] + args + ["-interlace", interlace, "-define", f"png:color-type={colour_type}",
                                      "-define", f"png:bit-depth={depth}", path])
            header = open(path, "rb").read()[16:29]
            if header[8:10] != bytes([depth, colour_type]):
                failures.append(f"PNG {name}: ImageMagick wrote depth {header[8]} type {header[9]}")
            compare_pixels(f"PNG {name}, interlace {interlace}", path)
            if colour_type != 3:
                w, h, pixels = decoded(path)
                compare_art(f"PNG {name}, interlace {interlace}", path, bmp_file(w, h, None, pixels))
    # pnmtopng: palettes of each depth, 16-bit samples of every value, colour keys, Adam7.
    for depth in (1, 2, 4, 8):
        few = path_of(f"colours-{depth}.ppm")
        run(["convert", ppm, "-colors", str(1 << depth), "-depth", "8", few])
        for extra in ([], ["-interlace"]):
            path = path_of(f"pnmtopng-palette-{depth}{'-i' if extra else ''}.png")
            with open(path, "wb") as out:
                out.write(run(["pnmtopng"] + extra + [few]))
            header = open(path, "rb").read()[16:29]
            if header[8:10] != bytes([depth, 3]):
                failures.append(f"pnmtopng palette {depth}: wrote depth {header[8]} type {header[9]}")
            compare_pixels(f"pnmtopng palette {depth} {' '.join(extra)}", path)
    for kind, maxval in ((b"P5", 65535), (b"P6", 65535), (b"P5", 3), (b"P5", 15)):
        source = deep_pnm(kind, maxval)
        for extra in ([], ["-interlace"]):
            path = path_of(f"pnmtopng-{kind.decode()}-{maxval}{'-i' if extra else ''}.png")
            with open(path, "wb") as out:
                out.write(run(["pnmtopng"] + extra + [source]))
            compare_pixels(f"pnmtopng {kind.decode()} maxval {maxval} {' '.join(extra)}", path)
    for source, colour in ((ppm, "red"), (grey, "black")):
        keyed_source = path_of("keyed.pnm")
        # One pixel in three takes the key's colour.
        run(["convert", source, "-fill", "red" if source == ppm else "black", "-draw", "point 3,3",
             "-draw", "rectangle 10,10 20,14", keyed_source])
        for extra in ([], ["-interlace"]):
            path = path_of(f"keyed-{os.path.basename(source)}{'-i' if extra else ''}.png")
            with open(path, "wb") as out:
                out.write(run(["pnmtopng", "-transparent", colour] + extra + [keyed_source]))
            if b"tRNS" not in open(path, "rb").read():
                failures.append(f"pnmtopng -transparent {colour}: no tRNS written")
            compare_pixels(f"colour key {colour} {' '.join(extra)}", path)


def palette_cases():
    """PNG and GIF files of one palette picture, against an 8-bit BMP of it."""
    colours = 40
    palette = [((37 * k) % 256, (91 * k + 40) % 256, (173 * k + 7) % 256) for k in range(colours)]
    palette[0] = (200, 30, 90)  # entry 0 is drawn outside the picture: not black
    indices = bytes((x // 3 + y // 2 + (x * y) % 7) % colours for y in range(HEIGHT) for x in range(WIDTH))
    alpha = [(k * 53) % 256 for k in range(colours // 2)]
    over_black = [tuple((c * (alpha[k] if k < len(alpha) else 255) + 127) // 255 for c in palette[k])
                  for k in range(colours)]
    png = write("palette.png", palette_png(palette, None, indices, WIDTH, HEIGHT))
    compare_pixels("palette PNG", png)
    compare_art("palette PNG", png, bmp_file(WIDTH, HEIGHT, palette, indices))
    trns = write("palette-trns.png", palette_png(palette, alpha, indices, WIDTH, HEIGHT))
    compare_pixels("palette PNG with tRNS", trns)
    compare_art("palette PNG with tRNS", trns, bmp_file(WIDTH, HEIGHT, over_black, indices))
    for interlaced in (False, True):
        for local in (False, True):
            for transparent in (None, 5):
                name = f"GIF{' interlaced' if interlaced else ''}{' local table' if local else ''}" + \
                       (f" transparent {transparent}" if transparent is not None else "")
                path = write(name.replace(" ", "-") + ".gif",
                             gif_file(palette, indices, WIDTH, HEIGHT, transparent, interlaced, local))
                compare_pixels(name, path)
                shown = [(0, 0, 0) if k == transparent else c for k, c in enumerate(palette)]
                compare_art(name, path, bmp_file(WIDTH, HEIGHT, shown, indices))
    # ImageMagick's own GIFs, and one wider than the art.
    ppm = source_ppm()
    for extra in ([], ["-interlace", "GIF"], ["-transparent", "rgb(0,0,0)"], ["-interlace", "GIF", "-resize", "300%"]):
        path = path_of(f"im{''.join(extra).replace('(', '').replace(')', '').replace(',', '')}.gif")
        run(["convert", ppm, "-colors", "64"] + extra + [path])
        compare_pixels(f"ImageMagick GIF {' '.join(extra)}", path)


def exif(orientation, big_endian):
    """An APP1 marker holding an EXIF IFD0 of one entry, the orientation."""
    order = ">" if big_endian else "<"
    tiff = (b"MM" if big_endian else b"II") + struct.pack(order + "HI", 42, 8) + struct.pack(order + "H", 1) + \
        struct.pack(order + "HHIHH", 0x0112, 3, 1, orientation, 0) + struct.pack(order + "I", 0)
    data = b"Exif\0\0" + tiff
    return b"\xff\xe1" + struct.pack(">H", len(data) + 2) + data


def jpeg_cases(ppm):
    grey = path_of("grey-for-jpeg.pgm")
    run(["convert", ppm, "-colorspace", "gray", grey])
    largest = 0
    cases = [("baseline", ["-quality", "90"], ppm), ("progressive", ["-progressive"], ppm),
             ("grey", ["-grayscale"], ppm), ("grey source", [], grey), ("4:2:0", ["-sample", "2x2"], ppm),
             ("4:4:4", ["-sample", "1x1"], ppm), ("4:2:2 progressive", ["-sample", "2x1", "-progressive"], ppm),
             ("restart markers", ["-restart", "1"], ppm)]
    for name, args, source in cases:
        path = path_of(f"cjpeg-{name.replace(' ', '-').replace(':', '')}.jpg")
        with open(path, "wb") as out:
            out.write(run(["cjpeg"] + args + [source]))
        largest = max(largest, compare_pixels(f"JPEG {name}", path, JPEG_TOLERANCE) or 0)
    cmyk = path_of("cmyk.jpg")
    run(["convert", ppm, "-colorspace", "CMYK", cmyk])
    largest = max(largest, compare_pixels("JPEG CMYK (Adobe)", cmyk, JPEG_TOLERANCE) or 0)
    baseline = open(path_of("cjpeg-420.jpg"), "rb").read()
    for orientation in range(1, 9):
        for big_endian in (False, True):
            path = write(f"exif-{orientation}-{int(big_endian)}.jpg", baseline[:2] + exif(orientation, big_endian) +
                         baseline[2:])
            largest = max(largest, compare_pixels(f"JPEG EXIF orientation {orientation}", path, JPEG_TOLERANCE) or 0)
            # Turned, mirrored or fitted, the art is that of the pixels it loads.
            (w, h, pixels), _ = loaded(path)
            compare_art(f"JPEG EXIF orientation {orientation}", path, bmp_file(w, h, None, pixels))
    # Wider than the art: only the drawn columns are decoded, so each sampling
    # once at a width that cuts its blocks; the drawn columns of a turned
    # picture are stored rows.
    for args in (["-sample", "1x1"], ["-sample", "2x1"], ["-sample", "1x2"], ["-grayscale"], ["-progressive"]):
        path = path_of(f"wide{''.join(args)}.jpg")
        with open(path, "wb") as out:
            out.write(run(["cjpeg"] + args + [source_ppm(203, 130)]))
        largest = max(largest, compare_pixels(f"wide JPEG {' '.join(args)}", path, JPEG_TOLERANCE) or 0)
    wide = path_of("wide.jpg")
    with open(wide, "wb") as out:
        out.write(run(["cjpeg", "-quality", "85", source_ppm(203, 130)]))
    wide_bytes = open(wide, "rb").read()
    for orientation in range(1, 9):
        path = write(f"wide-exif-{orientation}.jpg", wide_bytes[:2] + exif(orientation, False) + wide_bytes[2:])
        largest = max(largest, compare_pixels(f"wide JPEG EXIF orientation {orientation}", path, JPEG_TOLERANCE) or 0)
    print(f"JPEG: largest difference against ImageMagick {largest} (at most {JPEG_TOLERANCE})")


def main():
    if subprocess.run(LAUNCHER + [DUMP, write("probe.png", palette_png([(0, 0, 0)], None, b"\0", 1, 1))],
                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode != 0:
        print("this build reads no PNG: skipped")
        return 77
    ppm = source_ppm()
    png_cases(ppm, alpha_pgm())
    palette_cases()
    jpeg_cases(ppm)
    for failure in failures:
        print(failure)
    print(f"{len(failures)} differences")
    return 1 if failures else 0


try:
    status = main()
finally:
    shutil.rmtree(work, ignore_errors=True)
sys.exit(status)
