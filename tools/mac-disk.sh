#!/bin/sh
# Puts MacPaint documents on an HFS floppy disk image that classic Macintosh
# emulators mount, each as a file of type PNTG and creator MPNT, so that a
# double click opens it in MacPaint. Needs hfsutils (apt-get install hfsutils).
set -eu

usage() {
    cat <<'TEXT'
usage: sh tools/mac-disk.sh [-s 800|1440] [-l LABEL] DISK DOCUMENT[:NAME]...

Makes DISK, an HFS disk image of 800 KiB (the default) or 1440 KiB, and
copies each MacPaint DOCUMENT onto it with type PNTG and creator MPNT, under
NAME on the Mac (1 to 31 characters, no colon) or else under the document's
file name without its ending. An existing DISK is replaced.

options:
  -s 800|1440   the size of the disk in KiB (default 800)
  -l LABEL      the disk's name (default MacPaint)
  --help        print this help and exit
TEXT
}

fail() {
    echo "mac-disk.sh: $*" >&2
    exit 1
}

size=800
label=MacPaint
while [ $# -gt 0 ]; do
    case $1 in
    --help) usage; exit 0 ;;
    -s) [ $# -ge 2 ] || fail "-s needs a size"; size=$2; shift 2 ;;
    -l) [ $# -ge 2 ] || fail "-l needs a label"; label=$2; shift 2 ;;
    --) shift; break ;;
    -*) usage >&2; exit 1 ;;
    *) break ;;
    esac
done
[ $# -ge 2 ] || { usage >&2; exit 1; }
case $size in 800 | 1440) ;; *) fail "the size is 800 or 1440, not $size" ;; esac
for tool in hformat hmount hcopy hattrib humount; do
    command -v "$tool" >/dev/null || fail "needs $tool (apt-get install hfsutils)"
done

# Splits DOCUMENT[:NAME] into $document and $name.
split() {
    document=${1%%:*}
    name=${1#"$document"}
    name=${name#:}
    [ -n "$name" ] || name=$(basename "$document" .mac)
}

disk=$1
shift
# Check every document and name before the disk is touched.
for argument in "$@"; do
    split "$argument"
    [ -f "$document" ] || fail "$document: no such file"
    [ ${#name} -le 31 ] || fail "$name: a Mac name has at most 31 characters"
    case $name in *:*) fail "$name: a Mac name has no colon" ;; esac
done

rm -f "$disk"
dd if=/dev/zero of="$disk" bs=1024 count="$size" 2>/dev/null || fail "$disk: cannot write it"
hformat -l "$label" "$disk" >/dev/null
trap 'humount "$disk" >/dev/null 2>&1 || true' EXIT
hmount "$disk" >/dev/null
for argument in "$@"; do
    split "$argument"
    hcopy -r "$document" ":$name"
    hattrib -t PNTG -c MPNT ":$name"
    echo "$disk: $name"
done
