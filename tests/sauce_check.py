#!/usr/bin/env python3
"""--sauce end to end: standard output holds the art alone, then byte 26 (SUB)
and a SAUCE 00 record of 128 bytes, numbers little-endian.

The expected record is built here from the SAUCE 00 layout and what each field
must say, apart from the program's own writer: a fault shared with it would
pass unseen. The expected art is that of the same run without --sauce, after
its header line and the empty line behind it.

  record  the record byte by byte for pictures wide and narrow, /o, --fit,
          file names long and strange, standard input and modification times
          set here; the art before the SUB for every example in every mode;
          failures, which write no record.
  viewer  ansilove reads the record back (-s), and draws the file by it (-S)
          exactly as it draws the art alone with the options the record names.

Usage: sauce_check.py KELVORN SOURCE_DIR record|viewer
The converter is started behind the words of $KELVORN_RUN (an emulator, or
nothing); $KELVORN_PLATFORM names the platform ("windows" file names hold no
line feed, no other control character and no bytes that are no UTF-8).
Exit status 0 when every check passes, 1 when one fails, 77 when the viewer
part finds no ansilove or no Python with PIL.
"""
import calendar
import os
import re
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
from collections import namedtuple
from datetime import datetime, timezone

if len(sys.argv) != 4 or sys.argv[3] not in ("record", "viewer"):
    sys.exit(__doc__)
KELVORN, SOURCE, PART = os.path.abspath(sys.argv[1]), sys.argv[2], sys.argv[3]
LAUNCHER = shlex.split(os.environ.get("KELVORN_RUN", ""))
PLATFORM = os.environ.get("KELVORN_PLATFORM", "native")
EXAMPLES = os.path.join(SOURCE, "examples")
PLASMA = os.path.join(EXAMPLES, "plasma.bmp")  # 160 x 100: cropped to 80 columns
SUNSET = os.path.join(EXAMPLES, "sunset.bmp")  # 80 x 50: lines of 80 cells, no line ends
BALL = os.path.join(EXAMPLES, "ball.ilbm")  # 64 x 40: every line ends in CR LF
TESTCARD = os.path.join(EXAMPLES, "testcard.bmp")
RINGS_ILBM = os.path.join(EXAMPLES, "rings.ilbm")  # an uncompressed body: "raw-bw=10"
RINGS_ACBM = os.path.join(EXAMPLES, "rings.acbm")  # the same, plane after plane
TIMEOUT = 60  # seconds; the slowest run here takes a fraction of one
# Fourteen hours east of UTC: a local date differs from the UTC one for more
# than half of every day, so a record dated by local time shows.
ENVIRONMENT = dict(os.environ, TZ="KLV-14")

SUB = 26
RECORD_BYTES = 128
# TFlags: bits 1-2 the letter spacing (01: an 8-pixel font), bits 3-4 the
# aspect ratio (01: the legacy stretch of a 320 x 200 screen, 10: square pixels).
FLAGS_LEGACY_ASPECT = 0x0A
FLAGS_SQUARE_PIXELS = 0x12
TODAY = "today"  # the date of a run from standard input: the UTC day it ran on

# The fields of a SAUCE 00 record: offset, size, name.
FIELDS = [
    (0, 5, "ID"), (5, 2, "Version"), (7, 35, "Title"), (42, 20, "Author"), (62, 20, "Group"),
    (82, 8, "Date"), (90, 4, "FileSize"), (94, 1, "DataType"), (95, 1, "FileType"), (96, 2, "TInfo1"),
    (98, 2, "TInfo2"), (100, 2, "TInfo3"), (102, 2, "TInfo4"), (104, 1, "Comments"), (105, 1, "TFlags"),
    (106, 22, "TInfoS"),
]

failures = []


def passed(label):
    print(f"ok: {label}")


def failed(label, problems):
    print(f"FAILED: {label}")
    for problem in problems:
        print(f"    {problem}")
    failures.append(label)


