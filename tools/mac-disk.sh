#!/bin/sh
# Puts MacPaint documents on an HFS floppy disk image that classic Macintosh
# emulators mount, each as a file of type PNTG and creator MPNT, so that a
# double click opens it in MacPaint. Needs hfsutils (apt-get install hfsutils)
# and iconv.
#
# Every argument is checked before anything is written. The disk is built in
# a temporary file beside DISK and renamed onto DISK only once it is
# complete, so a failure at any point leaves an existing DISK as it was.
set -eu

usage() {
    cat <<'TEXT'
usage: sh tools/mac-disk.sh [-s 800|1440] [-l LABEL] [--] DISK DOCUMENT[:NAME]...

Makes DISK, an HFS disk image of 800 KiB (the default) or 1440 KiB, and
copies each MacPaint DOCUMENT onto it with type PNTG and creator MPNT, under
NAME on the Mac or else under the document's file name without its ending.
Names and the label are written in Mac Roman: a name is 1 to 31 bytes of it,
the label 1 to 27, neither with a colon, and no two names may differ only in
letter case. An existing DISK is replaced only if it is an HFS disk image,
and only once the new one is complete. Give -- before a DISK whose name
starts with -.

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

# Bytes are bytes from here on: lengths, patterns and tr count and match
# bytes, whatever the user's locale.
LC_ALL=C
export LC_ALL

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
# The bytes that hformat leaves free for files on an empty disk: 1570 and
# 2830 allocation blocks of 512 bytes.
case $size in
800) room=803840 ;;
1440) room=1448960 ;;
*) fail "the size is 800 or 1440, not $size" ;;
esac
for tool in hformat hcopy hattrib humount; do
    command -v "$tool" >/dev/null || fail "needs $tool (apt-get install hfsutils)"
done
command -v iconv >/dev/null || fail "needs iconv"

# mac_roman WHAT TEXT MOST: sets $mac to TEXT (UTF-8) in Mac Roman, where
# it is 1 to MOST bytes long and has no colon, as a Mac name must.
mac_roman() {
    case $2 in
    *[[:cntrl:]]*) fail "$1 \"$2\" holds a control character" ;;
    *:*) fail "$1 \"$2\" holds a colon, which a Mac name cannot" ;;
    esac
    mac=$(printf '%s' "$2" | iconv -f UTF-8 -t MACINTOSH 2>/dev/null) ||
        fail "$1 \"$2\" has a character that Mac Roman, the classic Mac's character set, does not have"
    [ -n "$mac" ] || fail "the $1 is empty; give one of 1 to $3 bytes"
    bytes=$(printf '%s' "$mac" | wc -c | tr -d ' ')
    [ "$bytes" -le "$3" ] || fail "$1 \"$2\" is $bytes bytes in Mac Roman, and at most $3 fit"
}

# fold TEXT: TEXT in Mac Roman as HFS compares names, which ignores letter
# case: A-Z, and the accented capitals ÄÅÇÉÑÖÜ ÀÃÕ ÆØŒ, fold to their small
# letters, and a no-break space to a space, as in the classic Mac's own
# table (which hfsutils shares): É and é are one name, but Á and á are two,
# and so are e and é.
fold() {
    printf '%s' "$1" | tr 'A-Z\200\201\202\203\204\205\206\313\314\315\256\257\316\312' \
        'a-z\212\214\215\216\226\232\237\210\213\233\276\277\317\040'
}

