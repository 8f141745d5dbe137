#!/usr/bin/env python3
"""Terminal mode through a pseudo-terminal: standard output a terminal of a
given window size and locale, read byte for byte (the terminal in raw mode,
so that it adds no CR of its own).

On a terminal the whole picture is drawn fitted into the window, less one
line for the prompt: the art of the same command line with --fit, /d and the
window as --width and --height, without the header line; UTF-8 as --utf8
writes it where the locale's character set is UTF-8, else code page 437 with
every line ended; the art ends with ESC[0m. --ans and --sauce write what a
pipe gets, and into a pipe beside each run the same command line gives the
reviewed art of tests/expected/, today's bytes.

Usage: terminal_mode.py KELVORN_BINARY SOURCE_DIR
The converter is started behind the words of $KELVORN_RUN (an emulator, or
nothing). Exit status 77 (skipped) on Windows, which has no pseudo-terminals
of this kind.
"""
import fcntl
import os
import re
import select
import shlex
import struct
import subprocess
import sys
import termios
import tty

KELVORN, SOURCE = sys.argv[1], sys.argv[2]
LAUNCHER = shlex.split(os.environ.get("KELVORN_RUN", ""))
PLATFORM = os.environ.get("KELVORN_PLATFORM", "native")
TIMEOUT = 60  # seconds; each run takes a few milliseconds natively
SEQUENCE = re.compile(rb"\x1b\[[0-9;]*m")
RESET = b"\x1b[0m"
UTF8_LOCALE = "C.UTF-8"
C_LOCALE = "C"
WINDOWS = [(40, 20), (80, 24), (200, 60)]

failures = 0


def report(name, problems):
    global failures
    if problems:
        failures += 1
        print(f"FAILED: {name}")
        for problem in problems:
            print(f"    {problem}")
    else:
        print(f"ok: {name}")


def environment(locale):
    env = {k: v for k, v in os.environ.items() if not k.startswith("LC_") and k != "LANG"}
    env["LC_ALL"] = locale
    return env


def on_terminal(args, columns, lines, locale):
    """The run of args with standard output a pseudo-terminal of columns x
    lines (0 x 0: a terminal that gives no size): (status, output, errors)."""
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", lines, columns, 0, 0))
    tty.setraw(slave)
    process = subprocess.Popen(LAUNCHER + [KELVORN] + args, cwd=SOURCE, stdin=subprocess.DEVNULL, stdout=slave,
                               stderr=subprocess.PIPE, env=environment(locale))
    os.close(slave)
    output = b""
    while True:
        ready, _, _ = select.select([master], [], [], TIMEOUT)
        if not ready:
            process.kill()
            break
        try:
            chunk = os.read(master, 65536)
        except OSError:  # the last writer has gone
            break
        if not chunk:
            break
        output += chunk
    os.close(master)
    errors = process.stderr.read()
    process.stderr.close()
    return process.wait(timeout=TIMEOUT), output, errors


def into_pipe(args, locale=UTF8_LOCALE):
    result = subprocess.run(LAUNCHER + [KELVORN] + args, cwd=SOURCE, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=environment(locale),
                            timeout=TIMEOUT)
    return result.returncode, result.stdout, result.stderr


def without_header(output, line_end):
    """What follows the header line and the empty line after it."""
    end = output.index(line_end * 2)
    return output[end + 2 * len(line_end):]


def art_lines(art, utf8):
    """The lines of the art, each a list of its characters without the
    escape sequences; the art ends with a line end."""
    line_end = b"\n" if utf8 else b"\r\n"
    assert art.endswith(line_end), art[-20:]
    lines = SEQUENCE.sub(b"", art).split(line_end)[:-1]
    return [line.decode("utf-8") if utf8 else line.decode("cp437") for line in lines]


def reviewed(name):
    with open(os.path.join(SOURCE, "tests", "expected", name + ".ans"), "rb") as f:
        return f.read()


def check_window(picture, switches, columns, lines, locale, reviewed_name):
    """kelvorn PICTURE SWITCHES on a terminal: the fitted art for the window,
    and into a pipe the reviewed art (when there is one)."""
    args = [picture] + switches
    utf8 = locale == UTF8_LOCALE
    problems = []
    status, output, errors = on_terminal(args, columns, lines, locale)
    if status != 0 or errors != b"":
        problems.append(f"status {status}, standard error {errors!r}")
    box_columns = columns if columns > 0 else 80
    box_lines = (lines if lines > 0 else 24) - 1
    switch = "/" + "d" + "".join(s[1:] for s in switches if s.startswith("/"))
    drawn = [picture, switch, "--fit", "--best", "--width", str(box_columns), "--height", str(box_lines)]
    drawn += [s for s in switches if s.startswith("--")] + (["--utf8"] if utf8 else [])
    _, piped, _ = into_pipe(drawn)
    expected = without_header(piped, b"\n" if utf8 else b"\r\n")
    mono = "m" in switch
    body = output[:-len(RESET)] if not utf8 and not mono else output
    shown = art_lines(body, utf8)
    exactly_80 = any(len(line) == 80 for line in shown)
    if not utf8 and not mono:
        # The closing of a file's art gives way to the reset alone.
        closing = b"\x1b[0;40;31m\r\n"
        assert expected.endswith(closing)
        expected = expected[:-len(closing)] + RESET
    if exactly_80 and not utf8:
        # A file's line of exactly 80 cells has no line end, and the cell
        # after it no sequence of its own: here the characters are those
        # that the UTF-8 terminal shows.
        _, utf8_output, _ = on_terminal(args, columns, lines, UTF8_LOCALE)
        if shown != art_lines(utf8_output, True):
            problems.append("the characters are not those of the UTF-8 terminal")
    elif output != expected:
        problems.append(f"{len(output)} bytes, not the {len(expected)} of {' '.join(drawn)} without its header line")
    if not mono and not output.endswith(RESET if not utf8 else RESET + b"\n"):
        problems.append(f"the art ends with {output[-12:]!r}, not with the reset")
    if mono and b"\x1b" in output:
        problems.append("monochrome art holds an escape sequence")
    if len(shown) > box_lines or any(len(line) > box_columns for line in shown):
        problems.append(f"{max(map(len, shown))} x {len(shown)} cells do not fit {box_columns} x {box_lines}")
    pipe_status, pipe_output, _ = into_pipe(args)
    if pipe_status != 0 or (reviewed_name and pipe_output != reviewed(reviewed_name)):
        problems.append(f"into a pipe: status {pipe_status}, not the bytes of tests/expected/{reviewed_name}.ans")
    size = f"{columns} x {lines}" if columns else "no size"
    report(f"{' '.join(args)} on a terminal of {size}, {locale}: "
           f"{max(map(len, shown))} x {len(shown)} cells", problems)


