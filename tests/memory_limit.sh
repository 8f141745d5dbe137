#!/usr/bin/env bash
# A picture that declares 65535 x 65535 pixels converts in a small address
# space: only the 80 drawn columns of its rows are ever held.
# Usage: memory_limit.sh KELVORN_BINARY SOURCE_DIR
# Skipped (77) where the address space cannot be limited this far: the
# sanitizers, wine and qemu reserve more than 256 MiB for themselves.
set -euo pipefail
kelvorn=$1
source_dir=$2
if [ -n "${KELVORN_RUN:-}" ] || [ "${KELVORN_SANITIZED:-0}" = 1 ]; then
    echo "address-space limit not applicable under ${KELVORN_RUN:-the sanitizers}: skipped"
    exit 77
fi
fixture=$source_dir/tests/fixtures/huge-bodyless.iff
status=0
output=$( (ulimit -v $((256 * 1024)) && "$kelvorn" "$fixture" | wc -c) ) || status=$?
# raw-bw=8192, the header line and 32768 lines of 80 cells with two sequences.
expected=$(( 11 + ${#fixture} + 43 + 80 * 32768 + 20 + 12 ))
if [ "$status" -ne 0 ] || [ "$output" -ne "$expected" ]; then
    echo "FAILED: status $status, $output bytes of output, expected $expected"
    exit 1
fi
echo "converted within 256 MiB of address space: $output bytes"

# BMPs whose headers declare far more than their data holds: their rows are
# made room for as the data brings them, within 8 MiB of address space (80
# columns of 65535 rows of 24 bits alone would take 15 MiB).
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
small=$((8 * 1024))
bodyless=$source_dir/tests/fixtures/huge-24-bit-bodyless.bmp
for input in file pipe; do
    status=0
    if [ "$input" = file ]; then
        (ulimit -v "$small" && exec "$kelvorn" "$bodyless") > "$work/out" 2> "$work/err" || status=$?
        why="the BMP file is too short for its palette and pixels"
        name=$bodyless
    else
        cat "$bodyless" | (ulimit -v "$small" && exec "$kelvorn" -) > "$work/out" 2> "$work/err" || status=$?
        why="the BMP file ends inside its pixel array"
        name=-
    fi
    if [ "$status" -ne 1 ] || [ "$(cat "$work/out")" != $'bad or missing file...\r' ] ||
        [ "$(cat "$work/err")" != "kelvorn: $name: $why" ]; then
        echo "FAILED: 65535 x 65535 x 24 header from a $input: status $status, $(cat "$work/err")"
        exit 1
    fi
done
echo "refused at once within 8 MiB: a 65535 x 65535 x 24 BMP header without pixels, from a file and a pipe"

# 2^31 - 1 rows of RLE8 declared, two of them in the data: the art of the
# rows above them (black) begins at once; head ends kelvorn by SIGPIPE. Made
# here, not kept with the fixtures: it converts to some 86 GB of art.
le32() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
le16() { printf '\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)); }
tall=$work/tall-rle8.bmp
# File header (size, reserved, bfOffBits), info header (biSize, width, height,
# planes, bits, compression, image size, pixels per metre, colours used and
# important), two palette entries, then the codes: 80 of index 1, an end of
# line, 80 of index 1, the end of the bitmap.
printf "BM$(le32 70)$(le32 0)$(le32 62)$(le32 40)$(le32 80)$(le32 2147483647)$(le16 1)$(le16 8)$(le32 1)$(le32 8)\
$(le32 0)$(le32 0)$(le32 2)$(le32 0)$(le32 0)$(le32 0x00FFFFFF)\\x50\\x01\\x00\\x00\\x50\\x01\\x00\\x01" > "$tall"
bytes=100000
set +e
(ulimit -v "$small" && exec "$kelvorn" "$tall") | head -c "$bytes" > "$work/art"
statuses=("${PIPESTATUS[@]}")
set -e
expected_start="Converting <$tall> 80x2147483647x8 to ANSI...."$'\r\n\r\n\033[0;40;30m'
spaces=$(( bytes - ${#expected_start} ))
if [ "${statuses[0]}" -ne 141 ] || ! cmp -s "$work/art" <(printf '%s' "$expected_start"; head -c "$spaces" /dev/zero | tr '\0' ' '); then
    echo "FAILED: 2^31 - 1 rows of RLE8: status ${statuses[0]}, $(head -c 100 "$work/art")"
    exit 1
fi
echo "loaded within 8 MiB: an RLE8 BMP declaring 2^31 - 1 rows with two in its data"
