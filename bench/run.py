#!/usr/bin/env python3
"""Benchmark of kelvorn: each row is one conversion, timed as a whole process
against what it is promised to be measured by (reading the same file with cat,
cat of its own art, the pipe alone, chafa, the same picture without --fit),
printed with its target and whether this run met it; the peak memory of the
process; and, given an earlier build, that build's time and the ratio
new / baseline, whose target is 1.10 at most. A second table puts the decoding
rows beside netpbm's decoders and the kernel's cost of holding the picture.
Inputs are generated, never committed (the crafted files are the test
suite's own).

Usage: bench/run.py [--quick] [--runs N] [--build DIR]
                    [--baseline BINARY | --baseline-rev REV]
  --quick         small inputs, few runs, no instruction counts: only proves
                  that the benchmark works (CI); the figures mean little and the
                  targets are those of the full sizes
  --runs N        rounds of each row at least (default 3 quick, 11 full; a
                  full run adds rounds until a row has taken a second)
  --baseline B    also time the kelvorn binary B on every row it converts to
                  the same bytes with the same exit status (n/a elsewhere)
  --baseline-rev  build that git revision in a temporary worktree and use it
                  as the baseline
Every command of a row runs once a round, in an order shuffled each round, so
that a machine whose speed drifts slows all of them alike; a ratio is the
median of the ratios of each round. The netpbm decoders, slow beside the rest,
run in rounds of their own with kelvorn.
The benchmark never fails on a time; it exits non-zero only when a tool it needs
(kelvorn, the input generator, the baseline) cannot be built or run.
"""
import argparse
import os
import random
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
NEW_OVER_BASELINE_LIMIT = 1.10

PEAK_RSS = None  # the static launcher that reports a process's peak memory
TOUCH = None     # a process that only allocates and touches a picture's memory


def spawn_time(argv):
    """Wall time in seconds of one process, its output and diagnostics thrown
    away. posix_spawn starts it without copying this interpreter's memory."""
    null = [(os.POSIX_SPAWN_OPEN, fd, os.devnull, os.O_WRONLY, 0) for fd in (1, 2)]
    start = time.perf_counter()
    pid = os.posix_spawnp(argv[0], argv, os.environ, file_actions=null)
    os.waitpid(pid, 0)
    return time.perf_counter() - start


def peak_and_read(argv):
    """Peak resident memory in KiB of one run and the bytes it read (rchar of
    /proc/PID/io; None where there is none), under the small static launcher: a
    process started from this Python interpreter would inherit its footprint."""
    meter = subprocess.run([PEAK_RSS, os.devnull] + argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                           text=True, check=False)
    words = meter.stdout.split() or ["0", "-1"]
    read = int(words[1]) if len(words) > 1 and int(words[1]) >= 0 else None
    return int(words[0]), read


def evict(path):
    """Drops the file's pages from the page cache (posix_fadvise), so that the
    next read of it comes from the disk: a cold cache without the privilege
    that /proc/sys/vm/drop_caches needs. False where the system cannot."""
    try:
        fd = os.open(path, os.O_RDONLY)
        try:
            os.fdatasync(fd)
            os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
        finally:
            os.close(fd)
        return True
    except (AttributeError, OSError):
        return False


def cold_ratio(argv, path, rounds):
    """kelvorn / cat of the same file, each run on a cold cache: the median
    of the rounds' ratios, or None where the cache cannot be emptied."""
    ratios = []
    for _ in range(rounds):
        if not evict(path):
            return None
        k = spawn_time(argv)
        evict(path)
        c = spawn_time(["cat", path])
        ratios.append(k / c)
    return statistics.median(ratios)


def result_of(argv):
    """Exit status and standard output of one run."""
    done = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=False)
    return done.returncode, done.stdout


def rounds_of(commands, rounds, warmup, min_seconds):
    """Times of each command in rounds after the warm-up rounds: {name: [seconds
    of each round]}. Each round runs every command once, in an order shuffled
    anew (from a fixed seed), so that no command always follows the same one
    and inherits what it leaves in the caches. Past `rounds`, rounds are added
    until the commands have taken min_seconds, up to ten times as many."""
    order = random.Random(1)
    names = list(commands)
    times = {name: [] for name in names}
    spent = 0.0
    done = -warmup
    while done < rounds or (spent < min_seconds and done < 10 * rounds):
        for name in order.sample(names, len(names)):
            t = spawn_time(commands[name])
            if done >= 0:
                times[name].append(t)
                spent += t
        done += 1
    return times