# Splits DOCUMENT[:NAME] into $document, $path (the same, safe to give to a
# command as an operand) and $name.
split() {
    document=${1%%:*}
    name=${1#"$document"}
    name=${name#:}
    case $document in
    /*) path=$document ;;
    *) path=./$document ;;
    esac
    if [ -z "$name" ]; then
        name=${document##*/}
        name=${name%.mac}
    fi
}

disk=$1
shift
case $disk in
/*) disk_path=$disk ;;
*) disk_path=./$disk ;;
esac
case $disk in
*/) fail "$disk: a folder; DISK is the disk image's file name" ;;
*/*) folder=${disk_path%/*} ;;
*) folder=. ;;
esac
[ -n "$folder" ] || folder=/

# Check everything before anything is written.
mac_roman label "$label" 27
mac_label=$mac

newline='
'
seen=$newline
need=0
for argument in "$@"; do
    split "$argument"
    { [ -f "$path" ] && [ -r "$path" ]; } || fail "$document: no such file, or not readable"
    # -ef (the same device and inode) is in every sh that Debian has, though
    # POSIX leaves it out; it sees through links and other spellings.
    # shellcheck disable=SC3013
    if [ -e "$disk_path" ] && [ "$disk_path" -ef "$path" ]; then
        fail "$document: the disk and a document are the same file"
    fi
    length=$(wc -c <"$path" | tr -d ' ')
    if [ "$length" -lt 1952 ] || [ "$length" -gt 53072 ] ||
        [ "$(dd if="$path" bs=512 count=1 2>/dev/null | tr -d '\000' | wc -c | tr -d ' ')" != 0 ]; then
        fail "$document: not a MacPaint document (512 bytes of zeros, then 1440 to 52560 bytes of rows)"
    fi
    mac_roman name "$name" 31
    folded=$(fold "$mac")
    case $seen in
    *"$newline$folded$newline"*) fail "name \"$name\" is given twice (a Mac does not tell capital letters from small ones)" ;;
    esac
    seen=$seen$folded$newline
    # A file takes whole allocation blocks of 512 bytes.
    need=$((need + (length + 511) / 512 * 512))
done
# An existing DISK must be a disk image that this script may replace: HFS
# keeps the signature BD at offset 1024.
if [ -L "$disk_path" ]; then
    fail "$disk: a symbolic link; give the file it points to"
elif [ -e "$disk_path" ] && [ ! -f "$disk_path" ]; then
    fail "$disk: not a regular file"
elif [ -e "$disk_path" ] &&
    [ "$(dd if="$disk_path" bs=1 skip=1024 count=2 2>/dev/null | tr -d '\000')" != BD ]; then
    fail "$disk: exists and is not an HFS disk image; it is left alone (give another DISK, or remove it first)"
fi
{ [ -d "$folder" ] && [ -w "$folder" ]; } || fail "$disk: cannot write in $folder"
hint="try -s 1440, or fewer documents"
[ "$size" = 800 ] || hint="put fewer documents on each disk"
[ "$need" -le "$room" ] ||
    fail "the documents take $((need / 1024)) KiB and do not fit on the $size KiB disk, which holds $((room / 1024)) KiB of files; $hint"

# Build the disk beside DISK, so that moving it into place is a rename.
# hfsutils keeps its current volume in $HOME/.hcwd; a scratch HOME keeps the
# user's own mounted volume as it is.
outcome="$disk was not made"
[ ! -e "$disk_path" ] || outcome="$disk is unchanged"
base=${disk_path##*/}
work=$folder/.$base.$$.tmp
home=
cleanup() {
    if [ -n "$work" ]; then
        rm -f "$work"
        echo "mac-disk.sh: $outcome" >&2
    fi
    [ -z "$home" ] || rm -rf "$home"
}
trap cleanup EXIT
trap 'fail "stopped by a signal"' HUP INT TERM
(set -C && : >"$work") 2>/dev/null || { work=; fail "$disk: cannot write in $folder"; }
home=$(mktemp -d)
HOME=$home
export HOME
dd if=/dev/zero of="$work" bs=1024 count="$size" 2>/dev/null || fail "$disk: cannot write $size KiB in $folder"
hformat -l "$mac_label" "$work" >/dev/null
count=0
for argument in "$@"; do
    count=$((count + 1))
    split "$argument"
    mac_roman name "$name" 31
    if ! hcopy -r "$path" ":$mac" 2>"$home/error"; then
        if grep -q 'volume full' "$home/error"; then
            # The check above counts the files' blocks; the catalog of
            # names grows too, so many small files can still fill the disk.
            shift $((count - 1))
            fail "these do not fit on the $size KiB disk after the documents before them, as its catalog of names takes room too: $*; $hint"
        fi
        cat "$home/error" >&2
        fail "$document: cannot copy it onto the disk"
    fi
done
# hattrib reads its argument as a pattern (a name with [ ] or * might miss
# itself or hit others), so one pattern types every file at once.
hattrib -t PNTG -c MPNT ':*'
humount >/dev/null
mv -f "$work" "$disk_path"
work=
for argument in "$@"; do
    split "$argument"
    echo "$disk: $name"
done
