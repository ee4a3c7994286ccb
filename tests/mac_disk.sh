#!/usr/bin/env bash
# Checks mac-disk with hfsutils as the independent reader: every refusal
# exits with status 1 and one message, and leaves the existing disks and
# every document byte for byte as they were, with nothing left beside them;
# the disks it makes and adds to hold every document, byte for byte, under
# its Mac Roman name, typed PNTG/MPNT, and keep what was on them, and Apple's
# checker finds each of them clean.
#   bash tests/mac_disk.sh MAC_DISK PBM2PNTG
# PBM2PNTG makes the documents. The program's test hook MAC_DISK_TEST_WAIT
# (seconds to wait once the temporary disk is written) lets a signal or a
# second run arrive meanwhile.
set -uo pipefail
if [ $# -ne 2 ] || [ ! -x "$1" ] || [ ! -x "$2" ]; then
    echo "usage: bash tests/mac_disk.sh MAC_DISK PBM2PNTG (cmake --workflow --preset test builds both)" >&2
    exit 2
fi
program=$(realpath "$1")
converter=$(realpath "$2")
top=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
. "$top/tests/tally.sh"
. "$top/tests/needs.sh"
needs_hfsutils
needs mame-tools floptool
. "$top/tests/apple.sh"
needs_apple_checker
. "$top/tests/random.sh"
unset SOURCE_DATE_EPOCH MAC_DISK_TEST_WAIT

# The documents, made by the converter: the two samples, a smallest one, and
# 28 of seeded noise, each its own, which does not compress and so makes
# them as large as a document can be (53072 bytes).
work=$scratch/work
mkdir -p "$work/other" "$scratch/home" "$scratch/check"
export HOME=$scratch/home
cd "$work" || exit 1
"$converter" "$top/examples/sample.pbm" >sample.mac
"$converter" "$top/examples/f.pbm" >f.mac
printf 'P1\n2 2\n0 0 0 0\n' | "$converter" >white.mac
cp f.mac other/SAMPLE.mac
cp f.mac ./-doc.mac
for i in $(seq 1 28); do
    { printf 'P4\n576 720\n' && noise $((72 * 720)) "$i"; } | "$converter" >"noise$i.mac"
done
for i in $(seq 1 28); do
    [ "$(wc -c <"noise$i.mac")" = 53072 ] || fail "noise$i.mac is $(wc -c <"noise$i.mac") bytes, not 53072"
done
# The header as MacPaint itself saves it: a version, 38 patterns, padding.
for version in 2 3 1; do
    { printf '%b' "\\0\\0\\0\\00$version" && noise 304 "$version" && head -c 204 /dev/zero &&
        tail -c +513 sample.mac; } >"v$version.mac"
done
head -c 1951 /dev/zero >short.mac
head -c 53073 /dev/zero >long.mac
head -c 4000 /dev/zero >zeros.mac
cp "$top/README.md" readme.mac
cp f.mac 'a:b.mac'
"$program" --macbinary f.mac:Page >page.bin
cp f.mac Photo.PNTG
cp sample.mac scan.v2.mac
cp white.mac LOUD.MAC
ln -s sample.mac link.mac
ln sample.mac hard.mac
ln -s good.dsk good-link.mac
mkdir folder.dsk
echo 'not a disk' >-x.dsk
echo 'Notes' >notes.txt
head -c 2048 /dev/zero >blank.img
# File names with control characters, one too long for a name and one with
# a character that Mac Roman lacks.
mkdir odd
cp f.mac odd/$'nl\nx.mac'
cp f.mac odd/longlonglonglonglonglonglonglonglonglong.mac
cp f.mac 'odd/F ☃.mac'
"$program" good.dsk sample.mac:Sample >/dev/null || fail "the first disk was not made"
# An 800 KiB disk with 58368 bytes free, where a document of 53248 bytes
# does not fit for the room that stays free.
"$program" fourteen.dsk noise{1..14}.mac >/dev/null || fail "the disk of 14 documents was not made"
"$program" link.dsk sample.mac:Sample >/dev/null && ln -sf link.dsk symlink.dsk
cp good.dsk readonly.dsk && chmod 444 readonly.dsk
# A volume that the reader refuses: good.dsk with its catalog's first
# node's kind byte changed (the catalog starts at a block that hfsutils'
# layout and ours share only in the MDB's own fields, so it is found there).
cp good.dsk damaged.dsk
catalog_block=$(od -An -tu2 --endian=big -j$((1024 + 0x96)) -N2 good.dsk | tr -d ' ')
first_block=$(od -An -tu2 --endian=big -j$((1024 + 0x1C)) -N2 good.dsk | tr -d ' ')
printf '\x7f' | dd of=damaged.dsk bs=1 seek=$(((first_block + catalog_block) * 512 + 8)) conv=notrunc 2>/dev/null
# A disk that hfsutils made, with folders and other files.
mixed() {
    dd if=/dev/zero of="$1" bs=1024 count=800 2>/dev/null &&
        hformat -l 'Mixed Disk' "$1" >/dev/null &&
        hmkdir :Folder && hmkdir :Folder:Inner && hcopy -r "$top/README.md" ':Read Me' &&
        hcopy -r f.mac :Folder:Inner:Deep && hcopy -r white.mac :Folder:Page &&
        hattrib -t TEXT -c ttxt ':Read Me' && humount >/dev/null
}
HOME=$scratch/check mixed mixed.dsk
# As a Mac leaves it: Apple's checker zeroes the reserved fields that
# hfsutils fills, so that it judges what mac-disk adds.
apple_repair mixed.dsk
# The small damaged volumes of tests/data/bad-disks, each named by its fault.
cp -r "$top/tests/data/bad-disks" "$work/bad-disks"
cp -a "$work" "$scratch/before"
# The folder is put back between cases; work from outside it.
cd "$scratch" || exit 1

# The volume a user has mounted: the program must leave it current, as it
# never runs hfsutils.
dd if=/dev/zero of="$scratch/own.dsk" bs=1024 count=800 2>/dev/null
hformat -l Own "$scratch/own.dsk" >/dev/null
cp "$scratch/home/.hcwd" "$scratch/hcwd"

# run [VARIABLE=VALUE]... ARGUMENT...: runs the program from $work with
# those variables, standard input from $input or else /dev/null; sets
# $status, $out, $err. A run that takes more than $limit seconds (default
# 300) is ended, with status 124.
run() {
    local variables=()
    while [[ $# -gt 0 && $1 =~ ^[A-Z_]+= ]]; do
        variables+=("$1")
        shift
    done
    (cd "$work" && timeout "${limit:-300}" env "${variables[@]}" "$program" "$@" >"$scratch/out" 2>"$scratch/err" <"${input:-/dev/null}")
    status=$?
    out=$(tr -d '\0' <"$scratch/out")
    err=$(cat "$scratch/err")
}

# untouched: whether the folder holds what it held before, byte for byte,
# with the same permissions and nothing more; puts it back where not.
untouched() {
    if diff -r --no-dereference "$scratch/before" "$work" >"$scratch/diff" &&
        [ "$(cd "$scratch/before" && find . -printf '%m %p\n' | sort)" = "$(cd "$work" && find . -printf '%m %p\n' | sort)" ] &&
        cmp -s "$scratch/hcwd" "$scratch/home/.hcwd"; then
        return 0
    fi
    cat "$scratch/diff"
    restore
    return 1
}
restore() {
    rm -rf "$work" && cp -a "$scratch/before" "$work"
}

# refuses MESSAGE ARGUMENT...: the program exits with status 1, prints
# nothing on standard output and one line "mac-disk: ..." holding MESSAGE on
# standard error, and leaves every file as it was.
refuses() {
    local message=$1
    shift
    run "$@"
    if [ "$status" != 1 ] || [ -n "$out" ] || [[ $err != *"$message"* ]] ||
        [[ $err != "mac-disk: "* ]] || [ "$(wc -l <"$scratch/err")" != 1 ]; then
        fail "mac-disk $*: status $status, printed '$out', said '$err'; wanted status 1 and '$message'"
        untouched
    elif ! untouched; then
        fail "mac-disk $*: a file changed"
    else
        pass
    fi
}

# says LINE ARGUMENT...: refuses, with LINE (after "mac-disk: ") the whole
# message.
says() {
    local line=$1
    shift
    refuses "$line" "$@"
    [ "$err" = "mac-disk: $line" ] || fail "mac-disk $*: said '$err'; wanted 'mac-disk: $line'"
}

# json_refuses EXPECTED [VARIABLE=VALUE]... ARGUMENT...: the run refuses,
# and with --json before the arguments it refuses the same way but prints,
# instead of its message, one line of JSON on standard error: an object
# whose "message" is the message and whose other members are EXPECTED's (a
# JSON object), no more and no fewer. Both runs leave every file as it was.
json_refuses() {
    local expected=$1 variables=() words
    shift
    while [[ $# -gt 0 && $1 =~ ^[A-Z_]+= ]]; do
        variables+=("$1")
        shift
    done
    words="$*"
    run "${variables[@]}" "$@"
    cp "$scratch/err" "$scratch/human"
    if [ "$status" != 1 ] || ! untouched; then
        fail "mac-disk ${words:0:300}: status $status, said '$err'; wanted a refusal"
        return
    fi
    run "${variables[@]}" --json "$@"
    if [ "$status" != 1 ] || [ -n "$out" ] ||
        ! python3 "$top/tests/mac_disk_json.py" refusal "$expected" "$scratch/human" "$scratch/err" 2>"$scratch/why"; then
        fail "mac-disk --json ${words:0:300}: status $status, printed '$out'; $(cat "$scratch/why")"
        untouched
    elif ! untouched; then
        fail "mac-disk --json ${words:0:300}: a file changed"
    else
        pass
    fi
}

# listing DISK: the files on DISK as hls shows them, in UTF-8, one a line,
# as TYPE/CREATOR NAME; fails where DISK does not mount.
listing() {
    HOME=$scratch/check hmount "$work/$1" >/dev/null &&
        HOME=$scratch/check hls -l | iconv -f MACINTOSH -t UTF-8 |
        sed 's/^f  \([^ ]*\) .* [0-9][0-9]:[0-9][0-9] /\1 /' &&
        HOME=$scratch/check humount >/dev/null
}

# copies DISK HFS_PATH FILE: whether hcopy -r gives back FILE from DISK.
copies() {
    local name
    # hcopy reads an HFS name as a pattern, where \ escapes.
    name=$(printf %s "$2" | iconv -f UTF-8 -t MACINTOSH | sed 's/[][*?{}\\]/\\&/g')
    HOME=$scratch/check hmount "$work/$1" >/dev/null &&
        HOME=$scratch/check hcopy -r ":$name" "$scratch/back" &&
        HOME=$scratch/check humount >/dev/null &&
        cmp -s "$scratch/back" "$3"
}

# holds DISK NAME=DOCUMENT...: DISK holds exactly these in its root, each
# typed PNTG/MPNT and byte for byte its document, and Apple's checker
# passes it.
holds() {
    local disk=$1 pair wanted=''
    shift
    for pair in "$@"; do
        wanted=$wanted"PNTG/MPNT ${pair%%=*}"$'\n'
    done
    if ! listing "$disk" >"$scratch/listing" ||
        [ "$(sort "$scratch/listing")" != "$(printf %s "$wanted" | sort)" ]; then
        fail "$disk holds: $(cat "$scratch/listing"); wanted: $wanted"
        return
    fi
    for pair in "$@"; do
        if ! copies "$disk" "${pair%%=*}" "$work/${pair#*=}"; then
            fail "$disk: ${pair%%=*} is not ${pair#*=} byte for byte"
            return
        fi
    done
    apple_check "$work/$disk"
}

# makes WHAT DISK NAME=DOCUMENT... -- ARGUMENT...: the run succeeds, prints
# "DISK: NAME" for each, and DISK holds exactly those.
makes() {
    local what=$1 disk=$2 pairs=() pair printed=''
    shift 2
    while [ "$1" != -- ]; do
        pairs+=("$1")
        shift
    done
    shift
    run "$@"
    for pair in "${pairs[@]}"; do
        printed=${printed:+$printed$'\n'}"$disk: ${pair%%=*}"
    done
    if [ "$status" != 0 ] || [ "$out" != "$printed" ] || [ -n "$err" ]; then
        fail "$what: status $status, printed '$out', said '$err'"
    else
        holds "$disk" "${pairs[@]}"
    fi
}

noise() {
    local i
    for i in $(seq "$1" "$2"); do
        printf '%s ' "noise$i.mac"
    done
}
mapfile -t catalog < <(for i in $(seq 1 450); do echo "white.mac:A name for page number $i."; done)

# Refusals before anything is written.
refuses '"pic" is given twice' good2.dsk sample.mac:Pic f.mac:pic
refuses '"CAFÉ" is given twice' good2.dsk sample.mac:Café f.mac:CAFÉ
refuses '"Œuvre Ñ" is given twice' good2.dsk sample.mac:'œuvre ñ' f.mac:'Œuvre Ñ'
refuses '"SAMPLE" is given twice' good2.dsk sample.mac other/SAMPLE.mac
# The same name twice, as typed or with its accent written apart, says
# what it was before, and nothing of capital letters.
same_name() {
    run good2.dsk sample.mac:"$1" f.mac:"$2"
    if [ "$status" = 1 ] && [ "$err" = "$3" ] && untouched; then
        pass
    else
        fail "mac-disk with the names '$1' and '$2' said '$err'; wanted '$3'"
    fi
}
same_name Pic Pic 'mac-disk: the name "Pic" is given twice'
same_name Café $'Cafe\u0301' $'mac-disk: the name "Cafe\u0301" is given twice (as "Café" before it; this one is written with a separate accent, decomposed, and the disk composes it)'
same_name $'Cafe\u0301' Café $'mac-disk: the name "Café" is given twice (as "Cafe\u0301" before it, written with a separate accent, decomposed, which the disk composes)'
refuses $'"Cafe\u0301" is given twice' good2.dsk sample.mac:Café f.mac:$'Cafe\u0301'
# Names that differ only by a no-break space (Mac Roman 0xCA), which the
# catalog weighs as a space, say so, and which of the two has which.
same_name 'A B' $'A\u00a0B' $'mac-disk: the name "A\u00a0B" is given twice (as "A B" before it, with a space where this one has a no-break space; a Mac does not tell the two apart)'
same_name $'A\u00a0B' 'A B' $'mac-disk: the name "A B" is given twice (as "A\u00a0B" before it, with a no-break space where this one has a space; a Mac does not tell the two apart)'
same_name $'A\u00a0B C' $'A B\u00a0C' $'mac-disk: the name "A B\u00a0C" is given twice (as "A\u00a0B C" before it; a Mac does not tell a no-break space from a space)'
same_name $'a\u00a0B' 'A B' $'mac-disk: the name "A B" is given twice (as "a\u00a0B" before it; a Mac does not tell capital letters from small ones, nor a no-break space from a space)'
same_name 'Pic' 'PIC' 'mac-disk: the name "PIC" is given twice (as "Pic" before it; a Mac does not tell capital letters from small ones)'
refuses 'at most 27 fit' -l 'This label is longer than 27 characters' good2.dsk sample.mac
refuses 'at most 27 fit' -l "$(printf 'é%.0s' $(seq 28))" good2.dsk sample.mac
refuses 'colon' -l 'Pictures: old' good2.dsk sample.mac
refuses 'Mac Roman' -l '日本' good2.dsk sample.mac
refuses 'the label is empty' -l '' good2.dsk sample.mac
refuses 'the label is "." or "..", which a Mac'"'"'s disk checker refuses' -l . good2.dsk sample.mac
refuses 'the name is "." or "..", which a Mac'"'"'s disk checker refuses' good2.dsk sample.mac:..
refuses 'same file' --add good.dsk f.mac good.dsk
refuses 'same file' --add good.dsk f.mac good-link.mac:Other
refuses 'exists; give --add to add the documents to it, or --replace' good.dsk f.mac
refuses 'not an HFS or MFS disk image' --replace -- -x.dsk sample.mac
refuses 'unknown option -x.dsk' -x.dsk sample.mac
refuses 'symbolic link' --replace symlink.dsk sample.mac
refuses 'a folder' other/ sample.mac
refuses 'a folder, not a MacPaint document' good2.dsk other
refuses 'colon' good2.dsk a:b.mac
refuses 'the name after the colon is empty' good2.dsk sample.mac:
refuses 'at most 31 fit' good2.dsk sample.mac:"$(printf 'x%.0s' $(seq 32))"
refuses 'at most 31 fit' good2.dsk sample.mac:"$(printf 'é%.0s' $(seq 32))"
refuses 'Mac Roman' good2.dsk sample.mac:'日本'
refuses 'control character' good2.dsk sample.mac:$'two\tparts'
for bad in readme.mac short.mac long.mac zeros.mac v1.mac; do
    refuses "$bad: not a MacPaint document" good2.dsk "$bad"
done
refuses 'no such file' good2.dsk missing.mac
refuses 'standard input needs a name' good2.dsk -
refuses 'the size is 400, 800 or 1440, not 720' -s 720 good2.dsk sample.mac
refuses '--add and --replace exclude each other' --add --replace good.dsk sample.mac
refuses 'leave out -s and -l' --add -l Other good.dsk f.mac:New
refuses 'give a DISK and at least one DOCUMENT' good2.dsk
refuses 'not an HFS or MFS disk image' --list f.mac
refuses 'cannot read the whole volume: ' --list damaged.dsk
refuses '--list takes one DISK' --list good.dsk mixed.dsk
refuses '--macbinary takes no -s, -l, --add or --replace' --macbinary -s 800 f.mac
refuses 'readme.mac: not a MacPaint document' --macbinary readme.mac
for epoch in '' abc -1 1e9 4294967296 99999999999; do
    refuses "SOURCE_DATE_EPOCH is \"$epoch\"" SOURCE_DATE_EPOCH="$epoch" good2.dsk sample.mac
done
# shellcheck disable=SC2046
refuses 'do not fit on the 800 KiB disk after the documents before them: noise15.mac, noise16.mac (the documents take 832 KiB and an 800 KiB disk holds 777 KiB of documents); try -s 1440' \
    good2.dsk $(noise 1 16)
# shellcheck disable=SC2046
refuses 'do not fit on the 1440 KiB disk after the documents before them: noise28.mac (' \
    -s 1440 good2.dsk $(noise 1 28)
# The catalog grows for their long names, and its blocks count against the
# documents'.
refuses 'these do not fit on the 800 KiB disk after the documents before them: white.mac:A name for page number 356., white.mac:A name for page number 357., ' \
    good2.dsk "${catalog[@]}"
refuses 'white.mac:A name for page number 363. and 87 more (the documents take 900 KiB and an 800 KiB disk holds 693 KiB of documents)' \
    good2.dsk "${catalog[@]}"
# An existing DISK is looked at before the documents and whatever the
# options: a document where the disk's name was forgotten, a MacBinary file
# of one, a folder or another file is refused in words of its own, which
# suggest no option that would change it; each with its fault for --json.
synopsis='mac-disk [-s 400|800|1440] [-l LABEL] [--add [--partition N] | --replace] [--json] [--] DISK DOCUMENT[:NAME]...'
not_a_disk=(
    "f.mac#f.mac: a MacPaint document, not a disk; the disk comes first: $synopsis#not_a_volume"
    "hard.mac#hard.mac: a MacPaint document, not a disk; the disk comes first: $synopsis#not_a_volume"
    "page.bin#page.bin: a MacBinary file holding a MacPaint document, not a disk; the disk comes first: $synopsis#not_a_volume"
    "folder.dsk#folder.dsk: a folder, not a disk image#file"
    "notes.txt#notes.txt: exists and is not an HFS or MFS disk image; it is left alone (give another DISK, or remove it first)#not_a_volume#image"
    "blank.img#blank.img: exists and is not an HFS or MFS disk image; it is left alone (give another DISK, or remove it first)#not_a_volume#mdb"
)
for entry in "${not_a_disk[@]}"; do
    IFS='#' read -r disk message kind structure <<<"$entry"
    # A file that is not a disk at all is told from the forms of disk images
    # once the documents are read, and --add asks the volume's reader (the
    # bad disks' table below); the others are refused before the documents.
    later=(missing.mac)
    options=('' --replace --add)
    [ -n "$structure" ] && later=() options=('' --replace)
    for option in "${options[@]}"; do
        # shellcheck disable=SC2086
        refuses "$message" $option "$disk" sample.mac "${later[@]}"
        [ "$err" = "mac-disk: $message" ] || fail "mac-disk $option $disk sample.mac: said '$err'"
        # shellcheck disable=SC2086
        json_refuses '{"fault":"'"$kind"'",'"${structure:+\"structure\":\"$structure\",}"'"path":"'"$disk"'"}' $option "$disk" sample.mac
    done
    # --add reads it as a volume, and names the same structure.
    [ -n "$structure" ] && json_refuses '{"fault":"not_a_volume","structure":"'"$structure"'","path":"'"$disk"'"}' --add "$disk" sample.mac
done
# A DOCUMENT[:NAME] is the longest part before a colon that names a file,
# so that a NAME with a colon is refused for it, not as a file that does
# not exist; where no part names a file, the first colon ends it.
colon_name() {
    run good2.dsk "$1"
    if [ "$status" = 1 ] && [ "$err" = "mac-disk: $2" ] && untouched; then
        pass
    else
        fail "mac-disk good2.dsk $1 said '$err'; wanted 'mac-disk: $2'"
    fi
}
colon_name sample.mac:12:30 'the name "12:30" holds a colon, which a name on a Mac cannot hold; give one without, such as "12-30"'
colon_name 'sample.mac:Pictures: old' 'the name "Pictures: old" holds a colon, which a name on a Mac cannot hold; give one without, such as "Pictures- old"'
colon_name a:b.mac:x:y 'the name "x:y" holds a colon, which a name on a Mac cannot hold; give one without, such as "x-y"'
colon_name a:b.mac 'a:b.mac: the name "a:b" holds a colon, which separates names; give DOCUMENT:NAME to name it otherwise'
colon_name missing.mac:12:30 'missing.mac: no such file'
colon_name a:missing.mac:Pic 'a: no such file'
json_refuses '{"fault":"bad_name","document":0,"name":"12:30","nameFault":"colon"}' good2.dsk sample.mac:12:30
json_refuses '{"fault":"file","document":0,"path":"missing.mac"}' good2.dsk missing.mac:12:30

# The disk's own refusals, with the disk untouched.
refuses 'has no write permission' --add readonly.dsk f.mac:New
refuses 'has no write permission' --replace readonly.dsk f.mac:New
refuses 'holds a file "Sample" already, the same name as "SAMPLE"' --add good.dsk f.mac:SAMPLE
refuses 'holds a folder "Folder" already' --add mixed.dsk f.mac:folder
refuses 'damaged.dsk: cannot read the whole volume, so it is left alone: ' --add damaged.dsk f.mac
# The bad disks, each with the kind of its fault and the structure at fault
# as --json gives them, and its message after "mac-disk: DISK: ": --list
# and --add refuse each within 10 seconds (a reader that loops would not)
# and leave it byte for byte. Every file of the folder is in the table.
damaged='cannot read the whole volume, so it is left alone:'
bad_disks=(
    "not_hfs=not_a_volume:mdb=not an HFS or MFS disk image (no HFS or MFS signature at byte 1024)"
    "odd_size=not_a_volume:image=not an HFS or MFS disk image (an image of 8604 bytes is not a volume of 512-byte sectors)"
    "truncated=damaged:mdb=$damaged the allocation blocks run past the end of the image"
    "hfs_plus_wrapper=unsupported:mdb=$damaged the volume is HFS Plus inside an HFS wrapper"
    "bitmap_free_count=damaged:volume_bitmap=$damaged the volume counts 3 free blocks, and its bitmap 2"
    "catalog_extent_past_end=damaged:catalog_file=$damaged the catalog file has an extent past the last allocation block (9+4 of 11)"
    "catalog_longer_than_extents=damaged:catalog_file=$damaged the catalog file's length 2560 differs from its extents' 2048 bytes"
    "extents_records_in_empty_tree=damaged:extents_tree=$damaged the extents B-tree's header counts 1 records, and the leaves hold 0"
    "map_link_to_leaf=damaged:catalog_tree=$damaged the catalog B-tree's map continues in node 2, of kind 255, not a map node"
    "map_chain_loops=damaged:catalog_tree=$damaged the catalog B-tree's map reaches node 4 twice: its chain loops"
    "depth_beyond_bound=damaged:catalog_tree=$damaged the catalog B-tree's depth 17 is more than 16"
    "index_link_loop=damaged:catalog_tree=$damaged catalog node 3 is reached twice: the tree loops"
    "leaf_link_loop=damaged:catalog_node=$damaged catalog node 1 has a wrong sibling link at height 1"
    "record_count_past_node=damaged:catalog_node=$damaged catalog node 1 counts 300 records, more than fit in a node"
    "record_offset_out_of_range=damaged:catalog_node=$damaged catalog node 1: record offset 600 is out of range or order"
    "key_out_of_order=damaged:catalog_node=$damaged catalog node 1 record 3: keys out of order"
    "unknown_record_type=unsupported:catalog_record=$damaged catalog record 2 (parent 2) is of an unknown type 7"
    "overflow_extents_overlap=damaged:allocation_block=$damaged allocation block 7 belongs to two extents"
    "overflow_record_out_of_place=damaged:data_fork=$damaged the data fork of file 16 continues in an overflow record from its block 3, where its extents before it end at block 1"
    "overflow_record_of_no_file=damaged:extents_tree=$damaged extents node 1 record 0 holds extents of file 99, which no fork of the volume continues into"
    "extent_past_end=damaged:data_fork=$damaged the data fork of file 16 has an extent past the last allocation block (11+1 of 11)"
    "blocks_claimed_twice=damaged:allocation_block=$damaged allocation block 1 belongs to two extents"
    "block_in_no_extent=damaged:allocation_block=$damaged allocation block 10 is marked in use in the bitmap and belongs to no extent"
    "file_thread_missing=damaged:thread=$damaged file 16 has no thread record, though its flags say it has one"
    "file_thread_without_file=damaged:thread=$damaged the file thread of 99 matches no file record"
    "disk_copy_size_lies=damaged:disk_copy=$damaged the Disk Copy 4.2 header gives a file of 9504 bytes, and the file has 8992"
    "disk_copy_data_checksum=damaged:disk_copy=$damaged the Disk Copy 4.2 data checksum is 0x2E6E211A, and the data sum to 0x2E6E211B"
    "disk_copy_tag_checksum=damaged:disk_copy=$damaged the Disk Copy 4.2 tag checksum is 0x00000000, and the tags sum to 0x00001000"
    "macbinary_cut_short=damaged:macbinary=$damaged the MacBinary file is cut short: its data fork is 8704 bytes, and 7680 follow the header"
    "partition_past_end=damaged:partition_map=$damaged partition map entry 3 ends at block 118, past the image's 26 blocks"
    "partitions_overlap=damaged:partition_map=$damaged partition map entry 3 overlaps entry 2"
    "no_hfs_partition=not_a_volume:partition_map=not an HFS or MFS disk image (the partition map holds no Apple_HFS or Apple_MFS partition)"
    "mfs_block_in_no_fork=damaged:allocation_block=$damaged allocation block 10 is in use in the block map and belongs to no fork"
    "mfs_block_in_two_forks=damaged:allocation_block=$damaged allocation block 3 belongs to file 2 and to file 4"
    "mfs_block_size=damaged:mfs_volume=$damaged the MFS allocation block size 700 is not a multiple of 512"
    "mfs_blocks_past_end=damaged:mfs_volume=$damaged the MFS allocation blocks run to sector 106, past the image's 32"
    "mfs_chain_into_free_block=damaged:data_fork=$damaged the data fork of file 3 runs into block 8, which the block map has free"
    "mfs_chain_loops=damaged:data_fork=$damaged the data fork of file 3 reaches block 4 twice: its chain loops"
    "mfs_directory_among_blocks=damaged:mfs_volume=$damaged the MFS directory lies among the allocation blocks"
    "mfs_directory_over_map=damaged:mfs_volume=$damaged the MFS volume's directory or allocation blocks start at sector 2, inside its block map, which ends before sector 3"
    "mfs_directory_past_end=damaged:mfs_volume=$damaged the MFS directory runs to sector 44, past the image's 32"
    "mfs_duplicate_name=damaged:mfs_directory=$damaged directory entry 3 has the name of entry 2"
    "mfs_empty_name=damaged:mfs_directory=$damaged directory entry 5 has an empty name"
    "mfs_entry_crosses_sector=damaged:mfs_directory=$damaged directory entry 5 runs past the end of directory sector 4"
    "mfs_entry_not_in_use=damaged:mfs_directory=$damaged directory entry 2 has the flags 64, without the bit of an entry in use"
    "mfs_file_count=damaged:mfs_volume=$damaged the volume counts 5 files, and its directory holds 4"
    "mfs_file_number_twice=damaged:mfs_directory=$damaged directory entry 3 has the file number 1, 0 or used twice"
    "mfs_fork_start_past_map=damaged:data_fork=$damaged the data fork of file 2 starts at block 40, which is no block of its own"
    "mfs_free_count=damaged:mfs_block_map=$damaged the volume counts 17 free blocks, and its block map 18"
    "mfs_label_length=damaged:mfs_volume=$damaged the MFS volume name is 0 bytes long"
    "mfs_logical_past_physical=damaged:data_fork=$damaged the data fork of file 2 is 600 bytes long, more than its 512 bytes of blocks"
    "mfs_map_entry_past_end=damaged:mfs_block_map=$damaged the block map's entry for block 3 is 1024, which is no block"
    "mfs_next_file_number=damaged:mfs_volume=$damaged the next file number 4 is not above the highest in use, 4"
    "mfs_no_blocks=damaged:mfs_volume=$damaged the MFS volume has no allocation blocks"
    "mfs_physical_length=damaged:data_fork=$damaged the data fork of file 2 has a physical length of 1024 and 512 bytes of blocks"
    "mfs_signature_on_hfs=damaged:mfs_volume=$damaged the MFS directory lies among the allocation blocks"
)
listed=''
for entry in "${bad_disks[@]}"; do
    disk=bad-disks/${entry%%=*}.dsk
    kind=${entry#*=}
    kind=${kind%%=*}
    message=${entry#*=*=}
    listed+="$disk"$'\n'
    for words in "--list $disk" "--add $disk f.mac"; do
        read -ra arguments <<<"$words"
        # A listing changes nothing, and does not say that it leaves the
        # disk alone.
        [ "${arguments[0]}" = --list ] && said=${message/, so it is left alone:/:} || said=$message
        limit=10 refuses "$disk: $said" "${arguments[@]}"
        [ "$err" = "mac-disk: $disk: $said" ] || fail "mac-disk $words: said '$err'"
        limit=10 json_refuses '{"fault":"'"${kind%:*}"'","structure":"'"${kind#*:}"'","path":"'"$disk"'"}' "${arguments[@]}"
    done
done
# A good volume whose catalog IDs are used up: it lists, and takes no
# document, rather than one whose ID wraps to a reserved one.
run --list bad-disks/ids_used_up.dsk
if [ "$status" = 0 ] && [[ $out == "label: Small"* ]]; then pass; else fail "--list ids_used_up.dsk: '$out' '$err'"; fi
limit=10 refuses "bad-disks/ids_used_up.dsk after the documents before them: f.mac (the disk's catalog IDs run out: its next ID is 4294967295, and the documents need 1; 12288 bytes are free)" \
    --add bad-disks/ids_used_up.dsk f.mac
listed+=bad-disks/ids_used_up.dsk$'\n'
if [ "$(cd "$work" && find bad-disks -type f | sort)" = "$(printf %s "$listed" | sort)" ]; then
    pass
else
    fail "the bad disks in tests/data/bad-disks and the table differ"
fi
# shellcheck disable=SC2046
refuses 'these do not fit on good.dsk after the documents before them: noise15.mac, noise16.mac (the documents take 832 KiB and the disk holds 771 KiB' \
    --add good.dsk $(noise 1 16)

# The same refusals for programs: each kind of fault, with the facts that
# it has as members of one JSON object; and escaping (quotes, backslashes,
# control characters, bytes that are not UTF-8).
json_refuses '{"fault":"usage"}' good2.dsk
json_refuses '{"fault":"usage"}' -s 720 good2.dsk sample.mac
json_refuses '{"fault":"usage"}' SOURCE_DATE_EPOCH=soon good2.dsk sample.mac
json_refuses '{"fault":"usage","document":1}' good2.dsk f.mac -
json_refuses '{"fault":"file","document":1,"path":"missing.mac"}' good2.dsk sample.mac missing.mac
json_refuses '{"fault":"file","document":0,"path":"other"}' good2.dsk other
json_refuses '{"fault":"file","path":"missing.dsk"}' --list missing.dsk
json_refuses '{"fault":"exists","path":"good.dsk"}' good.dsk f.mac
json_refuses '{"fault":"not_a_document","document":1,"path":"readme.mac"}' good2.dsk f.mac readme.mac
json_refuses '{"fault":"not_a_document","document":0,"path":"zeros.mac"}' --macbinary zeros.mac
json_refuses '{"fault":"bad_name","document":0,"name":"a:b","nameFault":"colon","path":"a:b.mac"}' good2.dsk a:b.mac
json_refuses '{"fault":"bad_name","document":1,"name":"日本","nameFault":"not_in_mac_roman","character":"日"}' good2.dsk f.mac sample.mac:'日本'
json_refuses '{"fault":"bad_name","document":0,"name":"Œuvre 🎨","nameFault":"not_in_mac_roman","character":"🎨"}' good2.dsk sample.mac:'Œuvre 🎨'
json_refuses '{"fault":"bad_name","label":true,"name":"say \"hi\": \\o/","nameFault":"colon"}' -l 'say "hi": \o/' good2.dsk sample.mac
json_refuses '{"fault":"bad_name","label":true,"name":"","nameFault":"empty"}' -l '' good2.dsk sample.mac
json_refuses '{"fault":"bad_name","label":true,"name":"This label is longer than 27 characters","nameFault":"too_long"}' -l 'This label is longer than 27 characters' good2.dsk sample.mac
json_refuses '{"fault":"bad_name","document":0,"name":"two\tparts\u0001","nameFault":"control_character"}' good2.dsk sample.mac:$'two\tparts\x01'
json_refuses '{"fault":"bad_name","document":0,"name":"caf\ufffd \ufffd","nameFault":"not_utf8"}' good2.dsk sample.mac:$'caf\xe9 \xe2\x82'
json_refuses '{"fault":"bad_name","document":1,"name":"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx","nameFault":"too_long"}' good2.dsk f.mac sample.mac:"$(printf 'x%.0s' $(seq 32))"
json_refuses '{"fault":"bad_name","document":0,"name":"","nameFault":"empty"}' good2.dsk sample.mac:
json_refuses '{"fault":"bad_name","document":1,"name":".","nameFault":"dots"}' good2.dsk f.mac sample.mac:.
json_refuses '{"fault":"duplicate_name","document":2,"other":0,"name":"PIC"}' good2.dsk sample.mac:Pic white.mac f.mac:PIC
json_refuses '{"fault":"duplicate_name","document":1,"name":"SAMPLE","path":"good.dsk"}' --add good.dsk white.mac f.mac:SAMPLE
# shellcheck disable=SC2046
json_refuses '{"fault":"no_room","document":14,"room":"blocks","missing":56320,"fitsOn":1440}' good2.dsk $(noise 1 16)
# shellcheck disable=SC2046
json_refuses '{"fault":"no_room","document":27,"room":"blocks","missing":50176}' -s 1440 good2.dsk $(noise 1 28)
json_refuses '{"fault":"no_room","document":355,"room":"blocks","missing":211968,"fitsOn":1440}' good2.dsk "${catalog[@]}"
# shellcheck disable=SC2046
json_refuses '{"fault":"no_room","document":14,"room":"blocks","missing":62464,"path":"good.dsk"}' --add good.dsk $(noise 1 16)
json_refuses '{"fault":"no_room","document":0,"room":"ids","path":"bad-disks/ids_used_up.dsk"}' --add bad-disks/ids_used_up.dsk f.mac
json_refuses '{"fault":"not_a_volume","structure":"image","path":"f.mac"}' --list f.mac
json_refuses '{"fault":"not_a_volume","path":"f.mac"}' --replace f.mac sample.mac
json_refuses '{"fault":"damaged","structure":"catalog_tree","path":"damaged.dsk"}' --list damaged.dsk
json_refuses '{"fault":"damaged","structure":"catalog_tree","path":"damaged.dsk"}' --add damaged.dsk f.mac
# Control characters (C0, DEL, C1) in a file name or a NAME are shown as ?
# in the line, which stays one line; --json keeps them in name and path,
# and its message is the line. A name taken from the file's name names the
# file and says how to give another; a character that Mac Roman lacks is
# named.
controls=(
    $'odd/nl\nx.mac#odd/nl?x.mac: the name "nl?x" holds a control character; give DOCUMENT:NAME to name it otherwise#{"fault":"bad_name","document":0,"name":"nl\\nx","nameFault":"control_character","path":"odd/nl\\nx.mac"}'
    $'sample.mac:\e[31mred#the name "?[31mred" holds a control character#{"fault":"bad_name","document":0,"name":"\\u001b[31mred","nameFault":"control_character"}'
    $'sample.mac:del\x7f#the name "del?" holds a control character#{"fault":"bad_name","document":0,"name":"del\\u007f","nameFault":"control_character"}'
    $'sample.mac:a\u0085b#the name "a?b" has a character that Mac Roman, the classic Mac\'s character set, does not have: "?" (U+0085)#{"fault":"bad_name","document":0,"name":"a\u0085b","nameFault":"not_in_mac_roman","character":"\u0085"}'
    $'no\rsuch.mac#no?such.mac: no such file#{"fault":"file","document":0,"path":"no\\rsuch.mac"}'
    'odd/longlonglonglonglonglonglonglonglonglong.mac#odd/longlonglonglonglonglonglonglonglonglong.mac: the name "longlonglonglonglonglonglonglonglonglong" is 40 bytes in Mac Roman, and at most 31 fit; give DOCUMENT:NAME to name it otherwise#{"fault":"bad_name","document":0,"name":"longlonglonglonglonglonglonglonglonglong","nameFault":"too_long","path":"odd/longlonglonglonglonglonglonglonglonglong.mac"}'
    'odd/F ☃.mac#odd/F ☃.mac: the name "F ☃" has a character that Mac Roman, the classic Mac'"'"'s character set, does not have: "☃" (U+2603); give DOCUMENT:NAME to name it otherwise#{"fault":"bad_name","document":0,"name":"F ☃","nameFault":"not_in_mac_roman","character":"☃","path":"odd/F ☃.mac"}'
    'sample.mac:日本#the name "日本" has a character that Mac Roman, the classic Mac'"'"'s character set, does not have: "日" (U+65E5)#{"fault":"bad_name","document":0,"name":"日本","nameFault":"not_in_mac_roman","character":"日"}'
)
for entry in "${controls[@]}"; do
    argument=${entry%%#*} line=${entry#*#}
    expected=${line#*#} line=${line%%#*}
    says "$line" good2.dsk "$argument"
    json_refuses "$expected" good2.dsk "$argument"
done
# The disk's name too, in the lines of a run that succeeds.
run $'new\nline.dsk' f.mac
if [ "$status" = 0 ] && [ "$out" = 'new?line.dsk: f' ]; then pass; else fail "a disk named with a newline: printed '$out', said '$err'"; fi
restore

# What stays free on a disk that a document does not fit on: the room for
# the Finder's desktop file, and the volume's last block.
says 'these do not fit on fourteen.dsk after the documents before them: noise15.mac (the documents take 52 KiB and the disk holds 49 KiB of documents; 58368 bytes are free, of which 8 KiB stay free for the Finder'"'"'s desktop file and 512 bytes in the volume'"'"'s last block, where Apple'"'"'s disk checker allows no file)' \
    --add fourteen.dsk noise15.mac

# --help and --version anywhere among the options, before the operands;
# after them, they and --json are documents.
run --help
usage=$out
for words in '--json --help' '-s 720 --help' '--add -l Pictures --help'; do
    read -ra arguments <<<"$words"
    run "${arguments[@]}"
    if [ "$status" = 0 ] && [ "$out" = "$usage" ] && [ -z "$err" ]; then
        pass
    else
        fail "mac-disk $words: status $status, printed '${out:0:80}', said '$err'"
    fi
done
run --json --version
if [ "$status" = 0 ] && [[ $out == 'mac-disk '[0-9]* ]]; then pass; else fail "mac-disk --json --version: status $status, printed '$out', said '$err'"; fi
says 'give a DISK and at least one DOCUMENT; see mac-disk --help' -- --help
says '--help: no such file' good2.dsk sample.mac --help
says '--json: no such file' good2.dsk sample.mac --json

# --json anywhere among the options, and not as the value of one.
run -s 720 --json good2.dsk sample.mac
if [ "$status" = 1 ] && [[ $err == '{"fault":"usage",'* ]]; then pass; else fail "-s 720 --json: said '$err'"; fi
run -l --json good2.dsk a:b.mac
if [ "$status" = 1 ] && [[ $err == 'mac-disk: '* ]]; then pass; else fail "-l --json: said '$err'"; fi

# A signal while the new disk is written: the temporary file and the lock
# go, the disk stays, and the signal ends the run.
for signal in TERM INT HUP; do
    (cd "$work" && MAC_DISK_TEST_WAIT=20 exec "$program" --replace good.dsk f.mac:New >/dev/null 2>&1) &
    pid=$!
    for _ in $(seq 100); do
        [ -n "$(find "$work" -maxdepth 1 -name '.good.dsk.*.tmp')" ] && break
        sleep 0.05
    done
    [ -n "$(find "$work" -maxdepth 1 -name '.good.dsk.*.tmp')" ] || fail "SIG$signal: no temporary file appeared"
    [ -e "$work/.good.dsk.lock" ] || fail "SIG$signal: no lock file beside the disk during the run"
    kill -s "$signal" "$pid"
    wait "$pid" 2>/dev/null
    ended=$?
    if [ "$ended" = $((128 + $(kill -l "$signal"))) ] && untouched; then
        pass
    else
        fail "SIG$signal during the build: status $ended, or a file is left or changed"
    fi
done

# A run killed outright (kill -9, as a power cut would) leaves its
# temporary disk and the lock's file; the next run on that disk, once it
# holds the lock, removes that temporary, and no other file: not another
# disk's temporary, nor a file that only looks like one of this disk's.
(cd "$work" && MAC_DISK_TEST_WAIT=20 exec "$program" --replace good.dsk f.mac:New >/dev/null 2>&1) &
pid=$!
for _ in $(seq 100); do
    [ -n "$(find "$work" -maxdepth 1 -name '.good.dsk.mac-disk-*.tmp')" ] && break
    sleep 0.05
done
kill -s KILL "$pid"
wait "$pid" 2>/dev/null
left=$(cd "$work" && find . -maxdepth 1 -name '.good.dsk.mac-disk-*.tmp')
decoys=(.mixed.dsk.mac-disk-1.tmp .good.dsk.mac-disk-1x.tmp .good.dsk.mac-disk-.tmp .good.dsk.mac-disk-2.tmp.bak .good.dsk.3.tmp)
if [ "$left" = "./.good.dsk.mac-disk-$pid.tmp" ] && [ -e "$work/.good.dsk.lock" ]; then
    for decoy in "${decoys[@]}"; do echo 'not a disk' >"$work/$decoy"; done
    mkdir "$work/.good.dsk.mac-disk-4.tmp"
    rm -rf "$scratch/as-it-was" && cp -a "$work" "$scratch/as-it-was"
    run --add good.dsk white.mac:After
    rm "$scratch/as-it-was/.good.dsk.mac-disk-$pid.tmp" "$scratch/as-it-was/.good.dsk.lock" "$scratch/as-it-was/good.dsk"
    if [ "$status" = 0 ] && diff -r --no-dereference -x good.dsk "$scratch/as-it-was" "$work" >"$scratch/diff"; then
        holds good.dsk Sample=sample.mac After=white.mac
    else
        fail "the run after a kill -9: status $status, said '$err'; $(cat "$scratch/diff")"
    fi
    rm -r "$work/.good.dsk.mac-disk-4.tmp" && for decoy in "${decoys[@]}"; do rm "$work/$decoy"; done
else
    fail "kill -9 during the build left '$left' and no lock file, or more"
fi
restore

# What it makes: Mac Roman names and a label counted in their bytes (27
# and 31 of them here, more in UTF-8), names that are patterns to
# hfsutils, and names that start with -.
e31=$(printf 'é%.0s' $(seq 31))
makes 'Mac Roman names' cafe.dsk Café=sample.mac "$e31"=f.mac 'Œuvre — π ∞ €'=noise1.mac -- \
    -l "Éléments de l'été à Noël 26" cafe.dsk sample.mac:Café f.mac:"$e31" noise1.mac:'Œuvre — π ∞ €'
HOME=$scratch/check hmount "$work/cafe.dsk" >/dev/null
raw=$(HOME=$scratch/check hls -1 | head -n 1 | od -An -c | tr -s ' ')
label=$(HOME=$scratch/check hvol | iconv -f MACINTOSH -t UTF-8 | sed -n 's/^Volume name is "\(.*\)"$/\1/p')
HOME=$scratch/check humount >/dev/null
if [ "$raw" = ' C a f 216 \n' ]; then
    pass
else
    fail "Café is on the disk as $raw, not in Mac Roman"
fi
# In the image itself, apart from hfsutils: the catalog's key holds the
# name as a length byte and Mac Roman, and no UTF-8 is there.
if LC_ALL=C grep -qaF $'\004Caf\216' "$work/cafe.dsk" && ! LC_ALL=C grep -qaF $'Caf\303\251' "$work/cafe.dsk"; then
    pass
else
    fail "the image does not hold Café in Mac Roman"
fi
if [ "$label" = "Éléments de l'été à Noël 26" ]; then
    pass
else
    fail "the label is $label"
fi
# Café written decomposed is the same name, composed.
makes 'a file name with a colon' colon.dsk Pic=a:b.mac 'Pic 2'=a:b.mac -- colon.dsk a:b.mac:Pic 'a:b.mac:Pic 2'
makes 'a decomposed name' decomposed.dsk Café=sample.mac -- decomposed.dsk sample.mac:$'Cafe\u0301'
# As many of the largest documents as each size holds, with room left for
# the desktop file that the Finder adds.
for full in "800 14" "1440 27"; do
    read -r size count <<<"$full"
    # shellcheck disable=SC2046
    makes "$count large documents on $size KiB" full.dsk $(for i in $(seq 1 "$count"); do echo "noise$i=noise$i.mac"; done) -- \
        -s "$size" full.dsk $(noise 1 "$count")
    [ "$(wc -c <"$work/full.dsk")" = $((size * 1024)) ] || fail "full.dsk is not $size KiB"
    rm "$work/full.dsk"
done
makes 'names with - and patterns' -x2.dsk -doc=-doc.mac Pic1=f.mac 'Pic[1]'=sample.mac 'A*'=noise2.mac -- \
    -- -x2.dsk -doc.mac f.mac:Pic1 sample.mac:'Pic[1]' noise2.mac:'A*'
# Apple's checker on every new disk from one document to as many as fit,
# with the long names of the catalog's table, and on disks of others
# after each --add until they are full: the project's small volume and a
# blank disk of another project's, read where it lies.
apple_check "$top/tests/data/disks/small.dsk"
for size in 800 1440; do
    for count in $(seq 1 345); do
        run -s "$size" sweep.dsk "${catalog[@]:0:count}"
        [ "$status" = 0 ] || break
        apple_check "$work/sweep.dsk" || break
        rm "$work/sweep.dsk"
    done
    [ "$count" -gt 15 ] || fail "only $((count - 1)) documents fit on a new $size KiB disk: $err"
    rm -f "$work/sweep.dsk"
done
shared=$top/../shared/disks/blank-800k.po
if [ -f "$shared" ]; then
    cp "$top/tests/data/disks/small.dsk" "$work/small.dsk"
    cp "$shared" "$work/blank.dsk"
    chmod u+w "$work/small.dsk" "$work/blank.dsk"
    for disk in small.dsk blank.dsk; do
        apple_check "$work/$disk"
        for count in $(seq 1 345); do
            run --add "$disk" "${catalog[count - 1]}"
            [ "$status" = 0 ] || break
            apple_check "$work/$disk" || break
        done
        [ "$count" -gt 1 ] || fail "--add $disk took $((count - 1)) documents: $err"
        rm "$work/$disk"
    done
else
    fail "no blank disk of another project at $shared"
fi

# Names from file names, without their last ending in any case; the v2
# and v3 headers; a MacBinary file, hfsutils' own, under its header's name
# or a given one; standard input.
HOME=$scratch/check hmount "$work/good.dsk" >/dev/null
HOME=$scratch/check hcopy -m :Sample "$work/hfsutils.bin"
HOME=$scratch/check humount >/dev/null
input=$work/f.mac makes 'names from files' names.dsk Photo=Photo.PNTG scan.v2=scan.v2.mac LOUD=LOUD.MAC v2=v2.mac v3=v3.mac \
    Sample=sample.mac 'From MacBinary'=sample.mac Piped=f.mac -- \
    names.dsk Photo.PNTG scan.v2.mac LOUD.MAC v2.mac v3.mac hfsutils.bin hfsutils.bin:'From MacBinary' -:Piped
rm "$work/hfsutils.bin"
chmod 640 "$work/good.dsk"
makes 'replacing an HFS disk' good.dsk Replaced=f.mac -- --replace good.dsk f.mac:Replaced
if [ "$(stat -c %a "$work/good.dsk")" = 640 ]; then pass; else fail "--replace changed the disk's permissions to $(stat -c %a "$work/good.dsk")"; fi
chmod 604 "$work/good.dsk"
run --add good.dsk sample.mac:Added
if [ "$status" = 0 ] && [ "$out" = 'good.dsk: Added' ]; then
    holds good.dsk Replaced=f.mac Added=sample.mac
else
    fail "adding to our disk: status $status, printed '$out', said '$err'"
fi
if [ "$(stat -c %a "$work/good.dsk")" = 604 ]; then pass; else fail "--add changed the disk's permissions to $(stat -c %a "$work/good.dsk")"; fi
if cmp -s "$scratch/hcwd" "$scratch/home/.hcwd" && [ -z "$(find "$work" -name '.*.tmp' -o -name '.*.lock')" ]; then
    pass
else
    fail "the user's hfsutils volume changed, or a temporary or lock file was left"
fi

# Adding to a disk that hfsutils made: every old file stays as hfsutils
# reads it, and the new ones are there.
HOME=$scratch/check hmount "$work/mixed.dsk" >/dev/null
before=$(HOME=$scratch/check hls -lR)
HOME=$scratch/check humount >/dev/null
run --add mixed.dsk sample.mac:'New Page' f.mac:Café
HOME=$scratch/check hmount "$work/mixed.dsk" >/dev/null
after=$(HOME=$scratch/check hls -lR)
label=$(HOME=$scratch/check hvol | sed -n 's/^Volume name is "\(.*\)"$/\1/p')
HOME=$scratch/check humount >/dev/null
if [ "$status" != 0 ] || [ "$label" != 'Mixed Disk' ] ||
    [ "$(LC_ALL=C grep -v -e 'New Page' -e $'Caf\216' <<<"$after" | grep -v '^$')" != "$(grep -v '^$' <<<"$before")" ]; then
    fail "--add on hfsutils' disk: status $status, said '$err'; before: $before; after: $after"
elif copies mixed.dsk 'Read Me' "$top/README.md" && copies mixed.dsk Folder:Inner:Deep "$work/f.mac" &&
    copies mixed.dsk Folder:Page "$work/white.mac" && copies mixed.dsk 'New Page' "$work/sample.mac" &&
    copies mixed.dsk Café "$work/f.mac"; then
    pass
else
    fail "--add on hfsutils' disk: a file is not as it was"
fi
apple_check "$work/mixed.dsk"

# --list, in its pinned form: the label, the form and format, the free
# bytes, then each file's type/creator, size and path.
run --list mixed.dsk
free=$(HOME=$scratch/check hmount "$work/mixed.dsk" | sed -n 's/^Volume has \([0-9]*\) bytes free$/\1/p')
HOME=$scratch/check humount >/dev/null
readme=$(wc -c <"$top/README.md")
expected="label: Mixed Disk
form: raw
format: HFS
free: $free bytes
PNTG/MPNT     1996 Café
PNTG/MPNT     5291 New Page
$(printf 'TEXT/ttxt %8d %s' "$readme" 'Read Me')
????/UNIX     1952 Folder:Page
????/UNIX     1996 Folder:Inner:Deep"
if [ "$status" = 0 ] && [ "$out" = "$expected" ]; then
    pass
else
    fail "--list mixed.dsk printed '$out', said '$err'; wanted '$expected'"
fi

# --list --json: the same facts as --list and as hfsutils shows them, in
# the same order: on that disk, and on one that hfsutils made of a file
# with both forks, a creator in Mac Roman and a name with quotes and a
# backslash.
json_listing() {
    local label free
    run --list "$1"
    cp "$scratch/out" "$scratch/human.out"
    run --list --json "$1"
    free=$(HOME=$scratch/check hmount "$work/$1" | sed -n 's/^Volume has \([0-9]*\) bytes free$/\1/p')
    label=$(HOME=$scratch/check hvol | iconv -f MACINTOSH -t UTF-8 | sed -n 's/^Volume name is "\(.*\)"$/\1/p')
    TZ=UTC HOME=$scratch/check hls -lR | iconv -f MACINTOSH -t UTF-8 >"$scratch/hls"
    HOME=$scratch/check humount >/dev/null
    if [ "$status" = 0 ] && [ -z "$err" ] &&
        python3 "$top/tests/mac_disk_json.py" listing "$scratch/out" "$scratch/human.out" "$scratch/hls" "$label" "$free" 2>"$scratch/why"; then
        pass
    else
        fail "--list --json $1: status $status, said '$err'; $(cat "$scratch/why")"
    fi
}
json_listing mixed.dsk
python3 "$top/tests/mac_disk_json.py" forked "$scratch/forked.bin"
dd if=/dev/zero of="$work/forks.dsk" bs=1024 count=800 2>/dev/null
HOME=$scratch/check hformat -l 'Forks' "$work/forks.dsk" >/dev/null
HOME=$scratch/check hcopy -m "$scratch/forked.bin" :
HOME=$scratch/check humount >/dev/null
json_listing forks.dsk
rm "$work/forks.dsk"

# The same documents and SOURCE_DATE_EPOCH give the same bytes, in any time
# zone; and the dates are that moment, as hfsutils shows them in UTC.
run TZ=Asia/Tokyo SOURCE_DATE_EPOCH=1700000000 r1.dsk sample.mac f.mac
run TZ=America/New_York SOURCE_DATE_EPOCH=1700000000 r2.dsk sample.mac f.mac
HOME=$scratch/check hmount "$work/r1.dsk" >/dev/null
dated=$(TZ=UTC HOME=$scratch/check hls -l | grep -c 'Nov 14  2023')
HOME=$scratch/check humount >/dev/null
if cmp -s "$work/r1.dsk" "$work/r2.dsk" && [ "$dated" = 2 ]; then
    pass
else
    fail "SOURCE_DATE_EPOCH: the disks differ, or $dated of 2 files are dated 2023-11-14"
fi
run TZ=Asia/Tokyo SOURCE_DATE_EPOCH=1700000000 --add r1.dsk white.mac
run TZ=UTC SOURCE_DATE_EPOCH=1700000000 --add r2.dsk white.mac
if cmp -s "$work/r1.dsk" "$work/r2.dsk"; then pass; else fail "SOURCE_DATE_EPOCH: --add gave different disks"; fi
apple_check "$work/r1.dsk"

# --macbinary: the bytes of the page's writer for the same name and date
# (checked field by field here), and hfsutils takes it back.
SOURCE_DATE_EPOCH=1700000000 "$program" --macbinary "$work/sample.mac:Café page" >"$scratch/wrapped.bin"
length=$(wc -c <"$work/sample.mac")
header=$(head -c 128 "$scratch/wrapped.bin" | od -An -tx1 -v | tr -d ' \n')
date=$(printf '%08x' $((1700000000 + 2082844800)))
wanted="0009436166""8e""2070616765""$(printf '0%.0s' $(seq 108))""504e54474d504e54""$(printf '0%.0s' $(seq 20))"
wanted+="$(printf '%08x' "$length")00000000$date$date$(printf '0%.0s' $(seq 46))8181"
if [ "${header:0:248}" = "$wanted" ] && [ "$(wc -c <"$scratch/wrapped.bin")" = $((128 + (length + 127) / 128 * 128)) ] &&
    tail -c +129 "$scratch/wrapped.bin" | head -c "$length" | cmp -s - "$work/sample.mac"; then
    pass
else
    fail "--macbinary: the header is $header"
fi
# --macbinary to a terminal (a pseudo-terminal that script gives it)
# refuses, touching nothing; to the null device it writes.
rm -rf "$scratch/as-it-was" && cp -a "$work" "$scratch/as-it-was"
said=$(cd "$work" && SHELL=/bin/bash script -qec "$(printf '%q ' "$program" --macbinary f.mac:Page)" /dev/null </dev/null 2>&1)
status=$?
if [ "$status" = 1 ] && [ "${said%$'\r'}" = 'mac-disk: standard output is a terminal; send the MacBinary file to a file: > FILE.bin' ] &&
    diff -r --no-dereference "$scratch/as-it-was" "$work" >/dev/null; then
    pass
else
    fail "--macbinary on a terminal: status $status, said '$said'"
fi
if (cd "$work" && "$program" --macbinary f.mac:Page >/dev/null 2>"$scratch/err") && [ ! -s "$scratch/err" ]; then
    pass
else
    fail "--macbinary to /dev/null: said '$(cat "$scratch/err")'"
fi
input=$work/f.mac run SOURCE_DATE_EPOCH=1700000000 --macbinary -:Piped
if [ "$status" = 0 ] && [ "$(head -c 7 "$scratch/out" | od -An -c | tr -s ' ')" = ' \0 005 P i p e d' ]; then
    pass
else
    fail "--macbinary -:Piped from standard input: status $status, said '$err'"
fi
dd if=/dev/zero of="$scratch/mb.dsk" bs=1024 count=800 2>/dev/null
HOME=$scratch/check hformat "$scratch/mb.dsk" >/dev/null
HOME=$scratch/check hcopy -m "$scratch/wrapped.bin" :
if [ "$(HOME=$scratch/check hls -1 | iconv -f MACINTOSH -t UTF-8)" = 'Café page' ] &&
    HOME=$scratch/check hls -l | grep -q '^f  PNTG/MPNT ' &&
    HOME=$scratch/check hcopy -r ':Caf*' "$scratch/back" &&
    cmp -s "$scratch/back" "$work/sample.mac"; then
    pass
else
    fail "--macbinary: hfsutils does not take the file back"
fi
HOME=$scratch/check humount >/dev/null
restore

# The forms a disk comes in, each read, added to and written back in its
# own form. Disk Copy 4.2 against floptool both ways: its raw disk of our
# .image is our raw disk of the same documents, and its .image of our raw
# disk takes a document and converts back to our raw disk with it added.
# Both hold the header's fields as Disk Copy writes them.
forms=$scratch/forms
mkdir -p "$forms"
export SOURCE_DATE_EPOCH=1700000000
run -l Pictures ours.image sample.mac f.mac
run -l Pictures ours.dsk sample.mac f.mac
run -s 1440 -l Pictures big.image sample.mac f.mac
run -s 1440 -l Pictures big.dsk sample.mac f.mac
floptool flopconvert dc42 apple_gcr "$work/ours.image" "$forms/ours.dsk" >/dev/null
floptool flopconvert apple_gcr dc42 "$work/ours.dsk" "$work/theirs.image" >/dev/null
cp "$work/theirs.image" "$forms/theirs.image"
header() {
    head -c 84 "$1" | od -An -tx1 -v | tr -d ' \n'
}
# Name, data and tag sizes, then encoding, format byte and magic.
fields() {
    local h
    h=$(header "$1")
    echo "${h:0:18} ${h:128:16} ${h:160:8}"
}
if cmp -s "$forms/ours.dsk" "$work/ours.dsk" &&
    [ "$(fields "$work/ours.image")" = '085069637475726573 000c800000004b00 01220100' ] &&
    [ "$(fields "$work/big.image")" = '085069637475726573 0016800000000000 03220100' ] &&
    tail -c +85 "$work/big.image" | cmp -s - "$work/big.dsk"; then
    pass
else
    fail "Disk Copy 4.2: floptool's raw disk of ours.image differs from ours.dsk, or a header is $(fields "$work/ours.image") / $(fields "$work/big.image")"
fi
cp "$work/ours.image" "$work/wrapped.image"
python3 "$top/tests/disk_forms.py" macbinary "$work/ours.image.bin" "$work/ours.image"
python3 "$top/tests/disk_forms.py" macbinary "$work/ours.dsk.bin" "$work/ours.dsk"
cp "$work/ours.image.bin" "$work/ours.dsk.bin" "$forms/"
for disk in theirs.image ours.image ours.dsk ours.image.bin ours.dsk.bin; do
    run --add "$disk" white.mac:Added
    if [ "$status" != 0 ] || [ "$out" != "$disk: Added" ]; then fail "--add $disk: status $status, said '$err'"; fi
done
if copies ours.dsk sample "$work/sample.mac" && copies ours.dsk f "$work/f.mac" && copies ours.dsk Added "$work/white.mac"; then
    pass
else
    fail "--add ours.dsk: hfsutils does not read the documents back"
fi
floptool flopconvert dc42 apple_gcr "$work/theirs.image" "$forms/theirs.dsk" >/dev/null
# floptool's header keeps its name and its tags; only the data checksum
# changes. MacBinary's header stays as it was, and its data fork is the
# image that --add gives unwrapped.
python3 "$top/tests/disk_forms.py" unwrap "$forms/image.back" "$work/ours.image.bin"
python3 "$top/tests/disk_forms.py" unwrap "$forms/dsk.back" "$work/ours.dsk.bin"
if cmp -s "$forms/theirs.dsk" "$work/ours.dsk" &&
    [ "$(header "$work/theirs.image" | cut -c 1-144,153-)" = "$(header "$forms/theirs.image" | cut -c 1-144,153-)" ] &&
    cmp -s <(tail -c 19200 "$work/theirs.image") <(tail -c 19200 "$forms/theirs.image") &&
    cmp -s "$forms/image.back" "$work/ours.image" && cmp -s "$forms/dsk.back" "$work/ours.dsk" &&
    cmp -s <(head -c 128 "$work/ours.image.bin") <(head -c 128 "$forms/ours.image.bin") &&
    [ "$(wc -c <"$work/ours.dsk.bin")" = "$(wc -c <"$forms/ours.dsk.bin")" ]; then
    pass
else
    fail "--add on floptool's .image or on MacBinary: not written back as it was with the document added"
fi
# A device with a partition map: a driver partition, two HFS volumes (ours
# and hfsutils') and a free partition. --add --partition 2 changes only
# the second volume's blocks, and hfsutils mounts both partitions after.
python3 "$top/tests/disk_forms.py" partitioned "$work/device.hda" "$work/ours.dsk" "$work/mixed.dsk"
cp "$work/device.hda" "$forms/device.hda"
for form in "ours.image=Disk Copy 4.2" "ours.image.bin=MacBinary, Disk Copy 4.2" "ours.dsk.bin=MacBinary, raw" \
    "ours.dsk=raw" "device.hda=partition 3 of 5 (Apple_HFS)"; do
    run --list "${form%%=*}"
    if [ "$status" = 0 ] && [ "$(sed -n 2p "$scratch/out")" = "form: ${form#*=}" ]; then
        pass
    else
        fail "--list ${form%%=*}: printed '$out', said '$err'"
    fi
done
run --list --partition 2 device.hda
if [ "$(sed -n 2,4p "$scratch/out")" = "form: partition 4 of 5 (Apple_HFS)
format: HFS
partitions: --partition 1 is partition 3 (ours.dsk), --partition 2 is partition 4 (mixed.dsk)" ]; then
    pass
else
    fail "--list --partition 2 device.hda printed '$out', said '$err'"
fi
json_partition() {
    local label free
    run --list --partition "$1" device.hda
    cp "$scratch/out" "$scratch/human.out"
    run --list --json --partition "$1" device.hda
    free=$(HOME=$scratch/check hmount "$work/device.hda" "$1" | sed -n 's/^Volume has \([0-9]*\) bytes free$/\1/p')
    label=$(HOME=$scratch/check hvol | iconv -f MACINTOSH -t UTF-8 | sed -n 's/^Volume name is "\(.*\)"$/\1/p')
    TZ=UTC HOME=$scratch/check hls -lR | iconv -f MACINTOSH -t UTF-8 >"$scratch/hls"
    HOME=$scratch/check humount >/dev/null
    if [ "$status" = 0 ] && python3 "$top/tests/mac_disk_json.py" listing "$scratch/out" "$scratch/human.out" \
        "$scratch/hls" "$label" "$free" "$2" 2>"$scratch/why"; then
        pass
    else
        fail "--list --json --partition $1 device.hda: status $status, said '$err'; $(cat "$scratch/why")"
    fi
}
json_partition 1 'partition 3 of 5 (Apple_HFS)'
json_partition 2 'partition 4 of 5 (Apple_HFS)'
HOME=$scratch/check hmount "$work/device.hda" 1 >/dev/null
first=$(HOME=$scratch/check hls -lR)
HOME=$scratch/check humount >/dev/null
run --add --partition 2 device.hda sample.mac:'Into the map'
start=$(od -An -tu4 --endian=big -j$((4 * 512 + 8)) -N4 "$work/device.hda" | tr -d ' ')
blocks=$(od -An -tu4 --endian=big -j$((4 * 512 + 12)) -N4 "$work/device.hda" | tr -d ' ')
HOME=$scratch/check hmount "$work/device.hda" 1 >/dev/null
again=$(HOME=$scratch/check hls -lR)
HOME=$scratch/check humount >/dev/null
HOME=$scratch/check hmount "$work/device.hda" 2 >/dev/null
HOME=$scratch/check hcopy -r ':Into the map' "$forms/back" && HOME=$scratch/check humount >/dev/null
if [ "$status" = 0 ] && [ "$first" = "$again" ] && cmp -s "$forms/back" "$work/sample.mac" &&
    cmp -s <(head -c $((start * 512)) "$work/device.hda") <(head -c $((start * 512)) "$forms/device.hda") &&
    cmp -s <(tail -c +$(((start + blocks) * 512 + 1)) "$work/device.hda") <(tail -c +$(((start + blocks) * 512 + 1)) "$forms/device.hda") &&
    ! cmp -s "$work/device.hda" "$forms/device.hda"; then
    pass
else
    fail "--add --partition 2: status $status, said '$err'; the bytes outside the partition changed, or hfsutils does not read it"
fi
unset SOURCE_DATE_EPOCH
rm -rf "$scratch/before" && cp -a "$work" "$scratch/before"
refuses 'device.hda: --partition 3: there is no volume partition 3: the map holds 2 (Apple_HFS, then Apple_MFS)' --list --partition 3 device.hda
refuses 'device.hda: --partition 3: there is no volume partition 3' --add --partition 3 device.hda f.mac
refuses 'good.dsk: --partition 1: the image has no partition map' --add --partition 1 good.dsk f.mac
refuses 'ours.image: --partition 1: the image has no partition map' --list --partition 1 ours.image
refuses 'missing.dsk: no such file, so it has no partition 1' --add --partition 1 missing.dsk f.mac
refuses '--partition goes with --list, --add or --extract' --replace --partition 1 good.dsk f.mac
refuses '--partition takes a number from 1, not 0' --list --partition 0 device.hda
json_refuses '{"fault":"not_a_volume","structure":"partition_map","path":"good.dsk"}' --list --partition 1 good.dsk

# Two runs on one disk at once take turns, and both runs' documents stay:
# one holds the lock while it waits, the other starts meanwhile; then four
# started together.
(cd "$work" && MAC_DISK_TEST_WAIT=1 "$program" --add good.dsk f.mac:First >"$scratch/first" 2>&1) &
first=$!
sleep 0.3
(cd "$work" && "$program" --add good.dsk white.mac:Second >"$scratch/second" 2>&1)
second=$?
wait "$first"
first=$?
if [ "$first" = 0 ] && [ "$second" = 0 ]; then
    holds good.dsk Sample=sample.mac First=f.mac Second=white.mac
else
    fail "two --add runs: $(cat "$scratch/first" "$scratch/second")"
fi
pids=()
for i in 1 2 3 4; do
    (cd "$work" && "$program" --add good.dsk "noise$i.mac" >"$scratch/run$i" 2>&1) &
    pids+=($!)
done
statuses=''
for pid in "${pids[@]}"; do
    wait "$pid"
    statuses+=$?
done
if [ "$statuses" = 0000 ]; then
    holds good.dsk Sample=sample.mac First=f.mac Second=white.mac noise1=noise1.mac noise2=noise2.mac \
        noise3=noise3.mac noise4=noise4.mac
else
    fail "four --add runs together: statuses $statuses: $(cat "$scratch"/run?)"
fi
if [ -z "$(find "$work" -name '.*.tmp' -o -name '.*.lock')" ]; then pass; else fail "the runs left a temporary or lock file"; fi

# MFS: 400 KiB disks for the Macintosh 128K and 512K, and --add, --replace
# and --list on MFS disks in every form: a new disk, the shared disk that
# Apple's software made, floptool's Disk Copy 4.2 image of ours, MacBinary
# and a partition. The project's reader is the only MFS reader there is;
# the documents are checked at the places the directory gives, and the
# tests' own checker (tests/mfs_check.cpp) judges the disks in the C++
# suite.
restore
shared=${PBM2PNTG_SHARED_DISKS:-$top/../shared/disks}
mfs=$scratch/mfs
mkdir -p "$mfs"
# bytes_at DISK OFFSET COUNT: COUNT bytes of DISK from byte OFFSET.
bytes_at() {
    tail -c +$(($2 + 1)) "$1" | head -c "$3"
}
run -s 400 "$mfs/new.dsk" sample.mac f.mac
sample_bytes=$(wc -c <"$work/sample.mac")
f_bytes=$(wc -c <"$work/f.mac")
if [ "$status" = 0 ] && [ "$(wc -c <"$mfs/new.dsk")" = 409600 ] &&
    cmp -s <(bytes_at "$mfs/new.dsk" $((16 * 512)) "$sample_bytes") "$work/sample.mac" &&
    cmp -s <(bytes_at "$mfs/new.dsk" $((16 * 512 + 6 * 1024)) "$f_bytes") "$work/f.mac"; then
    pass
else
    fail "-s 400: status $status, said '$err', or the documents are not in blocks 2 and 8"
fi
run --list "$mfs/new.dsk"
expected="label: MacPaint
form: raw
format: MFS
free: $(((391 - 8) * 1024)) bytes
$(printf 'PNTG/MPNT %8d sample' "$sample_bytes")
$(printf 'PNTG/MPNT %8d f' "$f_bytes")"
if [ "$status" = 0 ] && [ "$out" = "$expected" ]; then pass; else fail "--list of a 400 KiB disk: '$out', said '$err'"; fi
run --list --json "$mfs/new.dsk"
if [[ $out == '{"label":"MacPaint","format":"MFS","form":"raw","free":392192,"files":[{"path":"sample",'* ]]; then
    pass
else
    fail "--list --json of a 400 KiB disk: '$out'"
fi
# A new .image is floptool's Disk Copy 4.2 image of the raw disk, but for
# the name, which is the label: so with the label floptool writes, the
# same bytes.
run SOURCE_DATE_EPOCH=1700000000 -s 400 -l Unnamed "$mfs/a.dsk" sample.mac
run SOURCE_DATE_EPOCH=1700000000 -s 400 -l Unnamed "$mfs/a.image" sample.mac
floptool flopconvert apple_gcr dc42 "$mfs/a.dsk" "$mfs/floptool.image" >/dev/null
if cmp -s "$mfs/a.image" "$mfs/floptool.image"; then pass; else fail "-s 400 a.image is not floptool's image of a.dsk"; fi
# --add onto each form, and onto the shared disk; each lists with the new
# document after the others, and the rest of the file as it was.
cp "$shared/mfs-400k.dsk" "$mfs/shared.dsk"
cp "$shared/mfs-800k.dsk" "$mfs/shared800.dsk"
chmod u+w "$mfs"/shared*.dsk
python3 "$top/tests/disk_forms.py" macbinary "$mfs/a.image.bin" "$mfs/a.image"
python3 "$top/tests/disk_forms.py" macbinary "$mfs/a.dsk.bin" "$mfs/a.dsk"
python3 "$top/tests/disk_forms.py" partitioned "$mfs/device.hda" "$mfs/a.dsk" "$work/good.dsk"
for form in "a.dsk=raw" "floptool.image=Disk Copy 4.2" "a.image.bin=MacBinary, Disk Copy 4.2" \
    "a.dsk.bin=MacBinary, raw" "device.hda=partition 4 of 5 (Apple_HFS)" "shared.dsk=raw" "shared800.dsk=raw"; do
    disk=${form%%=*}
    cp "$mfs/$disk" "$mfs/before"
    run --add "$mfs/$disk" white.mac:Added
    run --list "$mfs/$disk"
    if [ "$(sed -n 2,3p "$scratch/out")" = "form: ${form#*=}
format: $([ "$disk" = device.hda ] && echo HFS || echo MFS)" ] &&
        grep -Fxq "$(printf 'PNTG/MPNT %8d Added' "$(wc -c <"$work/white.mac")")" "$scratch/out" &&
        [ "$(wc -c <"$mfs/$disk")" = "$(wc -c <"$mfs/before")" ]; then
        pass
    else
        fail "--add $disk: '$out', said '$err'"
    fi
done
# The map's MFS partition is --partition 2: its HFS partition comes first.
run --list --partition 2 "$mfs/device.hda"
if [ "$(sed -n 2,4p "$scratch/out")" = "form: partition 3 of 5 (Apple_MFS)
format: MFS
partitions: --partition 1 is partition 4 (good.dsk), --partition 2 is partition 3 (a.dsk)" ]; then
    pass
else
    fail "--list --partition 2 device.hda: '$out', said '$err'"
fi
cp "$mfs/device.hda" "$mfs/before"
run --add --partition 2 "$mfs/device.hda" f.mac:Partition
run --list --partition 2 "$mfs/device.hda"
if [ "$(tail -n 1 "$scratch/out")" = "$(printf 'PNTG/MPNT %8d Partition' "$f_bytes")" ] &&
    cmp -s <(head -c $((3 * 512)) "$mfs/device.hda") <(head -c $((3 * 512)) "$mfs/before"); then
    pass
else
    fail "--add --partition 2 device.hda: '$out', said '$err'"
fi
# Folders of the Finder's on the shared disk, in the listing's paths.
run --list "$mfs/shared.dsk"
if [[ $out == *$'\nttro/ttxt     5710 Folder:Read Me\n'* ]]; then pass; else fail "--list shared.dsk: '$out'"; fi
# Refusals leave the MFS disk byte for byte: a name in a folder is taken
# (the directory is flat), documents that do not fit, on a new disk and on
# a disk, and a locked disk.
cp "$mfs/shared.dsk" "$mfs/before"
run --add "$mfs/shared.dsk" f.mac:'read me'
if [ "$status" = 1 ] && [[ $err == *'holds a file "Read Me" already, the same name as "read me"' ]] &&
    cmp -s "$mfs/shared.dsk" "$mfs/before"; then
    pass
else
    fail "--add of a name that a folder holds onto shared.dsk: status $status, said '$err'"
fi
# shellcheck disable=SC2046
refuses 'these do not fit on the 400 KiB disk after the documents before them: noise8.mac (the documents take 416 KiB and a 400 KiB disk holds 383 KiB of documents); put fewer documents on each disk' \
    -s 400 new400.dsk $(noise 1 8)
# shellcheck disable=SC2046
json_refuses '{"fault":"no_room","document":7,"room":"blocks","missing":33792}' -s 400 new400.dsk $(noise 1 8)
mapfile -t entries < <(for i in $(seq 1 72); do printf 'white.mac:Page %02d of a long name, 31 byte\n' "$i"; done)
json_refuses '{"fault":"no_room","document":71,"room":"directory"}' -s 400 new400.dsk "${entries[@]}"
refuses 'the directory entries of the documents and of the Finder'"'"'s desktop file take 13 sectors, and a 400 KiB disk'"'"'s directory has 12' \
    -s 400 new400.dsk "${entries[@]}"
cp "$mfs/shared.dsk" "$mfs/before"
# shellcheck disable=SC2046
run --add "$mfs/shared.dsk" $(noise 1 6)
if [ "$status" = 1 ] && [[ $err == *'noise6.mac (the documents take 312 KiB and the disk holds 269 KiB of documents; 275456 bytes are free'* ]] &&
    cmp -s "$mfs/shared.dsk" "$mfs/before"; then
    pass
else
    fail "--add of too many onto shared.dsk: status $status, said '$err'"
fi
cp "$mfs/new.dsk" "$mfs/locked.dsk"
printf '\x80' | dd of="$mfs/locked.dsk" bs=1 seek=1034 conv=notrunc 2>/dev/null
cp "$mfs/locked.dsk" "$mfs/before"
run --add "$mfs/locked.dsk" f.mac:Locked
if [ "$status" = 1 ] && [[ $err == *'the volume is locked' ]] && cmp -s "$mfs/locked.dsk" "$mfs/before"; then
    pass
else
    fail "--add onto a locked MFS disk: status $status, said '$err'"
fi
# --replace takes an MFS disk as the disk image it is.
run --replace -s 400 -l Again "$mfs/shared800.dsk" f.mac
run --list "$mfs/shared800.dsk"
if [[ $out == $'label: Again\nform: raw\nformat: MFS\n'* ]] && [ "$(wc -c <"$mfs/shared800.dsk")" = 409600 ]; then
    pass
else
    fail "--replace -s 400 of an MFS disk: '$out', said '$err'"
fi

report mac_disk
