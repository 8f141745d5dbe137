#!/usr/bin/env python3
"""The rules of the PNG, JPEG and GIF readers on files made byte by byte: how
samples widen and narrow, colour keys, alpha, indices beyond a palette, the
header line's depth, which damage refuses a file and which does not (CRCs,
files cut short, what follows the last row), hostile headers, and, in a build
without a library, its format refused with its own reason.

Each case is a file and what must come of it: the pixels kelvorn loads
(kelvorn_dump_pixels, as r g b triples, row by row), or the reason on standard
error with "bad or missing file..." on standard output, from a file and
through a pipe alike; hostile headers are fitted too.

Usage: library_formats_rules.py KELVORN_BINARY DUMP_PIXELS_BINARY
$KELVORN_FORMATS names the formats the build reads (PNG,JPEG,GIF, or empty).
Started behind the words of $KELVORN_RUN.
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
BUILT = set(filter(None, os.environ.get("KELVORN_FORMATS", "").split(",")))
LAUNCHER = shlex.split(os.environ.get("KELVORN_RUN", ""))
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")
BAD_FILE = b"bad or missing file...\r\n"

work = tempfile.mkdtemp(prefix="kelvorn-library-rules-")
failures = []


# ---------------------------------------------------------------------------
# PNG bytes

chunk = png_chunk


def ihdr(width, height, depth, colour_type, interlace=0):
    return chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, interlace))


def png(header, rows, extra=b"", split=1, after=b"", end=True):
    """A PNG of filter-0 rows (bytes each, packed as stored), its IDAT in
    `split` chunks; extra chunks ahead of the IDATs, `after` behind them."""
    data = zlib.compress(b"".join(b"\0" + row for row in rows))
    step = (len(data) + split - 1) // split
    idats = b"".join(chunk(b"IDAT", data[i:i + step]) for i in range(0, len(data), step))
    return b"\x89PNG\r\n\x1a\n" + header + extra + idats + after + (chunk(b"IEND", b"") if end else b"")


def flip_crc(file_bytes, kind, nth=0):
    """The file with the CRC of its nth chunk of that kind wrong."""
    at, seen = 8, 0
    while at < len(file_bytes):
        length = struct.unpack(">I", file_bytes[at:at + 4])[0]
        if file_bytes[at + 4:at + 8] == kind:
            if seen == nth:
                crc_at = at + 8 + length
                return file_bytes[:crc_at] + bytes([file_bytes[crc_at] ^ 0xFF]) + file_bytes[crc_at + 1:]
            seen += 1
        at += 12 + length
    raise ValueError(f"no {kind} chunk")


def fixture(name):
    with open(os.path.join(FIXTURES, name), "rb") as f:
        return f.read()


def grey(*values):
    return [(v, v, v) for v in values]


PLTE2 = chunk(b"PLTE", bytes([10, 20, 30, 200, 150, 100]))
PLAIN_ROWS = [bytes([0, 1, 1, 0]), bytes([1, 0, 0, 1])]
PLAIN = png(ihdr(4, 2, 8, 3), PLAIN_ROWS, PLTE2)
PLAIN_PIXELS = [[(10, 20, 30), (200, 150, 100), (200, 150, 100), (10, 20, 30)],
                [(200, 150, 100), (10, 20, 30), (10, 20, 30), (200, 150, 100)]]
# A picture of 64 rows, its zlib data long enough to be cut in the middle.
TALL_ROWS = [bytes((x * 7 + y * 13) % 256 for x in range(50)) for y in range(64)]
TALL = png(ihdr(50, 64, 8, 0), TALL_ROWS, split=4)


def without_tail(file_bytes, count):
    return file_bytes[:len(file_bytes) - count]


def png_cases():
    rgb16 = [struct.pack(">HHH", 0x1234, 0x5678, 0x9ABC) + struct.pack(">HHH", 0x1234, 0x5678, 0x9ABD)]
    key16 = chunk(b"tRNS", struct.pack(">HHH", 0x1234, 0x5678, 0x9ABC))
    idat_end = len(TALL) - 12  # the IEND chunk
    return [
        # Samples below 8 bits widen by bit replication; 16 bits narrow with rounding.
        ("2-bit grey", png(ihdr(4, 1, 2, 0), [bytes([0b00011011])]), [grey(0, 0x55, 0xAA, 0xFF)], 2),
        ("1-bit grey", png(ihdr(3, 1, 1, 0), [bytes([0b10100000])]), [grey(255, 0, 255)], 1),
        ("4-bit grey", png(ihdr(2, 1, 4, 0), [bytes([0x7C])]), [grey(0x77, 0xCC)], 4),
        ("16-bit grey", png(ihdr(4, 1, 16, 0), [struct.pack(">HHHH", 44333, 128, 383, 65407)]),
         [grey(173, 0, 1, 255)], 16),
        ("16-bit RGB", png(ihdr(1, 1, 16, 2), [struct.pack(">HHH", 32767, 32768, 257)]), [[(127, 128, 1)]], 48),
        # A palette: indices at or beyond PLTE's length are black; tRNS changes its entries.
        ("palette", PLAIN, PLAIN_PIXELS, 8),
        ("index beyond PLTE", png(ihdr(3, 1, 8, 3), [bytes([1, 2, 255])], PLTE2),
         [[(200, 150, 100), (0, 0, 0), (0, 0, 0)]], 8),
        ("2-bit palette", png(ihdr(3, 1, 2, 3), [bytes([0b01000100])], PLTE2),
         [[(200, 150, 100), (10, 20, 30), (200, 150, 100)]], 2),
        ("palette tRNS", png(ihdr(2, 1, 8, 3), [bytes([0, 1])], PLTE2 + chunk(b"tRNS", bytes([128]))),
         [[(5, 10, 15), (200, 150, 100)]], 8),
        # Colour keys compare at the stored depth.
        ("4-bit grey key", png(ihdr(2, 1, 4, 0), [bytes([0x35])], chunk(b"tRNS", struct.pack(">H", 3))),
         [grey(0, 0x55)], 4),
        ("16-bit RGB key", png(ihdr(2, 1, 16, 2), rgb16, key16), [[(0, 0, 0), (0x12, 0x56, 0x9A)]], 48),
        ("8-bit RGB key", png(ihdr(2, 1, 8, 2), [bytes([1, 2, 3, 1, 2, 4])], chunk(b"tRNS", struct.pack(">HHH", 1, 2, 3))),
         [[(0, 0, 0), (1, 2, 4)]], 24),
        # Alpha over black, a 16-bit alpha narrowed first.
        ("grey+alpha", png(ihdr(2, 1, 8, 4), [bytes([200, 100, 77, 3])]), [grey(78, 1)], 16),
        ("16-bit grey+alpha", png(ihdr(1, 1, 16, 4), [struct.pack(">HH", 65535, 32896)]), [grey(128)], 32),
        ("RGBA", png(ihdr(1, 1, 8, 6), [bytes([255, 10, 0, 128])]), [[(128, 5, 0)]], 32),
        # Damage: critical chunks' CRCs, data cut short.
        ("IHDR CRC", flip_crc(PLAIN, b"IHDR"), "a critical chunk of the PNG (IHDR, PLTE or IDAT) fails its CRC", 0),
        ("PLTE CRC", flip_crc(PLAIN, b"PLTE"), "a critical chunk of the PNG (IHDR, PLTE or IDAT) fails its CRC", 0),
        ("first IDAT CRC", flip_crc(TALL, b"IDAT"), "a critical chunk of the PNG (IHDR, PLTE or IDAT) fails its CRC",
         0),
        ("ancillary CRC", flip_crc(png(ihdr(4, 2, 8, 3), PLAIN_ROWS, PLTE2 + chunk(b"tEXt", b"a\0b")), b"tEXt"),
         PLAIN_PIXELS, 8),
        ("tRNS CRC", flip_crc(png(ihdr(2, 1, 8, 3), [bytes([0, 1])], PLTE2 + chunk(b"tRNS", bytes([128]))), b"tRNS"),
         [[(10, 20, 30), (200, 150, 100)]], 8),
        ("cut inside the IDATs", TALL[:len(TALL) // 2], "the PNG file ends before its last row", 0),
        ("no IDAT", b"\x89PNG\r\n\x1a\n" + ihdr(4, 2, 8, 3) + PLTE2, "the PNG file ends before its last row", 0),
        # Nothing after the last row is needed.
        ("no IEND", TALL[:idat_end], "tall", 8),
        ("cut last CRC", TALL[:idat_end - 2], "tall", 8),
        ("cut zlib checksum", TALL[:idat_end - 6], "tall", 8),
        ("damaged IEND", TALL[:idat_end] + chunk(b"IEND", b"", crc=1), "tall", 8),
        ("last IDAT CRC", flip_crc(TALL, b"IDAT", 3), "tall", 8),
        # Hostile headers.
        ("2^31 - 1 columns", fixture("huge-columns.png"),
         "the PNG is larger than is read (at most 1048576 pixels wide and high, 2^30 pixels in all)", 0),
        ("2^30 + 1 pixels", b"\x89PNG\r\n\x1a\n" + ihdr(32769, 32768, 8, 0) + chunk(b"IDAT", zlib.compress(b"\0" * 9)),
         "the PNG is larger than is read (at most 1048576 pixels wide and high, 2^30 pixels in all)", 0),
        ("a picture in one Adam7 pass", png(ihdr(1, 1, 8, 0, 1), [bytes([99])]), [grey(99)], 8),
        ("a bad filter byte", b"\x89PNG\r\n\x1a\n" + ihdr(2, 1, 8, 0) + chunk(b"IDAT", zlib.compress(b"\x09ab")) +
         chunk(b"IEND", b""), "the PNG cannot be read: bad adaptive filter value", 0),
    ]


# ---------------------------------------------------------------------------
# GIF bytes

def gif(width, height, indices, table=(10, 20, 30, 200, 150, 100, 1, 2, 3, 4, 5, 6), transparent=None,
        screen=None):
    bits = 2
    flags = 0x80 | (bits - 1) if table is not None else 0
    colours = bytes(table) + bytes(3 * (1 << bits) - len(table)) if table is not None else b""
    screen_w, screen_h = screen or (width, height)
    out = b"GIF89a" + struct.pack("<HHBBB", screen_w, screen_h, flags, 0, 0) + colours
    if transparent is not None:
        out += b"\x21\xf9\x04\x01\0\0" + bytes([transparent]) + b"\0"
    return out + b"\x2c" + struct.pack("<HHHHB", 3, 5, width, height, 0) + gif_lzw(indices, bits) + b"\x3b"


def gif_cases():
    shown = gif(3, 2, bytes([0, 1, 2, 3, 1, 0]))
    return [
        ("GIF", shown, [[(10, 20, 30), (200, 150, 100), (1, 2, 3)], [(4, 5, 6), (200, 150, 100), (10, 20, 30)]], 8),
        ("GIF beyond its table", gif(2, 1, bytes([0, 3]), table=(9, 9, 9, 8, 8, 8)), [[(9, 9, 9), (0, 0, 0)]], 8),
        ("GIF transparent index", gif(2, 1, bytes([0, 1]), transparent=1), [[(10, 20, 30), (0, 0, 0)]], 8),
        ("GIF on a larger screen", gif(2, 1, bytes([1, 0]), screen=(300, 200)), [[(200, 150, 100), (10, 20, 30)]],
         8),
        ("GIF without a colour table", gif(2, 1, bytes([0, 1]), table=None),
         "the GIF's first image has neither a local nor a global colour table", 0),
        ("GIF cut short", shown[:len(shown) - 6], "the GIF file ends before its last row", 0),
        # Once the last row is decoded, the empty block that ends its data and
        # the trailer are not needed.
        ("GIF87a", b"GIF87a" + shown[6:], "ok", 8),
        ("GIF without its trailer", shown[:-1], "ok", 8),
        ("GIF without the block that ends its data", shown[:-2], "ok", 8),
        ("GIF of no image", b"GIF89a" + struct.pack("<HHBBB", 1, 1, 0, 0, 0) + b"\x3b",
         "the GIF file ends before its first image", 0),
        ("GIF cut in its header", b"GIF89a\x01", "the GIF file ends before its first image", 0),
        ("GIF 65535 x 65535", fixture("huge-screen.gif"), "the GIF is larger than is read (at most 2^30 pixels)", 0),
    ]


# ---------------------------------------------------------------------------
# JPEG bytes, from cjpeg

def cjpeg(ppm, *args):
    return subprocess.run(["cjpeg"] + list(args) + [ppm], stdout=subprocess.PIPE, check=True).stdout


def segments(jpeg):
    """(marker, start, end) of every marker segment up to the first SOS."""
    at, found = 2, []
    while at < len(jpeg):
        marker = jpeg[at + 1]
        length = struct.unpack(">H", jpeg[at + 2:at + 4])[0]
        found.append((marker, at, at + 2 + length))
        if marker == 0xDA:
            break
        at += 2 + length
    return found


def sized(jpeg, sof, width, height):
    """The JPEG with the size its SOF marker declares changed."""
    at = jpeg.index(bytes([0xFF, sof]))
    return jpeg[:at + 5] + struct.pack(">HH", height, width) + jpeg[at + 9:]


def many_scans(progressive, count):
    """A progressive file whose last scan comes `count` times (libjpeg only
    warns of the bogus progression)."""
    last_sos = progressive.rindex(b"\xff\xda")
    last_scan = progressive[last_sos:len(progressive) - 2]
    return progressive[:last_sos] + last_scan * count + b"\xff\xd9"


def stray_marker(baseline):
    """The file with a marker that is none (FF 3F) put into the middle of its
    scan's data."""
    sos = baseline.rindex(b"\xff\xda")
    middle = (sos + len(baseline)) // 2
    return baseline[:middle] + b"\xff\x3f" + baseline[middle:]


