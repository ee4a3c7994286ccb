#!/bin/sh
# How close each dither comes to the picture it was made from: every method
# of pbm2pntg, atkinson after --contrast=-20, Pillow's convert('1'),
# ImageMagick's -dither FloydSteinberg -remap and -ordered-dither o8x8 and
# GraphicsMagick's -map, on the photos of scikit-image's sample data and on
# three charts, scored by what the eye sees (bench/quality.py says how).
# Prints Markdown tables, then whether search is ahead of Pillow as the
# developers' guide says, and exits with 1 where it is not. Needs gm,
# ImageMagick's convert and Debian's Python 3 with NumPy, SciPy, Pillow and
# scikit-image (apt-get install graphicsmagick imagemagick python3-numpy
# python3-scipy python3-pil python3-skimage); --short takes three photos.
#   sh bench/quality.sh [--short]
set -eu
cd "$(dirname "$0")/.."
python=${PYTHON:-python3}
for tool in gm convert "$python"; do
    command -v "$tool" >/dev/null || { echo "quality.sh: needs $tool" >&2; exit 1; }
done
"$python" -c 'import numpy, scipy, PIL, skimage' 2>/dev/null || {
    echo "quality.sh: needs python3-numpy python3-scipy python3-pil python3-skimage" >&2
    exit 1
}
cmake --workflow --preset bench >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$python" bench/quality.py build/bench/pbm2pntg "$work" "$@"
