#!/usr/bin/env bash
# A read error is not the end of the file: an I/O error inside an ILBM body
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
picture=$work/big.ilbm
# 480 x 300, 8 planes, uncompressed: 60-byte plane rows, 144,000 bytes of body.
bmptopnm "$source_dir/examples/plasma.bmp" 2> /dev/null | pamenlarge 3 | ppmtoilbm -maxplanes 8 -nocompress > "$picture" 2> /dev/null

"$kelvorn" "$picture" > "$work/clean"
head -c 10 "$work/clean" | grep -q "^raw-bw=60C" || { echo "FAILED: the fixture does not convert"; exit 1; }

status=0
strace -o /dev/null -P "$picture" -e trace=read -e inject=read:error=EIO:when=3 \
    "$kelvorn" "$picture" > "$work/failed" || status=$?
expected=$(printf 'raw-bw=60bad or missing file...\r\n')
if [ "$status" -ne 1 ] || [ "$(cat "$work/failed")" != "$expected" ]; then
    echo "FAILED: status $status, output starting: $(head -c 60 "$work/failed" | od -c | head -2)"
    exit 1
fi
echo "a read error inside the body fails the load"
