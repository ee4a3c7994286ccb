#!/bin/sh
# Makes the README's pictures with GraphicsMagick, an independent MacPaint
# reader (apt-get install graphicsmagick):
#   doc/sample-page.png   examples/sample.pbm converted, drawn with a grey
#                         frame that shows the page's edge;
#   doc/drawing.png       a greyscale drawing of gradients and shapes, made
#                         here, the original of the CONVERTING examples;
#   doc/dither-methods.png  that drawing and the picture on its page after the
#                         README's two-stage command, in each of the four
#                         dither methods, beside GraphicsMagick's own
#                         -monochrome; the labels need the DejaVu fonts
#                         (apt-get install fonts-dejavu-core).
#   sh doc/make-pictures.sh
set -eu
cd "$(dirname "$0")/.."
command -v gm >/dev/null || { echo "make-pictures.sh: needs gm (GraphicsMagick)" >&2; exit 1; }
cmake --workflow --preset release >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# the page as a reader draws it, in a grey frame
draw_page() {
    gm convert "mac:$1" -bordercolor '#999999' -border 2 "$work/page.png"
    gm convert "$work/page.png" -strip "$2"
    echo "wrote $2"
}

build/release/pbm2pntg examples/sample.pbm >"$work/sample.mac"
draw_page "$work/sample.mac" doc/sample-page.png

# A light-to-dark background, a band from black to white, a grey disc in a
# black ring, a dark triangle, a white block and a black line.
gm convert -size 480x360 gradient:'#f4f4f4-#303030' "$work/background.png"
gm convert -size 160x220 gradient:black-white -rotate 90 "$work/band.png"
gm composite -geometry +290+40 "$work/band.png" "$work/background.png" "$work/shaded.png"
gm convert "$work/shaded.png" \
    -fill '#9a9a9a' -stroke black -strokewidth 3 -draw 'circle 140,170 140,70' \
    -fill '#1e1e1e' -stroke none -draw 'polygon 60,330 180,250 300,330' \
    -fill white -draw 'rectangle 330,270 450,330' \
    -stroke black -strokewidth 2 -draw 'line 20,20 460,20' \
    -colorspace Gray -strip doc/drawing.png
echo "wrote doc/drawing.png"

# Each page's picture, cut from the page at 1:1 (the drawing is centred on
# it), under the name of the way it was made.
font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
[ -f "$font" ] || { echo "make-pictures.sh: needs $font (apt-get install fonts-dejavu-core)" >&2; exit 1; }
picture() {
    gm convert "mac:$work/$1.mac" -crop 480x360+48+180 +repage "$work/$1.png"
}
# One picture a method, in the order of the library's list, each labelled
# by its word; the montage's arguments gather in "$@".
. tests/methods.sh
set --
for method in $(dither_methods .); do
    gm convert doc/drawing.png -resize '576x720>' -background white -flatten pgm:- |
        build/release/pbm2pntg --dither="$method" >"$work/$method.mac"
    picture "$method"
    set -- "$@" -label "--dither=$method" "$work/$method.png"
done
gm convert doc/drawing.png -resize '576x720>' -background white -flatten -colorspace Gray \
    -monochrome pbm:- | build/release/pbm2pntg >"$work/monochrome.mac"
picture monochrome
gm montage -font "$font" -pointsize 18 -tile 3x2 -geometry +8+8 -bordercolor '#999999' \
    -borderwidth 1 -label 'the drawing' doc/drawing.png "$@" \
    -label 'gm -monochrome, for comparison' "$work/monochrome.png" "$work/montage.png"
gm convert "$work/montage.png" -colorspace Gray -depth 8 -strip doc/dither-methods.png
echo "wrote doc/dither-methods.png"