def run(args, stdin=None, cwd=None):
    """(exit status, standard output, standard error) of one run; stdin is
    the bytes of standard input, or None for none."""
    # Standard error goes to a file, not a pipe: under wine, a process that
    # outlives the program keeps the pipe open for seconds.
    with tempfile.TemporaryFile() as given, tempfile.TemporaryFile() as errors:
        given.write(stdin or b"")
        given.seek(0)
        result = subprocess.run(LAUNCHER + [KELVORN] + args, stdin=given, stdout=subprocess.PIPE, stderr=errors,
                                cwd=cwd, env=ENVIRONMENT, timeout=TIMEOUT)
        errors.seek(0)
        return result.returncode, result.stdout, errors.read()


def shown(args):
    """The arguments for a line of the log, a control character or a byte that
    is no UTF-8 written as an escape."""
    words = [os.fsdecode(a) if isinstance(a, bytes) else a for a in args]
    return " ".join(w if w.isprintable() else ascii(w) for w in words)


# --- What the output must hold ---------------------------------------------

def sauce_record(title, date, file_size, lines, fit):
    """The 128 bytes of the record, from the SAUCE 00 layout."""
    record = (b"SAUCE" + b"00"
              + title.ljust(35, b" ")
              + b" " * 20 + b" " * 20  # author, group
              + date
              + min(file_size, 2**32 - 1).to_bytes(4, "little")
              + bytes([1, 1])  # data type 1 (character), file type 1 (ANSi)
              + (80).to_bytes(2, "little")  # TInfo1: the columns
              + min(lines, 65535).to_bytes(2, "little")  # TInfo2: the lines
              + bytes(4)  # TInfo3, TInfo4
              + bytes([0])  # no comment lines
              + bytes([FLAGS_SQUARE_PIXELS if fit else FLAGS_LEGACY_ASPECT])
              + b"IBM VGA".ljust(22, b"\0"))
    assert len(record) == RECORD_BYTES
    return record


HEADER = re.compile(rb"Converting <.*?> (\d+)x(\d+)x(\d+) to ANSI\.\.\.\.\r\n\r\n", re.DOTALL)


def split_output(output):
    """(diagnostics, picture height, art) of the output of a run without
    --sauce: what comes ahead of the header line, the height that line names,
    what comes after it and the empty line."""
    header = HEADER.search(output)
    assert header, f"no header line in {output[:120]!r}"
    return output[:header.start()], int(header.group(2)), output[header.end():]


def art_lines(art):
    """The lines a terminal 80 columns wide shows the art on: a line ends at a
    line feed or after its 80th cell, and the line end right behind a full
    line starts no new one; escape sequences take no cell."""
    lines, column, i = 0, 0, 0
    while i < len(art):
        byte = art[i]
        if byte == 0x1B:  # ESC [, parameters, a final byte from @ to ~
            i += 2
            while i < len(art) and not 0x40 <= art[i] <= 0x7E:
                i += 1
        elif byte == 0x0A:
            column = 0
        elif byte != 0x0D:
            if column == 80:
                column = 0
            if column == 0:
                lines += 1
            column += 1
        i += 1
    return lines


def utc_day(seconds):
    return datetime.fromtimestamp(seconds, timezone.utc).strftime("%Y%m%d").encode()


