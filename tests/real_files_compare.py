#!/usr/bin/env python3
"""Files laid out as their writers mean them must give the art that independent
decoders see in them. Each picture is written by the project's picture writer
(palettes of fewer than 2^bits entries, a gap before the pixels, mask rows,
Extra Half-Brite), decoded by netpbm (bmptopnm, ilbmtoppm) or ImageMagick,
written back as a plain 8-bit BMP by ppmtobmp, and both files are converted:
the art must be the same (the header line aside; every picture has an even
height and no offset is used, so palette entry 0 is never drawn where the
picture has no pixel). ACBM, which no Debian decoder reads, is proved by
layout: the same picture as an ILBM and re-laid plane after plane as an ACBM
gives the same art.

Pictures of more colours than a BMP of 8 bits holds are compared pixel by
pixel instead: the pixels the IFF reader holds (kelvorn_dump_pixels) against
ilbmtoppm's. Hold-and-modify and deep (24-bit) files come from
netpbm's own encoder, ppmtoilbm; PBM files, which it does not write, from the
picture writer, of even widths only, since ilbmtoppm reads the rows of an odd
width without their pad byte. Two differences between kelvorn's HAM and
ilbmtoppm's are meant: ilbmtoppm keeps the low bits of the channel a pixel
changes ((data << 4) | (old & 15) for HAM6) where kelvorn repeats the data
bits ((data << 4) | data, so that all ones is 255), and it starts every row at
black, kelvorn at palette entry 0. So on files whose entry 0 is black, a pixel
that takes a palette entry must be the same, and every other pixel the same
in the top 4 (HAM6) or 6 (HAM8) bits of each channel. A HAM7 file from
ppmtoilbm is refused, with its reason.

Usage: real_files_compare.py KELVORN_BINARY WRITE_PICTURE_BINARY DUMP_PIXELS_BINARY
The converter, the writer and the dump are started behind the words of $KELVORN_RUN.
"""
import os
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile

from ppm import read_ppm

KELVORN, WRITER, DUMP = sys.argv[1], sys.argv[2], sys.argv[3]
LAUNCHER = shlex.split(os.environ.get("KELVORN_RUN", ""))
BAD_FILE = b"bad or missing file...\r\n"

for tool in ("bmptopnm", "ilbmtoppm", "ppmtobmp", "ppmtoilbm", "convert"):
    if shutil.which(tool) is None:
        print(f"{tool} is not installed: skipped")
        sys.exit(77)

work = tempfile.mkdtemp(prefix="kelvorn-real-files-")
failures = []


