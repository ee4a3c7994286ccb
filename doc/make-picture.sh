#!/bin/sh
# Makes doc/sample-page.png, the picture in the README: the sample bitmap
# converted to a MacPaint page, then drawn by GraphicsMagick (an independent
# reader) with a grey frame that shows the page's edge.
#   sh doc/make-picture.sh      (needs GraphicsMagick: apt-get install graphicsmagick)
set -eu
cd "$(dirname "$0")/.."
cmake --workflow --preset release >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build/release/pbm2pntg examples/sample.pbm >"$work/sample.mac"
gm convert "mac:$work/sample.mac" -bordercolor '#999999' -border 2 "$work/page.png"
gm convert "$work/page.png" -strip doc/sample-page.png
echo "wrote doc/sample-page.png"
