#!/usr/bin/python3
"""Quality benchmark of kelvorn: how near its art comes to the picture, beside
chafa and img2txt, on the bundled examples, ImageMagick's built-in pictures, a
HAM6 ILBM and a horizontal gradient.

The art is drawn as an ANSI viewer draws it: 8 x 16 pixel cells, the VGA
palette, bold as a bright foreground, blink (SGR 5) and 100 to 107 as a bright
background, the block elements and the three shades as exact pixel patterns
(25, 50, 75 %), other characters from DejaVu Sans Mono; colours mix in linear
light. The picture is scaled to the drawn art's size in linear light (bicubic).
Both are blurred in linear light (a Gaussian of sigma 8 px, one cell width:
the art seen from where it is meant to be seen) and compared pixel by pixel:

  dE      mean CIEDE2000 (D65) at sigma 8 px, the main score (lower is better)
  SSIM    of L* at sigma 8 px, sampled once per half cell (8 x 8 px)
  dE4, dE16   the main score at sigma 4 and 16 px, so that a ranking that
              holds at one distance only shows

With --speed it times instead, as whole processes, kelvorn --fit --best /d
against chafa on each picture (medians of interleaved runs), and prints how
many times faster kelvorn is (target: at least 5 on every picture).

Usage: bench/quality.py [--build DIR] [--check] [--speed] [--keep DIR] [--only NAME...]
  --build DIR   the build folder of kelvorn (default build-bench, made here
                when it holds no kelvorn)
  --check       first score the scorer: a picture drawn as true-colour half
                blocks must score below 1, random cells above 25
  --keep DIR    keep the art, the sources and the drawn PNGs in DIR
Needs Debian's python3-numpy python3-scipy python3-skimage python3-pil,
fonts-dejavu-core, imagemagick and netpbm; chafa and caca-utils (img2txt)
for their columns (left out when missing). Run it with the system python3.
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np
from PIL import Image, ImageDraw, ImageFont
from scipy.ndimage import gaussian_filter
from skimage.color import deltaE_ciede2000, rgb2lab
from skimage.metrics import structural_similarity

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CELL_W, CELL_H = 8, 16
VGA = [(0, 0, 0), (170, 0, 0), (0, 170, 0), (170, 85, 0), (0, 0, 170), (170, 0, 170), (0, 170, 170),
       (170, 170, 170), (85, 85, 85), (255, 85, 85), (85, 255, 85), (255, 255, 85), (85, 85, 255),
       (255, 85, 255), (85, 255, 255), (255, 255, 255)]

# The art's columns: (title, how it is made from a picture); kelvorn's own
# options are filled in per row.
KELVORN_MODES = [
    ("kelvorn --fit", ["--fit"]),
    ("--fit /d", ["--fit", "/d"]),
    ("--fit --vga /d", ["--fit", "--vga", "/d"]),
    ("--fit --best", ["--fit", "--best"]),
    ("--fit --best /d", ["--fit", "--best", "/d"]),
    ("--fit --ice /d", ["--fit", "--ice", "/d"]),
]


def linear(srgb8):
    c = np.asarray(srgb8, dtype=np.float64) / 255.0
    return np.where(c <= 0.04045, c / 12.92, ((c + 0.055) / 1.055) ** 2.4)


def srgb01(lin):
    c = np.clip(lin, 0.0, 1.0)
    return np.where(c <= 0.0031308, 12.92 * c, 1.055 * c ** (1 / 2.4) - 0.055)


VGA_LINEAR = [linear(c) for c in VGA]


# --------------------------------------------------------------------------- the art's cells

def art_text(path):
    """The art of a file as text, and the screen width its lines wrap at:
    80 for code page 437 art (lines of 80 cells end by themselves), none for
    UTF-8. The SAUCE record and kelvorn's header line are dropped."""
    data = open(path, "rb").read()
    try:
        text, wrap = data.decode("utf-8"), None
    except UnicodeDecodeError:
        if b"\x1a" in data:
            data = data[:data.rindex(b"\x1a")]
        text, wrap = data.decode("cp437"), 80
    text = text.replace("\r\n", "\n").replace("\r", "\n")
    lines = text.split("\n")
    for i, line in enumerate(lines[:4]):
        if line.find("Converting <") >= 0:
            lines = lines[i + 2:] if i + 1 < len(lines) and lines[i + 1] == "" else lines[i + 1:]
            break
    return "\n".join(lines), wrap


