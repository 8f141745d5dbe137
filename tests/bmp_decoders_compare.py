#!/usr/bin/env python3
"""BMPs as real encoders write them must load as independent decoders read them.

netpbm (ppmtobmp: 1, 4, 8 and 24 bits, Windows and OS/2 headers) and
ImageMagick (OS/2 BMP2:, RLE8, 16- and 32-bit bit fields) write each test
picture; the pixels that kelvorn loads (kelvorn_dump_pixels: the held 80
columns as a PPM) are compared with what bmptopnm and ImageMagick decode, their
left 80 columns. Channels are compared at the precision the file stores them
in, c >> (8 - n) for n bits: decoders widen 5- and 6-bit channels to 8 bits in
different ways. The picture writer's own RLE4, RLE8, 2-bit and top-down files,
which no encoder here writes, are decoded the same way (ImageMagick reads no
2-bit BMP).

Usage: bmp_decoders_compare.py DUMP_PIXELS_BINARY WRITE_PICTURE_BINARY
Both are started behind the words of $KELVORN_RUN.
"""
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

from ppm import read_ppm

DUMP, WRITER = sys.argv[1], sys.argv[2]
LAUNCHER = shlex.split(os.environ.get("KELVORN_RUN", ""))

for tool in ("bmptopnm", "ppmtobmp", "convert"):
    if shutil.which(tool) is None:
        print(f"{tool} is not installed: skipped")
        sys.exit(77)

work = tempfile.mkdtemp(prefix="kelvorn-bmp-decoders-")
failures = []
BMPTOPNM = ["bmptopnm"]
# -depth 8: ImageMagick writes a 4-bit picture's PPM with a maxval of 15 otherwise.
MAGICK = ["sh", "-c", 'convert "$0" -depth 8 ppm:-']
BOTH = (BMPTOPNM, MAGICK)