def modified_day(path):
    return utc_day(os.stat(path).st_mtime_ns // 10**9)


def is_offset(args):
    """--offset, or an o in the switch argument: the plain argument after the file."""
    plain = [a for a in args if not (isinstance(a, str) and a.startswith("--"))]
    switches = plain[1] if len(plain) > 1 else ""
    return "--offset" in args or (switches.startswith("/") and "o" in switches)


def describe_difference(got, art, record):
    """Where the output of a --sauce run differs from art + SUB + record."""
    problems = []
    if len(got) < RECORD_BYTES + 1 or got[-RECORD_BYTES - 1] != SUB:
        tail = got[-RECORD_BYTES - 1:]
        return [f"no SUB {RECORD_BYTES + 1} bytes from the end: {len(got)} bytes, ending {tail[-40:]!r}"]
    got_art, got_record = got[:-RECORD_BYTES - 1], got[-RECORD_BYTES:]
    if got_art != art:
        first = next((i for i, (a, b) in enumerate(zip(got_art, art)) if a != b), min(len(got_art), len(art)))
        problems.append(f"art: {len(got_art)} bytes, expected {len(art)}; first difference at byte {first}: "
                        f"{got_art[first:first + 24]!r}, expected {art[first:first + 24]!r}")
    for offset, size, name in FIELDS:
        want, have = record[offset:offset + size], got_record[offset:offset + size]
        if want != have:
            problems.append(f"{name} (record bytes {offset}-{offset + size - 1}): {have!r}, expected {want!r}")
    return problems


# --- Runs with --sauce against the run without ------------------------------

Expected = namedtuple("Expected", "status output errors lines art")


def expected_sauce_run(args, title, date, stdin=None, cwd=None):
    """What the run of args (without --sauce) says the run with --sauce must
    give: its exit status, standard output and standard error (None: not
    checked here), the lines TInfo2 names and the art alone; or, for a run
    that fails, the same failure with nothing on standard output."""
    status, output, errors = run(args, stdin, cwd)
    if status != 0:
        return Expected(status, b"", errors, None, None)
    diagnostics, height, art = split_output(output)
    if "--fit" in args:
        lines = art_lines(art)  # the art's own lines, however --fit scales it
    else:
        lines = (height + (1 if is_offset(args) else 0) + 1) // 2
    # Under --sauce standard output holds the art alone: an IFF body's
    # diagnostics go to standard error, which iff_diagnostics_go_to_standard_error()
    # checks.
    errors = None if diagnostics else b""
    record = sauce_record(title, date, len(art), lines, "--fit" in args)
    return Expected(0, art + bytes([SUB]) + record, errors, lines, art)


def utc_today():
    return utc_day(datetime.now(timezone.utc).timestamp())


def check_sauce_run(label, args, title, date, stdin=None, cwd=None, sauce_at=0):
    """One run with --sauce (put in at sauce_at) against what the run of args
    without it says it must write. A date of TODAY is the day the run began
    or the day it ended, should it cross midnight."""
    sauce_args = args[:sauce_at] + ["--sauce"] + args[sauce_at:]
    days = [utc_today()] if date == TODAY else [date]
    got = run(sauce_args, stdin, cwd)
    if date == TODAY:
        days.append(utc_today())
    dated = got[1][-RECORD_BYTES:][82:90]
    expected = expected_sauce_run(args, title, dated if dated in days else days[0], stdin, cwd)
    problems = []
    if got[0] != expected.status:
        problems.append(f"exit status {got[0]}, expected {expected.status}")
    if got[1] != expected.output:
        if expected.lines is None:
            problems.append(f"standard output {got[1][:120]!r}, expected {expected.output[:120]!r}")
        else:
            problems += describe_difference(got[1], expected.output[:-RECORD_BYTES - 1],
                                            expected.output[-RECORD_BYTES:])
    if expected.errors is not None and got[2] != expected.errors:
        problems.append(f"standard error {got[2]!r}, expected {expected.errors!r}")
    if expected.lines is not None and "--fit" not in args and art_lines(expected.art) != expected.lines:
        problems.append(f"the art shows on {art_lines(expected.art)} lines, its picture's height says "
                        f"{expected.lines}")
    name = f"{label}: {shown(sauce_args)}"
    if problems:
        failed(name, problems)
    elif expected.lines is None:
        passed(name)
    else:
        passed(f"{name} ({expected.lines} line{'' if expected.lines == 1 else 's'})")


def check_failure(label, args, stdin=None):
    """A run that fails: nothing on standard output, so that "> picture.ans"
    leaves an empty file, one line on standard error that names the file and
    why, exit status 1."""
    status, output, errors = run(["--sauce"] + args, stdin)
    problems = []
    if status != 1:
        problems.append(f"exit status {status}, expected 1")
    if output != b"":
        problems.append(f"standard output {output!r}, expected nothing")
    prefix = b"kelvorn: " + os.fsencode(args[0]) + b": "
    if not (errors.startswith(prefix) and len(errors) > len(prefix) + 1 and errors.count(b"\n") == 1
            and errors.endswith(b"\n")):
        problems.append(f"standard error {errors!r}, expected one line: {prefix!r} and a reason")
    if problems:
        failed(f"{label}: {shown(['--sauce'] + args)}", problems)
    else:
        passed(f"{label}: {shown(['--sauce'] + args)}: {errors.decode(errors='replace').strip()}")


# --- Fixtures ----------------------------------------------------------------

def bmp_file(width, height):
    """An 8-bit BMP of white pixels on a two-entry palette, rows bottom-up."""
    stride = (width + 3) // 4 * 4
    pixels = (bytes([1]) * width + bytes(stride - width)) * height
    palette = bytes([0, 0, 0, 0, 255, 255, 255, 0])
    offset = 14 + 40 + len(palette)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 0, len(pixels), 2835, 2835, 2, 2)
    return b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset) + info + palette + pixels


