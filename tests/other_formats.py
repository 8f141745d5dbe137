#!/usr/bin/env python3
"""Pictures of the formats that are not read, as ImageMagick writes them, are
refused with their name: "a WebP picture, which is not read; convert it to PNG
first". ImageMagick's own rose: picture is written in each format its build
can write (identify must name the format it was asked for; a build without a
coder writes something else, and that format is skipped), and the converter
must say what it is, on standard error, with "bad or missing file..." on
standard output and exit status 1.

Usage: other_formats.py KELVORN_BINARY
The converter is started behind the words of $KELVORN_RUN. Exit status 77
(skipped) where ImageMagick is missing.
"""
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

KELVORN = sys.argv[1]
LAUNCHER = shlex.split(os.environ.get("KELVORN_RUN", ""))
TIMEOUT = 60

# File suffix, what identify calls the format (an AVIF file is read through
# the HEIC coder), the name in the reason.
FORMATS = [
    ("webp", "WEBP", "a WebP picture"),
    ("tif", "TIFF", "a TIFF picture"),
    ("pcx", "PCX", "a PCX picture"),
    ("psd", "PSD", "a Photoshop picture"),
    ("qoi", "QOI", "a QOI picture"),
    ("jxl", "JXL", "a JPEG XL picture"),
    ("jp2", "JP2", "a JPEG 2000 picture"),
    ("avif", "AVIF HEIC", "an AVIF picture"),
    ("heic", "HEIC", "a HEIF picture"),
    ("ppm", "PPM", "a netpbm picture (PBM, PGM, PPM or PAM)"),
    ("pgm", "PGM", "a netpbm picture (PBM, PGM, PPM or PAM)"),
    ("pbm", "PBM", "a netpbm picture (PBM, PGM, PPM or PAM)"),
    ("pam", "PAM", "a netpbm picture (PBM, PGM, PPM or PAM)"),
]


def main():
    if not (shutil.which("convert") and shutil.which("identify")):
        print("skipped: ImageMagick's convert and identify are needed")
        return 77
    failures = 0
    checked = 0
    with tempfile.TemporaryDirectory() as work:
        for suffix, magick, name in FORMATS:
            path = os.path.join(work, "rose." + suffix)
            made = subprocess.run(["convert", "rose:", path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            written = subprocess.run(["identify", "-format", "%m", path + "[0]"], stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL).stdout.decode(errors="replace")
            if made.returncode != 0 or written not in magick.split():
                print(f"skipped: this ImageMagick writes no {magick} (it wrote {written or 'nothing'})")
                continue
            run = subprocess.run(LAUNCHER + [KELVORN, path], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                 timeout=TIMEOUT)
            expected = f"kelvorn: {path}: {name}, which is not read; convert it to PNG first\n".encode()
            checked += 1
            if (run.returncode, run.stdout, run.stderr) != (1, b"bad or missing file...\r\n", expected):
                failures += 1
                print(f"FAILED: {suffix}: status {run.returncode}, output {run.stdout!r}, errors {run.stderr!r}")
            else:
                print(f"ok: {suffix}: {run.stderr.decode().strip()}")
    print(f"{checked} formats checked, {failures} failed")
    return 1 if failures or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