def median_ratio(over, under):
    return statistics.median(a / b for a, b in zip(over, under))


def ms(seconds):
    return f"{seconds * 1000:.1f}"


def mib(kib):
    return f"{kib / 1024:.1f}"


def cmake_build(source, build_dir, targets):
    subprocess.run(["cmake", "-S", source, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release", "-DKELVORN_TESTS=OFF"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "-j", "--target"] + targets, check=True,
                   stdout=subprocess.DEVNULL)


def build(build_dir):
    cmake_build(ROOT, build_dir, ["kelvorn", "kelvorn_bench_inputs", "kelvorn_bench_peak_rss", "kelvorn_bench_touch"])
    global PEAK_RSS, TOUCH
    PEAK_RSS = os.path.join(build_dir, "kelvorn_bench_peak_rss")
    TOUCH = os.path.join(build_dir, "kelvorn_bench_touch")
    return os.path.join(build_dir, "kelvorn"), os.path.join(build_dir, "kelvorn_bench_inputs")


def build_revision(rev, work):
    """kelvorn as a git revision builds it, from a temporary worktree that is
    removed again; the binary is kept in work."""
    tree = os.path.join(work, "baseline-source")
    subprocess.run(["git", "-C", ROOT, "worktree", "add", "--quiet", "--detach", tree, rev], check=True)
    try:
        cmake_build(tree, os.path.join(work, "baseline-build"), ["kelvorn"])
        binary = os.path.join(work, "kelvorn-baseline")
        shutil.copy2(os.path.join(work, "baseline-build", "kelvorn"), binary)
    finally:
        subprocess.run(["git", "-C", ROOT, "worktree", "remove", "--force", tree], check=False)
    return binary


class Target:
    """What a row promises: its kelvorn / against ratio at most `at_most`, or
    against / kelvorn at least `at_least` (for a slower program), its peak
    memory below `peak_mib`, and the bytes it reads at most `read_share` of
    its file."""

    def __init__(self, at_most=None, at_least=None, peak_mib=None, read_share=None, max_ms=None):
        self.at_most, self.at_least, self.peak_mib = at_most, at_least, peak_mib
        self.read_share, self.max_ms = read_share, max_ms

    def text(self):
        parts = [f"<= {self.max_ms:g} ms"] if self.max_ms is not None else []
        if self.at_most is not None:
            parts.append(f"<= {self.at_most:g}")
        if self.at_least is not None:
            parts.append(f">= {self.at_least:g}")
        if self.peak_mib is not None:
            parts.append(f"peak < {self.peak_mib:g} MiB")
        if self.read_share is not None:
            parts.append(f"read <= {100 * self.read_share:g}%")
        return ", ".join(parts) or "-"

    def misses(self, ratio, peak, read_share=None, seconds=None):
        """The parts of the target that a ratio (None when there is nothing to
        measure against), a peak in KiB, the share of the file read and
        kelvorn's own time miss."""
        missed = []
        if self.read_share is not None and read_share is not None and read_share > self.read_share:
            missed.append("read")
        if self.max_ms is not None and seconds is not None and seconds * 1000 > self.max_ms:
            missed.append("time")
        if ratio is not None and ((self.at_most is not None and ratio > self.at_most) or
                                  (self.at_least is not None and ratio < self.at_least)):
            missed.append("time")
        if self.peak_mib is not None and peak is not None and peak / 1024 >= self.peak_mib:
            missed.append("peak")
        return missed


class Row:
    """One conversion. `argv(binary)` is its command for a kelvorn binary;
    `against` is (what, command) or None; the decoding rows also carry their
    file, the netpbm decoder and the bytes of picture they hold; the large
    ones are `counted` in instructions too."""

    def __init__(self, label, argv, against=None, target=None, file=None, decoder=None, held=0, peak=True,
                 counted=False, cells=0, ns_per_cell=None, cold=False, pixels=0):
        self.label, self.argv, self.against = label, argv, against
        self.cells, self.ns_per_cell = cells, ns_per_cell  # a render-bound row: its time a cell, and the target
        self.target = target or Target()
        self.file, self.decoder, self.held, self.peak, self.counted = file, decoder, held, peak, counted
        self.cold, self.pixels = cold, pixels  # a cold-cache ratio too; source pixels, for ns per pixel
        self.result = {}


def kelvorn_on(path, *switches):
    return lambda binary: [binary, path] + list(switches)


def through_pipe(path):
    return lambda binary: ["sh", "-c", f"cat {shlex.quote(path)} | {shlex.quote(binary)} -"]


def measure(row, kelvorn, baseline, rounds, warmup, min_seconds, start_time):
    """Times every command of the row in the same rounds and keeps the medians."""
    commands = {"kelvorn": row.argv(kelvorn)}
    if row.against:
        commands["against"] = row.against[1]
    if baseline and result_of(row.argv(baseline)) == result_of(commands["kelvorn"]):
        commands["baseline"] = row.argv(baseline)  # the same work, so the times compare
    if row.file:
        commands["cat"] = ["cat", row.file]
        commands["touch"] = [TOUCH, str(row.held)]
    times = rounds_of(commands, rounds, warmup, min_seconds)
    k = times["kelvorn"]
    r = row.result
    r["kelvorn"] = statistics.median(k)
    r["rounds"] = len(k)
    r["peak"], read = peak_and_read(commands["kelvorn"]) if row.peak else (None, None)
    r["read share"] = read / os.path.getsize(row.file) if read is not None and row.file else None
    if row.cold:
        r["cold ratio"] = cold_ratio(commands["kelvorn"], row.file, max(3, rounds // 2))
    for name in commands.keys() - {"kelvorn"}:
        r[name] = statistics.median(times[name])
        r[name + " ratio"] = median_ratio(k, times[name])
    if "against" in commands:
        r["shown ratio"] = (median_ratio(times["against"], k) if row.target.at_least is not None
                            else r["against ratio"])
    if row.file:
        held = [max(0.0, t - start_time) for t in times["touch"]]
        r["touch"] = statistics.median(held)
        r["cat+touch ratio"] = median_ratio(k, [c + t for c, t in zip(times["cat"], held)])
        if row.decoder and shutil.which(row.decoder):
            # Ten times and more the time of kelvorn: in the same rounds, what it
            # leaves in the caches would weigh on the rows' own ratios.
            apart = rounds_of({"kelvorn": commands["kelvorn"], "decoder": [row.decoder, row.file]}, rounds, warmup,
                              min_seconds)
            r["decoder"] = statistics.median(apart["decoder"])
            r["decoder / kelvorn"] = median_ratio(apart["decoder"], apart["kelvorn"])


def cell(text):
    """Text for a cell of a Markdown table, whose columns a bare | would split."""
    return text.replace("|", "\\|")


def verdict(missed):
    return "MISSED " + ", ".join(missed) if missed else "met"


def print_rows(rows, baseline):
    print("| row | kelvorn ms | peak MiB | file read | measured against | its ms | ratio | target | verdict | "
          f"baseline ms | new / baseline (target <= {NEW_OVER_BASELINE_LIMIT:.2f}) |")
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    for row in rows:
        r = row.result
        peak = mib(r["peak"]) if r["peak"] is not None else "-"
        share = f"{100 * r['read share']:.1f}%" if r.get("read share") is not None else "-"
        ratio = r.get("shown ratio")
        against = f"{cell(row.against[0])} | {ms(r['against'])} | {ratio:.2f}" if row.against else "- | - | -"
        target = row.target.text()
        judged = verdict(row.target.misses(ratio, r["peak"], r.get("read share"), r["kelvorn"])) if target != "-" else "-"
        if "baseline" in r:
            b = r["baseline ratio"]
            base = f"{ms(r['baseline'])} | {b:.2f} {verdict(['time'] if b > NEW_OVER_BASELINE_LIMIT else [])}"
        else:
            base = "n/a | n/a" if baseline else "- | -"
        print(f"| {cell(row.label)} | {ms(r['kelvorn'])} | {peak} | {share} | {against} | {target} | {judged} | {base} |")


def print_context(rows, start_time):
    print("| row | file MiB | cat ms | kelvorn / cat | touch ms | kelvorn / (cat + touch) | netpbm decoder ms "
          "| decoder / kelvorn |")
    print("|---|---|---|---|---|---|---|---|")
    for row in rows:
        r = row.result
        if not row.file:
            continue
        decoder = (f"{row.decoder} {ms(r['decoder'])} | {r['decoder / kelvorn']:.1f}" if "decoder" in r
                   else "n/a | n/a")
        print(f"| {cell(row.label)} | {os.path.getsize(row.file) / 2**20:.2f} | {ms(r['cat'])} | "
              f"{r['cat ratio']:.2f} | {ms(r['touch'])} | {r['cat+touch ratio']:.2f} | {decoder} |")
    print("\n`cat`: reading the file once. `touch`: allocating the held picture's memory (its 80 drawable "
          "columns) and touching each page once, the kernel's cost of holding it, without the cost of "
          f"starting a process ({ms(start_time)} ms here), which `cat` already counts.")


def instructions(argv):
    """Instructions of one run, counted by callgrind (repeatable on a busy machine)."""
    if not shutil.which("valgrind"):
        return None
    result = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] + argv,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    for line in result.stderr.splitlines():
        if "Collected :" in line:
            return int(line.split(":")[-1].strip())
    return None


def fit_against_chafa(bmp, side):
    """--fit on the big BMP against chafa's 80 columns of symbols in 16 colours
    of the same file; without chafa, only its memory is judged."""
    label = f"{side}x{side} 8-bit BMP, --fit, beside chafa"
    if not shutil.which("chafa"):
        return Row(label + " (chafa is not installed)", kelvorn_on(bmp, "--fit"), target=Target(peak_mib=16))
    chafa = ["chafa", "-f", "symbols", "-c", "16", "--size", "80x", bmp]
    return Row(label, kelvorn_on(bmp, "--fit"), (f"`{shlex.join(chafa[:-1])}` / kelvorn", chafa),
               Target(at_least=10, peak_mib=16))


def make_rows(kelvorn, make_inputs, work, scale):
    """The rows, each labelled by the size of the picture it really converts."""
    def picture(kind, w, h):
        path = os.path.join(work, f"{kind}-{w}x{h}")
        if not os.path.exists(path):  # rows of one input in other modes share it
            subprocess.run([make_inputs, kind, str(w), str(h), path], check=True)
        return path

    def art_of(argv, name):
        """The art of a conversion in a file of its own, for `cat` of it."""
        path = os.path.join(work, name)
        with open(path, "wb") as out:
            out.write(result_of(argv)[1])
        return path

    def decoding(kind, w, h, what, target=None, switches=(), cold=False):
        """A row measured against `cat` of its own file."""
        path = picture(kind, w, h)
        # A loaded picture holds its 80 drawable columns: an index or r, g, b a
        # pixel; a HAM picture the values of those columns and then their colours.
        held = min(w, 80) * h * {"bmp24": 3, "ham8": 4}.get(kind, 1)
        name = f"{w}x{h} {what}" + "".join(f", {s}" for s in switches)
        return Row(name, kelvorn_on(path, *switches), ("kelvorn / `cat FILE`", ["cat", path]), target, path,
                   ("bmptopnm" if kind.startswith("bmp") else "ilbmtoppm"), held, counted=w * h > 320 * 200 and not switches,
                   cold=cold, pixels=w * h)

    small = picture("bmp8", 320, 200)
    big_side = 8000 // scale
    big = picture("bmp8", big_side, big_side)
    rows = [
        decoding("bmp8", 320, 200, "8-bit BMP", switches=["/d"]),
        # Of each row only its 80 drawn columns are read: a hundredth of the file.
        decoding("bmp8", big_side, big_side, "8-bit BMP", Target(at_most=0.8, read_share=0.02), cold=True),
        decoding("bmp24", big_side, big_side, "24-bit BMP", Target(at_most=0.5, peak_mib=4, read_share=0.02),
                 cold=True),
        decoding("bmp24", big_side, big_side, "24-bit BMP", Target(at_most=2.5), switches=["--fit"]),
        decoding("bmp8", big_side, big_side, "8-bit BMP", Target(at_most=2.5), switches=["--fit"]),
        decoding("ilbm", 2048 // scale, 2048 // scale, "8-plane ByteRun1 ILBM"),
        decoding("ilbm4", 4096 // scale, 4096 // scale, "4-plane raw ILBM"),
        decoding("ham8", 2048 // scale, 2048 // scale, "HAM8 ByteRun1 ILBM", Target(at_most=2.5)),
    ]
    # The render-bound case: a picture no wider than the art, dithered, so
    # that nearly every other cell changes colour.
    tall_w, tall_h = 80, 60000 // scale
    tall = picture("bmp8", tall_w, tall_h)
    for switches, name in ((["/d"], "tall.ans"), (["/d", "--utf8"], "tall-utf8.ans")):
        art = art_of([kelvorn, tall] + switches, name)
        rows.append(Row(f"{tall_w}x{tall_h} 8-bit BMP, " + ", ".join(switches), kelvorn_on(tall, *switches),
                        ("kelvorn / `cat` of its art", ["cat", art]), Target(at_most=2.5, peak_mib=4), tall,
                        "bmptopnm", tall_w * tall_h))
    rows += [
        Row("320x200 8-bit BMP through a pipe, `cat FILE | kelvorn -`", through_pipe(small),
            ("kelvorn / `cat FILE | cat`", ["sh", "-c", f"cat {shlex.quote(small)} | cat"]), peak=False),
        fit_against_chafa(big, big_side),
        Row("320x200 8-bit BMP, /d, --fit", kelvorn_on(small, "/d", "--fit"),
            ("kelvorn / the same without --fit", [kelvorn, small, "/d"]), Target(at_most=1.5)),
        # The closest cells against today's colour rule, on the same binary.
        Row("320x200 8-bit BMP, /d, --fit --best", kelvorn_on(small, "/d", "--fit", "--best"),
            ("kelvorn / the same without --best", [kelvorn, small, "/d", "--fit"]), Target(at_most=2)),
        Row(f"{tall_w}x{tall_h} 8-bit BMP, /d, --best", kelvorn_on(tall, "/d", "--best"),
            ("kelvorn / the same without --best", [kelvorn, tall, "/d"]), cells=tall_w * (tall_h // 2),
            ns_per_cell=150),
    ]
    for name, what in (("huge-bodyless.iff", "a BODY with no data"),
                       ("huge-100-bodies.iff", "100 bodies that read nothing"),
                       ("huge-8187-bodies.iff", "8187 bodies in 64 KiB"),
                       ("huge-ham-100-bodies.iff", "a HAM6 picture of 100 bodies that read nothing")):
        path = os.path.join(ROOT, "tests", "fixtures", name)
        rows.append(Row(f"`{name}`, {os.path.getsize(path)} bytes: 65535x65535 declared, {what}", kelvorn_on(path)))
    cut = os.path.join(work, "cut.ilbm")
    cut_h = 65535 // (16 if scale > 1 else 1)
    subprocess.run([make_inputs, "cut", "65535", str(cut_h), cut], check=True)
    rows.append(Row(f"`cut.ilbm`, {os.path.getsize(cut)} bytes: 65535x{cut_h} 8-plane ILBM declared, its body missing",
                    kelvorn_on(cut)))
    return rows + library_rows(kelvorn, picture, work, scale)


def reads(kelvorn, path):
    return subprocess.run([kelvorn, path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


def library_rows(kelvorn, picture, work, scale):
    """PNG and JPEG under --fit against their libraries' own tools, and the
    hostile headers of tests/fixtures, from a file and through a pipe (each
    refused within 8 MiB and 50 ms). None in a build without the libraries."""
    rows = []
    w, h = 4000 // scale, 3000 // scale
    jpeg = os.path.join(work, f"photo-{w}x{h}.jpg")
    if shutil.which("cjpeg") and shutil.which("djpeg"):
        subprocess.run(["cjpeg", "-quality", "90", "-outfile", jpeg, picture("bmp24", w, h)], check=True)
        if reads(kelvorn, jpeg):
            djpeg = ["djpeg", "-scale", "1/8", "-ppm", "-outfile", "/dev/null", jpeg]
            rows.append(Row(f"{w}x{h} JPEG, --fit", kelvorn_on(jpeg, "--fit"),
                            ("kelvorn / `djpeg -scale 1/8 -ppm`", djpeg), Target(at_most=1.5)))
    side = 8000 // scale
    png = os.path.join(work, f"rgb-{side}x{side}.png")
    if shutil.which("pnmtopng") and shutil.which("pngtopam"):
        with open(png, "wb") as out:
            subprocess.run(f"bmptopnm {shlex.quote(picture('bmp24', side, side))} 2>/dev/null | pnmtopng", shell=True,
                           stdout=out, check=True)
        if reads(kelvorn, png):
            rows.append(Row(f"{side}x{side} RGB PNG, --fit", kelvorn_on(png, "--fit"),
                            ("kelvorn / `pngtopam`", ["sh", "-c", f"pngtopam {shlex.quote(png)} > /dev/null"]),
                            Target(at_most=1.3)))
    for name, what in (("huge-columns.png", "a PNG whose IHDR declares 2^31 - 1 columns"),
                       ("huge-screen.gif", "a GIF of 65535 x 65535"),
                       ("huge-65500.jpg", "a JPEG header declaring 65500 x 65500"),
                       ("huge-65500-progressive.jpg", "a progressive JPEG header declaring 65500 x 65500"),
                       ("scans-5000.jpg", "a JPEG of 5000 progressive scans")):
        path = os.path.join(ROOT, "tests", "fixtures", name)
        if subprocess.run([kelvorn, path], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE).stderr.find(
                b"built without") >= 0:
            continue
        size = os.path.getsize(path)
        rows.append(Row(f"`{name}`, {size} bytes: {what}", kelvorn_on(path), target=Target(peak_mib=8, max_ms=50)))
        rows.append(Row(f"`{name}` through a pipe, --fit", lambda binary, p=path: ["sh", "-c",
                        f"cat {shlex.quote(p)} | {shlex.quote(binary)} - --fit"], target=Target(max_ms=50),
                        peak=False))
    return rows


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--runs", type=int, default=None)
    parser.add_argument("--build", default=os.path.join(ROOT, "build-bench"))
    which = parser.add_mutually_exclusive_group()
    which.add_argument("--baseline", metavar="BINARY")
    which.add_argument("--baseline-rev", metavar="REV")
    args = parser.parse_args()
    runs = args.runs or (3 if args.quick else 11)
    warmup = 1 if args.quick else 2
    min_seconds = 0.0 if args.quick else 1.0
    kelvorn, make_inputs = build(args.build)
    work = tempfile.mkdtemp(prefix="kelvorn-bench-")
    try:
        baseline = args.baseline and os.path.abspath(args.baseline)
        if args.baseline_rev:
            baseline = build_revision(args.baseline_rev, work)
        if baseline and not os.access(baseline, os.X_OK):
            sys.exit(f"bench/run.py: the baseline {baseline} cannot be run")
        rows = make_rows(kelvorn, make_inputs, work, 10 if args.quick else 1)
        start_time = statistics.median(rounds_of({"touch": [TOUCH, "0"]}, runs, warmup, min_seconds)["touch"])
        for row in rows:
            measure(row, kelvorn, baseline, runs, warmup, min_seconds, start_time)

        rounds = sorted({row.result["rounds"] for row in rows})
        counts = f"{rounds[0]} to {rounds[-1]}" if len(rounds) > 1 else f"{rounds[0]}"
        print(f"## kelvorn benchmark ({'quick' if args.quick else 'full'}; medians of {counts} interleaved "
              "rounds a row)\n")
        if baseline:
            print(f"Baseline: {args.baseline_rev or baseline}; n/a where it does not convert the row to the same "
                  "bytes with the same exit status.\n")
        if args.quick:
            print("Quick run: small inputs; the targets are those of the full sizes.\n")
        print_rows(rows, baseline)
        print()
        print_context(rows, start_time)
        print()
        for row in rows:
            if row.against and row.against[0].endswith("of its art"):
                print(f"- {row.label}: {os.path.getsize(row.against[1][1])} bytes of art")
        for row in rows:
            if row.cells:
                # The time a cell costs beyond the same conversion's other work.
                ns = (row.result["kelvorn"] - row.result["against"]) / row.cells * 1e9
                met = "met" if ns <= row.ns_per_cell else "MISSED"
                print(f"- {row.label}: {ns:.0f} ns a cell more than without --best "
                      f"({row.result['kelvorn'] / row.cells * 1e9:.0f} ns a cell in all; "
                      f"target <= {row.ns_per_cell}: {met})")
            if row.pixels and "--fit" in row.label:
                print(f"- {row.label}: {1e9 * row.result['kelvorn'] / row.pixels:.2f} ns per source pixel")
        cold = [row for row in rows if row.cold]
        if cold:
            print("\nCold cache (the file's pages dropped with posix_fadvise before each run of kelvorn and of cat):\n")
            for row in cold:
                ratio = row.result.get("cold ratio")
                print(f"- {row.label}: kelvorn / `cat FILE` " + (f"{ratio:.2f}" if ratio is not None
                                                                  else "n/a (the cache cannot be emptied here)"))

        if not args.quick:
            print("\nInstructions per input byte (callgrind):\n")
            for row in (row for row in rows if row.counted):
                count = instructions(row.argv(kelvorn))
                if count:
                    print(f"- {row.label}: {count / os.path.getsize(row.file):.2f} instructions per byte "
                          f"({count} in all)")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    try:
        sys.exit(main())
    except subprocess.CalledProcessError as error:
        sys.exit(f"bench/run.py: {shlex.join(str(part) for part in error.cmd)} failed")