def iff_chunk(chunk_id, data):
    return chunk_id + len(data).to_bytes(4, "big") + data + (b"\0" if len(data) % 2 else b"")


def mangled_ilbm():
    """2 x 1, one plane, ByteRun1, whose body opens with the run -128."""
    bmhd = struct.pack(">HHhhBBBBHBBhh", 2, 1, 0, 0, 1, 0, 1, 0, 0, 1, 1, 2, 1)
    body = iff_chunk(b"BMHD", bmhd) + iff_chunk(b"BODY", bytes([0x80, 0xFF, 0x00]))
    return b"FORM" + (4 + len(body)).to_bytes(4, "big") + b"ILBM" + body


def copy_to(work, name, source=TESTCARD):
    """A copy of source in work under name (str or bytes); its path as a str."""
    path = os.path.join(os.fsencode(work), os.fsencode(name))
    shutil.copyfile(source, path)
    return os.fsdecode(path)


def write_file(work, name, data):
    path = os.path.join(work, name)
    with open(path, "wb") as f:
        f.write(data)
    return path


# --- The record part -----------------------------------------------------------

def pictures_and_switches():
    check_sauce_run("a wide picture", [PLASMA], b"plasma.bmp", modified_day(PLASMA))
    check_sauce_run("a picture of 80 columns", [SUNSET], b"sunset.bmp", modified_day(SUNSET))
    check_sauce_run("a narrow picture", [BALL], b"ball.ilbm", modified_day(BALL))
    check_sauce_run("/o: one line more", [SUNSET, "/o"], b"sunset.bmp", modified_day(SUNSET))
    check_sauce_run("/o, --sauce behind the switches", [BALL, "/od"], b"ball.ilbm", modified_day(BALL), sauce_at=2)
    check_sauce_run("--fit, a wide picture", ["--fit", PLASMA], b"plasma.bmp", modified_day(PLASMA))
    check_sauce_run("--fit, a narrow picture", [BALL, "--fit"], b"ball.ilbm", modified_day(BALL))
    check_sauce_run("--fit with /o", [SUNSET, "/o", "--fit"], b"sunset.bmp", modified_day(SUNSET))
    check_sauce_run("--sauce behind the file", [PLASMA, "/d"], b"plasma.bmp", modified_day(PLASMA), sauce_at=1)
    check_sauce_run("the file behind --", ["--", SUNSET, "/m"], b"sunset.bmp", modified_day(SUNSET))
    check_sauce_run("a name without a folder", ["sunset.bmp", "/d"], b"sunset.bmp", modified_day(SUNSET),
                    cwd=EXAMPLES)
    with open(SUNSET, "rb") as f:
        sunset = f.read()
    check_sauce_run("standard input", ["-"], b"", TODAY, stdin=sunset)
    check_sauce_run("standard input, /o", ["-", "/o"], b"", TODAY, stdin=sunset)


