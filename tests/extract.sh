#!/usr/bin/env bash
# Checks mac-disk --extract with hfsutils as the independent reader: the
# MacBinary II files it writes are byte for byte what hcopy -m writes for
# the same files (documents, both forks, a resource fork alone, no fork),
# apart from the header's fields that MacBinary II leaves to the writer;
# the data forks are what hcopy -r writes; file names follow the manual's
# rule (the table of cases below); refusals write nothing and leave the
# folder byte for byte; and the round trips hold: extract, make a disk or
# --add, extract again gives the same files, and Apple's checker passes
# every disk made so.
#   bash tests/extract.sh MAC_DISK PBM2PNTG [SHARED_DISKS]
# PBM2PNTG makes the documents; SHARED_DISKS, the shared folder of real
# disks, holds the MFS disks that are extracted too, where it is given.
set -uo pipefail
if [ $# -lt 2 ] || [ ! -x "$1" ] || [ ! -x "$2" ]; then
    echo "usage: bash tests/extract.sh MAC_DISK PBM2PNTG [SHARED_DISKS] (cmake --workflow --preset test builds both)" >&2
    exit 2
fi
program=$(realpath "$1")
converter=$(realpath "$2")
shared=${3:-}
top=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
. "$top/tests/tally.sh"
. "$top/tests/needs.sh"
needs_hfsutils
needs python3 python3
. "$top/tests/apple.sh"
needs_apple_checker
unset SOURCE_DATE_EPOCH MAC_DISK_TEST_WAIT
export HOME=$scratch/home
mkdir -p "$HOME"
files_py=$top/tests/macbinary_files.py
cd "$scratch" || exit 1

"$converter" "$top/examples/sample.pbm" >sample.mac
"$converter" "$top/examples/f.pbm" >f.mac

# A disk that hfsutils made: a document, files with both forks, with a
# resource fork alone and with no fork, one in a folder, each with Finder
# flags and dates of its own; and one placed by the Finder (its icon's
# place and window, bytes 75 to 80) and locked (81).
python3 "$files_py" both.bin 'Read Me' ttro ttxt 0x2100 5366 344 3
python3 "$files_py" rsrc.bin 'Only Res' APPL Wxyz 0x0020 0 1000 4
python3 "$files_py" empty.bin 'Empty' TEXT ttxt 0 0 0 5
python3 "$files_py" placed.bin 'Placed' TEXT ttxt 0x0100 700 300 6 placed
dd if=/dev/zero of=files.dsk bs=1024 count=1440 2>/dev/null
{
    hformat -l 'Files' files.dsk && hmkdir :Folder && hcopy -m both.bin :Folder: &&
        hcopy -m rsrc.bin : && hcopy -m empty.bin : && hcopy -m placed.bin : &&
        hcopy -r sample.mac :Sample && hattrib -t PNTG -c MPNT :Sample && humount
} >/dev/null || fail "hfsutils did not make files.dsk"
paths=(Empty 'Only Res' Placed Sample 'Folder:Read Me')
names=(Empty 'Only Res' Placed Sample 'Read Me')

# hfsutils' own copies, MacBinary and data forks.
mkdir hcopy
hmount files.dsk >/dev/null
for i in "${!paths[@]}"; do
    hcopy -m ":${paths[$i]}" "hcopy/${names[$i]}.bin"
    hcopy -r ":${paths[$i]}" "hcopy/${names[$i]}.data"
done
humount >/dev/null

# entries FOLDER: the names in FOLDER, one a line.
entries() {
    find "$1" -mindepth 1 -maxdepth 1 -printf '%f\n'
}

# run ARGUMENT...: runs the program; sets $status, $out, $err.
run() {
    "$program" "$@" >out.txt 2>err.txt
    status=$?
    out=$(cat out.txt)
    err=$(cat err.txt)
}

# same_macbinary OURS THEIRS: byte for byte, but for the fields that
# MacBinary II leaves to the writer and the volume library keeps no field
# for: the icon's place and window (75 to 80) and the protected flag (81),
# and so the header's CRC (124, 125). (hcopy -m keeps none of them either,
# dropping them from the MacBinary file that Placed comes from, so the
# files of this disk are the same whole.)
same_macbinary() {
    cmp -s <(python3 -c '
import sys
b = bytearray(open(sys.argv[1], "rb").read())
b[75:82] = bytes(7)
b[124:126] = bytes(2)
sys.stdout.buffer.write(b)' "$1") <(python3 -c '
import sys
b = bytearray(open(sys.argv[1], "rb").read())
b[75:82] = bytes(7)
b[124:126] = bytes(2)
sys.stdout.buffer.write(b)' "$2")
}

# Every file, as MacBinary II: hcopy -m's bytes, and the listing for
# programs.
mkdir all
run --extract -C all files.dsk
printed=''
for n in Empty 'Only Res' Placed Sample 'Read Me'; do
    printed=${printed:+$printed$'\n'}"all/$n.bin"
done
if [ "$status" != 0 ] || [ -n "$err" ] || [ "$(sort <<<"$out")" != "$(sort <<<"$printed")" ]; then
    fail "--extract -C all files.dsk: status $status, printed '$out', said '$err'"
fi
for n in "${names[@]}"; do
    if same_macbinary "all/$n.bin" "hcopy/$n.bin"; then
        pass
    else
        fail "all/$n.bin is not what hcopy -m writes: $(cmp -l "all/$n.bin" "hcopy/$n.bin" | head -5)"
    fi
done
[ "$(entries all | wc -l)" = 5 ] || fail "all holds $(entries all)"

mkdir json
run --extract --json -C json files.dsk Sample 'Folder:Read Me' 'only res'
if [ "$status" = 0 ] && [ -z "$err" ] && python3 "$files_py" files out.txt '[
    {"path":"Sample","file":"Sample.bin","type":"PNTG","creator":"MPNT","dataBytes":5291,"resourceBytes":0},
    {"path":"Folder:Read Me","file":"Read Me.bin","type":"ttro","creator":"ttxt","dataBytes":5366,"resourceBytes":344},
    {"path":"Only Res","file":"Only Res.bin","type":"APPL","creator":"Wxyz","dataBytes":0,"resourceBytes":1000}]'; then
    pass
else
    fail "--extract --json: status $status, said '$err'"
fi

# The data forks alone: hcopy -r's bytes, a document as NAME.mac.
mkdir data
run --extract --data -C data files.dsk
for n in "${names[@]}"; do
    file=data/$n
    [ "$n" = Sample ] && file=data/$n.mac
    if [ "$status" = 0 ] && cmp "$file" "hcopy/$n.data"; then
        pass
    else
        fail "$file is not what hcopy -r writes (status $status, '$err')"
    fi
done
[ "$(entries data | wc -l)" = 5 ] || fail "data holds $(entries data)"

# Round trips: a new disk of the MacBinary files, a disk that they are
# added to (one of ours, and one of hfsutils' as a Mac leaves it), each
# passed by Apple's checker and read back by hfsutils, both forks; then
# extracted again, the same files.
"$program" -s 1440 new.dsk all/*.bin >/dev/null || fail "no disk was made of the MacBinary files"
if ! { "$program" added.dsk f.mac:First && "$program" --add added.dsk all/*.bin; } >/dev/null; then
    fail "the MacBinary files were not added to added.dsk"
fi
cp files.dsk theirs.dsk
apple_repair theirs.dsk
hmount theirs.dsk >/dev/null && hdel :Sample :Empty ':Only Res' :Placed && humount >/dev/null
"$program" --add theirs.dsk all/Sample.bin all/Empty.bin 'all/Only Res.bin' all/Placed.bin >/dev/null ||
    fail "the MacBinary files were not added to theirs.dsk"
for disk in new.dsk added.dsk theirs.dsk; do
    apple_check "$disk"
    rm -rf again hback && mkdir again hback
    hmount "$disk" >/dev/null
    for n in "${names[@]}"; do
        path=:$n
        [ "$disk" = theirs.dsk ] && [ "$n" = 'Read Me' ] && path=':Folder:Read Me'
        hcopy -m "$path" "hback/$n.bin"
    done
    humount >/dev/null
    if [ "$disk" = theirs.dsk ]; then
        run --extract -C again "$disk" Empty 'Only Res' Placed Sample 'Folder:Read Me'
    else
        run --extract -C again "$disk" "${names[@]}"
    fi
    for n in "${names[@]}"; do
        if [ "$status" = 0 ] && cmp -s "again/$n.bin" "all/$n.bin" && cmp -s "hback/$n.bin" "all/$n.bin"; then
            pass
        else
            fail "$disk: $n.bin did not come back byte for byte (status $status, '$err')"
        fi
    done
done
# A MacBinary file of any kind goes on as it is, but one typed PNTG must
# hold a document: refused, the disk left byte for byte.
python3 "$files_py" text.bin 'Not a page' TEXT ttxt 0 3000 0 7
python3 "$files_py" fake.bin 'Fake page' PNTG MPNT 0 3000 0 7
cp added.dsk kinds.dsk
"$program" --add kinds.dsk text.bin >/dev/null || fail "--add of a MacBinary file typed TEXT was refused"
cp kinds.dsk kinds.before
run --json --add kinds.dsk fake.bin
if [ "$status" = 1 ] && [[ $err == *'"fault":"not_a_document"'* ]] && cmp -s kinds.dsk kinds.before; then
    pass
else
    fail "--add of a MacBinary file typed PNTG that holds no document: status $status, '$err'"
fi
# A new 400 KiB MFS disk of the MacBinary files, and the shared MFS disk
# that they are added to (all but Read Me, a name that it has already, as
# MFS compares names across the volume), give them back byte for byte.
"$program" -s 400 mfs400.dsk all/*.bin >/dev/null || fail "no MFS disk was made of the MacBinary files"
mkdir mfsnew
run --extract -C mfsnew mfs400.dsk
if [ "$status" = 0 ] && diff -r mfsnew all >/dev/null; then pass; else fail "mfs400.dsk: its files are not those it was made of ('$err')"; fi
if [ -n "$shared" ]; then
    cp "$shared/mfs-400k.dsk" mfsadded.dsk && chmod u+w mfsadded.dsk
    "$program" --add mfsadded.dsk all/{Empty,'Only Res',Placed,Sample}.bin >/dev/null ||
        fail "the MacBinary files were not added to mfs-400k.dsk"
    mkdir mfsadded
    run --extract -C mfsadded mfsadded.dsk Empty 'Only Res' Placed Sample
    for n in Empty 'Only Res' Placed Sample; do
        if [ "$status" = 0 ] && cmp -s "mfsadded/$n.bin" "all/$n.bin"; then pass; else fail "mfs-400k.dsk: $n did not come back ('$err')"; fi
    done
fi
# A disk in another form (Disk Copy 4.2) gives the same files.
"$program" -s 1440 new.image all/*.bin >/dev/null || fail "no Disk Copy image was made of the MacBinary files"
mkdir image
run --extract -C image new.image
if [ "$status" = 0 ] && diff -r image all >/dev/null; then pass; else fail "new.image: its files are not those it was made of ('$err')"; fi
# -C takes a symbolic link to a folder as the folder.
mkdir linked && ln -s linked link
run --extract -C link files.dsk Sample
if [ "$status" = 0 ] && [ "$out" = link/Sample.bin ] && cmp -s linked/Sample.bin all/Sample.bin; then
    pass
else
    fail "--extract -C link: status $status, printed '$out', said '$err'"
fi
# A document's data fork makes a disk with the same document on it.
"$program" doc.dsk data/Sample.mac >/dev/null || fail "no disk was made of data/Sample.mac"
mkdir docback
run --extract --data -C docback doc.dsk Sample
if [ "$status" = 0 ] && cmp -s docback/Sample.mac sample.mac; then pass; else fail "doc.dsk: Sample.mac is not the document"; fi

# File names: the rule of the manual, case by case. Each Mac name (in the
# root unless it has a folder), and the file it must become.
name_cases=(
    'a/b' 'a_b.bin'
    'back\slash' 'back_slash.bin'
    'star*' 'star_.bin'
    'what?' 'what_.bin'
    'say "hi"' 'say _hi_.bin'
    '<angle>' '_angle_.bin'
    'pipe|' 'pipe_.bin'
    $'x\001y' 'x_y.bin'
    $'tab\there' 'tab_here.bin'
    $'del\177' 'del_.bin'
    'CON' 'CON_.bin'
    'con.txt' 'con_.txt.bin'
    'Aux' 'Aux_.bin'
    'nul.tar.gz' 'nul_.tar.gz.bin'
    'PRN' 'PRN_.bin'
    'COM1' 'COM1_.bin'
    'lpt9.doc' 'lpt9_.doc.bin'
    'CON .txt' 'CON _.txt.bin'
    'COM0' 'COM0.bin'
    'LPT10' 'LPT10.bin'
    'CONSOLE' 'CONSOLE.bin'
    'xNUL' 'xNUL.bin'
    '.hidden' '_hidden.bin'
    '...' '_._.bin'
    'trail.' 'trail_.bin'
    'space ' 'space_.bin'
    'two  ' 'two _.bin'
    'Same' 'Same.bin'
    'Same (2)' 'Same (2).bin'
    'A:SAME' 'SAME (3).bin'
    'B:same' 'same (4).bin'
    'Café' 'Café.bin'
    'A:CAFÉ' 'CAFÉ (2).bin'
    'Œuvre π' 'Œuvre π.bin'
)
dd if=/dev/zero of=names.dsk bs=1024 count=1440 2>/dev/null
hformat -l Names names.dsk >/dev/null && hmkdir :A :B
expected=()
for ((i = 0; i < ${#name_cases[@]}; i += 2)); do
    hcopy -r f.mac ":$(printf %s "${name_cases[$i]}" | iconv -f UTF-8 -t MACINTOSH)" ||
        fail "hfsutils did not take the name '${name_cases[$i]}'"
    expected+=("${name_cases[$((i + 1))]}")
done
humount >/dev/null
mkdir names
run --extract -C names names.dsk
if [ "$status" = 0 ] && [ "$(entries names | LC_ALL=C sort)" = "$(printf '%s\n' "${expected[@]}" | LC_ALL=C sort)" ]; then
    pass
else
    fail "names.dsk gave: $(entries names | LC_ALL=C sort | tr '\n' '|'); wanted: $(printf '%s|' "${expected[@]}" | LC_ALL=C sort) ('$err')"
fi
# Each file holds the file that its Mac name is: the name in its header.
for ((i = 0; i < ${#name_cases[@]}; i += 2)); do
    mac=${name_cases[$i]##*:}
    got=$(python3 -c 'import sys; b = open(sys.argv[1], "rb").read(); sys.stdout.write(b[2:2 + b[1]].decode("mac_roman"))' "names/${name_cases[$((i + 1))]}" 2>/dev/null)
    [ "$got" = "$mac" ] || fail "names/${name_cases[$((i + 1))]} holds '$got', not '$mac'"
done

# Refusals: nothing is written, and the folder stays byte for byte.
mkdir refused
printf 'mine\n' >refused/Empty.bin
printf 'not a disk' >refused/other
cp -a refused refused.before
# refuses FAULT MEMBERS ARGUMENT...: the run refuses, with status 1 and one
# line, leaving refused/ as it was; with --json, the same refusal as JSON
# with the fault and MEMBERS (JSON members, or nothing).
refuses() {
    local fault=$1 members=$2
    shift 2
    run "$@"
    cp err.txt human.txt
    if [ "$status" != 1 ] || [ -n "$out" ] || [ "$(wc -l <err.txt)" != 1 ] ||
        ! diff -r refused.before refused >/dev/null; then
        fail "mac-disk $*: status $status, said '$err', or changed refused/"
        rm -rf refused && cp -a refused.before refused
        return
    fi
    run --json "$@"
    if [ "$status" = 1 ] && diff -r refused.before refused >/dev/null &&
        python3 "$top/tests/mac_disk_json.py" refusal "{\"fault\":\"$fault\"${members:+,$members}}" human.txt err.txt; then
        pass
    else
        fail "mac-disk --json $*: status $status, said '$err'"
        rm -rf refused && cp -a refused.before refused
    fi
}
refuses not_found '"name":"Nope"' --extract -C refused files.dsk Sample Nope
refuses not_found '"name":"Folder:Nope"' --extract -C refused files.dsk 'Folder:Nope'
refuses not_found '"name":"Read Me"' --extract -C refused files.dsk 'Read Me'
refuses not_found '"name":"日本"' --extract -C refused files.dsk '日本'
refuses exists '"path":"refused/Empty.bin"' --extract -C refused files.dsk
refuses exists '"path":"refused/Empty.bin"' --extract -C refused files.dsk Sample Empty
refuses file '"path":"missing"' --extract -C missing files.dsk
refuses file '"path":"refused/other"' --extract -C refused/other files.dsk
refuses file '"path":"none.dsk"' --extract -C refused none.dsk
refuses not_a_volume '"path":"refused/other","structure":"image"' --extract -C refused refused/other
refuses usage '' --extract --add -C refused files.dsk
refuses usage '' --data files.dsk f.mac
# A name that MacBinary cannot hold, with a colon, which only a damaged
# disk has, is refused before any file is written; the data forks still
# come out, that one under the rule's name.
"$program" -s 400 colon.dsk f.mac:Xa f.mac:Second >/dev/null
printf ':' | dd of=colon.dsk bs=1 seek=$((2048 + 51)) conv=notrunc 2>/dev/null
refuses bad_name '"name":":a","nameFault":"colon","path":"colon.dsk"' --extract -C refused colon.dsk
mkdir colon
run --extract --data -C colon colon.dsk
if [ "$status" = 0 ] && [ "$(entries colon | LC_ALL=C sort | tr '\n' ' ')" = "Second.mac _a.mac " ]; then
    pass
else
    fail "--extract --data of a name with a colon: status $status, wrote $(entries colon | tr '\n' ' ') ('$err')"
fi
# A write that fails part way, here at a limit of the files' size, removes
# the files that the run wrote before it.
python3 -c 'import random, sys; random.seed(7); sys.stdout.buffer.write(b"P5 576 720 255\n" + bytes(random.getrandbits(8) for _ in range(576 * 720)))' >noise.pgm
"$converter" --dither=threshold noise.pgm >noise.mac
"$program" partway.dsk f.mac:Aa noise.mac:Zz >/dev/null
mkdir partway
(
    trap '' XFSZ
    ulimit -f 16
    "$program" --extract -C partway partway.dsk
) 2>err.txt
status=$?
if [ "$status" = 1 ] && [ -z "$(entries partway)" ] && grep -q 'the files written before it are removed' err.txt; then
    pass
else
    fail "an extraction that failed part way: status $status, left $(entries partway | tr '\n' ' ') ('$(cat err.txt)')"
fi
[ ! -e missing ] || fail "-C missing made the folder"
if [ -z "$(find . -name '.*.tmp')" ]; then pass; else fail "a temporary file was left: $(find . -name '.*.tmp')"; fi

# The shared MFS disks, where their folder is given: every file of each,
# both forks as the listing gives their lengths, and back through a new
# disk byte for byte.
if [ -n "$shared" ]; then
    for disk in "$shared/mfs-400k.dsk" "$shared/mfs-800k.dsk"; do
        rm -rf mfs mfsback && mkdir mfs mfsback
        run --extract --json -C mfs "$disk"
        if [ "$status" != 0 ] || [ -z "$(entries mfs)" ]; then
            fail "$disk: status $status, '$err'"
            continue
        fi
        cp out.txt mfs.json
        "$program" --list --json "$disk" >mfs-list.json
        if python3 -c '
import json, os, sys
files = json.load(open(sys.argv[1]))["files"]
listed = json.load(open(sys.argv[2]))["files"]
assert [f["path"] for f in files] == [f["path"] for f in listed], (files, listed)
for f, l in zip(files, listed):
    assert (f["dataBytes"], f["resourceBytes"]) == (l["dataBytes"], l["resourceBytes"]), f
    size = os.path.getsize(os.path.join(sys.argv[3], f["file"]))
    pad = lambda n: -(-n // 128) * 128
    assert size == 128 + pad(f["dataBytes"]) + pad(f["resourceBytes"]), (f, size)
' mfs.json mfs-list.json mfs; then pass; else fail "$disk: the files are not what --list says"; fi
        rm -f mfsnew.dsk
        "$program" -s 1440 mfsnew.dsk mfs/*.bin >/dev/null || fail "$disk: no disk was made of its files"
        apple_check mfsnew.dsk
        "$program" --extract -C mfsback mfsnew.dsk >/dev/null
        if diff -r mfs mfsback >/dev/null; then pass; else fail "$disk: its files did not come back byte for byte"; fi
    done
fi

report extract
