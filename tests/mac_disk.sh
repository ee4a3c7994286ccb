#!/usr/bin/env bash
# Checks tools/mac-disk.sh under dash and bash, with hfsutils: every refusal
# exits with status 1 and a message, and leaves the existing disk and every
# document byte for byte as they were, with nothing left beside them; the
# disks it makes hold every document, byte for byte, under its Mac Roman
# name, typed PNTG/MPNT.
#   bash tests/mac_disk.sh [PBM2PNTG]     (default build/release/pbm2pntg)
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
converter=${1:-$top/build/release/pbm2pntg}
if [ ! -x "$converter" ]; then
    echo "mac_disk.sh: no converter at $converter (cmake --workflow --preset release builds it)" >&2
    exit 2
fi
converter=$(realpath "$converter")
script=$top/tools/mac-disk.sh
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
. "$top/tests/tally.sh"
. "$top/tests/random.sh"

# The documents, made by the converter: the two samples, a smallest one, and
# 28 of seeded noise, each its own, which does not compress and so makes
# them as large as a document can be (53072 bytes).
work=$scratch/work
mkdir -p "$work/other" "$scratch/home" "$scratch/tmp" "$scratch/fake"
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
head -c 1951 /dev/zero >short.mac
head -c 53073 /dev/zero >long.mac
cp "$top/README.md" readme.mac
ln -s sample.mac link.mac
ln sample.mac hard.mac
mkdir folder.dsk
echo 'not a disk' >-x.dsk
HOME=$scratch/home sh "$script" good.dsk sample.mac:Sample >/dev/null || fail "the first disk was not made"
HOME=$scratch/home sh "$script" link.dsk sample.mac:Sample >/dev/null && ln -sf link.dsk symlink.dsk
cp -a "$work" "$scratch/before"
# The folder is put back between cases; work from outside it.
cd "$scratch" || exit 1

# The volume a user has mounted: the script must leave it current.
dd if=/dev/zero of="$scratch/own.dsk" bs=1024 count=800 2>/dev/null
HOME=$scratch/home hformat -l Own "$scratch/own.dsk" >/dev/null
cp "$scratch/home/.hcwd" "$scratch/hcwd"

# run SHELL ARGUMENT...: runs the script from $work; sets $status, $out, $err.
run() {
    local shell=$1
    shift
    (cd "$work" && HOME=$scratch/home TMPDIR=$scratch/tmp PATH=$scratch/fake:$PATH \
        "$shell" "$script" "$@" >"$scratch/out" 2>"$scratch/err")
    status=$?
    out=$(cat "$scratch/out")
    err=$(cat "$scratch/err")
}

