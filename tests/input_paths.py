#!/usr/bin/env python3
"""Inputs from anywhere: the bundled examples through standard input ("-"),
through a pipe, through /dev/stdin and through a FIFO give the same art as the
file itself; every example and fixture that converts, and reads no further
than its last byte, does so at once on a pipe its writer keeps open; and
crafted files that declare huge pictures give their exact output. The expected
art of the crafted files is built here from what it must be: one escape
sequence, then the same character cell after cell.

Usage: input_paths.py KELVORN_BINARY SOURCE_DIR
The converter is started behind the words of $KELVORN_RUN (an emulator, or
nothing); $KELVORN_PLATFORM names the platform ("windows" has no FIFOs).
"""
import os
import shlex
import subprocess
import sys
import tempfile

KELVORN, SOURCE = sys.argv[1], sys.argv[2]
LAUNCHER = shlex.split(os.environ.get("KELVORN_RUN", ""))
PLATFORM = os.environ.get("KELVORN_PLATFORM", "native")
EXAMPLES = os.path.join(SOURCE, "examples")
FIXTURES = os.path.join(SOURCE, "tests", "fixtures")
BAD_FILE = b"bad or missing file...\r\n"
TIMEOUT = 20  # seconds; the slowest of these runs takes a few milliseconds

failures = []


def run(args, stdin=None, shell_input=None, timeout=TIMEOUT):
    """Exit status and standard output of one run; shell_input is a shell
    command whose output is piped in."""
    command = LAUNCHER + [KELVORN] + args
    if shell_input is not None:
        feeder = subprocess.Popen(shell_input, shell=True, stdout=subprocess.PIPE)
        try:
            result = subprocess.run(command, stdin=feeder.stdout, stdout=subprocess.PIPE, timeout=timeout)
        finally:
            feeder.stdout.close()
            feeder.kill()
            feeder.wait()
    else:
        result = subprocess.run(command, stdin=stdin, stdout=subprocess.PIPE, timeout=timeout)
    return result.returncode, result.stdout


def check(name, got, expected):
    if got == expected:
        print(f"ok: {name}")
        return
    print(f"FAILED: {name}")
    for label, value in (("expected", expected), ("got", got)):
        status, output = value
        print(f"  {label}: status {status}, {len(output)} bytes, starting {output[:80]!r}")
    failures.append(name)


def renamed(output, name):
    """The output of a run as it reads for another file argument."""
    start = output.find(b"Converting <")
    if start < 0:
        return output
    end = output.index(b">", start)
    return output[:start] + b"Converting <" + name.encode() + output[end:]


def same_art_from_everywhere():
    for example in ("testcard.bmp", "testcard4.bmp", "plasma.bmp", "testcard.ilbm", "rings.ilbm"):
        path = os.path.join(EXAMPLES, example)
        for switches in ([], ["/d"], ["/mo"]):
            status, output = run([path] + switches)
            for name, args, how in (
                ("-", ["-"], "redirected"),
                ("-", ["-"], "piped"),
                ("/dev/stdin", ["/dev/stdin"], "piped"),
            ):
                if name == "/dev/stdin" and PLATFORM == "windows":
                    continue  # a POSIX name: Windows has no /dev
                label = f"{example} {' '.join(switches)} as {name}, {how}"
                if how == "redirected":
                    with open(path, "rb") as f:
                        got = run(args + switches, stdin=f)
                else:
                    got = run(args + switches, shell_input=f"cat {shlex.quote(path)}")
                check(label, got, (status, renamed(output, name)))
            if PLATFORM == "windows":
                continue  # no FIFOs there
            with tempfile.TemporaryDirectory() as scratch:
                fifo = os.path.join(scratch, "picture.fifo")
                os.mkfifo(fifo)
                feeder = subprocess.Popen(f"cat {shlex.quote(path)} > {shlex.quote(fifo)}", shell=True)
                got = run([fifo] + switches)
                feeder.wait(timeout=TIMEOUT)
                check(f"{example} {' '.join(switches)} through a FIFO", got, (status, renamed(output, fifo)))


def header(name, w, h, d):
    return f"Converting <{name}> {w}x{h}x{d} to ANSI....\r\n\r\n".encode()


CLOSING = b"\033[0;40;31m\r\n"
BLACK_LINES = b"\033[0;40;30m" + b" " * (80 * 32768)  # 32768 lines of black cells
BLUE_LINES = b"\033[0;44;30m" + b" " * (80 * 32768)   # the same in blue (0, 0, 170)


