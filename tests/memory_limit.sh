#!/usr/bin/env bash
# A picture that declares 65535 x 65535 pixels converts in a small address
# space: only the 80 drawn columns of its rows are ever held. With --fit, only
# the sums of one row of the fitted picture and one source row: a BMP 65535
# pixels wide whose rows, through a pipe, are twice the address space.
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
limit_kib=$((256 * 1024))
fixture=$source_dir/tests/fixtures/huge-bodyless.iff
status=0
output=$( (ulimit -v $limit_kib && "$kelvorn" "$fixture" | wc -c) ) || status=$?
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
        name=$bodyless
    else
        cat "$bodyless" | (ulimit -v "$small" && exec "$kelvorn" -) > "$work/out" 2> "$work/err" || status=$?
        name=-
    fi
    if [ "$status" -ne 1 ] || [ "$(cat "$work/out")" != $'bad or missing file...\r' ] ||
        [ "$(cat "$work/err")" != "kelvorn: $name: the BMP file ends inside its pixel array" ]; then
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


# An 8-bit BMP to standard output: WIDTH HEIGHT, a black and white
# checkerboard (palette black, white), 2835 pixels per metre both ways.
bmp_checkerboard() {
    python3 - "$1" "$2" <<'EOF'
import struct, sys
width, height = int(sys.argv[1]), int(sys.argv[2])
stride = (width + 3) // 4 * 4
out = sys.stdout.buffer
out.write(b"BM" + struct.pack("<IHHI", (62 + stride * height) & 0xFFFFFFFF, 0, 0, 62))
out.write(struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 0, 0, 2835, 2835, 2, 0))
out.write(bytes([0, 0, 0, 0, 255, 255, 255, 0]))
if stride > 1 << 20:
    out.write(bytes(4096))  # a row this long is refused before it is read: its start alone
    sys.exit(0)
rows = [(bytes([a, 1 - a]) * (width // 2 + 1))[:width] + bytes(stride - width) for a in (0, 1)]
for y in range(height):
    out.write(rows[y % 2])
EOF
}

# 65535 x 8192 pixels, 512 MiB of rows: 80 x 10 pixels of grey, 5 lines of
# dark shades.
status=0
bmp_checkerboard 65535 8192 | ( ulimit -v $limit_kib && "$kelvorn" - /m --fit ) > "$work/fit.out" || status=$?
{ printf 'Converting <-> 65535x8192x8 to ANSI....\r\n\r\n'; printf '\262%.0s' $(seq 400); } > "$work/fit.expected"
if [ "$status" -ne 0 ] || ! cmp -s "$work/fit.out" "$work/fit.expected"; then
    echo "FAILED: --fit of a 65535-wide BMP through a pipe: status $status, $(wc -c < "$work/fit.out") bytes of output"
    exit 1
fi
echo "--fit of a 65535 x 8192 BMP through a pipe within 256 MiB of address space"

# A row declared 2^31 - 1 pixels wide, of which 4 KiB come: its bytes are
# taken in as they arrive, so the run finds the data's end within 8 MiB of
# address space instead of asking for 2 GiB first.
status=0
bmp_checkerboard 2147483647 1 | ( ulimit -v "$small" && exec "$kelvorn" - --fit ) > "$work/wide.out" 2> "$work/wide.err" ||
    status=$?
if [ "$status" -ne 1 ] || [ "$(cat "$work/wide.out")" != $'bad or missing file...\r' ] ||
    [ "$(cat "$work/wide.err")" != "kelvorn: -: the BMP file ends inside its pixel array" ]; then
    echo "FAILED: --fit of a 2^31 - 1 pixels wide BMP: status $status, $(cat "$work/wide.out" "$work/wide.err")"
    exit 1
fi
echo "--fit of a 2^31 - 1 pixels wide BMP of 4 KiB: its end found within 8 MiB"

# An ACBM declaring 65535 x 65535 pixels of 8 planes (4 GiB of pixels), with
# 64 KiB of ByteRun1 runs: 512 rows of plane 0 are held, then the data ends.
# 80 x 88 pixels (10:11), 44 lines of spaces (no CMAP: every colour black).
python3 - > "$work/huge.acbm" <<'EOF'
import struct, sys
bmhd = struct.pack(">HHhhBBBBHBBHH", 65535, 65535, 0, 0, 8, 0, 1, 0, 0, 10, 11, 65535, 65535)
chunks = b"BMHD" + struct.pack(">I", len(bmhd)) + bmhd
chunks += b"ABIT" + struct.pack(">I", 0x7F000000) + bytes([0x81, 0]) * 32768
sys.stdout.buffer.write(b"FORM" + struct.pack(">I", 0x7FFFFFFF) + b"ACBM" + chunks)
EOF
status=0
( ulimit -v $limit_kib && "$kelvorn" - /m --fit < "$work/huge.acbm" ) > "$work/acbm.out" || status=$?
{ printf 'Converting <-> 65535x65535x8 to ANSI....\r\n\r\n'; printf ' %.0s' $(seq $((80 * 44))); } > "$work/acbm.expected"
if [ "$status" -ne 0 ] || ! cmp -s "$work/acbm.out" "$work/acbm.expected"; then
    echo "FAILED: --fit of a huge ACBM: status $status, $(wc -c < "$work/acbm.out") bytes of output"
    exit 1
fi
echo "--fit of an ACBM declaring 65535 x 65535 pixels within 256 MiB of address space"
