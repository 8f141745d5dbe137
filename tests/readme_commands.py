#!/usr/bin/env python3
"""The commands of the README and of the man page's examples work as written.

Every ```sh block of README.md and every .EX/.EE block of docs/kelvorn.1 runs
with bash under `set -e -o pipefail`, in a scratch folder of its own that holds
a copy of examples/ and the pictures that the recipes name, with the built
kelvorn first on PATH. A block passes when it ends with status 0 and wrote
something: standard output, or a new or changed file, and no empty file.

Markers, on the line right before a block (README: an HTML comment; man page:
a roff comment, .\\" not run: reason):
  <!-- not run: REASON -->             never run (installing, building, an
                                        interactive terminal); listed with REASON
  <!-- not run on windows: REASON -->  not run when the build is for Windows
  <!-- not run without the libraries: REASON -->  not run when the build reads
                                        no PNG, JPEG and GIF ($KELVORN_FORMATS)
  <!-- checked with a bad picture too --> run again with pictures/broken.bmp,
                                        which is no picture: the block must fail,
                                        name it on standard error and leave
                                        nothing behind that the clean run did not
and right before a heading:
  <!-- section not run: REASON -->     no block of that section is run

A block whose kelvorn feeds a pipe must say `set -o pipefail`, so that a copy
of it fails when the conversion fails. The scratch folder holds a one-letter
file, so that an unquoted `kelvorn ?` picks it up instead of asking for help.

Usage: readme_commands.py KELVORN_BINARY SOURCE_DIR
The converter is started behind the words of $KELVORN_RUN (an emulator, or
nothing); $KELVORN_PLATFORM names the platform.
Exit status 0 when every block passes, 1 when one fails, 77 when a tool that
the recipes need is not installed.
"""
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

KELVORN, SOURCE = sys.argv[1], sys.argv[2]
LAUNCHER = os.environ.get("KELVORN_RUN", "")
PLATFORM = os.environ.get("KELVORN_PLATFORM", "native")
READS_LIBRARY_FORMATS = set(os.environ.get("KELVORN_FORMATS", "").split(",")) >= {"PNG", "JPEG", "GIF"}
EXAMPLES = os.path.join(SOURCE, "examples")
TIMEOUT = 120  # seconds a block; the slowest, under an emulator, takes a few

# What the recipes call besides kelvorn, and where it comes from.
TOOLS = {
    "bash": "bash", "convert": "imagemagick", "pngtopnm": "netpbm", "ppmtobmp": "netpbm",
    "bmptopnm": "netpbm", "ilbmtoppm": "netpbm", "ppmtoilbm": "netpbm", "pamscale": "netpbm",
    "pnmquant": "netpbm", "identify": "imagemagick", "ansilove": "ansilove", "iconv": "libc-bin", "gzip": "gzip",
    "xargs": "findutils", "nproc": "coreutils",
}

FENCE = re.compile(r"^```\s*(\S*)\s*$")
HEADING = re.compile(r"^(#+)\s")
MARKER = re.compile(r"^<!--\s*(.*?)\s*-->$")
PIPE = re.compile(r"(?<!\|)\|(?!\|)")


class Block:
    def __init__(self, where, text, marker):
        self.where = where      # "README.md:42"
        self.text = text
        self.marker = marker    # None, or the marker's words

    def title(self):
        lines = [line.strip() for line in self.text.splitlines() if line.strip()]
        # "set -o pipefail" opens most blocks; the line after it says more.
        first = next((line for line in lines if line != "set -o pipefail"), "")
        return f"{self.where}: {first[:70]}"


def readme_blocks(path):
    """The sh blocks of a Markdown file, each with the marker before it; a
    section marker before a heading covers the blocks up to the next heading
    of the same level or a higher one."""
    lines = open(path, encoding="utf-8").read().splitlines()
    blocks = []
    section_marker, section_level = None, 0
    previous = ""  # the last non-blank line outside a block
    i = 0
    while i < len(lines):
        line = lines[i]
        heading = HEADING.match(line)
        if heading:
            level = len(heading.group(1))
            marked = MARKER.match(previous)
            if marked and marked.group(1).startswith("section not run:"):
                section_marker, section_level = marked.group(1), level
            elif section_marker and level <= section_level:
                section_marker = None
        fence = FENCE.match(line)
        if fence:
            start = i
            i += 1
            body = []
            while i < len(lines) and not lines[i].startswith("```"):
                body.append(lines[i])
                i += 1
            if fence.group(1) in ("sh", "bash"):
                marked = MARKER.match(previous)
                marker = marked.group(1) if marked else section_marker
                blocks.append(Block(f"README.md:{start + 1}", "\n".join(body) + "\n", marker))
            previous = ""
        elif line.strip():
            previous = line.strip()
        i += 1
    return blocks


