#!/bin/sh
# How close each dither comes to the picture it was made from: the guide's
# drawing, within the page at its own size and on white, dithered by each
# of the four methods, by atkinson after --contrast=-20, by GraphicsMagick's
# -map and ImageMagick's -remap onto a palette of black and white, and by
# GraphicsMagick's -monochrome.
# Each result and the drawing are blurred with a Gaussian of sigma 1 pixel,
# which stands for the eye that sees a dither's grain as grey, and compared
# by their peak signal-to-noise ratio in dB, higher being closer. Needs gm
# and ImageMagick's compare (apt-get install graphicsmagick imagemagick).
#   sh bench/quality.sh
set -eu
cd "$(dirname "$0")/.."
for tool in gm convert compare; do
    command -v "$tool" >/dev/null || { echo "quality.sh: needs $tool" >&2; exit 1; }
done
cmake --workflow --preset bench >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

gm convert doc/drawing.png -resize '576x720>' -background white -flatten -colorspace Gray \
    "$work/drawing.png"
gm convert "$work/drawing.png" -blur 0x1 "$work/drawing-blurred.png"
gm convert -size 1x1 xc:black xc:white +append "$work/palette.pbm"

# score NAME FILE: prints NAME and the figure of the picture FILE, blurred,
# against the drawing. compare exits with 1 when the pictures differ, so its
# figure is checked instead.
score() {
    gm convert "$2" -blur 0x1 "$work/blurred.png"
    figure=$(compare -metric PSNR "$work/drawing-blurred.png" "$work/blurred.png" null: 2>&1) || true
    case $figure in
    [0-9]*) printf '%-44s %6.2f\n' "$1" "$figure" ;;
    *) echo "quality.sh: compare: $figure" >&2 && exit 1 ;;
    esac
}

# ours FILE ARGS...: converts the drawing with pbm2pntg ARGS and cuts it
# from the page at 1:1 into FILE (the drawing is centred on the page).
ours() {
    out=$1
    shift
    gm convert "$work/drawing.png" pgm:- | build/bench/pbm2pntg "$@" >"$work/page.mac"
    gm convert "mac:$work/page.mac" -crop 480x360+48+180 +repage "$out"
}

echo "PSNR against the drawing after a sigma 1 blur, dB"
. tests/methods.sh
for method in $(dither_methods .); do
    ours "$work/$method.png" --dither="$method"
    score "pbm2pntg --dither=$method" "$work/$method.png"
done
ours "$work/toned.png" --dither=atkinson --contrast=-20
score "pbm2pntg --dither=atkinson --contrast=-20" "$work/toned.png"
gm convert "$work/drawing.png" -map "$work/palette.pbm" "$work/gm-map.png"
score "gm convert -map black and white" "$work/gm-map.png"
convert "$work/drawing.png" -dither FloydSteinberg -remap "$work/palette.pbm" "$work/im-remap.png"
score "convert -dither FloydSteinberg -remap" "$work/im-remap.png"
gm convert "$work/drawing.png" -monochrome "$work/gm-monochrome.png"
score "gm convert -monochrome" "$work/gm-monochrome.png"
