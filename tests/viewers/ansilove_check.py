"""The art as a real ANSI renderer shows it: ansilove draws the art of the
bundled examples to PNG, and every cell's upper and lower half must show the
text colours that the conversion meant, on a grid 80 columns wide with one row
of cells per line of art.

The meant colours come from a model of the matching written here from the
published rules (nearest text colour by L1 distance, best pair of two), applied
to the picture as PIL reads it. Both stay apart from the program's own reader
and matching on purpose: a fault shared with them would pass unseen. ansilove's
palette is the VGA one, so colours are compared by number: its 16 colours are
learnt from a file that paints each.

Usage: ansilove_check.py KELVORN SOURCE_DIR
"""
import os
import subprocess
import sys
import tempfile
from functools import lru_cache

from PIL import Image

TEXT_COLOURS = [
    (0, 0, 0), (170, 0, 0), (0, 170, 0), (170, 170, 0), (0, 0, 170), (170, 0, 170), (0, 85, 170),
    (170, 170, 170), (85, 85, 85), (255, 85, 85), (85, 255, 85), (255, 255, 85), (85, 85, 255),
    (255, 85, 255), (85, 255, 255), (255, 255, 255),
]
CELL_W, CELL_H = 8, 16
UPPER_ROWS = (1, 3, 5)     # the upper half block covers pixel rows 0-6
LOWER_ROWS = (9, 11, 13)    # the lower half block rows 7-15
SAMPLE_COLUMNS = (1, 3, 4, 6)


def l1(a, b):
    return sum(abs(x - y) for x, y in zip(a, b))


@lru_cache(maxsize=None)
def nearest(c):
    return min(range(16), key=lambda k: (l1(TEXT_COLOURS[k], c), k))


@lru_cache(maxsize=None)
def best_pair(c, count):
    best, best_e = None, None
    for bg in range(count):
        for fg in range(16):
            e = sum(abs(TEXT_COLOURS[fg][i] + TEXT_COLOURS[bg][i] - 2 * c[i]) for i in range(3))
            if best_e is None or e < best_e:
                best, best_e = (fg, bg), e
    return best


def render(ans_bytes, work, name):
    ans = os.path.join(work, name + ".ans")
    png = os.path.join(work, name + ".png")
    with open(ans, "wb") as f:
        f.write(ans_bytes)
    subprocess.run(["ansilove", "-q", "-o", png, ans], check=True, stdout=subprocess.DEVNULL)
    return Image.open(png).convert("RGB")


def learn_palette(work):
    """ansilove's RGB for each text colour number."""
    cells = b""
    for k in range(8):
        cells += b"\033[0;4%dm " % k
    for k in range(8):
        cells += b"\033[1;3%d;40m\xdb" % k
    image = render(cells + b"\033[0m\r\n", work, "palette")
    return [image.getpixel((k * CELL_W + 4, 8)) for k in range(16)]


def colour_number(palette, rgb, known={}):
    """The text colour number whose ansilove colour is nearest to rgb."""
    if rgb not in known:
        known[rgb] = min(range(16), key=lambda k: l1(palette[k], rgb))
    return known[rgb]


def shown(image, palette, line, column, rows):
    """The set of colour numbers seen in one half of a cell."""
    numbers = set()
    for y in rows:
        for x in SAMPLE_COLUMNS:
            numbers.add(colour_number(palette, image.getpixel((column * CELL_W + x, line * CELL_H + y))))
    return numbers


def meant_cells(picture_path, dither, mono):
    """For each line and column: the colour numbers meant for the upper half and the lower half."""
    picture = Image.open(picture_path)
    width, height = picture.size
    flat = picture.getpalette()
    palette = [tuple(flat[3 * i:3 * i + 3]) for i in range(len(flat) // 3)]
    entry0 = palette[0]

    def colour(x, y):
        return palette[picture.getpixel((x, y))] if y < height else entry0

    lines = []
    for line in range((height + 1) // 2):
        cells = []
        for x in range(min(width, 80)):
            upper, lower = colour(x, 2 * line), colour(x, 2 * line + 1)
            if mono:
                U, L = max(upper) // 52, max(lower) // 52
                # Monochrome art is drawn in the renderer's default grey (7) on black.
                if U == 4 and L == 0:
                    cells.append(({7}, {0}))
                elif U == 0 and L == 4:
                    cells.append(({0}, {7}))
                elif U == 0:
                    cells.append(({0}, {0}))
                elif U == 4:
                    cells.append(({7}, {7}))
                else:
                    cells.append(({0, 7}, {0, 7}))  # a shade: some of each
                continue
            t, u = nearest(upper), nearest(lower)
            if t != u:
                # A bright upper class shows a bright lower one at normal intensity.
                cells.append(({t}, {u % 8 if t >= 8 else u}))
                continue
            full = best_pair(upper, 16)
            if not dither or full[0] == full[1]:
                cells.append(({t}, {t}))
            else:
                fg, bg = best_pair(upper, 8)
                cells.append(({fg, bg}, {fg, bg}))
        lines.append(cells)
    return lines


def check(kelvorn, source, example, switches, work, palette):
    path = os.path.join(source, "examples", example)
    output = subprocess.run([kelvorn, path] + switches, stdout=subprocess.PIPE, check=True).stdout
    art = output.split(b"\r\n", 2)[2]  # after the header line and the empty line
    name = example + "".join(switches).replace("/", "-")
    image = render(art, work, name)
    meant = meant_cells(path, "/d" in switches, "/m" in switches)
    problems = []
    if image.size != (80 * CELL_W, len(meant) * CELL_H):
        problems.append(f"image {image.size}, expected {(80 * CELL_W, len(meant) * CELL_H)}")
    for line, cells in enumerate(meant):
        for column, (upper, lower) in enumerate(cells):
            got_upper = shown(image, palette, line, column, UPPER_ROWS)
            got_lower = shown(image, palette, line, column, LOWER_ROWS)
            shade = len(upper) > 1
            ok_upper = got_upper <= upper if shade else got_upper == upper
            ok_lower = got_lower <= lower if shade else got_lower == lower
            if not (ok_upper and ok_lower) and len(problems) < 5:
                problems.append(f"line {line} column {column}: shown {sorted(got_upper)}/{sorted(got_lower)}, "
                                f"meant {sorted(upper)}/{sorted(lower)}")
    status = "ok" if not problems else "FAILED"
    print(f"{status}: {example} {' '.join(switches) or '(colour)'}: {len(meant)} lines, image {image.size}")
    for p in problems:
        print("   ", p)
    return not problems


def main():
    kelvorn, source = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as work:
        palette = learn_palette(work)
        cases = [
            ("testcard.bmp", []), ("testcard.bmp", ["/d"]), ("testcard.bmp", ["/m"]),
            ("testcard4.bmp", []), ("plasma.bmp", []), ("plasma.bmp", ["/d"]), ("plasma.bmp", ["/m"]),
        ]
        results = [check(kelvorn, source, example, switches, work, palette) for example, switches in cases]
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