def jpeg_cases():
    if shutil.which("cjpeg") is None:
        return []
    ppm = os.path.join(work, "j.ppm")
    with open(ppm, "wb") as out:
        out.write(b"P6\n48 32\n255\n" + bytes((x * 5 + y * 3 * c) % 256 for y in range(32) for x in range(48)
                                             for c in range(3)))
    baseline = cjpeg(ppm, "-quality", "90")
    progressive = cjpeg(ppm, "-progressive")
    app0_end = segments(baseline)[0][2]
    return [
        ("JPEG", baseline, "ok", 24),
        ("JPEG cut short", baseline[:len(baseline) * 2 // 3], "the JPEG file ends before its last row", 0),
        ("progressive JPEG cut short", progressive[:len(progressive) * 2 // 3],
         "the JPEG file ends before its last row", 0),
        ("JPEG without EOI", baseline[:-2], "ok", 24),
        ("JPEG with bytes between markers", baseline[:app0_end] + b"\0\0\0" + baseline[app0_end:], "ok", 24),
        ("grey JPEG", cjpeg(ppm, "-grayscale"), "ok", 8),
        # The hostile files of tests/fixtures: an 8 x 8 picture whose header
        # says 65500 x 65500, and one whose last scan comes 5000 times.
        ("JPEG 65500 x 65500", fixture("huge-65500.jpg"), "the JPEG file ends before its last row", 0),
        ("progressive JPEG 65500 x 65500", fixture("huge-65500-progressive.jpg"),
         "the JPEG needs more than the 256 MiB that decoding it may take", 0),
        ("JPEG of 5000 scans", fixture("scans-5000.jpg"), "the JPEG has more than 1000 progressive scans", 0),
        ("JPEG 65535 x 8", sized(baseline, 0xC0, 65535, 8),
         "the JPEG is larger than is read (at most 65500 pixels wide and high)", 0),
        ("JPEG of 500 scans", many_scans(progressive, 500), "ok", 24),
        ("JPEG cut in its header", baseline[:40], "the JPEG file ends before its last row", 0),
        # A picture of one scan whose data a stray marker breaks off lacks the
        # rest of its rows as surely as one whose data meets its EOI early;
        # the fuzzer's 344-byte file of 65500 x 65500 took seconds of grey rows.
        ("JPEG whose data a stray marker breaks off", stray_marker(baseline),
         "the JPEG file ends before its last row", 0),
        ("JPEG 65500 x 65500 with a stray marker for its EOI", fixture("fuzz-jpeg-stray-marker-timeout.jpg"),
         "the JPEG file ends before its last row", 0),
    ]


# ---------------------------------------------------------------------------

def format_of(data):
    if data.startswith(b"\x89PNG\r\n\x1a\n"):
        return "PNG"
    if data.startswith(b"\xff\xd8\xff"):
        return "JPEG"
    return "GIF" if data[:6] in (b"GIF87a", b"GIF89a") else None


NO_PICTURE = "neither an IFF picture (ILBM, ACBM, PBM), a BMP, a PNG, a JPEG nor a GIF"


def probe_cases():
    """Signatures: all of one, or nothing."""
    return [
        ("PNG signature cut", b"\x89PNG\r\n\x1a", NO_PICTURE, 0),
        ("PNG signature with a wrong byte", b"\x89PNG\r\n\x1b\n" + PLAIN[8:], NO_PICTURE, 0),
        ("GIF90a", b"GIF90a" + bytes(20), NO_PICTURE, 0),
        ("FF D8 alone", b"\xff\xd8\x00\x00", NO_PICTURE, 0),
        ("JPEG signature and nothing of a JPEG", b"\xff\xd8\xff\x00" + bytes(8),
         "the JPEG file ends before its last row", 0),
        ("lossless JPEG", b"\xff\xd8\xff\xc3\x00\x0b\x08\x00\x10\x00\x10\x01\x01\x11\x00",
         "the JPEG cannot be read: Unsupported JPEG process: SOF type 0xc3", 0),
    ]


def kelvorn(path, stdin=None, options=()):
    return subprocess.run(LAUNCHER + [KELVORN, path] + list(options), input=stdin, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE)


def check(name, data, expected, depth):
    path = os.path.join(work, name.replace(" ", "-").replace("/", "-") + ".pic")
    with open(path, "wb") as out:
        out.write(data)
    kind = format_of(data)
    if kind is not None and kind not in BUILT:
        expected = f"this kelvorn was built without {kind} support"
    if expected == "tall":
        expected = [grey(*row[:80]) for row in TALL_ROWS]
    # Every file through a pipe too, and hostile headers fitted as well.
    runs = [("file", kelvorn(path)), ("pipe", kelvorn("-", stdin=data))]
    if "x" in name or "scans" in name or "2^" in name:
        runs.append(("fitted pipe", kelvorn("-", stdin=data, options=["--fit"])))
    # The art after the header line, which names the file.
    from_file, from_pipe = (result.stdout[result.stdout.find(b"\r\n"):] for _, result in runs[:2])
    if from_file != from_pipe:
        failures.append(f"{name}: not the same art from a file and through a pipe")
    for how, result in runs:
        if isinstance(expected, str) and expected != "ok":
            wanted = f"kelvorn: {path if how == 'file' else '-'}: {expected}\n".encode()
            if result.stdout != BAD_FILE or result.stderr != wanted or result.returncode == 0:
                failures.append(f"{name} ({how}): wanted the reason {expected!r}, got {result.stdout[:60]!r} "
                                f"{result.stderr!r}")
            continue
        if result.returncode != 0 or b"x%d to ANSI" % depth not in result.stdout.split(b"\r\n")[0]:
            failures.append(f"{name} ({how}): wanted art with depth {depth}, got status {result.returncode}, "
                            f"{result.stdout[:60]!r} {result.stderr!r}")
    if isinstance(expected, list):
        dumped = subprocess.run(LAUNCHER + [DUMP, path], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if dumped.returncode != 0:
            failures.append(f"{name}: pixels not loaded: {dumped.stderr!r}")
            return
        width, height, pixels = read_ppm(dumped.stdout)
        got = [[tuple(pixels[3 * (y * width + x):3 * (y * width + x) + 3]) for x in range(width)]
               for y in range(height)]
        if got != expected:
            failures.append(f"{name}: pixels {got[:2]} where {expected[:2]} are meant")


def main():
    for name, data, expected, depth in probe_cases() + png_cases() + gif_cases() + jpeg_cases():
        check(name, data, expected, depth)
    for failure in failures:
        print(failure)
    print(f"{len(failures)} failures; formats built: {', '.join(sorted(BUILT)) or 'none'}")
    return 1 if failures else 0


try:
    status = main()
finally:
    shutil.rmtree(work, ignore_errors=True)
sys.exit(status)