def unescape_roff(line):
    for escape, text in (("\\-", "-"), ("\\(aq", "'"), ("\\(dq", '"'), ("\\(rs", "\\"),
                         ("\\&", ""), ("\\~", " "), ("\\e", "\\")):
        line = line.replace(escape, text)
    return line


def man_blocks(path):
    """The .EX/.EE blocks of a man page; a roff comment right before .EX is
    the marker."""
    lines = open(path, encoding="utf-8").read().splitlines()
    blocks = []
    for i, line in enumerate(lines):
        if line.strip() != ".EX":
            continue
        before = lines[i - 1].strip() if i > 0 else ""
        marker = before[3:].strip() if before.startswith('.\\"') else None
        end = next((j for j in range(i + 1, len(lines)) if lines[j].strip() == ".EE"), len(lines))
        text = "\n".join(unescape_roff(l) for l in lines[i + 1:end] if not l.startswith('.\\"'))
        blocks.append(Block(f"docs/kelvorn.1:{i + 1}", text + "\n", marker))
    return blocks


def why_not_run(block):
    """None when the block runs here, else the reason it does not."""
    if block.marker is None or block.marker == "checked with a bad picture too":
        return None
    for prefix in ("not run:", "section not run:"):
        if block.marker.startswith(prefix):
            return block.marker[len(prefix):].strip()
    if block.marker.startswith("not run on windows:"):
        return block.marker[len("not run on windows:"):].strip() if PLATFORM == "windows" else None
    if block.marker.startswith("not run without the libraries:"):
        return None if READS_LIBRARY_FORMATS else block.marker[len("not run without the libraries:"):].strip()
    raise SystemExit(f"FAILED: {block.where}: unknown marker <!-- {block.marker} -->")


def run(args, **kwargs):
    subprocess.run(args, check=True, stdout=kwargs.pop("stdout", subprocess.DEVNULL),
                   stderr=subprocess.DEVNULL, **kwargs)