def crafted_files():
    # 65535 x 65535, 8 planes, a BODY chunk with no data: every pixel reads as
    # 255 (white); the last line's lower pixels lie below the picture (black).
    name = os.path.join(FIXTURES, "huge-bodyless.iff")
    white = b"\033[1;37;40m" + b"\xdb" * (80 * 32767) + b"\033[1;37;40m" + b"\xdf" * 80
    check("65535 x 65535 picture with no body data", run([name]),
          (0, b"raw-bw=8192" + header(name, 65535, 65535, 8) + white + CLOSING))

    # No planes: bodies that read nothing, each replacing the one before.
    for fixture, bodies, message in (
        ("huge-two-bodies.iff", 2, b"raw-bw=8192"),
        ("huge-100-bodies.iff", 100, b"raw-bw=8192"),
        ("huge-8187-bodies.iff", 8187, b"\tUnknown Compression Algorithm\r\n"),
    ):
        name = os.path.join(FIXTURES, fixture)
        check(f"{bodies} bodies of 65535 x 65535", run([name]),
              (0, message * bodies + header(name, 65535, 65535, 0) + BLACK_LINES + CLOSING))

    # A HAM6 picture of 100 bodies of an unknown compression, which read
    # nothing: every pixel is the value 0, palette entry 0, blue; and so is
    # every pixel outside the picture.
    name = os.path.join(FIXTURES, "huge-ham-100-bodies.iff")
    check("100 HAM bodies of 65535 x 65535", run([name]),
          (0, b"\tUnknown Compression Algorithm\r\n" * 100 + header(name, 65535, 65535, 6) + BLUE_LINES + CLOSING))


def refused_at_once():
    # A BMP header declaring 2^31 - 1 rows of 80 pixels, with three rows behind it.
    tall = os.path.join(FIXTURES, "tall-bmp-three-rows.bmp")
    check("2^31 - 1 rows declared, three on a pipe", run(["-"], shell_input=f"cat {shlex.quote(tall)}"),
          (1, BAD_FILE))
    check("endless zeros on a pipe", run(["-"], shell_input="cat /dev/zero"), (1, BAD_FILE))
    check("an empty pipe", run(["-"], shell_input="true"), (1, BAD_FILE))


# The longest a conversion through a pipe left open may take: far more than the
# milliseconds it needs, far less than the minute its writer stays.
OPEN_PIPE_TIMEOUT = 10

# Files whose reading goes on past their last byte, as in a file: a BODY with
# no data reads its pixels as 255 up to the end of the input, and RLE codes
# with no end of the bitmap are read up to the end of the input, which only a
# closed pipe tells.
READS_PAST_ITS_END = {"huge-bodyless.iff", "fuzz-rle8-wide-fit-oom.bmp", "fuzz-rle8-wide-fit-timeout.bmp"}


def pictures_to_feed():
    """Every bundled example and every fixture that converts, by path."""
    for folder in (EXAMPLES, FIXTURES):
        for name in sorted(os.listdir(folder)):
            path = os.path.join(folder, name)
            if name in READS_PAST_ITS_END:
                continue
            expected = run([path])
            if expected[0] == 0:
                yield path, expected


def a_pipe_left_open():
    # The writer keeps the pipe open for a minute after the picture's last
    # byte: the conversion must end with the picture, not wait for the pipe to
    # close.
    for path, expected in pictures_to_feed():
        try:
            got = run(["-"], shell_input=f"cat {shlex.quote(path)}; exec sleep 60", timeout=OPEN_PIPE_TIMEOUT)
        except subprocess.TimeoutExpired:
            got = (None, b"(still waiting for the pipe to close)")
        check(f"{os.path.basename(path)} on a pipe its writer keeps open", got,
              (expected[0], renamed(expected[1], "-")))


def chunk(chunk_id, data):
    pad = b"\0" if len(data) % 2 else b""
    return chunk_id + len(data).to_bytes(4, "big") + data + pad


def reading_past_the_end_waits_for_it():
    # Where the reading goes on past the last byte, as it does in a file, the
    # conversion waits for the end of the pipe and reads what comes until then.
    # An 8 x 2 picture of one plane whose walk goes past the end of its form:
    # the walk stops 8 bytes early, one byte later per odd chunk, and there are
    # nine odd chunks. Its writer pauses, then sends a colour map that turns
    # the black and white picture red and blue.
    bmhd = bytes([0, 8, 0, 2]) + bytes(4) + bytes([1, 0, 0, 0]) + bytes(8)
    chunks = (chunk(b"BMHD", bmhd) + chunk(b"CMAP", bytes([0, 0, 0, 255, 255, 255]))
              + chunk(b"ANNO", b"x") * 9 + chunk(b"BODY", bytes([0xF0, 0, 0x0F, 0])))
    picture = b"FORM" + (4 + len(chunks)).to_bytes(4, "big") + b"ILBM" + chunks
    later = chunk(b"CMAP", bytes([170, 0, 0, 0, 0, 170]))
    with tempfile.TemporaryDirectory() as scratch:
        first, whole = os.path.join(scratch, "first.iff"), os.path.join(scratch, "whole.iff")
        with open(first, "wb") as f:
            f.write(picture)
        with open(whole, "wb") as f:
            f.write(picture + later)
        expected = run([whole])
        got = run(["-"], shell_input=f"cat {shlex.quote(first)}; sleep 1; tail -c {len(later)} {shlex.quote(whole)}")
        check("an IFF whose walk passes the form's end, its last chunk late on a pipe", got,
              (expected[0], renamed(expected[1], "-")))
    for name in sorted(READS_PAST_ITS_END):
        path = os.path.join(FIXTURES, name)
        expected = run([path])
        got = run(["-"], shell_input=f"cat {shlex.quote(path)}; sleep 1")
        check(f"{name} on a pipe closed a second after its last byte", got,
              (expected[0], renamed(expected[1], "-")))


same_art_from_everywhere()
crafted_files()
refused_at_once()
a_pipe_left_open()
reading_past_the_end_waits_for_it()
print(f"{len(failures)} failed")
sys.exit(1 if failures else 0)
