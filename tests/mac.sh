#!/usr/bin/env bash
# Checks what the README's recipe for a classic Mac made, with hfsutils:
#   disk DISK NAME DOCUMENT     `hls -l` on DISK shows NAME typed PNTG/MPNT,
#                               `hcopy -r` gives back DOCUMENT byte for byte,
#                               and Apple's checker passes DISK;
#   macbinary FILE DOCUMENT     FILE is MacBinary with type PNTG at offset 65,
#                               creator MPNT at 69, the data length at 83 (big-
#                               endian) and DOCUMENT from offset 128.
#   bash tests/mac.sh disk pictures.dsk Drawing photo.mac macbinary sample.bin sample.mac
set -uo pipefail
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch"
. "$(dirname "$0")/tally.sh"
. "$(dirname "$0")/needs.sh"
needs_hfsutils
. "$(dirname "$0")/apple.sh"
needs_apple_checker

# bytes FILE OFFSET COUNT: the bytes as text
bytes() {
    dd if="$1" bs=1 skip="$2" count="$3" 2>/dev/null
}

while [ $# -gt 0 ]; do
    case $1 in
    disk)
        disk=$2 name=$3 document=$4
        shift 4
        hmount "$disk" >/dev/null || { fail "$disk does not mount"; continue; }
        if ! hls -l | grep -q "^f  PNTG/MPNT .* $name\$"; then
            fail "$disk: no $name typed PNTG/MPNT in: $(hls -l)"
        elif ! hcopy -r ":$name" "$scratch/back" || ! cmp -s "$scratch/back" "$document"; then
            fail "$disk: $name is not $document byte for byte"
        else
            pass
        fi
        humount >/dev/null
        apple_check "$disk"
        ;;
    macbinary)
        file=$2 document=$3
        shift 3
        length=$(od -An -tu1 -j83 -N4 "$file" | awk '{ print (($1 * 256 + $2) * 256 + $3) * 256 + $4 }')
        if [ "$(bytes "$file" 65 4)" != PNTG ] || [ "$(bytes "$file" 69 4)" != MPNT ]; then
            fail "$file: the type and creator are not PNTG and MPNT"
        elif [ "$length" != "$(wc -c <"$document")" ]; then
            fail "$file: the data length is $length, not that of $document"
        elif ! tail -c +129 "$file" | head -c "$length" | cmp -s - "$document"; then
            fail "$file: the data from offset 128 is not $document"
        else
            pass
        fi
        ;;
    *)
        echo "usage: bash tests/mac.sh [disk DISK NAME DOCUMENT | macbinary FILE DOCUMENT]..." >&2
        exit 2
        ;;
    esac
done
report mac