def picture(width, height, colours):
    """Palette indices of a test picture: bands and diagonals over every colour."""
    return bytes((x // 3 + y // 2 + (x * y) % 5) % colours for y in range(height) for x in range(width))


def palette(colours):
    return bytes(c for k in range(colours) for c in ((37 * k) % 256, (91 * k + 40) % 256, (173 * k + 7) % 256))


def write(kind, name, fields, colours, pixels):
    path = os.path.join(work, name)
    fields = [f"{key}={value}" for key, value in fields.items()] + [f"colours={colours}"]
    subprocess.run(LAUNCHER + [WRITER, kind, path] + fields, input=palette(colours) + pixels, check=True)
    return path


def convert(path):
    result = subprocess.run(LAUNCHER + [KELVORN, path], stdout=subprocess.PIPE)
    return result.returncode, result.stdout


def art(path):
    status, output = convert(path)
    if status != 0 or b"Converting <" not in output:
        return None
    # Everything after the header line and the empty line behind it.
    return output.split(b"\r\n", 2)[2]


def decoded_as_bmp(decoder, path):
    """The decoder's picture of the file, written back as a plain 8-bit BMP."""
    ppm = subprocess.run(decoder + [path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True).stdout
    bmp = subprocess.run(["ppmtobmp", "-bpp", "8"], input=ppm, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                         check=True).stdout
    out = path + ".decoded.bmp"
    with open(out, "wb") as f:
        f.write(bmp)
    return out


def check(name, path, reference):
    got, expected = art(path), art(reference)
    if got is not None and got == expected:
        print(f"same art: {name}")
    else:
        print(f"DIFFERENT art: {name}")
        failures.append(name)


W, H = 64, 48
bmp_cases = [
    ("8-bit, biClrUsed 252", {"bits": 8, "clr_used": 252, "palette_entries": 252}, 252),
    ("8-bit, biClrUsed 2", {"bits": 8, "clr_used": 2, "palette_entries": 2}, 2),
    ("8-bit, biClrUsed 16, a gap of 100 bytes before the pixels",
     {"bits": 8, "clr_used": 16, "palette_entries": 16, "gap": 100, "gap_byte": 0x5A}, 16),
    ("4-bit, biClrUsed 5", {"bits": 4, "clr_used": 5, "palette_entries": 5}, 5),
    ("4-bit, biClrUsed 16, a gap of 2 bytes", {"bits": 4, "clr_used": 16, "palette_entries": 16, "gap": 2}, 16),
]
for index, (name, fields, colours) in enumerate(bmp_cases):
    path = write("bmp", f"bmp{index}.bmp", dict(fields, width=W, height=H), colours, picture(W, H, colours))
    check(f"{name} (bmptopnm)", path, decoded_as_bmp(["bmptopnm"], path))
    # -depth 8: ImageMagick writes a 4-bit picture's PPM with a maxval of 15 otherwise.
    check(f"{name} (ImageMagick)", path, decoded_as_bmp(["sh", "-c", 'convert "$0" -depth 8 ppm:-'], path))

ilbm_cases = [
    ("ILBM, masking 1, raw", {"planes": 4, "masking": 1, "compression": 0}, 16),
    ("ILBM, masking 1, ByteRun1", {"planes": 5, "masking": 1, "compression": 1}, 32),
    ("ILBM, masking 2 (no mask rows)", {"planes": 3, "masking": 2, "compression": 1}, 8),
]
for index, (name, fields, colours) in enumerate(ilbm_cases):
    path = write("ilbm", f"ilbm{index}.ilbm", dict(fields, width=W, height=H), colours, picture(W, H, colours))
    check(f"{name} (ilbmtoppm)", path, decoded_as_bmp(["ilbmtoppm"], path))

# Extra Half-Brite: 6 planes, a 32-entry CMAP, pixels over all 64 values.
for compression in (0, 1):
    path = write("ilbm", f"ehb{compression}.ilbm",
                 {"width": W, "height": H, "planes": 6, "compression": compression, "camg": 0x80}, 32,
                 picture(W, H, 64))
    check(f"EHB, 32-entry CMAP, compression {compression} (ilbmtoppm)", path,
          decoded_as_bmp(["ilbmtoppm"], path))

# ACBM: the same picture plane after plane gives the same art as its ILBM.
for compression in (0, 1):
    fields = {"width": W, "height": H, "planes": 5, "compression": compression}
    pixels = picture(W, H, 32)
    interleaved = write("ilbm", f"layout{compression}.ilbm", fields, 32, pixels)
    check(f"ILBM of the ACBM check, compression {compression} (ilbmtoppm)", interleaved,
          decoded_as_bmp(["ilbmtoppm"], interleaved))
    check(f"ACBM laid out from the same picture, compression {compression}",
          write("acbm", f"layout{compression}.acbm", fields, 32, pixels), interleaved)

def loaded_pixels(path):
    """The pixels kelvorn's IFF reader holds of the file."""
    result = subprocess.run(LAUNCHER + [DUMP, path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return read_ppm(result.stdout) if result.returncode == 0 else None


def decoded_pixels(path):
    ppm = subprocess.run(["ilbmtoppm", "-quiet", path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                         check=True).stdout
    return read_ppm(ppm)


def plane_values(path):
    """The bitplanes of an interleaved ILBM body, as one value per pixel, and
    the colour map: read here on their own, to tell what each HAM pixel does."""
    data = open(path, "rb").read()
    chunks, position = {}, 12
    while position + 8 <= len(data):
        size = struct.unpack(">I", data[position + 4:position + 8])[0]
        chunks[data[position:position + 4]] = data[position + 8:position + 8 + size]
        position += 8 + size + (size & 1)
    width, height, _, _, planes, masking, compression = struct.unpack(">HHhhBBB", chunks[b"BMHD"][:11])
    row_bytes = (width + 15) // 16 * 2
    body, at = chunks[b"BODY"], 0

    def stored_row():
        nonlocal at
        if compression == 0:
            at += row_bytes
            return body[at - row_bytes:at]
        row = bytearray()
        while len(row) < row_bytes:
            control = body[at]
            at += 1
            if control < 128:
                row += body[at:at + control + 1]
                at += control + 1
            elif control > 128:
                row += bytes([body[at]]) * (257 - control)
                at += 1
        return bytes(row[:row_bytes])

    values = []
    for _ in range(height):
        rows = [stored_row() for _ in range(planes + (1 if masking == 1 else 0))]
        for x in range(width):
            values.append(sum(((rows[k][x // 8] >> (7 - x % 8)) & 1) << k for k in range(planes)))
    cmap = chunks.get(b"CMAP", b"")
    return planes, values, [tuple(cmap[i:i + 3]) for i in range(0, len(cmap) - 2, 3)]


def check_pixels(name, path, same):
    """same(ours, theirs, index) tells whether pixel index agrees."""
    ours, theirs = loaded_pixels(path), decoded_pixels(path)
    if ours is None or ours[:2] != theirs[:2]:
        print(f"DIFFERENT pixels: {name}: {'not loaded' if ours is None else ours[:2]} against {theirs[:2]}")
        failures.append(name)
        return
    wrong = [i for i in range(ours[0] * ours[1]) if not same(ours[2][3 * i:3 * i + 3], theirs[2][3 * i:3 * i + 3], i)]
    if wrong:
        i = wrong[0]
        print(f"DIFFERENT pixels: {name}: {len(wrong)} pixels, the first at {i}: {tuple(ours[2][3 * i:3 * i + 3])} "
              f"against {tuple(theirs[2][3 * i:3 * i + 3])}")
        failures.append(name)
    else:
        print(f"same pixels: {name}")


def true_colour_ppm(width, height):
    """A picture of many colours for ppmtoilbm: gradients and products."""
    rgb = bytes(c for y in range(height) for x in range(width)
                for c in ((x * 4) % 256, (y * 5 + x) % 256, (x * y * 3) % 256))
    return b"P6\n%d %d\n255\n" % (width, height) + rgb


def encoded(name, options, ppm):
    path = os.path.join(work, name)
    with open(path, "wb") as f:
        f.write(subprocess.run(["ppmtoilbm"] + options, input=ppm, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, check=True).stdout)
    return path


source = true_colour_ppm(W, H)

# Hold-and-modify from ppmtoilbm: its colour map is grey, entry 0 black.
for options in (["-ham6"], ["-ham6", "-nocompress"], ["-ham8"], ["-ham8", "-nocompress"]):
    name = f"ppmtoilbm {' '.join(options)}"
    path = encoded("ham" + "".join(options) + ".ilbm", options, source)
    planes, values, cmap = plane_values(path)
    if not cmap or cmap[0] != (0, 0, 0):
        print(f"NOT CHECKED: {name}: colour map entry 0 is not black")
        failures.append(name)
        continue
    data_bits = planes - 2
    top = 0xFF & ~((1 << (8 - data_bits)) - 1)

    def same_ham(ours, theirs, i, data_bits=data_bits, top=top, values=values):
        if values[i] >> data_bits == 0:
            return ours == theirs
        return all(a & top == b & top for a, b in zip(ours, theirs))

    modes = {v >> data_bits for v in values}
    if modes != {0, 1, 2, 3}:
        print(f"NOT CHECKED: {name}: the pixels use only the modes {sorted(modes)}")
        failures.append(name)
        continue
    check_pixels(f"HAM{planes}, {name} (ilbmtoppm)", path, same_ham)

# Deep ILBMs from ppmtoilbm: 24 planes, the same colours exactly.
for options in (["-24force"], ["-24force", "-nocompress"]):
    name = f"deep, ppmtoilbm {' '.join(options)} (ilbmtoppm)"
    check_pixels(name, encoded("deep" + "".join(options) + ".ilbm", options, source),
                 lambda ours, theirs, i: ours == theirs)

# PBM from the picture writer, even widths: the same colours exactly.
for compression in (0, 1):
    path = write("pbm", f"pbm{compression}.lbm", {"width": W, "height": H, "planes": 8, "compression": compression},
                 256, picture(W, H, 256))
    check_pixels(f"PBM, compression {compression} (ilbmtoppm)", path, lambda ours, theirs, i: ours == theirs)

# HAM7, which no display shows: refused, saying why.
ham7 = encoded("ham7.ilbm", ["-hamforce", "-hamplanes", "7"], source)
result = subprocess.run(LAUNCHER + [KELVORN, ham7], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
reason = b"HAM needs 6 or 8 bitplanes and this picture has 7"
if result.returncode == 1 and result.stdout == BAD_FILE and reason in result.stderr:
    print("refused: HAM7 from ppmtoilbm -hamforce -hamplanes 7")
else:
    print(f"NOT REFUSED AS IT SHOULD BE: HAM7 (status {result.returncode}, {result.stderr!r})")
    failures.append("HAM7")

shutil.rmtree(work, ignore_errors=True)
print(f"{len(failures)} failed")
sys.exit(1 if failures else 0)
