#!/usr/bin/env bash
# The art of a picture must not depend on who wrote the file: each bundled BMP
# example is re-encoded by netpbm as an ILBM (raw and ByteRun1) and as a BMP,
# and all of them must give the same art in every mode. Only the header line
# differs (the file name, the depth, the raw-bw diagnostic); every example has
# an even height and no offset is used, since palette entry 0 (shown below an
# odd last row or above an offset first row) may differ between encoders.
# Usage: netpbm_compare.sh KELVORN_BINARY SOURCE_DIR
# The converter runs behind the words of $KELVORN_RUN (an emulator, or nothing).
set -euo pipefail
kelvorn=$1
source_dir=$2
KELVORN_RUN=${KELVORN_RUN-}
for tool in bmptopnm ppmtoilbm ppmtobmp; do
    command -v "$tool" >/dev/null || { echo "netpbm is not installed: skipped"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

art() { $KELVORN_RUN "$kelvorn" "$@" | tail -n +3; }

failures=0
for example in testcard testcard4 plasma; do
    bmptopnm "$source_dir/examples/$example.bmp" > "$work/$example.ppm" 2>/dev/null
    ppmtoilbm -maxplanes 8 -nocompress "$work/$example.ppm" > "$work/$example.raw.ilbm" 2>/dev/null
    ppmtoilbm -maxplanes 8 -compress "$work/$example.ppm" > "$work/$example.rle.ilbm" 2>/dev/null
    ppmtobmp -bpp 8 "$work/$example.ppm" > "$work/$example.8.bmp" 2>/dev/null
    for switches in "" /d /m; do
        art "$source_dir/examples/$example.bmp" $switches > "$work/expected"
        for encoded in raw.ilbm rle.ilbm 8.bmp; do
            art "$work/$example.$encoded" $switches > "$work/got"
            if cmp -s "$work/expected" "$work/got"; then
                echo "same art: $example.$encoded ${switches:-(colour)}"
            else
                echo "DIFFERENT art: $example.$encoded ${switches:-(colour)}"
                failures=$((failures + 1))
            fi
        done
    done
done
[ "$failures" -eq 0 ]
