#!/usr/bin/env python3
"""Benchmark of kelvorn: whole-process time and peak memory against the cost of
reading the same file with cat, and against netpbm's decoders; the everyday
320 x 200 picture through a pipe against the pipe alone; --fit against chafa
and against the conversion without it; and the crafted files of the test suite
that declare huge pictures. Inputs are generated, never
committed (the crafted files are the test suite's own).

Usage: bench/run.py [--quick] [--runs N] [--build DIR]
  --quick   small inputs, few runs, no instruction counts: only proves that the
            benchmark works (CI); the figures mean little
The benchmark never fails on a time; it exits non-zero only when a tool it needs
(kelvorn, the input generator) cannot be built or run.
"""
import argparse
import json
import os
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


PEAK_RSS = None  # the static launcher that reports a process's peak memory
TOUCH = None     # a process that only allocates and touches a picture's memory


def run_once(argv, stdout_path=os.devnull):
    """Wall time in seconds of one process, and its peak resident memory in KiB
    (measured in a second run under the small static launcher: a process forked
    from this Python interpreter would inherit its footprint)."""
    with open(stdout_path, "wb") as out, open(os.devnull, "wb") as err:
        start = time.perf_counter()
        subprocess.run(argv, stdout=out, stderr=err, check=False)
        elapsed = time.perf_counter() - start
    meter = subprocess.run([PEAK_RSS, os.devnull] + argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                           text=True, check=False)
    return elapsed, int(meter.stdout.strip() or 0)


