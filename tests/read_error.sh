#!/usr/bin/env bash
# A read error is not the end of the file. An I/O error inside an ILBM body
# must fail the load ("bad or missing file...", status 1), not draw the rest of
# the picture as palette entry 255. strace makes the third read of the file
# fail; the file is larger than the stream's 64 KiB buffer, so that read lies
# inside the body.
# Usage: read_error.sh KELVORN_BINARY SOURCE_DIR
set -euo pipefail
kelvorn=$1
source_dir=$2
if [ -n "${KELVORN_RUN:-}" ]; then
    echo "strace cannot follow the converter under $KELVORN_RUN: skipped"
    exit 77
fi
for tool in strace bmptopnm pamenlarge ppmtoilbm; do
    command -v "$tool" > /dev/null || { echo "$tool is not installed: skipped"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# expect_whole_lines PICTURE READ LINES: with the READth read of PICTURE made
# to fail, the run writes the header line, the empty line after it and the
# first LINES lines of its art (under --utf8, each ended), then the message,
# with status 1 and the reason on standard error.
expect_whole_lines() {
    local picture=$1 read=$2 lines=$3 status=0
    "$kelvorn" "$picture" --utf8 > "$work/clean.utf8"
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" strace -o /dev/null -P "$picture" -e trace=read \
        -e inject=read:error=EIO:when="$read" "$kelvorn" "$picture" --utf8 > "$work/failed" 2> "$work/failed.err" || status=$?
    python3 - "$work/clean.utf8" "$work/failed" "$lines" <<'PY' || { echo "FAILED: status $status, output ending: $(tail -c 60 "$work/failed" | od -c | tail -3)"; exit 1; }
import sys
clean, failed = (open(p, "rb").read() for p in sys.argv[1:3])
lines = clean.split(b"\n")
expected = b"\n".join(lines[:2 + int(sys.argv[3])]) + b"\n" + b"bad or missing file...\n"
sys.exit(0 if failed == expected else 1)
PY
    if [ "$status" -ne 1 ] || ! grep -q "a read failed before the end of the file" "$work/failed.err"; then
        echo "FAILED: status $status, $(cat "$work/failed.err")"
        exit 1
    fi
}

picture=$work/big.ilbm
# 480 x 300, 8 planes, uncompressed: 60-byte plane rows, 144,000 bytes of body.
bmptopnm "$source_dir/examples/plasma.bmp" 2> /dev/null | pamenlarge 3 | ppmtoilbm -maxplanes 8 -nocompress > "$picture" 2> /dev/null

"$kelvorn" "$picture" > "$work/clean"
head -c 10 "$work/clean" | grep -q "^raw-bw=60C" || { echo "FAILED: the fixture does not convert"; exit 1; }

# From a file, an uncompressed ILBM is drawn as its rows are read: the art
# stops after its last whole line, then the message and status, with the
# reason on standard error. The body's data begins at byte 722 and its rows
# are 480 bytes long: the first two reads, 131,072 bytes, hold rows 0 to 270
# whole, so 135 lines were drawn (row 270 waits for the row below it).
expect_whole_lines "$picture" 3 135
echo "a read error inside a drawn ILBM body stops the art after its last whole line and fails the load"

# A tall ByteRun1 ILBM from a file is read twice: a walk over the whole body
# (four reads of the 176,104-byte file), then the drawing, from its start
# again. 80 x 4000 pixels of 4 planes, each plane row one literal run of 11
# bytes, so a picture row takes 44 bytes from byte 104 on. The sixth read
# fails, the drawing's second: the 65,536 bytes read from byte 12 on hold
# rows 0 to 1486 whole, so 743 lines were drawn.
tall=$work/tall.ilbm
python3 - "$tall" <<'PY'
import struct, sys
def chunk(cid, data):
    return cid + struct.pack(">I", len(data)) + data + (b"\0" if len(data) & 1 else b"")
w, h, planes = 80, 4000, 4
rows = bytearray()
for y in range(h):
    for k in range(planes):
        rows += bytes([9]) + bytes(((x * 7 + y * 3 + k) * 13) & 255 for x in range(10))
bmhd = struct.pack(">HHhhBBBBHBBhh", w, h, 0, 0, planes, 0, 1, 0, 0, 10, 11, w, h)
cmap = bytes(c for k in range(16) for c in ((k * 16) & 255, (255 - k * 16) & 255, (k * 40) & 255))
form = b"ILBM" + chunk(b"BMHD", bmhd) + chunk(b"CMAP", cmap) + chunk(b"BODY", bytes(rows))
open(sys.argv[1], "wb").write(b"FORM" + struct.pack(">I", len(form)) + form)
PY
expect_whole_lines "$tall" 6 743
echo "a read error in the drawing of a ByteRun1 ILBM stops the art after its last whole line"

# A BMP from a file is drawn as its rows are read. A read error in its middle
# stops the art after the last whole line, then the same message and status,
# with the reason on standard error. 5000 x 300 pixels of 8 bits: each row is
# read by itself (its first 80 bytes), from the cache while the cache holds it
# (preadv2), else from the disk (pread64); the 100th read fails both ways, so
# 99 rows came and 49 lines were drawn.
# write_bmp8 PATH WIDTH HEIGHT: a bottom-up BMP of 8 bits a pixel, its rows a
# multiple of 4 bytes wide.
write_bmp8() {
    python3 - "$@" <<'PY'
import struct, sys
path, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
out = open(path, "wb")
out.write(b"BM" + struct.pack("<IHHI", 1078 + width * height, 0, 0, 1078))
out.write(struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 0, 0, 2835, 2835, 0, 0))
out.write(bytes(b for k in range(256) for b in (k, 255 - k, (k * 7) % 256, 0)))
for y in range(height):
    out.write(bytes((x * 3 + y * 5) % 256 for x in range(width)))
PY
}
wide=$work/wide.bmp
write_bmp8 "$wide" 5000 300
"$kelvorn" "$wide" --utf8 > "$work/wide.clean"
status=0
# LeakSanitizer cannot work under ptrace: a sanitizer build leaves it out here.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" strace -o /dev/null -P "$wide" -e trace=pread64,preadv2 -e inject=preadv2:error=EIO:when=100+ \
    -e inject=pread64:error=EIO \
    "$kelvorn" "$wide" --utf8 > "$work/wide.failed" 2> "$work/wide.err" || status=$?
