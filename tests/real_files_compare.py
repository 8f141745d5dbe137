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
gives the same art. Real hold-and-modify files from ppmtoilbm are refused.

Usage: real_files_compare.py KELVORN_BINARY WRITE_PICTURE_BINARY
The converter and the writer are started behind the words of $KELVORN_RUN.
"""
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

KELVORN, WRITER = sys.argv[1], sys.argv[2]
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

# Hold-and-modify pictures from netpbm's own encoder are refused.
source = write("bmp", "colourful.bmp", {"bits": 8, "width": W, "height": H}, 256, picture(W, H, 256))
ppm = subprocess.run(["bmptopnm", source], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True).stdout
for planes in (6, 8):
    ham = os.path.join(work, f"ham{planes}.ilbm")
    with open(ham, "wb") as f:
        f.write(subprocess.run(["ppmtoilbm", "-hamforce", "-hamplanes", str(planes)], input=ppm,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True).stdout)
    status, output = convert(ham)
    if status == 1 and output.endswith(BAD_FILE) and b"Converting <" not in output:
        print(f"refused: HAM{planes} from ppmtoilbm -hamforce")
    else:
        print(f"NOT REFUSED: HAM{planes} from ppmtoilbm -hamforce (status {status})")
        failures.append(f"HAM{planes}")

shutil.rmtree(work, ignore_errors=True)
print(f"{len(failures)} failed")
sys.exit(1 if failures else 0)