# untouched: whether the folder holds what it held before, byte for byte and
# nothing more, and hfsutils still has the user's volume and no scratch
# folder is left; puts it back where not.
untouched() {
    if diff -r --no-dereference "$scratch/before" "$work" >"$scratch/diff" &&
        cmp -s "$scratch/hcwd" "$scratch/home/.hcwd" &&
        [ -z "$(ls -A "$scratch/tmp")" ]; then
        return 0
    fi
    cat "$scratch/diff"
    rm -rf "$work" "${scratch:?}"/tmp/* && cp -a "$scratch/before" "$work" &&
        cp "$scratch/hcwd" "$scratch/home/.hcwd"
    return 1
}

# refuses SHELL MESSAGE ARGUMENT...: the script exits with status 1, prints
# nothing on standard output and a message holding MESSAGE on standard
# error, and leaves every file as it was.
refuses() {
    local shell=$1 message=$2
    shift 2
    run "$shell" "$@"
    if [ "$status" != 1 ] || [ -n "$out" ] || [[ $err != *"$message"* ]]; then
        fail "$shell mac-disk.sh $*: status $status, printed '$out', said '$err'; wanted status 1 and '$message'"
        untouched
    elif ! untouched; then
        fail "$shell mac-disk.sh $*: a file changed"
    else
        pass
    fi
}

# names DISK: the names on DISK as hls shows them, in UTF-8, one a line,
# followed by their type/creator; fails where DISK does not mount.
listing() {
    HOME=$scratch/check hmount "$work/$1" >/dev/null &&
        HOME=$scratch/check hls -l | iconv -f MACINTOSH -t UTF-8 |
        sed 's/^f  \([^ ]*\) .* [0-9][0-9]:[0-9][0-9] /\1 /' &&
        HOME=$scratch/check humount >/dev/null
}

# holds DISK NAME=DOCUMENT...: DISK holds exactly these, each typed
# PNTG/MPNT and byte for byte its document.
holds() {
    local disk=$1 pair wanted='' name
    shift
    mkdir -p "$scratch/check"
    for pair in "$@"; do
        wanted=$wanted"PNTG/MPNT ${pair%%=*}"$'\n'
    done
    if ! listing "$disk" >"$scratch/listing" ||
        [ "$(sort "$scratch/listing")" != "$(printf %s "$wanted" | sort)" ]; then
        fail "$disk holds: $(cat "$scratch/listing"); wanted: $wanted"
        return
    fi
    HOME=$scratch/check hmount "$work/$disk" >/dev/null
    for pair in "$@"; do
        # hcopy reads an HFS name as a pattern, where \ escapes.
        name=$(printf %s "${pair%%=*}" | iconv -f UTF-8 -t MACINTOSH | sed 's/[][*?{}\\]/\\&/g')
        if ! HOME=$scratch/check hcopy -r ":$name" "$scratch/back" ||
            ! cmp -s "$scratch/back" "$work/${pair#*=}"; then
            fail "$disk: ${pair%%=*} is not ${pair#*=} byte for byte"
            HOME=$scratch/check humount >/dev/null
            return
        fi
    done
    HOME=$scratch/check humount >/dev/null
    pass
}

noise() {
    local i
    for i in $(seq "$1" "$2"); do
        printf '%s ' "noise$i.mac"
    done
}
mapfile -t catalog < <(for i in $(seq 1 345); do echo "white.mac:A name for page number $i."; done)
# fake TOOL BODY: a TOOL on the script's PATH that runs BODY, for one case.
fake() {
    printf '#!/bin/sh\n%s\n' "$2" >"$scratch/fake/$1" && chmod +x "$scratch/fake/$1"
}

for shell in dash bash; do
    refuses "$shell" '"pic" is given twice' good.dsk sample.mac:Pic f.mac:pic
    refuses "$shell" '"CAFÉ" is given twice' good.dsk sample.mac:Café f.mac:CAFÉ
    refuses "$shell" '"Œuvre Ñ" is given twice' good.dsk sample.mac:'œuvre ñ' f.mac:'Œuvre Ñ'
    refuses "$shell" $'"A\u00a0B" is given twice' good.dsk sample.mac:'A B' f.mac:$'A\u00a0B'
    refuses "$shell" '"SAMPLE" is given twice' good.dsk sample.mac other/SAMPLE.mac
    refuses "$shell" 'at most 27 fit' -l 'This label is longer than 27 characters' good.dsk sample.mac
    refuses "$shell" 'at most 27 fit' -l "$(printf 'é%.0s' $(seq 28))" good.dsk sample.mac
    refuses "$shell" 'colon' -l 'Pictures: old' good.dsk sample.mac
    refuses "$shell" 'Mac Roman' -l '日本' good.dsk sample.mac
    refuses "$shell" 'the label is empty' -l '' good.dsk sample.mac
    refuses "$shell" 'same file' sample.mac sample.mac
    refuses "$shell" 'same file' hard.mac sample.mac
    refuses "$shell" 'same file' good.dsk f.mac good.dsk
    refuses "$shell" 'not an HFS disk image' f.mac sample.mac
    refuses "$shell" 'not an HFS disk image' -- -x.dsk sample.mac
    refuses "$shell" 'usage' -x.dsk sample.mac
    refuses "$shell" 'symbolic link' symlink.dsk sample.mac
    refuses "$shell" 'not a regular file' folder.dsk sample.mac
    refuses "$shell" 'a folder' other/ sample.mac
    refuses "$shell" 'colon' good.dsk sample.mac:'Pictures: old'
    refuses "$shell" 'at most 31 fit' good.dsk sample.mac:"$(printf 'x%.0s' $(seq 32))"
    refuses "$shell" 'at most 31 fit' good.dsk sample.mac:"$(printf 'é%.0s' $(seq 32))"
    refuses "$shell" 'Mac Roman' good.dsk sample.mac:'日本'
    refuses "$shell" 'control character' good.dsk sample.mac:$'two\tparts'
    refuses "$shell" 'not a MacPaint document' good.dsk readme.mac
    refuses "$shell" 'not a MacPaint document' good.dsk short.mac
    refuses "$shell" 'not a MacPaint document' good.dsk long.mac
    refuses "$shell" 'no such file' good.dsk missing.mac
    refuses "$shell" 'the size is 800 or 1440' -s 720 good.dsk sample.mac
    # shellcheck disable=SC2046
    refuses "$shell" 'do not fit on the 800 KiB disk, which holds 785 KiB of files; try -s 1440' \
        good.dsk $(noise 1 16)
    # shellcheck disable=SC2046
    refuses "$shell" 'do not fit on the 1440 KiB disk' -s 1440 good.dsk $(noise 1 28)
    # The blocks of these fit, but their names fill the catalog.
    refuses "$shell" 'these do not fit on the 800 KiB disk after the documents before them, as its catalog of names takes room too: white.mac:A name for page number 345.; try -s 1440' \
        good.dsk "${catalog[@]}"
    # Failures once the new disk is being built: a tool that fails after
    # every copy, and the script killed in the middle.
    fake hattrib 'echo "hattrib: no such luck" >&2; exit 1'
    refuses "$shell" 'good.dsk is unchanged' good.dsk sample.mac
    rm "$scratch/fake/hattrib"
    # The fake's own shell expands $PPID and $@.
    # shellcheck disable=SC2016
    fake hcopy 'kill -TERM $PPID; exec /usr/bin/hcopy "$@"'
    refuses "$shell" 'good.dsk is unchanged' good.dsk sample.mac f.mac
    rm "$scratch/fake/hcopy"

    # What it makes: Mac Roman names and a label counted in its bytes (27
    # and 31 of them here, more in UTF-8), a 1440 KiB disk
    # and a full 800 KiB one, names that are patterns to hfsutils, an
    # existing HFS disk replaced, and names that start with -.
    run "$shell" -l "Éléments de l'été à Noël 26" cafe.dsk sample.mac:Café f.mac:"$(printf 'é%.0s' $(seq 31))" \
        noise1.mac:'Œuvre — π ∞ €'
    if [ "$status" != 0 ] || [ "$out" != "cafe.dsk: Café"$'\n'"cafe.dsk: $(printf 'é%.0s' $(seq 31))"$'\n'"cafe.dsk: Œuvre — π ∞ €" ]; then
        fail "$shell: Mac Roman names: status $status, printed '$out', said '$err'"
    else
        holds cafe.dsk Café=sample.mac "$(printf 'é%.0s' $(seq 31))"=f.mac 'Œuvre — π ∞ €'=noise1.mac
        HOME=$scratch/check hmount "$work/cafe.dsk" >/dev/null
        raw=$(HOME=$scratch/check hls -1 | head -n 1 | od -An -c | tr -s ' ')
        label=$(HOME=$scratch/check hvol | iconv -f MACINTOSH -t UTF-8 | sed -n 's/^Volume name is "\(.*\)"$/\1/p')
        HOME=$scratch/check humount >/dev/null
        if [ "$raw" = ' C a f 216 \n' ]; then
            pass
        else
            fail "$shell: Café is on the disk as $raw, not in Mac Roman"
        fi
        # In the image itself, apart from hfsutils: the catalog's key holds
        # the name as a length byte and Mac Roman, and no UTF-8 is there.
        if LC_ALL=C grep -qaF $'\004Caf\216' "$work/cafe.dsk" &&
            ! LC_ALL=C grep -qaF $'Caf\303\251' "$work/cafe.dsk"; then
            pass
        else
            fail "$shell: the image does not hold Café in Mac Roman"
        fi
        if [ "$label" = "Éléments de l'été à Noël 26" ]; then
            pass
        else
            fail "$shell: the label is $label"
        fi
    fi
    # As many of the largest documents as each size holds.
    for full in "800 15" "1440 27"; do
        read -r size count <<<"$full"
        # shellcheck disable=SC2046
        run "$shell" -s "$size" full.dsk $(noise 1 "$count")
        if [ "$status" != 0 ] || [ "$(wc -c <"$work/full.dsk")" != $((size * 1024)) ]; then
            fail "$shell: $count large documents on $size KiB: status $status, said '$err'"
        else
            # shellcheck disable=SC2046
            holds full.dsk $(for i in $(seq 1 "$count"); do echo "noise$i=noise$i.mac"; done)
        fi
    done
    run "$shell" -- -x2.dsk -doc.mac f.mac:Pic1 sample.mac:'Pic[1]' noise2.mac:'A*'
    if [ "$status" != 0 ]; then
        fail "$shell: names with - and patterns: status $status, said '$err'"
    else
        holds -x2.dsk -doc=-doc.mac 'Pic[1]'=sample.mac Pic1=f.mac 'A*'=noise2.mac
    fi
    run "$shell" good.dsk f.mac:Replaced
    if [ "$status" != 0 ]; then
        fail "$shell: replacing an HFS disk: status $status, said '$err'"
    else
        holds good.dsk Replaced=f.mac
    fi
    if cmp -s "$scratch/hcwd" "$scratch/home/.hcwd" && [ -z "$(ls -A "$scratch/tmp")" ]; then
        pass
    else
        fail "$shell: the user's hfsutils volume changed, or a scratch folder was left"
    fi
    rm -rf "$work" && cp -a "$scratch/before" "$work"
done

report mac_disk
