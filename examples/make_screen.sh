#!/usr/bin/env bash
# Draws examples/screen.bmp with ImageMagick: a 320 x 200 screen of 256
# colours, a sun over hills and a grid to the horizon, as an old home computer
# showed it. Its pixels are 5:6, as a 4:3 monitor stretched them: 6000 of them
# to the metre across and 5000 down, so that --fit makes it 80 x 60.
# The file is committed; quantising to 256 colours may pick other colours in
# another ImageMagick version, so running this again can change its bytes.
# Usage: examples/make_screen.sh   (from anywhere)
set -euo pipefail
cd "$(dirname "$0")"
grid=""
# Lines from the vanishing point (160, 120) to the bottom edge, then the
# horizontal lines, closer together towards the horizon.
for x in -480 -400 -320 -240 -160 -80 0 80 160 240 320 400 480 560 640 720 800; do
    grid="$grid line 160,120 $x,200"
done
for y in 122 125 129 134 141 150 162 178 198; do
    grid="$grid line 0,$y 320,$y"
done
convert -size 320x200 gradient:'#000010-#5010a0' \
    \( -size 110x110 gradient:'#ffff40-#ff2060' \
       \( -size 110x110 xc:black -fill white -draw 'circle 55,55 55,1' \) \
       -alpha off -compose CopyOpacity -composite \) \
    -geometry +105+25 -compose Over -composite \
    -fill '#5010a0' -draw 'rectangle 100,96 215,99 rectangle 100,104 215,108 rectangle 100,112 215,117' \
    -fill '#008080' -draw 'polygon 0,120 0,100 30,92 70,104 110,84 140,104 170,110 200,98 240,80 280,100 320,90 320,120' \
    -fill black -draw 'rectangle 0,120 320,200' \
    -stroke '#ff40ff' -strokewidth 1 -draw "$grid" \
    -colors 256 -type Palette -compress none -units PixelsPerCentimeter -density 60x50 \
    BMP3:screen.bmp