def heights(work):
    # Odd heights: the last line's lower half lies below the picture; /o puts
    # a row of its own above the first.
    odd = write_file(work, "odd.bmp", bmp_file(5, 3))
    check_sauce_run("3 pixel rows: 2 lines", [odd], b"odd.bmp", modified_day(odd))
    check_sauce_run("3 pixel rows with /o: 2 lines", [odd, "/o"], b"odd.bmp", modified_day(odd))
    one = write_file(work, "one.bmp", bmp_file(5, 1))
    check_sauce_run("1 pixel row with /o: 1 line", [one, "/o"], b"one.bmp", modified_day(one))
    # TInfo2 holds up to 65535 lines; more are written as 65535.
    tall = write_file(work, "tall.bmp", bmp_file(1, 2 * 65535))
    check_sauce_run("65535 lines", [tall, "/m"], b"tall.bmp", modified_day(tall))
    check_sauce_run("65536 lines, /o: TInfo2 65535", [tall, "/mo"], b"tall.bmp", modified_day(tall))


def file_names(work):
    # (what the name holds, the name of a copy of the test card, the title it gives)
    names = [
        ("40 characters: cut to 35", "forty-character-file-name-0123456789.bmp",
         b"forty-character-file-name-012345678"),
        ("35 characters: no padding", "thirty-five-character-name-0123.bmp",
         b"thirty-five-character-name-0123.bmp"),
        # Each byte of a UTF-8 letter (two for é, three for 日 and 本) is one "_".
        ("UTF-8 letters", "\u00e9t\u00e9 \u65e5\u672c.bmp", b"__t__ ______.bmp"),
        ("a space, a tilde and DEL", "a ~\x7f.bmp", b"a ~_.bmp"),
        ("printf words", "%s%n.bmp", b"%s%n.bmp"),
    ]
    names_not_on_windows = [
        ("a backslash, a letter of the name", "back\\slash.bmp", b"back\\slash.bmp"),
        ("a line feed", "line\nfeed.bmp", b"line_feed.bmp"),
        ("a tab and bytes that are no UTF-8", b"tab\there\xe9\xff.bmp", b"tab_here__.bmp"),
    ]
    if PLATFORM == "windows":
        print("skipped on windows: names holding a line feed, a tab or bytes that are no UTF-8")
    else:
        names += names_not_on_windows
    for label, name, title in names:
        check_sauce_run(f"a name of {label}", [os.fsencode(copy_to(work, name))], title, modified_day(TESTCARD))
    if PLATFORM == "windows":
        # There a backslash separates folders too, and the base name follows it.
        copy_to(work, "slash.bmp")
        check_sauce_run("a backslash before the name", [work + "\\slash.bmp"], b"slash.bmp", modified_day(TESTCARD))


def modification_times(work):
    # (the time, in UTC, the date field it gives)
    times = [
        ((2031, 7, 4, 12, 0, 0), b"20310704"),
        ((2040, 2, 29, 23, 59, 59), b"20400229"),  # past 2038, a leap day's last second
        ((2100, 3, 1, 0, 0, 0), b"21000301"),  # 2100 has no 29 February
        ((1969, 12, 31, 23, 59, 59), b"19691231"),  # before 1970: a negative time
    ]
    for when, date in times:
        path = copy_to(work, "dated.bmp")
        seconds = calendar.timegm(when + (0, 0, 0))
        label = "modified {:04}-{:02}-{:02} {:02}:{:02}:{:02} UTC".format(*when)
        try:
            os.utime(path, (seconds, seconds))
            kept = os.stat(path).st_mtime_ns // 10**9 == seconds
        except (OSError, OverflowError):
            kept = False
        if not kept:
            print(f"skipped: {label}: the file system does not keep that time")
            continue
        check_sauce_run(label, [path], b"dated.bmp", date)


def every_example_in_every_mode():
    for example in sorted(os.listdir(EXAMPLES)):
        path = os.path.join(EXAMPLES, example)
        for mode in ([], ["/d"], ["/m"], ["/o"]):
            check_sauce_run("the art alone", [path] + mode, example.encode(), modified_day(path))


def failures_write_no_record(work):
    check_failure("a missing file", [os.path.join(work, "missing.bmp")])
    check_failure("a file of neither kind", [write_file(work, "words.bmp", b"neither an IFF picture nor a BMP\n")])
    check_failure("standard input of neither kind", ["-"], stdin=b"neither an IFF picture nor a BMP\n")
    check_failure("an empty standard input", ["-"], stdin=b"")