def ours(path):
    """The file's width, height and depth as loaded, and its held pixels."""
    result = subprocess.run(LAUNCHER + [DUMP, path], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if result.returncode != 0:
        return None, result.stderr.decode(errors="replace").strip()
    comment = result.stdout.split(b"\n")[1].split()
    columns, height, pixels = read_ppm(result.stdout)
    return (int(comment[2]), int(comment[3]), int(comment[4]), columns, pixels), ""


def decoded(decoder, path):
    ppm = subprocess.run(decoder + [path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True).stdout
    return read_ppm(ppm)


def first_columns(width, height, pixels, columns):
    return b"".join(pixels[3 * width * y:3 * (width * y + columns)] for y in range(height))


def mismatch(a, b, precision):
    """The first pixel whose channels differ at the stored precision, or None."""
    for i in range(0, len(a), 3):
        for c in range(3):
            shift = 8 - precision[c]
            if a[i + c] >> shift != b[i + c] >> shift:
                return i // 3, tuple(a[i:i + 3]), tuple(b[i:i + 3])
    return None


def stored_bit_count(path):
    """biBitCount as the file stores it (at 24 in the OS/2 1.x header, else at 28)."""
    with open(path, "rb") as f:
        header = f.read(30)
    at = 24 if int.from_bytes(header[14:18], "little") == 12 else 28
    return int.from_bytes(header[at:at + 2], "little")


def check(name, path, precision=(8, 8, 8), decoders=BOTH, known=None):
    """known: decoder name -> why that decoder reads the file otherwise."""
    known = known or {}
    loaded, why = ours(path)
    if loaded is None:
        print(f"NOT LOADED: {name}: {why}")
        failures.append(name)
        return
    width, height, depth, columns, pixels = loaded
    for decoder in decoders:
        decoder_name = "bmptopnm" if decoder is BMPTOPNM else "ImageMagick"
        label = f"{name} ({decoder_name})"
        try:
            their_width, their_height, theirs = decoded(decoder, path)
        except subprocess.CalledProcessError:
            their_width = None
        if their_width is None:
            problem = "the decoder refuses the file"
        elif (width, height, depth) != (their_width, their_height, stored_bit_count(path)):
            problem = f"{width}x{height}x{depth}, not {their_width}x{their_height}x{stored_bit_count(path)}"
        elif (different := mismatch(pixels, first_columns(width, height, theirs, columns), precision)) is not None:
            at, mine, other = different
            problem = f"pixel {at % columns},{at // columns}: {mine}, decoder {other}"
        else:
            problem = None
        if problem is None:
            print(f"same pixels: {label}" + (" (a known difference has gone)" if decoder_name in known else ""))
        elif decoder_name in known:
            print(f"known difference: {label}: {problem}: {known[decoder_name]}")
        else:
            print(f"DIFFERENT: {label}: {problem}")
            failures.append(label)


def ppm(width, height, colour):
    return b"P6\n%d %d\n255\n" % (width, height) + bytes(
        c for y in range(height) for x in range(width) for c in colour(x, y))


def palette_colour(count):
    colours = [((37 * k) % 256, (91 * k + 40) % 256, (173 * k + 7) % 256) for k in range(count)]
    return lambda x, y: colours[(x // 3 + y // 2 + (x * y) % 5) % count]


def smooth(x, y):
    return ((x * 7 + y) % 256, (x * 3 + y * 5) % 256, (x * y + 64) % 256)


def run_to_file(command, out, data=None):
    with open(out, "wb") as f:
        subprocess.run(command, input=data, stdout=f, stderr=subprocess.DEVNULL, check=True)
    return out


for w, h in ((100, 37), (13, 6)):
    size = f"{w}x{h}"
    sources = {}
    for name, colour in (("2", palette_colour(2)), ("16", palette_colour(16)), ("200", palette_colour(200)),
                         ("rgb", smooth)):
        sources[name] = os.path.join(work, f"{name}-{size}.ppm")
        with open(sources[name], "wb") as f:
            f.write(ppm(w, h, colour))

    def netpbm(name, args, source):
        out = os.path.join(work, f"netpbm-{name}-{size}.bmp")
        return run_to_file(["ppmtobmp"] + args + [sources[source]], out)

    def magick(name, args, source):
        out = os.path.join(work, f"magick-{name}-{size}.bmp")
        subprocess.run(["convert", sources[source]] + args[:-1] + [args[-1] + out], check=True,
                       stderr=subprocess.DEVNULL)
        return out

    for bits, source in ((1, "2"), (4, "16"), (8, "200"), (24, "rgb")):
        check(f"ppmtobmp -bpp {bits}, {size}", netpbm(f"{bits}", ["-bpp", str(bits)], source))
        check(f"ppmtobmp -os2 -bpp {bits}, {size}", netpbm(f"os2-{bits}", ["-os2", "-bpp", str(bits)], source))
    for colours, source, args in ((2, "2", ["-type", "Palette"]), (16, "16", ["-type", "Palette"]),
                                  (200, "200", ["-type", "Palette"]), ("many", "rgb", [])):
        check(f"ImageMagick BMP2: (OS/2), {colours} colours, {size}",
              magick(f"bmp2-{colours}", args + ["BMP2:"], source))
    # ImageMagick packs each row as if it were padded to 32 bits, so its runs
    # pass the row's end where the width is no multiple of 4: kelvorn drops
    # those pixels as ImageMagick's own decoder does; bmptopnm refuses the file.
    rle_overrun = {} if w % 4 == 0 else {"bmptopnm": "it refuses runs past the row's end"}
    for colours, source in ((16, "16"), (200, "200")):
        check(f"ImageMagick -compress RLE (RLE8), -colors {colours}, {size}",
              magick(f"rle-{colours}", ["-colors", str(colours), "-compress", "RLE", "BMP:"], source), known=rle_overrun)
        check(f"ImageMagick BMP3: -compress RLE (RLE8), -colors {colours}, {size}",
              magick(f"bmp3-rle-{colours}", ["-colors", str(colours), "-compress", "RLE", "BMP3:"], source),
              known=rle_overrun)
    for subtype, precision, alpha in (("RGB565", (5, 6, 5), False), ("RGB555", (5, 5, 5), False),
                                      ("ARGB8888", (8, 8, 8), True), ("ARGB4444", (4, 4, 4), True),
                                      ("ARGB1555", (5, 5, 5), True)):
        args = (["-alpha", "set"] if alpha else []) + ["-define", f"bmp:subtype={subtype}", "BMP:"]
        check(f"ImageMagick bmp:subtype={subtype}, {size}", magick(subtype, args, "rgb"), precision)
    check(f"ImageMagick BMP3: 24 bits, {size}", magick("bmp3-24", ["BMP3:"], "rgb"))

    # The picture writer's layouts that no encoder here writes.
    def written(name, fields, colours, pixels):
        path = os.path.join(work, f"writer-{name}-{size}.bmp")
        palette = bytes(c for k in range(colours) for c in ((37 * k) % 256, (91 * k + 40) % 256, (173 * k + 7) % 256))
        subprocess.run(LAUNCHER + [WRITER, "bmp", path, f"width={w}", f"height={h}", f"colours={colours}"] +
                       [f"{key}={value}" for key, value in fields.items()], input=palette + pixels, check=True)
        return path

    def indices(count):
        return bytes((x // 3 + y // 2 + (x * y) % 5) % count for y in range(h) for x in range(w))

    check(f"RLE4 of the picture writer, {size}",
          written("rle4", {"bits": 4, "compression": 2, "clr_used": 16}, 16, indices(16)))
    check(f"RLE8 of the picture writer, {size}",
          written("rle8", {"bits": 8, "compression": 1, "clr_used": 200}, 200, indices(200)))
    check(f"2 bits of the picture writer, {size}", written("2", {"bits": 2}, 4, indices(4)), decoders=(BMPTOPNM,))
    check(f"top-down 8 bits of the picture writer, {size}",
          written("top-down-8", {"bits": 8, "top_down": 1}, 256, indices(256)))
    rgb = bytes(c for y in range(h) for x in range(w) for c in reversed(smooth(x, y)))  # blue, green, red
    check(f"top-down 24 bits of the picture writer, {size}", written("top-down-24", {"bits": 24, "top_down": 1}, 0, rgb))
    rgb565 = bytes(b for y in range(h) for x in range(w)
                   for v in [((smooth(x, y)[0] >> 3) << 11) | ((smooth(x, y)[1] >> 2) << 5) | (smooth(x, y)[2] >> 3)]
                   for b in (v & 255, v >> 8))
    # ImageMagick writes its masks inside a longer header; these follow a
    # 40-byte one, where bmptopnm does not look for them: it takes 5-5-5.
    check(f"top-down 5-6-5 bit fields behind a 40-byte header, of the picture writer, {size}",
          written("top-down-565", {"bits": 16, "compression": 3, "masks": "0xF800,0x7E0,0x1F", "top_down": 1}, 0,
                  rgb565), (5, 6, 5), known={"bmptopnm": "it reads no masks behind a 40-byte header, it takes 5-5-5"})

shutil.rmtree(work, ignore_errors=True)
print(f"{len(failures)} failed")
sys.exit(1 if failures else 0)
