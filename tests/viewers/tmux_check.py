"""The art on a real terminal: a small picture 80 pixels wide is converted and
shown in a tmux pane, which is captured with its escape sequences; the pane
must hold the header, an empty line, three rows of 80 cells in the meant
colours, and nothing after. Twice: the code page 437 art piped through iconv
into a pane 80 columns wide (its lines carry no line ends: the terminal wraps
them), and the --utf8 art as it is in a pane 120 columns wide, where every
line must end by itself or the rows would run together. Cells are compared by
their characters and colours, not by bytes: tmux writes sequences of its own.

Usage: tmux_check.py KELVORN
The picture is written by the picture writer's front end, named by
$KELVORN_WRITE_PICTURE and started behind the words of $KELVORN_RUN (an
emulator, or nothing), as the build's own binaries are.
"""
import os
import re
import shlex
import subprocess
import sys
import tempfile
import time

WRITE_PICTURE = os.environ.get("KELVORN_WRITE_PICTURE", "")
LAUNCHER = shlex.split(os.environ.get("KELVORN_RUN", ""))

# Four bands of 20 columns over 6 rows: red; bright green; blue over white on
# alternate rows; grey (128, 128, 128), which dithering draws as white over black.
PALETTE = [(0, 0, 0), (170, 0, 0), (85, 255, 85), (0, 0, 170), (255, 255, 255), (128, 128, 128)]
MEANT = [({1}, {1}), ({10}, {10}), ({4}, {15}), ({15, 0}, {15, 0})]  # per band: upper, lower


def band_picture(path):
    """Writes the bands as an 8-bit BMP through the picture writer's front end."""
    indices = bytes([1, 2, 3 if y % 2 == 0 else 4, 5][x // 20] for y in range(6) for x in range(80))
    palette = b"".join(bytes(c) for c in PALETTE)
    subprocess.run(LAUNCHER + [WRITE_PICTURE, "bmp", path, "width=80", "height=6", "bits=8",
                               f"colours={len(PALETTE)}", "size_image=pixels", "pixels_per_metre=0"],
                   input=palette + indices, check=True)


def cells(line):
    """(character, upper colour numbers, lower colour numbers) for each cell of a captured line."""
    fg, bg, bold = 7, 0, False
    out = []
    for sequence, text in re.findall(r"\x1b\[([0-9;]*)m|([^\x1b])", line):
        if text:
            front = fg + 8 if bold else fg
            look = {" ": ({bg}, {bg}), "\u2588": ({front}, {front}), "\u2580": ({front}, {bg}),
                    "\u2584": ({bg}, {front}), "\u2592": ({front, bg}, {front, bg})}.get(text, (set(), set()))
            out.append((text,) + look)
            continue
        for p in (int(v) if v else 0 for v in sequence.split(";")):
            if p == 0:
                fg, bg, bold = 7, 0, False
            elif p == 1:
                bold = True
            elif p == 22:
                bold = False
            elif 30 <= p <= 37:
                fg = p - 30
            elif p == 39:
                fg = 7
            elif 40 <= p <= 47:
                bg = p - 40
            elif p == 49:
                bg = 0
            elif 90 <= p <= 97:
                fg, bold = p - 90, True
    return out


def capture(command, width):
    """The pane of a tmux window `width` columns wide that runs command, as
    capture-pane -e gives it, once the shade characters of the last band show
    on all three rows (or after five seconds)."""
    server = ["tmux", "-L", f"kelvorn-check-{os.getpid()}-{width}", "-f", "/dev/null"]
    subprocess.run(server + ["new-session", "-d", "-x", str(width), "-y", "12", f"{command}; sleep 60"], check=True)
    try:
        captured = ""
        for _ in range(50):
            time.sleep(0.1)
            captured = subprocess.run(server + ["capture-pane", "-e", "-p"], stdout=subprocess.PIPE,
                                      text=True, check=True).stdout
            if captured.count("\u2592") >= 3 * 20:
                break
    finally:
        subprocess.run(server + ["kill-server"], check=False)
    return captured


def check(name, captured, picture):
    lines = captured.split("\n")
    problems = []
    if not lines[0].startswith(f"Converting <{picture}> 80x6x8 to ANSI...."):
        problems.append(f"header: {lines[0]!r}")
    if len(lines) < 5 or cells(lines[1]):
        problems.append("no empty line after the header")
    for row in range(3):
        row_cells = cells(lines[2 + row]) if 2 + row < len(lines) else []
        if len(row_cells) != 80:
            problems.append(f"row {row}: {len(row_cells)} cells")
            continue
        for x, (char, upper, lower) in enumerate(row_cells):
            meant_upper, meant_lower = MEANT[x // 20]
            shade = len(meant_upper) > 1
            ok = (upper <= meant_upper and lower <= meant_lower and char == "\u2592") if shade \
                else (upper == meant_upper and lower == meant_lower)
            if not ok and len(problems) < 6:
                problems.append(f"row {row} cell {x}: {char!r} shows {sorted(upper)}/{sorted(lower)}, "
                                f"meant {sorted(meant_upper)}/{sorted(meant_lower)}")
    if any(cells(line) for line in lines[5:]):
        problems.append("cells after the third row")
    print(f"ok: {name}: 3 rows of 80 cells in the meant colours" if not problems else f"FAILED: {name}")
    for p in problems:
        print("   ", p)
    if problems:
        print("    the pane:")
        for line in lines[:7]:
            print("     ", repr(line[:160]))
    return not problems


def main():
    kelvorn = sys.argv[1]
    if not WRITE_PICTURE:
        print("KELVORN_WRITE_PICTURE names no picture writer")
        return 1
    with tempfile.TemporaryDirectory() as work:
        picture = os.path.join(work, "bands.bmp")
        band_picture(picture)
        cp437 = os.path.join(work, "bands.utf8")
        subprocess.run(f"'{kelvorn}' '{picture}' /d | iconv -f CP437 -t UTF-8 > '{cp437}'", shell=True, check=True)
        utf8 = os.path.join(work, "bands-utf8.ans")
        subprocess.run(f"'{kelvorn}' '{picture}' /d --utf8 > '{utf8}'", shell=True, check=True)
        results = [check("code page 437 through iconv, 80 columns", capture(f"cat '{cp437}'", 80), picture),
                   check("--utf8, 120 columns", capture(f"cat '{utf8}'", 120), picture)]
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
