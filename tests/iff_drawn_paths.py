#!/usr/bin/env python3
"""IFF pictures whose CMAP or CAMG comes behind the BODY, from a file (drawn
as the rows arrive) and through a pipe (kept, then drawn), with and without
--fit: each gives its reviewed art (tests/expected/iff-*.ans), where the
later chunk takes effect exactly as it did before pictures were drawn as
their rows arrive.

Usage: iff_drawn_paths.py KELVORN_BINARY SOURCE_DIR
The converter is started behind the words of $KELVORN_RUN (an emulator, or
nothing).
"""
import os
import shlex
import subprocess
import sys

KELVORN, SOURCE = sys.argv[1], sys.argv[2]
LAUNCHER = shlex.split(os.environ.get("KELVORN_RUN", ""))
CASES = (
    ("iff-cmap-behind-body.ilbm", "a CMAP behind the BODY"),
    ("iff-ham-on-behind-body.ilbm", "HAM turned on by a CAMG behind the BODY"),
    ("iff-ham-off-behind-body.ilbm", "HAM turned off by a CAMG behind the BODY"),
)
MODES = ((), ("--fit",))

failures = 0
for fixture, what in CASES:
    path = os.path.join("tests", "fixtures", fixture)
    for mode in MODES:
        name = fixture[: -len(".ilbm")] + (".fit" if mode else ".colour") + ".ans"
        with open(os.path.join(SOURCE, "tests", "expected", name), "rb") as f:
            expected = f.read()
        from_file = subprocess.run(LAUNCHER + [KELVORN, path, *mode], cwd=SOURCE, stdout=subprocess.PIPE).stdout
        with open(os.path.join(SOURCE, path), "rb") as f:
            piped = subprocess.run(LAUNCHER + [KELVORN, "-", *mode], cwd=SOURCE, input=f.read(),
                                   stdout=subprocess.PIPE).stdout
        # The header line names the file as typed.
        piped = piped.replace(b"Converting <->", b"Converting <" + path.encode() + b">")
        for how, got in (("from the file", from_file), ("through a pipe", piped)):
            label = f"{what}, {' '.join(mode) or 'no switch'}, {how}"
            if got == expected:
                print(f"ok: {label}")
            else:
                print(f"FAILED: {label}: {len(got)} bytes, expected {len(expected)}")
                failures += 1
sys.exit(1 if failures else 0)