def check_file_bytes(args, expected, label):
    """--ans and --sauce on a terminal write what a pipe gets."""
    for locale in (UTF8_LOCALE, C_LOCALE):
        status, output, errors = on_terminal(args, 200, 60, locale)
        pipe_status, pipe_output, pipe_errors = into_pipe(args, locale)
        problems = []
        if (status, output, errors) != (pipe_status, pipe_output, pipe_errors):
            problems.append(f"status {status}, {len(output)} bytes, not what a pipe gets "
                            f"(status {pipe_status}, {len(pipe_output)} bytes)")
        if expected is not None and pipe_output != expected:
            problems.append("into a pipe: not the reviewed bytes")
        report(f"{label}: {' '.join(args)} on a terminal, {locale}", problems)


def check_details():
    """The diagnostics of an IFF body, a failure, an explicit side of the box."""
    status, output, errors = on_terminal(["examples/rings.ilbm"], 80, 24, UTF8_LOCALE)
    report("an IFF body's diagnostics go to standard error, ended",
           [] if status == 0 and errors == b"raw-bw=10\n" and b"raw-bw" not in output
           else [f"status {status}, standard error {errors!r}"])
    status, output, errors = on_terminal(["examples/missing.bmp"], 80, 24, UTF8_LOCALE)
    report("a failure writes its message as today",
           [] if (status, output) == (1, b"bad or missing file...\r\n") and
           errors.startswith(b"kelvorn: examples/missing.bmp: cannot open it: ")
           else [f"status {status}, output {output!r}, standard error {errors!r}"])
    # --width replaces the window's columns alone: 30 columns, as many lines
    # as 59 allow.
    status, output, _ = on_terminal(["examples/plasma.bmp", "--width", "30"], 200, 60, UTF8_LOCALE)
    shown = art_lines(output, True)
    report("--width 30 in a window of 200 x 60",
           [] if status == 0 and {len(line) for line in shown} == {30} and len(shown) == 10
           else [f"status {status}, {sorted({len(line) for line in shown})} x {len(shown)} cells"])
    status, output, _ = on_terminal(["examples/plasma.bmp", "--height", "5"], 40, 20, UTF8_LOCALE)
    shown = art_lines(output, True)
    report("--height 5 in a window of 40 x 20",
           [] if status == 0 and {len(line) for line in shown} == {16} and len(shown) == 5
           else [f"status {status}, {sorted({len(line) for line in shown})} x {len(shown)} cells"])


def check_photo():
    """A JPEG photo wider than the window fills a window of 200 x 60: 400 x 263
    pixels fit 200 columns, 132 rows, more than the 118 of 59 lines, so 118
    rows of 179 columns."""
    import shutil
    import tempfile
    if not shutil.which("convert"):
        print("skipped: a JPEG photo (ImageMagick's convert is needed)")
        return
    with tempfile.TemporaryDirectory() as work:
        photo = os.path.join(work, "photo.jpg")
        subprocess.run(["convert", "rose:", "-resize", "400x", photo], check=True)
        if into_pipe(["--fit", photo])[0] != 0:
            print("skipped: a JPEG photo (this kelvorn reads no JPEG)")
            return
        status, output, _ = on_terminal([photo], 200, 60, UTF8_LOCALE)
        shown = art_lines(output, True)
        report("a JPEG photo of 400 x 263 in a window of 200 x 60",
               [] if status == 0 and {len(line) for line in shown} == {179} and len(shown) == 59
               else [f"status {status}, {sorted({len(line) for line in shown})} x {len(shown)} cells"])


def main():
    if PLATFORM == "windows":
        print("skipped: no pseudo-terminals for a Windows program")
        return 77
    for locale in (UTF8_LOCALE, C_LOCALE):
        for columns, lines in WINDOWS:
            check_window("examples/plasma.bmp", [], columns, lines, locale, "plasma.colour")
        check_window("examples/testcard.bmp", ["/m"], 40, 20, locale, "testcard.mono")
        check_window("examples/ball.ilbm", [], 80, 24, locale, "ball-ilbm.colour")
        check_window("examples/plasma.bmp", ["/mo"], 0, 0, locale, "plasma.mono-offset")
        check_window("examples/globe.ilbm", ["--ice"], 40, 20, locale, None)
    check_file_bytes(["--ans", "examples/plasma.bmp", "/d"], reviewed("plasma.dither"), "--ans")
    check_file_bytes(["examples/sunset.bmp", "--ans", "--fit", "--utf8"], None, "--ans --utf8")
    check_file_bytes(["--sauce", "examples/rings.ilbm"], None, "--sauce")
    check_details()
    check_photo()
    print(f"{failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
