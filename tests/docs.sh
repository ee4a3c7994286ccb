#!/usr/bin/env bash
# Runs the commands that the README and the manual page print, as printed, so
# that the documents cannot drift from the program.
#   bash tests/docs.sh                  every command of both, then the check
#                                       of the documents they wrote
#   bash tests/docs.sh PART...          only the README's commands in PARTs
#   bash tests/docs.sh --rest PART...   everything but the README's commands
#                                       in PARTs
# A PART is either --section HEADING, the console blocks under the README's
# "## HEADING", or --block COMMAND, the console blocks whose first command
# starts with COMMAND. A PART that names nothing is an error, so that a
# changed heading or command cannot drop commands silently. .ci/run runs the
# README a PART at a time, in the step of its topic, and the rest with --rest.
#
# README.md: each ```console block holds commands after "$ " (a line ending
# in "\" goes on in the next one) and, below a command, the output it must
# print, standard error included. Every command must exit with status 0. They
# run in the README's order from the top of the repository, with HOME in a
# scratch folder.
#
# doc/pbm2pntg.1: every line between .EX and .EE is a command, run in a
# scratch folder with the release build first on PATH and, beside it,
# scan.pbm, a 2000 x 3000 bitmap, photo.jpg, the README's drawing, line.pbm,
# a bitmap 1 pixel wide and 6 high, and a folder scans of two bitmaps. Every
# command must exit with status 0.
#
# Last, every document that the commands wrote (*.mac) must decode to a
# whole page.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

rest=false sections=() blocks=()
while [ $# -gt 0 ]; do
    case $1 in
    --rest) rest=true ;;
    --section) sections+=("${2?--section needs a heading}") && shift ;;
    --block) blocks+=("${2?--block needs a command}") && shift ;;
    *)
        echo "usage: bash tests/docs.sh [--rest] [--section HEADING | --block COMMAND]..." >&2
        exit 2
        ;;
    esac
    shift
done
everything=false
[ ${#sections[@]} -eq 0 ] && [ ${#blocks[@]} -eq 0 ] && everything=true

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/home" "$scratch/man"

. "$(dirname "$0")/tally.sh"

# check DIRECTORY COMMAND EXPECTED
check() {
    local output status
    echo "\$ $2"
    output=$(cd "$1" && HOME="$scratch/home" bash -c "$2" </dev/null 2>&1)
    status=$?
    if [ "$status" -ne 0 ]; then
        printf '%s\n' "$output" | tail -n 30
        fail "exit status $status"
    elif [ -n "$3" ] && [ "$output" != "$3" ]; then
        fail "it printed"
        printf '%s\n' "$output" | head -n 30
        echo "instead of"
        printf '%s\n' "$3"
    else
        pass
    fi
}

# The README's console blocks, each with the heading it stands under and its
# first command.
block_heading=() block_first=() block_text=()
heading='' text='' first='' in_block=false
while IFS= read -r line; do
    if ! $in_block; then
        case $line in
        '## '*) heading=${line#'## '} ;;
        '```console') in_block=true text='' first='' ;;
        esac
        continue
    fi
    if [ "$line" = '```' ]; then
        block_heading+=("$heading") block_first+=("$first") block_text+=("$text")
        in_block=false
        continue
    fi
    [ -z "$first" ] && [ "${line#\$ }" != "$line" ] && first=${line#\$ }
    text+=$line$'\n'
done <"$top/README.md"

# Whether PARTs name block $1; and every PART must name one.
named() {
    local part
    for part in "${sections[@]}"; do
        [ "${block_heading[$1]}" = "$part" ] && return 0
    done
    for part in "${blocks[@]}"; do
        case ${block_first[$1]} in "$part"*) return 0 ;; esac
    done
    return 1
}
for part in "${sections[@]}"; do
    printf '%s\n' "${block_heading[@]}" | grep -qxF -- "$part" ||
        { echo "docs.sh: README.md has no console block under '## $part'" >&2 && exit 2; }
done
for part in "${blocks[@]}"; do
    found=false
    for first in "${block_first[@]}"; do
        case $first in "$part"*) found=true ;; esac
    done
    $found || { echo "docs.sh: README.md has no console block that starts with '$part'" >&2 && exit 2; }
done

# run_block TEXT: the block's commands, each with the output below it.
run_block() {
    local line command='' expected='' continued=false
    while IFS= read -r line; do
        if $continued; then
            command="$command"$'\n'"$line"
        elif [ "${line#\$ }" != "$line" ]; then
            [ -n "$command" ] && check "$top" "$command" "$expected"
            command=${line#\$ } expected=''
        else
            expected=${expected:+$expected$'\n'}$line
        fi
        case $line in *\\) continued=true ;; *) continued=false ;; esac
    done <<<"$1"
    [ -n "$command" ] && check "$top" "$command" "$expected"
}
for i in "${!block_text[@]}"; do
    if $everything || { named "$i" && ! $rest; } || { ! named "$i" && $rest; }; then
        run_block "${block_text[$i]%$'\n'}"
    fi
done

if ! $everything && ! $rest; then
    report documents
    exit
fi

# The manual page's examples.
export PATH="$top/build/release:$PATH"
{
    printf 'P4\n2000 3000\n'
    head -c $((250 * 3000)) /dev/zero | tr '\000' '\125'
} >"$scratch/man/scan.pbm"
gm convert "$top/doc/drawing.png" "$scratch/man/photo.jpg"
printf 'P1\n1 6\n1 0 1 1 0 1\n' >"$scratch/man/line.pbm"
mkdir "$scratch/man/scans"
cp "$scratch/man/scan.pbm" "$scratch/man/scans/page1.pbm"
cp "$top/examples/sample.pbm" "$scratch/man/scans/page2.pbm"
in_example=false
while IFS= read -r line; do
    case $line in
    .EX) in_example=true ;;
    .EE) in_example=false ;;
    *)
        if $in_example; then
            line=${line//\\-/-}
            line=${line//\\(aq/\'}
            line=${line//\\e/\\}
            check "$scratch/man" "$line" ""
        fi
        ;;
    esac
done <"$top/doc/pbm2pntg.1"

# The documents written, in the repository's top and beside the manual's
# examples.
checker="$top/build/test/tests/check_document"
for document in "$top"/*.mac "$scratch"/man/*.mac "$scratch"/man/scans/*.mac; do
    if [ ! -x "$checker" ]; then
        fail "no $checker to check the documents: the README's test command builds it"
        break
    fi
    if "$checker" "$document" >/dev/null; then
        pass
    else
        fail "$("$checker" "$document")"
    fi
done

report documents