python3 - "$work/wide.clean" "$work/wide.failed" <<'PY' || { echo "FAILED: status $status, $(cat "$work/wide.err")"; exit 1; }
import sys
clean, failed = (open(p, "rb").read() for p in sys.argv[1:])
message = b"bad or missing file...\n"
lines = clean.split(b"\n")
# The header line, the empty line after it, then 49 lines of art.
expected = b"\n".join(lines[:2 + 49]) + b"\n" + message
sys.exit(0 if failed == expected else 1)
PY
if [ "$status" -ne 1 ] || [ "$(cat "$work/wide.err")" != "kelvorn: $wide: a read failed before the end of the file" ]; then
    echo "FAILED: status $status, $(cat "$work/wide.err")"
    exit 1
fi
echo "a read error in the middle of a drawn BMP stops the art after its last whole line"

# Under --fit a wide BMP is read and summed by worker threads, each reading
# blocks of rows in turn. A read that fails in any of them refuses the picture:
# nothing but the message, status 1, and the reason on standard error. 12000 x
# 500 pixels of 8 bits fit into 80 x 3, each target row some 166 rows of 12000
# pixels, which the workers share, a hundred reads of five rows. strace counts
# the reads of each thread apart: the third read of every thread fails, and of
# a hundred reads on at most eight threads, one thread makes three.
fitted=$work/fitted.bmp
write_bmp8 "$fitted" 12000 500
status=0
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" strace -f -o /dev/null -P "$fitted" -e trace=pread64,preadv2,read \
    -e inject=pread64:error=EIO:when=3+ -e inject=preadv2:error=EIO:when=3+ \
    "$kelvorn" "$fitted" --fit > "$work/fitted.failed" 2> "$work/fitted.err" || status=$?
if [ "$status" -ne 1 ] || [ "$(cat "$work/fitted.failed")" != "$(printf 'bad or missing file...\r')" ] ||
    [ "$(cat "$work/fitted.err")" != "kelvorn: $fitted: a read failed before the end of the file" ]; then
    echo "FAILED: status $status, output $(od -c "$work/fitted.failed" | head -3), $(cat "$work/fitted.err")"
    exit 1
fi
echo "a read error in a worker's block under --fit refuses the picture with its reason"
