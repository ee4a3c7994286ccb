#!/bin/sh
# Makes the README's pictures with GraphicsMagick, an independent MacPaint
# reader (apt-get install graphicsmagick):
#   doc/sample-page.png   examples/sample.pbm converted, drawn with a grey
#                         frame that shows the page's edge;
#   doc/drawing.png       a greyscale drawing of gradients and shapes, made
#                         here, the original of the CONVERTING examples;
#   doc/dither-methods.png  that drawing and the picture on its page after the
#                         README's two-stage command, in each of the
#                         dither methods, beside GraphicsMagick's -map with a
#                         palette of black and white, which dithers to black
#                         and white by error diffusion. Its -monochrome is no
#                         fair peer: it reduces the picture to the two grey
#                         levels that best represent it (about 64 and 192 of
#                         255 for a full grey scale), dithers between those,
#                         then paints them black and white, so everything
#                         beyond the two levels comes out solid and the rest
#                         takes twice the contrast;
#   doc/tone.png          a photo-like picture, made here, with detail in
#                         deep shadows and bright highlights, after
#                         --dither=atkinson plain and with --contrast=-20.
# The labels need the DejaVu fonts (apt-get install fonts-dejavu-core).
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
# The fair peer: GraphicsMagick's own error diffusion onto a palette of
# black and white, a picture of one black and one white pixel.
gm convert -size 1x1 xc:black xc:white +append "$work/palette.pbm"
gm convert doc/drawing.png -resize '576x720>' -background white -flatten -colorspace Gray \
    -map "$work/palette.pbm" pbm:- | build/release/pbm2pntg >"$work/map.mac"
picture map
gm montage -font "$font" -pointsize 18 -tile 4x2 -geometry +8+8 -bordercolor '#999999' \
    -borderwidth 1 -label 'the drawing' doc/drawing.png "$@" \
    -label 'gm -map black and white, for comparison' "$work/map.png" "$work/montage.png"
gm convert "$work/montage.png" -colorspace Gray -depth 8 -strip doc/dither-methods.png
echo "wrote doc/dither-methods.png"

# A photo-like picture whose detail lies at the ends of the grey scale: a
# pale sky (levels 234 to 252) with a white sun, grey clouds (224) and a
# white one, dark hills (28) over ground of 0 to 16 with a house and a bush
# in levels 4 to 42, and a grey scale along the bottom. Atkinson's dither
# makes everything darker than about 32 black and lighter than about 223
# white; with --contrast=-20 the scale becomes 10 to 90 % and the detail
# stays. Each panel is cut from its page at 1:1.
gm convert -size 400x140 gradient:'#fcfcfc-#eaeaea' "$work/sky.png"
gm convert -size 400x136 gradient:'#101010-#000000' "$work/ground.png"
gm convert -size 24x400 gradient:black-white -rotate -90 "$work/scale.png"
gm convert "$work/sky.png" "$work/ground.png" "$work/scale.png" -append "$work/scene.png"
gm convert "$work/scene.png" -fill white -draw 'circle 320,55 320,28' \
    -fill '#e0e0e0' -draw 'ellipse 105,62 64,17 0,360' -draw 'ellipse 150,46 46,15 0,360' \
    -fill white -draw 'ellipse 250,110 70,11 0,360' \
    -fill '#1c1c1c' -draw 'polygon 0,170 90,120 190,160 290,115 400,150 400,276 0,276' \
    -fill '#040404' -draw 'rectangle 50,190 170,262' \
    -fill '#2a2a2a' -draw 'rectangle 70,205 95,235' -draw 'rectangle 125,205 150,235' \
    -fill '#080808' -draw 'circle 300,225 300,185' \
    -fill '#2a2a2a' -draw 'circle 300,225 300,205' \
    -blur 0x1 -colorspace Gray "$work/photo.png"
# The 400 x 300 picture is centred on the page, 88 pixels in and 210 down.
toned() {
    gm convert "$work/photo.png" pgm:- | build/release/pbm2pntg --dither=atkinson "$@" >"$work/toned.mac"
    gm convert "mac:$work/toned.mac" -crop 400x300+88+210 +repage "$work/toned$#.png"
}
toned
toned --contrast=-20
gm montage -font "$font" -pointsize 18 -tile 3x1 -geometry +8+8 -bordercolor '#999999' \
    -borderwidth 1 -label 'the picture' "$work/photo.png" -label '--dither=atkinson' \
    "$work/toned0.png" -label '--dither=atkinson --contrast=-20' "$work/toned1.png" \
    "$work/montage.png"
gm convert "$work/montage.png" -colorspace Gray -depth 8 -strip doc/tone.png
echo "wrote doc/tone.png"