def median_time(argv, runs, stdout_path):
    """Median wall time of runs: by hyperfine where it is installed (no shell,
    warm-up runs first), else timed here."""
    if shutil.which("hyperfine") and stdout_path == os.devnull:
        with tempfile.NamedTemporaryFile(suffix=".json") as report:
            subprocess.run(["hyperfine", "-N", "--style", "none", "--warmup", "3", "--runs", str(max(runs, 2)),
                            "--export-json", report.name, shlex.join(argv)],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            return json.load(open(report.name))["results"][0]["median"]
    times = []
    for _ in range(runs):
        with open(stdout_path, "wb") as out, open(os.devnull, "wb") as err:
            start = time.perf_counter()
            subprocess.run(argv, stdout=out, stderr=err, check=False)
            times.append(time.perf_counter() - start)
    return statistics.median(times)


def measure(argv, runs, stdout_path=os.devnull):
    """Median wall time in seconds and peak resident memory in KiB."""
    return median_time(argv, runs, stdout_path), run_once(argv, stdout_path)[1]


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


def ms(seconds):
    return f"{seconds * 1000:.1f}"


def mib(kib):
    return f"{kib / 1024:.1f}"


def build(build_dir):
    subprocess.run(["cmake", "-S", ROOT, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release", "-DKELVORN_TESTS=OFF"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "-j", "--target", "kelvorn", "kelvorn_bench_inputs",
                    "kelvorn_bench_peak_rss", "kelvorn_bench_touch"], check=True, stdout=subprocess.DEVNULL)
    global PEAK_RSS, TOUCH
    PEAK_RSS = os.path.join(build_dir, "kelvorn_bench_peak_rss")
    TOUCH = os.path.join(build_dir, "kelvorn_bench_touch")
    return os.path.join(build_dir, "kelvorn"), os.path.join(build_dir, "kelvorn_bench_inputs")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--runs", type=int, default=None)
    parser.add_argument("--build", default=os.path.join(ROOT, "build-bench"))
    args = parser.parse_args()
    runs = args.runs or (3 if args.quick else 11)
    kelvorn, make_inputs = build(args.build)
    work = tempfile.mkdtemp(prefix="kelvorn-bench-")
    scale = 10 if args.quick else 1

    cases = [
        # name, generator kind, width, height, switches, netpbm decoder
        ("320x200 8-bit BMP", "bmp8", 320, 200, ["/d"], "bmptopnm"),
        ("8000x8000 8-bit BMP", "bmp8", 8000 // scale, 8000 // scale, [], "bmptopnm"),
        ("8000x8000 24-bit BMP", "bmp24", 8000 // scale, 8000 // scale, [], "bmptopnm"),
        ("2048x2048 8-plane ByteRun1 ILBM", "ilbm", 2048 // scale, 2048 // scale, [], "ilbmtoppm"),
        ("4096x4096 4-plane raw ILBM", "ilbm4", 4096 // scale, 4096 // scale, [], "ilbmtoppm"),
        ("2048x2048 HAM8 ByteRun1 ILBM", "ham8", 2048 // scale, 2048 // scale, [], "ilbmtoppm"),
        ("80x60000 8-bit BMP, colour, /d", "bmp8", 80, 60000 // scale, ["/d"], "bmptopnm"),
        ("80x60000 8-bit BMP, colour, /d --utf8", "bmp8", 80, 60000 // scale, ["/d", "--utf8"], "bmptopnm"),
    ]
    rows = []
    paths = {}
    start_time = measure([TOUCH, "0"], runs)[0]  # starting a process, counted once in the floor
    try:
        for name, kind, w, h, switches, decoder in cases:
            path = os.path.join(work, f"{kind}-{w}x{h}")
            if not os.path.exists(path):  # the rows of one input in two modes share it
                subprocess.run([make_inputs, kind, str(w), str(h), path], check=True)
            paths[name] = path
            size = os.path.getsize(path)
            k_time, k_rss = measure([kelvorn, path] + switches, runs)
            c_time, c_rss = measure(["cat", path], runs)
            # A loaded picture holds its 80 drawable columns: an index or r, g, b a
            # pixel; a HAM picture the values of those columns and then their colours.
            held = min(w, 80) * h * {"bmp24": 3, "ham8": 4}.get(kind, 1)
            t_time = max(0.0, measure([TOUCH, str(held)], runs)[0] - start_time)
            row = {"name": name, "bytes": size, "k": (k_time, k_rss), "cat": (c_time, c_rss), "peer": None,
                   "picture_kib": held / 1024, "touch": t_time}
            if shutil.which(decoder):
                row["peer"] = (decoder,) + measure([decoder, path], runs)
            if name.startswith("80x"):
                art = os.path.join(work, "tall.ans")
                run_once([kelvorn, path] + switches, art)
                row["art_cat"] = measure(["cat", art], runs)[0]
                row["art_bytes"] = os.path.getsize(art)
            rows.append(row)

        print(f"## kelvorn benchmark ({'quick' if args.quick else 'full'}; median of {runs} runs)\n")
        print("| input | file MiB | kelvorn ms | peak MiB | cat ms | kelvorn / cat | touch ms | kelvorn / (cat + touch) "
              "| netpbm decoder ms | kelvorn / decoder |")
        print("|---|---|---|---|---|---|---|---|---|---|")
        for r in rows:
            peer = r["peer"]
            peer_cells = f"{peer[0]} {ms(peer[1])} | {r['k'][0] / peer[1]:.2f}" if peer else "n/a | n/a"
            print(f"| {r['name']} | {r['bytes'] / 2**20:.2f} | {ms(r['k'][0])} | {mib(r['k'][1])} | "
                  f"{ms(r['cat'][0])} | {r['k'][0] / r['cat'][0]:.2f} | {ms(r['touch'])} | "
                  f"{r['k'][0] / (r['cat'][0] + r['touch']):.2f} | {peer_cells} |")
        print("\n`cat`: reading the file once. `touch`: allocating the held picture's memory (its 80 drawable "
              "columns) and touching each page once, the kernel's cost of holding it, without the cost of "
              "starting a process "
              f"({ms(start_time)} ms here), which `cat` already counts.")
        print()
        for r in rows:
            if "art_cat" in r:
                print(f"- {r['name']}: {r['art_bytes']} bytes of art; `cat` of the art takes {ms(r['art_cat'])} ms, "
                      f"kelvorn / cat of its output = {r['k'][0] / r['art_cat']:.2f}")
            if "BMP" in r["name"] and not r["name"].startswith("80x"):
                print(f"- {r['name']}: peak memory {mib(r['k'][1])} MiB, holding {mib(r['picture_kib'])} MiB of "
                      f"picture (its 80 drawable columns), the process included")

        pipe_case(kelvorn, paths["320x200 8-bit BMP"], runs)
        fit_cases(kelvorn, "8000x8000 8-bit BMP", paths["8000x8000 8-bit BMP"], paths["320x200 8-bit BMP"], runs)
        crafted_cases(kelvorn, runs)

        cut = os.path.join(work, "cut.ilbm")
        cut_h = 65535 // (16 if args.quick else 1)
        subprocess.run([make_inputs, "cut", "65535", str(cut_h), cut], check=True)
        t, rss = run_once([kelvorn, cut])
        print(f"\n- A declared 65535x{cut_h} 8-plane ILBM whose body is missing ({os.path.getsize(cut)} bytes): "
              f"finished in {t:.2f} s, peak {mib(rss)} MiB (80 columns of it are held)")

        if not args.quick:
            print("\nInstructions per input byte (callgrind):\n")
            for name in ("2048x2048 8-plane ByteRun1 ILBM", "2048x2048 HAM8 ByteRun1 ILBM", "8000x8000 8-bit BMP",
                         "8000x8000 24-bit BMP"):
                count = instructions([kelvorn, paths[name]])
                if count:
                    print(f"- {name}: {count / os.path.getsize(paths[name]):.2f} instructions per byte "
                          f"({count} in all)")
    finally:
        shutil.rmtree(work, ignore_errors=True)


def pipe_case(kelvorn, bmp, runs):
    """The everyday picture through a pipe, against the pipe alone."""
    quoted = shlex.quote(bmp)
    k_time, k_rss = measure(["sh", "-c", f"cat {quoted} | {shlex.quote(kelvorn)} - > /dev/null"], runs)
    p_time = measure(["sh", "-c", f"cat {quoted} | cat > /dev/null"], runs)[0]
    print(f"\n- 320x200 8-bit BMP through a pipe (`cat FILE | kelvorn -`): {ms(k_time)} ms; the pipe alone "
          f"(`cat FILE | cat`): {ms(p_time)} ms; ratio {k_time / p_time:.2f}")


def fit_cases(kelvorn, big_name, big_bmp, small_bmp, runs):
    """--fit: the whole picture in 80 columns. The big BMP against chafa's
    80-column symbols in 16 colours of the same file (chafa reads BMPs); the
    everyday picture against its conversion without --fit."""
    f_time, f_rss = measure([kelvorn, big_bmp, "--fit"], runs)
    line = f"\n- --fit on the {big_name}: {ms(f_time)} ms, peak {mib(f_rss)} MiB"
    if shutil.which("chafa"):
        c_time, c_rss = measure(["chafa", "-f", "symbols", "-c", "16", "--size", "80x", big_bmp], runs)
        line += (f"; `chafa -f symbols -c 16 --size 80x`: {ms(c_time)} ms, peak {mib(c_rss)} MiB; "
                 f"chafa / kelvorn = {c_time / f_time:.1f}")
    else:
        line += "; chafa is not installed"
    print(line)
    with_fit = measure([kelvorn, small_bmp, "/d", "--fit"], runs)[0]
    without = measure([kelvorn, small_bmp, "/d"], runs)[0]
    print(f"- --fit on the 320x200 BMP, `/d`: {ms(with_fit)} ms; without --fit {ms(without)} ms; "
          f"ratio {with_fit / without:.2f}")


def crafted_cases(kelvorn, runs):
    """The test suite's crafted files: huge declared pictures, many bodies."""
    print("\nCrafted files that declare 65535 x 65535 pixels (tests/fixtures):\n")
    print("| file | bytes | kelvorn ms | peak MiB |")
    print("|---|---|---|---|")
    for name, what in (("huge-bodyless.iff", "a BODY with no data"),
                       ("huge-100-bodies.iff", "100 bodies that read nothing"),
                       ("huge-8187-bodies.iff", "8187 bodies in 64 KiB"),
                       ("huge-ham-100-bodies.iff", "a HAM6 picture of 100 bodies that read nothing")):
        path = os.path.join(ROOT, "tests", "fixtures", name)
        t, rss = measure([kelvorn, path], runs)
        print(f"| {name} ({what}) | {os.path.getsize(path)} | {ms(t)} | {mib(rss)} |")


if __name__ == "__main__":
    sys.exit(main())
