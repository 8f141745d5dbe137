#!/usr/bin/env python3
"""How much a JPEG's --fit art loses by decoding at a reduced DCT scale.

Under --fit a JPEG decodes at the smallest scale (1/8, 1/4, 1/2) that leaves
every target pixel at least two decoded pixels each way. For a few photo-like
pictures this compares the fitted pixels of that decode with those of a
full-scale one (djpeg's full decode, with the same integer DCT and fancy
upsampling, written as a 24-bit BMP and fitted the same way): the mean and the
largest difference of a channel, the share of the cells of art that differ
(character or colours), with and without /d, and, with the quality scorer of
bench/quality.py (where its Python modules are installed), the mean CIEDE2000
of each art against the picture itself.

Usage: bench/dct_scale.py KELVORN_BINARY DUMP_PIXELS_BINARY MAKE_INPUTS_BINARY
(run it with the system python3 for the scorer)
"""
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))
sys.path.insert(0, HERE)
from ppm import read_ppm  # noqa: E402

try:
    import quality  # noqa: E402
except ImportError:  # numpy, scipy, skimage or PIL missing
    quality = None

KELVORN, DUMP, MAKE_INPUTS = sys.argv[1:4]


def run(argv, **kwargs):
    return subprocess.run(argv, stdout=subprocess.PIPE, check=True, **kwargs).stdout


def art_cells(path, *switches):
    """The cells of the UTF-8 art: each character with the colours in force."""
    art = run([KELVORN, path, "--fit", "--utf8"] + list(switches)).decode()
    cells, colours, at = [], "", art.index("\n\n") + 2
    while at < len(art):
        if art[at] == "\033":
            end = art.index("m", at)
            colours, at = art[at:end + 1], end + 1
        elif art[at] == "\n":
            at += 1
        else:
            cells.append((colours, art[at]))
            at += 1
    return cells


def compare(name, source, work):
    stem = os.path.join(work, os.path.splitext(os.path.basename(source))[0])
    jpeg, full = stem + ".jpg", stem + "-full.bmp"
    run(["cjpeg", "-quality", "90", "-outfile", jpeg, source])
    with open(full, "wb") as out:
        out.write(run(["ppmtobmp", "-quiet"], input=run(["djpeg", "-dct", "int", "-ppm", jpeg])))
    _, _, scaled = read_ppm(run([DUMP, "--fit", jpeg]))
    _, _, whole = read_ppm(run([DUMP, "--fit", full]))
    differences = [abs(a - b) for a, b in zip(scaled, whole)]
    mean = sum(differences) / len(differences)
    cells = {}
    for switches in ((), ("/d",)):
        a, b = art_cells(jpeg, *switches), art_cells(full, *switches)
        cells[switches] = sum(1 for x, y in zip(a, b) if x != y) / max(len(a), 1)
    scores = "n/a | n/a"
    if quality is not None:
        # Both arts against the full-scale decode's pixels, as the scorer draws them.
        png = stem + "-full.png"
        run(["convert", full, png])
        picture = quality.picture_linear(png)
        dE = []
        for path in (full, jpeg):
            art = stem + "-art.txt"
            with open(art, "wb") as out:
                out.write(run([KELVORN, path, "--fit", "--utf8"]))
            dE.append(quality.score(picture, quality.draw(quality.cells_of(*quality.art_text(art))))["dE"])
        scores = f"{dE[0]:.2f} | {dE[1]:.2f}"
    print(f"| {name} | {mean:.2f} | {max(differences)} | {100 * cells[()]:.1f}% | {100 * cells[('/d',)]:.1f}% | "
          f"{scores} |")


def main():
    for tool in ("cjpeg", "djpeg", "ppmtobmp", "convert"):
        if shutil.which(tool) is None:
            sys.exit(f"{tool} is not installed")
    work = tempfile.mkdtemp(prefix="kelvorn-dct-scale-")
    try:
        pictures = {}
        generated = os.path.join(work, "generated.bmp")
        run([MAKE_INPUTS, "bmp24", "4000", "3000", generated])
        pictures["the benchmark's 4000x3000 picture"] = generated
        for name, recipe in (("plasma 4000x3000", ["-size", "4000x3000", "-seed", "7", "plasma:fractal"]),
                             ("rose: enlarged to 4000x2629", ["rose:", "-resize", "4000x"]),
                             ("logo: enlarged to 4000x3000", ["logo:", "-resize", "4000x3000!"]),
                             ("wizard: enlarged to 2000x2540", ["wizard:", "-resize", "2000x"])):
            path = os.path.join(work, name.split()[0].strip(":") + ".ppm")
            run(["convert"] + recipe + [path])
            pictures[name] = path
        print("| picture | mean channel difference | largest | art cells that differ | with /d | "
              "dE, full-scale decode | dE, DCT-scaled |")
        print("|---|---|---|---|---|---|---|")
        for name, path in pictures.items():
            compare(name, path, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
