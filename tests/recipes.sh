#!/usr/bin/env bash
# Runs every recipe of the documents that hands a picture to the converter
# through GraphicsMagick or ImageMagick on two pictures that catch a recipe
# out: an animated GIF whose second frame is black, and a JPEG stored on its
# side whose EXIF orientation (6, "turn 90 degrees clockwise to view") sets it
# upright. Each must give the same page as the recipe gives of the picture
# made upright in a PNG: the first frame, not the last one or the frames
# merged, and upright. The picture is black and white, so it also catches a
# recipe that hands it over with GraphicsMagick's pam:-, which writes such
# a picture as a PAM that the converter rightly refuses.
#   bash tests/recipes.sh [PBM2PNTG]    (default build/release/pbm2pntg)
#
# The recipes are the documents' own words, as tests/docs.sh --commands
# gives them (the Markdown files' console blocks and the manual pages'
# examples): every command whose first word is gm or convert and that pipes
# into pbm2pntg. Each must name its input as 'FILE[0]', the file's first
# image, and that word is where the test pictures go in; one that reads a
# bitmap (FILE.pbm) is left out, since a PBM holds one image and no
# orientation. The README, the user's guide and the manual page must each
# have one recipe at least, so that no change of wording drops them all
# silently. Each recipe runs in a folder of its own, where
# build/release/pbm2pntg is PBM2PNTG and PATH leads to it too; the one
# document it writes there is decoded with GraphicsMagick.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
converter=$(realpath "${1:-$top/build/release/pbm2pntg}")
[ -x "$converter" ] || { echo "recipes.sh: no program $converter" >&2 && exit 2; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch"

# shellcheck source=tally.sh disable=SC1091
. "$top/tests/tally.sh"
# shellcheck source=needs.sh disable=SC1091
. "$top/tests/needs.sh"
needs graphicsmagick gm

# The pictures. upright.png: 600 x 800, larger than the page, white with a
# black square at its top left, which lands elsewhere on the page when the
# picture is turned or mirrored.
# anim.gif: that picture, then a black frame. side.jpg: the picture turned a
# quarter to the left, with an EXIF segment put in after the JPEG's start
# that says to turn it back: big-endian TIFF, one entry, tag 0x0112
# (Orientation), a SHORT, 6.
cd "$scratch" || exit 2
gm convert -size 600x800 xc:white -fill black -draw 'rectangle 0,0 199,199' upright.png
gm convert -size 600x800 xc:black black.png
gm convert -delay 50 upright.png black.png anim.gif
gm convert upright.png -rotate -90 stored.jpg
{
    head -c 2 stored.jpg
    printf '\377\341\000\042Exif\000\000MM\000\052\000\000\000\010\000\001'
    printf '\001\022\000\003\000\000\000\001\000\006\000\000\000\000\000\000'
    tail -c +3 stored.jpg
} >side.jpg
# Each must be what it should, or the checks below prove nothing.
[ "$(identify -format '%[orientation] %w %h' side.jpg)" = "RightTop 800 600" ] ||
    { echo "recipes.sh: side.jpg is not stored on its side with orientation 6" >&2 && exit 2; }
if [ "$(identify -format '%w %h\n' anim.gif)" != $'600 800\n600 800' ] ||
    [ -n "$(gm convert 'anim.gif[1]' -depth 8 gray:- | tr -d '\000')" ]; then
    echo "recipes.sh: anim.gif is not two frames, the second one black" >&2
    exit 2
fi
pictures=(upright.png anim.gif side.jpg)

# run N COMMAND PICTURE: runs COMMAND in folder N with PICTURE as its input
# and leaves the page it made in N.gray, one byte a pixel; says why not.
run() {
    local folder=$scratch/$1 documents
    mkdir -p "$folder/build/release"
    ln -s "$converter" "$folder/build/release/pbm2pntg"
    cp "$scratch/$3" "$folder/$3"
    if ! (cd "$folder" && PATH="$(dirname "$converter"):$PATH" bash -c "$2" </dev/null >"$folder.out" 2>&1); then
        echo "on $3 it failed: $(cat "$folder.out")"
        return 1
    fi
    documents=$(cd "$folder" && ls -- *.mac 2>/dev/null)
    if [ "$(printf '%s\n' "$documents" | grep -c .)" != 1 ]; then
        echo "on $3 it wrote not one document but: ${documents:-none}"
        return 1
    fi
    gm convert "mac:$folder/$documents" -depth 8 "gray:$1.gray" || {
        echo "on $3 its document does not decode"
        return 1
    }
}

# The page has 414720 pixels; a page that differs from the upright one in
# 1 in 200 of them is another page (the square alone is some 30000).
most_different=2073
recipe_re="^(gm +)?convert +('[^']*'|[^ ]+)( .*)$"
found=' ' n=0
while IFS=$'\t' read -r -d '' where command; do
    [[ $command =~ $recipe_re && $command == *'| '*pbm2pntg* ]] || continue
    input=${BASH_REMATCH[2]} head=${BASH_REMATCH[1]}convert rest=${BASH_REMATCH[3]}
    case $input in *.pbm | *.pbm\') continue ;; esac
    needs_for_command "$command"
    found+="${where%%:*} "
    echo "# $where: $command"
    if [[ $input != \'*'[0]'\' ]]; then
        fail "$where: the recipe reads $input, not '${input//\'/}[0]', the first image"
        shape='%s'
    else
        shape="'%s[0]'"
    fi
    n=$((n + 1)) why=''
    for picture in "${pictures[@]}"; do
        # shellcheck disable=SC2059
        why=$(run "$n-$picture" "$head $(printf "$shape" "$picture")$rest" "$picture") || break
    done
    if [ -n "$why" ]; then
        fail "$where: $why"
        continue
    fi
    if [ "$(tr -cd '\000' <"$n-upright.png.gray" | wc -c)" -lt "$most_different" ]; then
        fail "$where: the upright picture's page does not show its black square"
        continue
    fi
    for picture in anim.gif side.jpg; do
        differ=$(cmp -l "$n-upright.png.gray" "$n-$picture.gray" | wc -l)
        if [ "$differ" -gt "$most_different" ]; then
            case $picture in
            anim.gif) fail "$where: the GIF's page is not its first frame ($differ pixels differ)" ;;
            side.jpg) fail "$where: the JPEG's page is not upright ($differ pixels differ)" ;;
            esac
        else
            pass
        fi
    done
done < <(bash "$top/tests/docs.sh" --commands)

for file in README.md doc/guide.md doc/pbm2pntg.1; do
    [[ $found == *" $file "* ]] || fail "$file has no recipe that reads a picture"
done
report recipes
