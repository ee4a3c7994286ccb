#!/usr/bin/env bash
# Runs the Windows build of mac-disk under Wine beside the Linux build and
# compares them, with SOURCE_DATE_EPOCH set: the same disks byte for byte,
# new, replaced and added to, the same MacBinary files and listings (into a
# file, a pipe and the NUL device), the same files taken out of a disk by
# --extract (the file names' table of tests/extract.sh among them), and the
# same refusals, with names and file names outside the ANSI code page.
#   bash tests/wine_disk.sh LINUX_MAC_DISK WINDOWS_MAC_DISK.exe PBM2PNTG
# PBM2PNTG (this machine's) makes the documents. Needs Wine (apt-get install
# wine64 wine); it uses a private prefix that it removes at the end.
set -uo pipefail
if [ $# -ne 3 ]; then
    echo "usage: bash tests/wine_disk.sh LINUX_MAC_DISK WINDOWS_MAC_DISK.exe PBM2PNTG" >&2
    exit 2
fi
if [ ! -x "$1" ] || [ ! -x "$3" ]; then
    echo "wine_disk.sh: no Linux mac-disk at $1 or converter at $3 (cmake --workflow --preset test builds them)" >&2
    exit 2
fi
if [ ! -f "$2" ]; then
    echo "wine_disk.sh: no Windows program at $2 (cmake --workflow --preset windows builds it)" >&2
    exit 2
fi
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/tests/tally.sh"
. "$top/tests/needs.sh"
needs "wine64 wine" wine wineserver
needs_hfsutils
needs python3 python3
. "$top/tests/apple.sh"
needs_apple_checker
. "$top/tests/compare.sh"
builds "$(realpath "$1")" -- wine "$(realpath "$2")"
converter=$(realpath "$3")

work=$(mktemp -d)
export WINEPREFIX="$work/prefix" WINEDEBUG=-all
# Wine takes the words and file names in the locale's character set.
export LC_ALL=C.UTF-8
export SOURCE_DATE_EPOCH=1700000000
unset MAC_DISK_TEST_WAIT
trap 'wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
wine wineboot -i >/dev/null 2>&1
wineserver -w
wineserver -p
cd "$work" || exit 2

"$converter" "$top/examples/sample.pbm" >sample.mac
"$converter" "$top/examples/f.pbm" >f.mac
cp f.mac 'Café.mac'
cp f.mac '日本.mac'
cp sample.mac 'a picture.PNTG'
head -c 4000 /dev/zero >zeros.mac
cp "$top/tests/data/disks/small-mfs.dsk" small-mfs.dsk
"${reference[@]}" -l 'Old Disk' base.dsk sample.mac:Old >/dev/null
"${reference[@]}" --macbinary sample.mac:'From MacBinary' >wrapped.bin

same_file '' new.dsk new.dsk sample.mac:'Œuvre — π' f.mac 'Café.mac' 'a picture.PNTG'
same_file '' new.dsk -s 1440 -l 'Éléments' new.dsk wrapped.bin f.mac:'Ünder'
same_file '' new.dsk --stdin=f.mac new.dsk -:Piped sample.mac
same_file base.dsk new.dsk --add new.dsk f.mac:Added 'Café.mac'
same_file base.dsk new.dsk --replace new.dsk f.mac
same_file '' new.dsk -s 400 -l 'Première' new.dsk sample.mac:'Œuvre — π' f.mac
same_file small-mfs.dsk new.dsk --add new.dsk f.mac:Added 'Café.mac'
# Refusals leave the disk as it was, the same under both.
same_file base.dsk new.dsk new.dsk f.mac
same_file base.dsk new.dsk --add new.dsk f.mac:OLD
same_file base.dsk new.dsk --add new.dsk 日本.mac
same_file base.dsk new.dsk new.dsk zeros.mac
same_document --macbinary sample.mac:'Café page'
same_document --macbinary wrapped.bin
same_document --stdin=f.mac --macbinary -:Piped
same_document --out-pipe --macbinary sample.mac:Page
# Standard output on the NUL device, which is no terminal.
same_on_null --macbinary sample.mac:Page
same_text --list base.dsk
same_failure --list zeros.mac
same_failure new.dsk missing.mac
same_failure new.dsk 見つからない.mac
same_failure new.dsk sample.mac:Pic f.mac:PIC
same_failure -s 720 new.dsk sample.mac
# The same for programs: the listing and refusals as JSON, names outside
# the ANSI code page among them.
same_text --list --json base.dsk
same_failure --json --list zeros.mac
same_failure --json new.dsk 見つからない.mac
same_failure --json new.dsk sample.mac:'日本' f.mac
same_failure --json new.dsk sample.mac:Pic f.mac:PIC
# --extract: both builds write the same files under the same names, each
# into an empty folder out of its own; the disks of files with both forks
# and of names that systems refuse are made by hfsutils.
files_py=$top/tests/macbinary_files.py
python3 "$files_py" both.bin 'Read Me' ttro ttxt 0x2100 5366 344 3
python3 "$files_py" rsrc.bin 'Only Res' APPL Wxyz 0x0020 0 1000 4
dd if=/dev/zero of=files.dsk bs=1024 count=1440 2>/dev/null
dd if=/dev/zero of=names.dsk bs=1024 count=1440 2>/dev/null
export HOME=$work/home
mkdir -p "$HOME"
{
    hformat -l Files files.dsk && hmkdir :Folder && hcopy -m both.bin :Folder: &&
        hcopy -m rsrc.bin : && hcopy -r sample.mac :Sample && hattrib -t PNTG -c MPNT :Sample &&
        humount
    hformat -l Names names.dsk && hmkdir :A :B
    for name in 'a/b' 'back\slash' 'star*' 'what?' 'say "hi"' '<angle>' 'pipe|' $'x\001y' \
        'CON' 'con.txt' 'Aux' 'nul.tar.gz' 'PRN' 'COM1' 'lpt9.doc' 'CON .txt' 'COM0' 'CONSOLE' \
        '.hidden' '...' 'trail.' 'space ' 'Same' 'Same (2)' 'A:SAME' 'B:same' 'Café' 'A:CAFÉ' \
        'Œuvre π'; do
        hcopy -r f.mac ":$(printf %s "$name" | iconv -f UTF-8 -t MACINTOSH)"
    done
    humount
} >/dev/null || fail "hfsutils did not make the disks to extract from"
# same_extraction writes|refuses ARGUMENT...: the two builds, each run in a
# folder of its own holding an empty folder out (DISK is ../DISK from
# there): the same status, output and error, and the same files, which the
# reference wrote, or a refusal that wrote none.
same_extraction() {
    local reference_status other_status wanted=$1
    shift
    rm -rf reference-side other-side && mkdir -p reference-side/out other-side/out
    (cd reference-side && "${reference[@]}" "$@" >../reference.out 2>../reference.err)
    reference_status=$?
    (cd other-side && "${other[@]}" "$@" >../other.out 2>../other.err)
    other_status=$?
    if [ "$wanted" = writes ] && { [ "$reference_status" != 0 ] || [ -z "$(find reference-side/out -mindepth 1)" ]; }; then
        fail "--extract $*: the reference wrote nothing: $(cat reference.err)"
    elif [ "$wanted" = refuses ] && { [ "$reference_status" != 1 ] || [ -n "$(find reference-side/out -mindepth 1)" ]; }; then
        fail "--extract $*: the reference did not refuse: $(cat reference.out reference.err)"
    elif [ "$reference_status" = "$other_status" ] && cmp -s reference.out other.out &&
        cmp -s reference.err other.err && diff -r reference-side other-side >/dev/null; then
        pass
    else
        fail "--extract $*: status $reference_status and $other_status, printed" \
            "'$(cat reference.out reference.err)' and '$(cat other.out other.err)'," \
            "wrote '$(find reference-side/out -mindepth 1 -printf '%f|')' and '$(find other-side/out -mindepth 1 -printf '%f|')'"
    fi
}
same_extraction writes --extract -C out ../names.dsk
same_extraction writes --extract --json -C out ../names.dsk
same_extraction writes --extract -C out ../files.dsk
same_extraction writes --extract --data --json -C out ../files.dsk Sample 'Folder:Read Me'
same_extraction refuses --extract --json -C out ../files.dsk 'only res' Café
same_extraction refuses --extract --json -C missing ../files.dsk
same_extraction refuses --extract -C out ../files.dsk 日本
"${reference[@]}" -s 400 mfs.dsk both.bin rsrc.bin sample.mac:'Café page' >/dev/null
same_extraction writes --extract --json -C out ../mfs.dsk
# A file that --extract wrote goes back on a disk as it is.
same_file base.dsk new.dsk --add new.dsk both.bin rsrc.bin
same_file '' new.dsk new.dsk both.bin sample.mac
same_text --help
same_text --version
SOURCE_DATE_EPOCH=soon same_failure new.dsk sample.mac
if [ -z "$(find . -maxdepth 1 -name '.*.tmp' -o -maxdepth 1 -name '.*.lock')" ]; then
    pass
else
    fail "a temporary or lock file was left: $(ls -A)"
fi

report wine_disk