SGR = re.compile(r"\x1b\[([0-9;]*)m")
OTHER_ESCAPE = re.compile(r"\x1b\[[0-9;?]*[A-Za-z]|\x1b\][^\x07]*\x07")


def cells_of(text, wrap):
    """Rows of cells (character, foreground rgb, background rgb)."""
    rows = [[]]
    fg, bg, bold, blink, reverse = 7, 0, False, False, False
    fg_rgb = bg_rgb = None  # a colour given as rgb (38;2 / 48;2, 38;5 / 48;5)
    i = 0
    while i < len(text):
        m = SGR.match(text, i)
        if m:
            codes = [int(p) if p else 0 for p in m.group(1).split(";")] if m.group(1) else [0]
            k = 0
            while k < len(codes):
                p = codes[k]
                if p == 0:
                    fg, bg, bold, blink, reverse, fg_rgb, bg_rgb = 7, 0, False, False, False, None, None
                elif p == 1:
                    bold = True
                elif p == 22:
                    bold = False
                elif p == 5:
                    blink = True
                elif p == 25:
                    blink = False
                elif p == 7:
                    reverse = True
                elif 30 <= p <= 37:
                    fg, fg_rgb = p - 30, None
                elif 90 <= p <= 97:
                    fg, fg_rgb = p - 90 + 8, None
                elif 40 <= p <= 47:
                    bg, bg_rgb = p - 40, None
                elif 100 <= p <= 107:
                    bg, bg_rgb = p - 100 + 8, None
                elif p == 39:
                    fg, fg_rgb = 7, None
                elif p == 49:
                    bg, bg_rgb = 0, None
                elif p in (38, 48) and k + 2 < len(codes) and codes[k + 1] == 2 and k + 4 < len(codes):
                    rgb = tuple(codes[k + 2:k + 5])
                    fg_rgb, bg_rgb = (rgb, bg_rgb) if p == 38 else (fg_rgb, rgb)
                    k += 4
                elif p in (38, 48) and k + 2 < len(codes) and codes[k + 1] == 5:
                    n = codes[k + 2]
                    rgb = VGA[n] if n < 16 else xterm_colour(n)
                    fg_rgb, bg_rgb = (rgb, bg_rgb) if p == 38 else (fg_rgb, rgb)
                    k += 2
                k += 1
            i = m.end()
            continue
        m = OTHER_ESCAPE.match(text, i)
        if m:
            i = m.end()
            continue
        ch = text[i]
        i += 1
        if ch == "\n":
            rows.append([])
            continue
        if ch < " ":
            continue
        if wrap and len(rows[-1]) == wrap:
            rows.append([])
        f = fg_rgb or VGA[fg + 8 if bold and fg < 8 else fg]
        b = bg_rgb or VGA[bg + 8 if blink and bg < 8 else bg]
        rows[-1].append((ch, f, b) if not reverse else (ch, b, f))
    while rows and not rows[-1]:
        rows.pop()
    return rows


