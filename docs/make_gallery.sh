#!/usr/bin/env bash
# Draws the README's gallery: each bundled example as a PNG, and its art as
# ansilove renders it. Needs netpbm and ansilove (Debian packages).
# Usage: docs/make_gallery.sh build/kelvorn   (from the project root)
set -euo pipefail
kelvorn=$(realpath "$1")
cd "$(dirname "$0")/.."
out=docs/gallery
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
while read -r example switches name; do
    case $example in
        *.bmp) bmptopnm "examples/$example" 2>/dev/null | pnmtopng > "$out/$name.source.png" 2>/dev/null ;;
        *.ilbm) ilbmtoppm "examples/$example" 2>/dev/null | pnmtopng > "$out/$name.source.png" 2>/dev/null ;;
        # No netpbm tool reads ACBM: the picture is that of its ILBM twin.
        *.acbm) ilbmtoppm "examples/${example%.acbm}.ilbm" 2>/dev/null | pnmtopng > "$out/$name.source.png" 2>/dev/null ;;
    esac
    [ "$switches" = - ] && switches=
    # The art without the header line and its empty line.
    "$kelvorn" "examples/$example" $switches | tail -n +3 > "$work/$name.ans"
    ansilove -q -o "$out/$name.art.png" "$work/$name.ans" > /dev/null
done <<'CASES'
testcard.bmp - testcard
testcard.bmp /d testcard-dithered
testcard.bmp /m testcard-mono
testcard4.bmp - testcard4
plasma.bmp /d plasma-dithered
rings.ilbm - rings
testcard.ilbm /d testcard-ilbm-dithered
sunset.bmp - sunset
ball.ilbm - ball
rings.acbm - rings-acbm
globe.ilbm /d globe-dithered
CASES
# The colour note's picture is a PNG: netpbm makes a BMP of it on the way in.
cp examples/tiny.png "$out/tiny.source.png"
pngtopnm examples/tiny.png 2>/dev/null | ppmtobmp -bpp 8 2>/dev/null | "$kelvorn" - | tail -n +3 > "$work/tiny.ans"
ansilove -q -o "$out/tiny.art.png" "$work/tiny.ans" > /dev/null
