#!/usr/bin/env python3
"""--utf8 art read back: the art of each bundled example under --utf8,
converted with `iconv -f UTF-8 -t CP437`, holds the characters of its reviewed
art (tests/expected/) line by line, every line ended by LF, and the lines
before the art are the reviewed ones with LF for CR LF. Escape sequences are
left out of the comparison: under --utf8 they differ where every line ends.

Usage: utf8_art.py KELVORN_BINARY SOURCE_DIR
The converter is started behind the words of $KELVORN_RUN (an emulator, or
nothing). Exit status 77 (skipped) where iconv is missing.
"""
import os
import re
import shlex
import shutil
import subprocess
import sys

KELVORN, SOURCE = sys.argv[1], sys.argv[2]
LAUNCHER = shlex.split(os.environ.get("KELVORN_RUN", ""))
TIMEOUT = 20  # seconds; each run takes a few milliseconds
SEQUENCE = re.compile(rb"\x1b\[[0-9;]*m")


def split_art(output, line_end):
    """The lines ahead of the art (header and diagnostics, up to the empty
    line) and the art after them."""
    end = output.index(line_end * 2) + 2 * len(line_end)
    return output[:end], output[end:]


def cells(art):
    """The characters of art, without its escape sequences and line ends."""
    return SEQUENCE.sub(b"", art).replace(b"\r", b"").replace(b"\n", b"")


def check(example, switches, name):
    expected = open(os.path.join(SOURCE, "tests", "expected", name + ".ans"), "rb").read()
    args = [os.path.join("examples", example)] + ([] if switches == "-" else [switches]) + ["--utf8"]
    result = subprocess.run(LAUNCHER + [KELVORN] + args, cwd=SOURCE, stdout=subprocess.PIPE, timeout=TIMEOUT)
    problems = []
    if result.returncode != 0:
        problems.append(f"status {result.returncode}")
    head, art = split_art(result.stdout, b"\n")
    expected_head, expected_art = split_art(expected, b"\r\n")
    if head != expected_head.replace(b"\r\n", b"\n"):
        problems.append(f"lines ahead of the art: {head!r}")
    if b"\r" in art:
        problems.append("a CR in the art")
    converted = subprocess.run(["iconv", "-f", "UTF-8", "-t", "CP437"], input=art, stdout=subprocess.PIPE)
    if converted.returncode != 0:
        problems.append("iconv could not convert the art")
    lines = converted.stdout.split(b"\n")
    if lines[-1] != b"":
        problems.append("the art does not end with a line end")
    lines = lines[:-1]
    # The reviewed art's characters, cut into lines of the cells a line holds.
    width = min(int(re.search(rb"> (\d+)x\d+x\d+ to ANSI", head).group(1)), 80)
    want = cells(expected_art)
    rows = [want[i:i + width] for i in range(0, len(want), width)]
    got = [cells(line) for line in lines]
    if got != rows:
        first = next((i for i, (a, b) in enumerate(zip(got, rows)) if a != b), min(len(got), len(rows)))
        problems.append(f"{len(got)} lines of art, {len(rows)} expected; first difference in line {first}")
    print(f"{'ok' if not problems else 'FAILED'}: {example} {switches} --utf8: {len(got)} lines of {width} cells")
    for p in problems:
        print("   ", p)
    return not problems


def main():
    if shutil.which("iconv") is None:
        print("iconv is not installed: skipped")
        return 77
    results = []
    with open(os.path.join(SOURCE, "tests", "expected", "cases.txt")) as cases:
        for line in cases:
            if line.split():
                results.append(check(*line.split()))
    return 0 if results and all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