def make_base(base):
    """The folder that every block starts from: the examples and the pictures
    that the recipes name."""
    shutil.copytree(EXAMPLES, os.path.join(base, "examples"))
    ex = os.path.join(base, "examples")

    def at(name):
        return os.path.join(base, name)

    shutil.copy(os.path.join(ex, "tiny.png"), at("picture.png"))
    shutil.copy(os.path.join(ex, "plasma.bmp"), at("picture.bmp"))
    run(["convert", os.path.join(ex, "plasma.bmp"), at("photo.jpg")])
    run(["convert", os.path.join(ex, "tiny.png"), os.path.join(ex, "plasma.bmp"), at("anim.gif")])
    run(["convert", os.path.join(ex, "plasma.bmp"), "-resize", "320x200!", at("screen.png")])
    plasma_ppm = subprocess.run(["bmptopnm", os.path.join(ex, "plasma.bmp")], check=True,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
    for name, options in (("ham.iff", ["-hamforce"]), ("ham7.iff", ["-hamforce", "-hamplanes", "7"]),
                          ("deep.iff", ["-24force"]), ("picture.ilbm", ["-maxplanes", "8"])):
        with open(at(name), "wb") as out:
            subprocess.run(["ppmtoilbm"] + options, input=plasma_ppm, check=True, stdout=out,
                           stderr=subprocess.DEVNULL)
    with open(os.path.join(ex, "plasma.bmp"), "rb") as src, open(at("picture.bmp.gz"), "wb") as out:
        subprocess.run(["gzip", "-c"], stdin=src, stdout=out, check=True)
    os.mkdir(at("pictures"))
    for name in sorted(os.listdir(ex)):
        if name.endswith((".bmp", ".ilbm", ".acbm")):
            shutil.copy(os.path.join(ex, name), at("pictures"))
    # An unquoted ? in a command becomes this name.
    with open(at("x"), "w") as f:
        f.write("not a picture\n")


def snapshot(folder):
    files = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            info = os.lstat(path)
            files[os.path.relpath(path, folder)] = (info.st_size, info.st_mtime_ns)
    return files


def run_block(block, base, work, env, extra=None):
    """Status, standard output, standard error and the files that the block
    made or changed, by name and size."""
    folder = tempfile.mkdtemp(dir=work)
    shutil.rmtree(folder)
    shutil.copytree(base, folder)
    if extra:
        for name, data in extra.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
    before = snapshot(folder)
    try:
        result = subprocess.run(["bash", "-c", "set -e -o pipefail\n" + block.text], cwd=folder,
                                env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=TIMEOUT)
        status, out, err = result.returncode, result.stdout, result.stderr
    except subprocess.TimeoutExpired as expired:
        status, out, err = "timed out", expired.stdout or b"", expired.stderr or b""
    after = snapshot(folder)
    made = {name: size for name, (size, mtime) in after.items() if before.get(name) != (size, mtime)}
    shutil.rmtree(folder, ignore_errors=True)
    return status, out, err, made


def main():
    missing = sorted({package for tool, package in TOOLS.items() if shutil.which(tool) is None})
    if not missing:
        version = subprocess.run(["convert", "-version"], stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL).stdout
        if b"ImageMagick" not in version:
            missing = ["imagemagick"]
    if missing:
        print(f"the recipes need {', '.join(missing)} (Debian packages), not installed: skipped")
        return 77

    blocks = readme_blocks(os.path.join(SOURCE, "README.md"))
    blocks += man_blocks(os.path.join(SOURCE, "docs", "kelvorn.1"))
    if not any(why_not_run(b) is None for b in blocks):
        print("FAILED: no command block found to run")
        return 1

    failures = []
    work = tempfile.mkdtemp()
    try:
        tools = os.path.join(work, "bin")
        os.mkdir(tools)
        wrapper = os.path.join(tools, "kelvorn")
        with open(wrapper, "w") as f:
            f.write(f'#!/bin/sh\nexec {LAUNCHER} {shlex.quote(os.path.abspath(KELVORN))} "$@"\n')
        os.chmod(wrapper, 0o755)
        env = dict(os.environ, PATH=tools + os.pathsep + os.environ.get("PATH", ""))
        base = os.path.join(work, "base")
        os.mkdir(base)
        make_base(base)

        not_run = []
        for block in blocks:
            reason = why_not_run(block)
            if reason is not None:
                not_run.append((block, reason))
                continue
            problems = []
            if re.search(r"\bkelvorn\b", block.text) and PIPE.search(block.text) \
                    and "set -o pipefail" not in block.text:
                problems.append("a pipeline without `set -o pipefail`: a copy of it hides a failed conversion")
            status, out, err, made = run_block(block, base, work, env)
            empty = sorted(name for name, size in made.items() if size == 0)
            if status != 0:
                problems.append(f"status {status}")
            if not out and not any(made.values()):
                problems.append("wrote nothing: no standard output, no file")
            if empty:
                problems.append(f"left empty files: {', '.join(empty)}")
            if block.marker == "checked with a bad picture too":
                problems += check_bad_picture(block, base, work, env, made)
            if problems:
                failures.append(block)
                print(f"FAILED: {block.title()}")
                for problem in problems:
                    print(f"  {problem}")
                print(f"  standard output starts {out[:120]!r}")
                print(f"  standard error: {err.decode(errors='replace')[-600:]!r}")
            else:
                print(f"ok: {block.title()}")
        for block, reason in not_run:
            print(f"not run: {block.title()}: {reason}")
    finally:
        shutil.rmtree(work, ignore_errors=True)

    if failures:
        print(f"FAILED: {len(failures)} command block(s); a block that cannot run in a scratch "
              "folder takes <!-- not run: reason --> on the line before it")
        return 1
    print("every command block works as written")
    return 0


def check_bad_picture(block, base, work, env, clean_made):
    """The block once more, with a file that is no picture among the pictures."""
    status, _, err, made = run_block(block, base, work, env,
                                     {os.path.join("pictures", "broken.bmp"): b"BM not a picture\n"})
    made.pop(os.path.join("pictures", "broken.bmp"), None)
    problems = []
    if status == 0:
        problems.append("with pictures/broken.bmp: status 0, the failure is not reported")
    if b"broken.bmp" not in err:
        problems.append("with pictures/broken.bmp: its name is not on standard error")
    if set(made) != set(clean_made):
        extra = sorted(set(made) - set(clean_made))
        lost = sorted(set(clean_made) - set(made))
        problems.append(f"with pictures/broken.bmp: files left {extra}, files missing {lost}")
    return problems


if __name__ == "__main__":
    sys.exit(main())
