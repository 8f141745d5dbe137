#!/usr/bin/env bash
# Draws the README's gallery: each bundled example as a PNG, and its art as
# ansilove renders it; then real pictures fitted into 80 columns: the 320 x 200
# screen, ImageMagick's built-in photo of a rose, that photo as a HAM6 ILBM,
# its built-in cartoon, and a photo wider than 80 columns, scikit-image's
# coffee.png. Needs netpbm, ImageMagick, ansilove and python3-skimage (Debian
# packages).
# Usage: docs/make_gallery.sh build/kelvorn   (from the project root)
set -euo pipefail
kelvorn=$(realpath "$1")
cd "$(dirname "$0")/.."
out=docs/gallery
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The picture itself, as netpbm decodes it.
source_png() {
    local picture=$1 name=$2
    case $picture in
        *.bmp) bmptopnm "$picture" 2>/dev/null | pnmtopng > "$out/$name.source.png" 2>/dev/null ;;
        *.ilbm) ilbmtoppm "$picture" 2>/dev/null | pnmtopng > "$out/$name.source.png" 2>/dev/null ;;
        # No netpbm tool reads ACBM: the picture is that of its ILBM twin.
        *.acbm) ilbmtoppm "${picture%.acbm}.ilbm" 2>/dev/null | pnmtopng > "$out/$name.source.png" 2>/dev/null ;;
    esac
}

# The bundled examples as they convert, cropped to 80 columns. --sauce gives
# the art alone (an IFF body's diagnostics go to standard error); ansilove
# draws it without -S, cells of 8 x 16 pixels, as it draws any .ans file.
while read -r example switches name; do
    source_png "examples/$example" "$name"
    [ "$switches" = - ] && switches=
    "$kelvorn" --sauce "examples/$example" $switches > "$work/$name.ans" 2>/dev/null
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
pngtopnm examples/tiny.png 2>/dev/null | ppmtobmp -bpp 8 2>/dev/null | "$kelvorn" --sauce - > "$work/tiny.ans"
ansilove -q -o "$out/tiny.art.png" "$work/tiny.ans" > /dev/null

# Real pictures through --fit. The rose is ImageMagick's built-in photo
# (70 x 46), written as a 24-bit BMP; ppmtoilbm makes a HAM6 ILBM of it. The
# wizard is its built-in cartoon (265 x 321).
convert rose: "$work/rose.bmp"
convert wizard: "$work/wizard.bmp"
convert "$(python3 -c 'import skimage.data, os; print(os.path.dirname(skimage.data.__file__))')/coffee.png" -resize 320x \
    "$work/coffee.bmp"
convert rose: ppm:- | ppmtoilbm -quiet -ham6 -hamforce > "$work/rose-ham6.ilbm"
# Under --fit the record says the pixels are square, so ansilove -S draws the
# art as it is, 8 x 16 pixels a cell.
while read -r picture switches name; do
    source_png "$picture" "$name"
    [ "$switches" = - ] && switches=
    # Options joined by "--" are one field of the table: --best--dither.
    switches=${switches//--/ --}
    "$kelvorn" --sauce --fit $switches "$picture" > "$work/$name.ans" 2>/dev/null
    ansilove -q -S -o "$out/$name.art.png" "$work/$name.ans" > /dev/null
done <<CASES
examples/screen.bmp - screen-fit
$work/rose.bmp --dither rose-fit-dithered
$work/rose-ham6.ilbm --dither rose-ham6-fit-dithered
$work/rose.bmp --best--dither rose-fit-best-dithered
$work/rose.bmp --ice--dither rose-fit-ice-dithered
$work/wizard.bmp --dither wizard-fit-dithered
$work/wizard.bmp --best--dither wizard-fit-best-dithered
$work/wizard.bmp --ice--dither wizard-fit-ice-dithered
$work/rose-ham6.ilbm --best--dither rose-ham6-fit-best-dithered
$work/rose-ham6.ilbm --ice--dither rose-ham6-fit-ice-dithered
$work/coffee.bmp --best--dither coffee-fit-best-dithered
CASES