def xterm_colour(n):
    if n >= 232:
        v = 8 + 10 * (n - 232)
        return (v, v, v)
    n -= 16
    steps = [0, 95, 135, 175, 215, 255]
    return (steps[n // 36], steps[n // 6 % 6], steps[n % 6])


# --------------------------------------------------------------------------- drawing

def shade(coverage):
    """The shade characters' dot patterns: a quarter of the pixels, half
    of them in a checkerboard, three quarters."""
    y, x = np.mgrid[0:CELL_H, 0:CELL_W]
    quarter = ((y % 2 == 0) & (x % 4 == 0)) | ((y % 2 == 1) & (x % 4 == 2))
    return {1: quarter, 2: (x + y) % 2 == 0, 3: ~quarter}[coverage].astype(np.float64)


def block(code):
    """The foreground coverage of a block element U+2580 to U+259F, or None."""
    m = np.zeros((CELL_H, CELL_W))
    if code == 0x2580:
        m[:CELL_H // 2] = 1
    elif 0x2581 <= code <= 0x2588:
        m[CELL_H - (code - 0x2580) * CELL_H // 8:] = 1
    elif 0x2589 <= code <= 0x258F:
        m[:, :(0x2590 - code) * CELL_W // 8] = 1
    elif code == 0x2590:
        m[:, CELL_W // 2:] = 1
    elif 0x2591 <= code <= 0x2593:
        m = shade(code - 0x2590)
    elif code == 0x2594:
        m[:CELL_H // 8] = 1
    elif code == 0x2595:
        m[:, CELL_W - CELL_W // 8:] = 1
    elif 0x2596 <= code <= 0x259F:
        # quadrants, as upper left, upper right, lower left, lower right
        parts = {0x2596: "0010", 0x2597: "0001", 0x2598: "1000", 0x2599: "1011", 0x259A: "1001",
                 0x259B: "1110", 0x259C: "1101", 0x259D: "0100", 0x259E: "0110", 0x259F: "0111"}[code]
        h, w = CELL_H // 2, CELL_W // 2
        for k, on in enumerate(parts):
            if on == "1":
                m[(k // 2) * h:(k // 2 + 1) * h, (k % 2) * w:(k % 2 + 1) * w] = 1
    else:
        return None
    return m


class Glyphs:
    """Coverage masks of characters: exact for blocks and shades, from the
    font (drawn 4 x larger and averaged) for the rest."""

    def __init__(self):
        self.masks = {" ": np.zeros((CELL_H, CELL_W))}
        self.font = None

    def font_mask(self, ch):
        scale = 4
        if self.font is None:
            path = subprocess.run(["fc-match", "-f", "%{file}", "DejaVu Sans Mono"], capture_output=True,
                                  text=True).stdout.strip()
            probe = ImageFont.truetype(path, 100)
            self.font = ImageFont.truetype(path, int(round(100 * CELL_W * scale / probe.getlength("M"))))
        ascent, descent = self.font.getmetrics()
        img = Image.new("L", (CELL_W * scale, CELL_H * scale), 0)
        ImageDraw.Draw(img).text((0, (CELL_H * scale - ascent - descent) // 2), ch, font=self.font, fill=255)
        return np.asarray(img, dtype=np.float64).reshape(CELL_H, scale, CELL_W, scale).mean(axis=(1, 3)) / 255

    def __getitem__(self, ch):
        if ch not in self.masks:
            m = block(ord(ch))
            self.masks[ch] = m if m is not None else self.font_mask(ch)
        return self.masks[ch]


GLYPHS = Glyphs()


def draw(rows):
    """The art in linear light, (lines x 16, columns x 8, 3); cells a line
    does not reach are black."""
    columns = max(len(r) for r in rows)
    img = np.zeros((len(rows) * CELL_H, columns * CELL_W, 3))
    for y, row in enumerate(rows):
        for x, (ch, f, b) in enumerate(row):
            m = GLYPHS[ch][:, :, None]
            img[y * CELL_H:(y + 1) * CELL_H, x * CELL_W:(x + 1) * CELL_W] = linear(f) * m + linear(b) * (1 - m)
    return img


# --------------------------------------------------------------------------- scoring

def scaled(picture_linear, width, height):
    channels = [np.asarray(Image.fromarray(picture_linear[:, :, c].astype(np.float32), "F")
                           .resize((width, height), Image.BICUBIC)) for c in range(3)]
    return np.clip(np.stack(channels, axis=2).astype(np.float64), 0, 1)


def blurred_lab(lin, sigma):
    return rgb2lab(srgb01(gaussian_filter(lin, sigma=(sigma, sigma, 0), mode="nearest")))


def score(picture_linear, art_linear):
    height, width = art_linear.shape[:2]
    reference = scaled(picture_linear, width, height)
    result = {}
    for key, sigma in (("dE", 8), ("dE4", 4), ("dE16", 16)):
        ref_lab, art_lab = blurred_lab(reference, sigma), blurred_lab(art_linear, sigma)
        result[key] = float(deltaE_ciede2000(ref_lab, art_lab).mean())
        if sigma == 8:
            half = CELL_W  # a half cell is 8 x 8 pixels
            result["SSIM"] = float(structural_similarity(ref_lab[half // 2::half, half // 2::half, 0],
                                                         art_lab[half // 2::half, half // 2::half, 0],
                                                         data_range=100.0))
    return result


def picture_linear(path):
    return linear(np.asarray(Image.open(path).convert("RGB")))


# --------------------------------------------------------------------------- the pictures

def run(argv, out_path, cwd=None):
    with open(out_path, "wb") as out:
        done = subprocess.run(argv, stdout=out, stderr=subprocess.DEVNULL, cwd=cwd, check=False)
    return done.returncode == 0 and os.path.getsize(out_path) > 0


def make_pictures(work):
    """(name, file kelvorn reads, PNG of the same pixels) for each picture."""
    pictures = []
    examples = os.path.join(ROOT, "examples")
    for name in sorted(os.listdir(examples)):
        path = os.path.join(examples, name)
        stem, ext = os.path.splitext(name)
        png = os.path.join(work, f"{stem}-{ext[1:]}.png")
        if ext == ".bmp":
            subprocess.run(["convert", path, png], check=True)
        elif ext in (".ilbm", ".acbm"):
            if not run(["sh", "-c", f"ilbmtoppm {path!r} 2>/dev/null | pnmtopng"], png):
                continue
        else:
            continue
        pictures.append((name, path, png))
    for builtin in ("rose", "logo", "wizard", "netscape", "granite"):
        bmp = os.path.join(work, builtin + ".bmp")
        png = os.path.join(work, builtin + ".png")
        subprocess.run(["convert", builtin + ":", "-type", "TrueColor", "BMP3:" + bmp], check=True)
        subprocess.run(["convert", bmp, png], check=True)
        pictures.append((builtin + ":", bmp, png))
    ham = os.path.join(work, "rose-ham6.ilbm")
    if run(["sh", "-c", "convert rose: ppm:- | ppmtoilbm -quiet -ham6 -hamforce"], ham):
        png = os.path.join(work, "rose-ham6.png")
        if run(["sh", "-c", f"ilbmtoppm {ham!r} 2>/dev/null | pnmtopng"], png):
            pictures.append(("rose: as HAM6 ILBM", ham, png))
    gradient = os.path.join(work, "gradient.bmp")
    subprocess.run(["convert", "-size", "200x320", "gradient:#0040ff-#ffc000", "-rotate", "90", "-type",
                    "TrueColor", "BMP3:" + gradient], check=True)
    png = os.path.join(work, "gradient.png")
    subprocess.run(["convert", gradient, png], check=True)
    pictures.append(("horizontal gradient", gradient, png))
    return pictures


def columns(kelvorn):
    """(title, command for a picture's kelvorn file and its PNG)."""
    cols = [(title, lambda src, png, o=options: [kelvorn, "--utf8", src] + o) for title, options in KELVORN_MODES]
    if shutil.which("chafa"):
        cols.append(("chafa -c 16", lambda src, png: ["chafa", "-f", "symbols", "-c", "16", "--size", "80x", png]))
    if shutil.which("img2txt"):
        cols.append(("img2txt", lambda src, png: ["img2txt", "-W", "80", png]))
    return cols


def check_scorer(pictures, work):
    """The scorer against what it must tell: the picture itself as true-colour
    half blocks below 1, random cells above 25."""
    rng = np.random.default_rng(1)
    print("Scorer check (true-colour half blocks of the picture; random cells):\n")
    for name, _, png in pictures[:4]:
        img = Image.open(png).convert("RGB")
        w = min(80, img.width)
        h = max(2, round(img.height * w / img.width / 2) * 2)
        px = np.asarray(img.resize((w, h), Image.BOX)).astype(int)
        lines = []
        for y in range(0, h, 2):
            lines.append("".join("\x1b[38;2;%d;%d;%d;48;2;%d;%d;%dm\u2580" % (*px[y, x], *px[y + 1, x])
                                 for x in range(w)) + "\x1b[0m")
        exact = os.path.join(work, "exact.txt")
        open(exact, "w", encoding="utf-8").write("\n".join(lines) + "\n")
        noise = os.path.join(work, "noise.txt")
        chars = " \u2591\u2592\u2593\u2588\u2584\u2580"
        open(noise, "w", encoding="utf-8").write("\n".join(
            "".join("\x1b[0;%d;%dm%s" % (30 + rng.integers(8), 40 + rng.integers(8), chars[rng.integers(7)])
                    for _ in range(w)) for _ in range(h // 2)) + "\n")
        src = picture_linear(png)
        print(f"- {name}: true colour {score(src, draw(cells_of(*art_text(exact))))['dE']:.2f}, "
              f"random {score(src, draw(cells_of(*art_text(noise))))['dE']:.2f}")
    print()


def wall_time(argv):
    null = [(os.POSIX_SPAWN_OPEN, fd, os.devnull, os.O_WRONLY, 0) for fd in (1, 2)]
    start = time.perf_counter()
    pid = os.posix_spawnp(argv[0], argv, os.environ, file_actions=null)
    os.waitpid(pid, 0)
    return time.perf_counter() - start


def speed(kelvorn, pictures):
    if not shutil.which("chafa"):
        print("chafa is not installed: nothing to time against")
        return
    print("| picture | kelvorn --fit --best /d ms | chafa -c 16 ms | chafa / kelvorn (target >= 5) |")
    print("|---|---|---|---|")
    for name, src, png in pictures:
        commands = {"kelvorn": [kelvorn, "--fit", "--best", "--utf8", src, "/d"],
                    "chafa": ["chafa", "-f", "symbols", "-c", "16", "--size", "80x", png]}
        times = {k: [] for k in commands}
        for _ in range(15):
            for k, argv in commands.items():
                times[k].append(wall_time(argv))
        ratios = [c / k for c, k in zip(times["chafa"], times["kelvorn"])]
        k_ms, c_ms = statistics.median(times["kelvorn"]) * 1000, statistics.median(times["chafa"]) * 1000
        ratio = statistics.median(ratios)
        print(f"| {name} | {k_ms:.2f} | {c_ms:.2f} | {ratio:.1f} {'met' if ratio >= 5 else 'MISSED'} |")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build-bench"))
    parser.add_argument("--check", action="store_true")
    parser.add_argument("--speed", action="store_true")
    parser.add_argument("--keep")
    parser.add_argument("--only", nargs="*")
    args = parser.parse_args()
    kelvorn = os.path.join(args.build, "kelvorn")
    if not os.access(kelvorn, os.X_OK):
        subprocess.run(["cmake", "-S", ROOT, "-B", args.build, "-DCMAKE_BUILD_TYPE=Release", "-DKELVORN_TESTS=OFF"],
                       check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", args.build, "-j", "--target", "kelvorn"], check=True,
                       stdout=subprocess.DEVNULL)
    work = args.keep or tempfile.mkdtemp(prefix="kelvorn-quality-")
    os.makedirs(work, exist_ok=True)
    try:
        pictures = make_pictures(work)
        if args.only:
            pictures = [p for p in pictures if p[0] in args.only]
        if args.speed:
            speed(kelvorn, pictures)
            return 0
        if args.check:
            check_scorer(pictures, work)
        cols = columns(kelvorn)
        scores = {title: [] for title, _ in cols}
        print("| picture | " + " | ".join(title for title, _ in cols) + " |")
        print("|---|" + "---|" * len(cols))
        for name, src, png in pictures:
            source = picture_linear(png)
            row = []
            for k, (title, command) in enumerate(cols):
                art = os.path.join(work, f"{os.path.basename(png)[:-4]}.{k}.txt")
                if not run(command(src, png), art):
                    row.append("failed")
                    continue
                drawn = draw(cells_of(*art_text(art)))
                if args.keep:
                    Image.fromarray((srgb01(drawn) * 255 + 0.5).astype(np.uint8)).save(art[:-4] + ".png")
                s = score(source, drawn)
                scores[title].append(s)
                row.append(f"{s['dE']:.2f}")
            print(f"| {name} | " + " | ".join(row) + " |")
        for key in ("dE", "SSIM", "dE4", "dE16"):
            means = [f"{statistics.mean(s[key] for s in scores[t]):.{3 if key == 'SSIM' else 2}f}"
                     if scores[t] else "-" for t, _ in cols]
            label = {"dE": "**mean dE**", "SSIM": "mean SSIM", "dE4": "mean dE at sigma 4",
                     "dE16": "mean dE at sigma 16"}[key]
            print(f"| {label} | " + " | ".join(means) + " |")
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