def iff_diagnostics_go_to_standard_error(work):
    """Under --sauce an IFF body's diagnostics go to standard error, each
    followed by LF; standard output holds the art alone and the record."""
    mangled = write_file(work, "mangled.ilbm", mangled_ilbm())
    rings = bytearray(open(RINGS_ILBM, "rb").read())
    rings[30] = 2  # BMHD's compression: one no reader knows
    unknown = write_file(work, "unknown.ilbm", bytes(rings))
    for label, path, diagnostics in (
        ("a body of an unknown compression", unknown, b"\tUnknown Compression Algorithm\n"),
        ("an uncompressed ILBM", RINGS_ILBM, b"raw-bw=10\n"),
        ("an uncompressed ACBM", RINGS_ACBM, b"raw-bw=10\n"),
        ("a ByteRun1 body with the run -128", mangled, b"MANGLED IFF\n"),
    ):
        _, plain, _ = run([path])
        ahead, height, art = split_output(plain)
        problems = [] if ahead else [f"the run without --sauce shows no diagnostics: {plain[:40]!r}"]
        record = sauce_record(os.path.basename(path).encode(), modified_day(path), len(art), (height + 1) // 2, False)
        got_status, output, errors = run(["--sauce", path])
        if got_status != 0:
            problems.append(f"exit status {got_status}, expected 0")
        if output != art + bytes([SUB]) + record:
            problems += describe_difference(output, art, record)
        if errors != diagnostics:
            problems.append(f"standard error {errors!r}, expected {diagnostics!r}")
        if problems:
            failed(f"diagnostics on standard error: {label}", problems)
        else:
            passed(f"diagnostics on standard error: {label}: {diagnostics!r}")


def record_part():
    with tempfile.TemporaryDirectory() as work:
        pictures_and_switches()
        heights(work)
        file_names(work)
        modification_times(work)
        every_example_in_every_mode()
        failures_write_no_record(work)
        iff_diagnostics_go_to_standard_error(work)
    print(f"{len(failures)} failed")
    return 1 if failures else 0


# --- The viewer part -------------------------------------------------------------

def system_python_with_pil():
    """The system's Python when it is not this one and imports PIL, or None."""
    candidate = "/usr/bin/python3"
    if not os.path.exists(candidate) or os.path.realpath(candidate) == os.path.realpath(sys.executable):
        return None
    imports = subprocess.run([candidate, "-c", "import PIL"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return candidate if imports.returncode == 0 else None


def ansilove_fields(path):
    """The record's fields as `ansilove -s` prints them ("Title: ..."), by name."""
    printed = subprocess.run(["ansilove", "-s", path], stdout=subprocess.PIPE, check=True).stdout
    fields = {}
    for line in printed.decode("latin-1").split("\n"):
        name, colon, value = line.partition(": ")
        if colon:
            fields[name] = value
    return fields


def check_fields_read_back(work, label, args, title, date):
    got = run(["--sauce"] + args)
    lines = expected_sauce_run(args, title, date).lines
    path = write_file(work, "read-back.ans", got[1])
    fields = ansilove_fields(path)
    expected = {
        "Id": "SAUCE v00", "Title": title.ljust(35).decode("latin-1"), "Date": date.decode(),
        "Datatype": "1", "Filetype": "1", "Tinfo1": "80", "Tinfo2": str(lines),
        "Flags": f"0b{FLAGS_SQUARE_PIXELS if '--fit' in args else FLAGS_LEGACY_ASPECT:08b}", "Tinfos": "IBM VGA",
    }
    problems = [f"{name}: {fields.get(name)!r}, expected {value!r}" for name, value in expected.items()
                if fields.get(name) != value]
    if problems:
        failed(f"ansilove -s reads {label}", problems)
    else:
        passed(f"ansilove -s reads {label}: " + ", ".join(f"{n} {fields[n].strip()}" for n in
                                                          ("Title", "Date", "Tinfo1", "Tinfo2", "Flags")))


def draw(work, name, data, options):
    from PIL import Image
    ans, png = os.path.join(work, name + ".ans"), os.path.join(work, name + ".png")
    with open(ans, "wb") as f:
        f.write(data)
    subprocess.run(["ansilove", "-q"] + options + ["-o", png, ans], check=True, stdout=subprocess.DEVNULL)
    image = Image.open(png).convert("RGB")
    return image.size, image.tobytes()


def check_drawn_by_its_record(work, label, stem, args):
    """`ansilove -S` on the file must draw exactly what the art alone gives with
    the options the record names: 80 columns, and the DOS aspect ratio for
    legacy-aspect flags, and iCE colour (-i) for --ice; with the other aspect,
    or without iCE colour, the drawing must differ, so that the flags are seen
    to count."""
    fit = "--fit" in args
    ice = ["-i"] if "--ice" in args else []
    _, plain, _ = run(args)
    _, _, art = split_output(plain)
    _, with_record, _ = run(["--sauce"] + args)
    by_record = draw(work, stem + "-sauce", with_record, ["-S"])
    meant_options, other_options = (["-c", "80"], ["-c", "80", "-d"]) if fit else (["-c", "80", "-d"], ["-c", "80"])
    meant_options, other_options = meant_options + ice, other_options + ice
    meant = draw(work, stem + "-art", art, meant_options)
    other = draw(work, stem + "-other", art, other_options)
    problems = []
    if ice and draw(work, stem + "-no-ice", art, meant_options[:-1]) == by_record:
        problems.append("-S draws the same as without -i: the iCE colour flag is not seen")
    if by_record != meant:
        problems.append(f"-S draws {by_record[0]}, the art alone with {' '.join(meant_options)} {meant[0]}"
                        + (": the pixels differ" if by_record[0] == meant[0] else ""))
    if by_record == other:
        problems.append(f"-S draws the same as {' '.join(other_options)}: the aspect flag is not seen")
    text = f"ansilove -S draws {label} as -q {' '.join(meant_options)} draws the art alone"
    if problems:
        failed(text, problems)
    else:
        passed(f"{text}: {by_record[0][0]} x {by_record[0][1]} pixels, equal")


def viewer_part():
    if shutil.which("ansilove") is None:
        print("ansilove is not installed: skipped")
        return 77
    try:
        import PIL  # noqa: F401
    except ImportError:
        python = system_python_with_pil()
        if python is None:
            print("no python3 with PIL (python3-pil): skipped")
            return 77
        os.execv(python, [python] + sys.argv)
    with tempfile.TemporaryDirectory() as work:
        check_fields_read_back(work, "a wide picture", [PLASMA], b"plasma.bmp", modified_day(PLASMA))
        check_fields_read_back(work, "a narrow picture", [BALL], b"ball.ilbm", modified_day(BALL))
        check_fields_read_back(work, "/o", [SUNSET, "/o"], b"sunset.bmp", modified_day(SUNSET))
        check_fields_read_back(work, "--fit", ["--fit", PLASMA], b"plasma.bmp", modified_day(PLASMA))
        long_name = copy_to(work, "forty-character-file-name-0123456789.bmp")
        check_fields_read_back(work, "a 40-character name", [long_name], b"forty-character-file-name-012345678",
                               modified_day(long_name))
        dated = copy_to(work, "dated.bmp")
        seconds = calendar.timegm((2040, 2, 29, 23, 59, 59, 0, 0, 0))
        os.utime(dated, (seconds, seconds))
        check_fields_read_back(work, "a date past 2038", [dated], b"dated.bmp", modified_day(dated))
        for label, example in (("a wide picture", PLASMA), ("a picture of 80 columns", SUNSET),
                               ("a narrow picture", BALL)):
            stem = os.path.basename(example)
            check_drawn_by_its_record(work, label, stem, [example])
            check_drawn_by_its_record(work, label + " in /d", stem + "-d", [example, "/d"])
            check_drawn_by_its_record(work, label + " with --fit", stem + "-fit", ["--fit", example])
            # Bright backgrounds are drawn as such only by the record's iCE colour flag.
            check_drawn_by_its_record(work, label + " in --ice", stem + "-ice", ["--ice", example, "/d"])
            check_drawn_by_its_record(work, label + " in --fit --ice", stem + "-fit-ice", ["--fit", "--ice", example])
    print(f"{len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(record_part() if PART == "record" else viewer_part())
