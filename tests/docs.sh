#!/usr/bin/env bash
# Runs the commands that the Markdown documents and the manual page print, as
# printed, and checks the documents' links, so that the documents cannot
# drift from the program or from each other.
#   bash tests/docs.sh                  every command of every document, the
#                                       link check, then the check of the
#                                       MacPaint documents they wrote
#   bash tests/docs.sh PART...          only the commands in PARTs
#   bash tests/docs.sh --rest PART...   everything but the commands in PARTs
#   bash tests/docs.sh --links          only the link check (with PARTs, the
#                                       link check as well)
#   bash tests/docs.sh --list ...       runs nothing: lists the console blocks
#                                       that the rest of the line would run
#   bash tests/docs.sh --commands ...   runs nothing: prints each command that
#                                       the rest of the line would run, the
#                                       manual's examples among them, as
#                                       "FILE:LINE", a tab and the command,
#                                       each ended by a NUL byte (LINE is the
#                                       line of the block, or of the example)
# A PART is --section HEADING, the console blocks that stand under a heading
# HEADING of any level (so a section takes in its subsections), or --block
# COMMAND, the console blocks whose first command starts with COMMAND. A PART
# looks in every Markdown file unless --file FILE, a path from the top of the
# repository, comes before it: then it and the PARTs after it, up to the next
# --file, look in FILE only. A PART that names nothing is an error, so that a
# changed heading or command cannot drop commands silently. .ci/run runs the
# documents a PART at a time, in the step of its topic, and the rest with
# --rest.
#
# The Markdown files are README.md, then every other *.md that git holds or
# would add (not what .gitignore leaves out, such as node_modules), then any
# other FILE given. Each ```console block holds commands after "$ " (a line
# ending in "\" goes on in the next one) and, below a command, the output it
# must print, standard error included. Every command must exit with status 0.
# They run file by file, each file's in its order, from the top of the
# repository, with HOME in a scratch folder that they all share.
#
# The link check: every relative link and image of every Markdown file
# (outside code) must name a file or folder that exists, and its #anchor a
# heading of that Markdown file, by GitHub's rules: the heading's text in
# lower case, punctuation dropped, each space made "-", and "-1", "-2"...
# after a heading's second and later copies.
#
# doc/pbm2pntg.1, then doc/mac-disk.1: every line between .EX and .EE is a
# command, run in a scratch folder with the release build first on PATH
# and, beside it, scan.pbm, a 2000 x 3000 bitmap, photo.jpg, the guide's
# drawing, line.pbm, a bitmap 1 pixel wide and 6 high, and a folder scans
# of two bitmaps; mac-disk's examples use the documents that pbm2pntg's
# wrote. Every command must exit with status 0.
#
# Last, every document that the commands wrote (*.mac) must decode to a
# whole page.
# shellcheck source-path=SCRIPTDIR
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

usage() {
    echo "usage: bash tests/docs.sh [--list | --commands] [--rest] [--links] [[--file FILE] (--section HEADING | --block COMMAND)...]..." >&2
    exit 2
}

# The PARTs: their kind (section or block), file ('' for any) and value.
rest=false links=false list=false commands=false file='' given=()
part_kind=() part_file=() part_value=()
while [ $# -gt 0 ]; do
    case $1 in
    --rest) rest=true ;;
    --links) links=true ;;
    --list) list=true ;;
    --commands) commands=true ;;
    --file)
        [ $# -ge 2 ] || usage
        case $2 in /*) file=$2 ;; *) file=$top/$2 ;; esac
        file=$(realpath -m --relative-to="$top" "$file")
        [ -f "$top/$file" ] || { echo "docs.sh: no file $2 in $top" >&2 && exit 2; }
        given+=("$file")
        shift
        ;;
    --section | --block)
        [ $# -ge 2 ] || usage
        part_kind+=("${1#--}") part_file+=("$file") part_value+=("$2")
        shift
        ;;
    *) usage ;;
    esac
    shift
done
# What runs: every block, the named blocks or the others; and whether the
# manual, the links and the written documents are checked.
if [ ${#part_kind[@]} -eq 0 ] && ! $rest && $links; then
    blocks=none whole=false
elif [ ${#part_kind[@]} -eq 0 ]; then
    blocks=all whole=true links=true
elif $rest; then
    blocks=unnamed whole=true links=true
else
    blocks=named whole=false
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/home" "$scratch/man"

# shellcheck source=tally.sh disable=SC1091
. "$top/tests/tally.sh"
# shellcheck source=needs.sh disable=SC1091
. "$top/tests/needs.sh"

# The Markdown files, as paths from the top.
markdown=()
add_markdown() {
    local known
    for known in "${markdown[@]}"; do
        [ "$known" = "$1" ] && return
    done
    markdown+=("$1")
}
add_markdown README.md
if git -C "$top" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    listed=$(git -C "$top" ls-files --cached --others --exclude-standard -- '*.md')
else
    listed=$(cd "$top" && find . \( -name .git -o -name build -o -name node_modules \) -prune -o \
        -name '*.md' -print | sed 's|^\./||' | sort)
fi
while IFS= read -r path; do
    [ -n "$path" ] && [ -f "$top/$path" ] && add_markdown "$path"
done <<<"$listed"
for path in "${given[@]}"; do
    add_markdown "$path"
done

# slug HEADING: the anchor that GitHub gives a heading, before any "-N".
slug() {
    local text=$1
    text=$(sed -E 's/!?\[([^]]*)\]\([^)]*\)/\1/g' <<<"$text")
    LC_ALL=C.UTF-8 sed -E 's/.*/\L&/; s/[^[:alnum:] _-]//g; s/ /-/g' <<<"$text"
}

# Every file's console blocks, each with its file, its line, the headings it
# stands under (one a line) and its first command; the anchors of every
# file's headings; and every relative link, with its file and line.
block_file=() block_line=() block_headings=() block_first=() block_text=()
declare -A anchors=()
link_file=() link_line=() link_target=()
fence_re="^(\`\`\`+|~~~+)[[:space:]]*([^[:space:]\`]*)"
heading_re='^(#{1,6})[[:space:]]+(.*[^[:space:]#])[[:space:]#]*$'
link_re='\]\(<?([^)[:space:]>]*)'
definition_re='^ {0,3}\[[^]]+\]:[[:space:]]*<?([^[:space:]>]+)'
code_span_re="\`[^\`]*\`"
parse() {
    local file=$1 line number=0 fence='' console=false text='' first='' start=0
    local indented=false blank=true depth title anchor stripped rest_of_line d
    local -a level=()
    local -A copies=()
    while IFS= read -r line || [ -n "$line" ]; do
        number=$((number + 1))
        if [ -n "$fence" ]; then
            stripped=${line%"${line##*[![:space:]]}"}
            if [ ${#stripped} -ge ${#fence} ] && [ -z "${stripped//"${fence:0:1}"/}" ]; then
                if $console; then
                    block_file+=("$file") block_line+=("$start") block_first+=("$first")
                    block_headings+=("$(printf '%s\n' "${level[@]}")") block_text+=("$text")
                fi
                fence='' console=false
            elif $console; then
                [ -z "$first" ] && [ "${line#\$ }" != "$line" ] && first=${line#\$ }
                text+=$line$'\n'
            fi
            continue
        fi
        if [[ $line =~ $fence_re ]]; then
            fence=${BASH_REMATCH[1]} start=$number text='' first=''
            if [ "${BASH_REMATCH[2]}" = console ]; then console=true; else console=false; fi
            continue
        fi
        # An indented code block: four spaces after a blank line.
        if [[ $line == '    '* ]] && { $blank || $indented; }; then
            indented=true
            continue
        fi
        if [[ $line =~ ^[[:space:]]*$ ]]; then
            blank=true
        else
            blank=false indented=false
        fi
        if [[ $line =~ $heading_re ]]; then
            depth=${#BASH_REMATCH[1]} title=${BASH_REMATCH[2]}
            level[depth]=$title
            for ((d = depth + 1; d <= 6; d++)); do
                unset 'level[d]'
            done
            anchor=$(slug "$title")
            if [ -z "$anchor" ]; then
                :
            elif [ -n "${copies[$anchor]+set}" ]; then
                copies[$anchor]=$((copies[$anchor] + 1))
                anchor=$anchor-${copies[$anchor]}
            else
                copies[$anchor]=0
            fi
            anchors["$file#$anchor"]=1
        fi
        rest_of_line=$line
        while [[ $rest_of_line =~ $code_span_re ]]; do
            rest_of_line=${rest_of_line/"${BASH_REMATCH[0]}"/}
        done
        if [[ $rest_of_line =~ $definition_re ]]; then
            link_file+=("$file") link_line+=("$number") link_target+=("${BASH_REMATCH[1]}")
        fi
        while [[ $rest_of_line =~ $link_re ]]; do
            link_file+=("$file") link_line+=("$number") link_target+=("${BASH_REMATCH[1]}")
            rest_of_line=${rest_of_line#*"${BASH_REMATCH[0]}"}
        done
    done <"$top/$file"
    [ -z "$fence" ] || { echo "docs.sh: $file: the code block of line $start does not end" >&2 && exit 2; }
}
for path in "${markdown[@]}"; do
    parse "$path"
done

# names PART BLOCK: whether PART names BLOCK; and every PART must name one.
names() {
    local heading
    [ -z "${part_file[$1]}" ] || [ "${part_file[$1]}" = "${block_file[$2]}" ] || return 1
    if [ "${part_kind[$1]}" = block ]; then
        [[ ${block_first[$2]} == "${part_value[$1]}"* ]]
        return
    fi
    while IFS= read -r heading; do
        [ "$heading" = "${part_value[$1]}" ] && return 0
    done <<<"${block_headings[$2]}"
    return 1
}
named=()
for b in "${!block_text[@]}"; do
    named[b]=false
done
for p in "${!part_kind[@]}"; do
    found=false
    for b in "${!block_text[@]}"; do
        names "$p" "$b" && named[b]=true found=true
    done
    if ! $found; then
        if [ "${part_kind[$p]}" = section ]; then
            what="a console block under a heading '${part_value[$p]}'"
        else
            what="a console block that starts with '${part_value[$p]}'"
        fi
        if [ -n "${part_file[$p]}" ]; then
            echo "docs.sh: ${part_file[$p]} has no ${what#a }" >&2
        else
            echo "docs.sh: no Markdown file has $what" >&2
        fi
        exit 2
    fi
done

# check DIRECTORY COMMAND EXPECTED, where the global "where" is the
# command's FILE:LINE; with --commands it only prints the command.
where=''
check() {
    local output status
    if $commands; then
        printf '%s\t%s\0' "$where" "$2"
        return
    fi
    needs_for_command "$2"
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
for b in "${!block_text[@]}"; do
    case $blocks:${named[b]} in
    all:* | named:true | unnamed:false)
        where=${block_file[b]}:${block_line[b]}
        if $list; then
            echo "$where: ${block_first[b]}"
        else
            $commands || echo "# $where"
            run_block "${block_text[b]%$'\n'}"
        fi
        ;;
    esac
done
$list && exit
$commands && ! $whole && exit

# The links: each relative target must exist, and its anchor must be a
# heading of the Markdown file it leads to.
if $links && ! $commands; then
    for l in "${!link_target[@]}"; do
        target=${link_target[l]} from=${link_file[l]}
        where="${from}:${link_line[l]}: the link to '$target'"
        [[ $target =~ ^[A-Za-z][A-Za-z0-9+.-]*: ]] && continue
        path=${target%%#*} anchor=''
        [[ $target == *'#'* ]] && anchor=${target#*#}
        if [ -z "$target" ]; then
            fail "$where is empty"
            continue
        elif [ -z "$path" ]; then
            path=$from
        elif [[ $path == /* ]]; then
            path=$(realpath -m --relative-to="$top" "$top$path")
        else
            path=$(realpath -m --relative-to="$top" "$top/$(dirname "$from")/$path")
        fi
        if [ ! -e "$top/$path" ]; then
            fail "$where: there is no $path"
        elif [ -n "$anchor" ] && [ -z "${anchors["$path#$anchor"]+set}" ]; then
            fail "$where: $path has no heading whose anchor is #$anchor"
        else
            pass
        fi
    done
fi

if ! $whole && ! $commands; then
    report documents
    exit
fi

# The manual page's examples.
export PATH="$top/build/release:$PATH"
if ! $commands; then
    {
        printf 'P4\n2000 3000\n'
        head -c $((250 * 3000)) /dev/zero | tr '\000' '\125'
    } >"$scratch/man/scan.pbm"
    needs graphicsmagick gm
    gm convert "$top/doc/drawing.png" "$scratch/man/photo.jpg"
    printf 'P1\n1 6\n1 0 1 1 0 1\n' >"$scratch/man/line.pbm"
    mkdir "$scratch/man/scans"
    cp "$scratch/man/scan.pbm" "$scratch/man/scans/page1.pbm"
    cp "$top/examples/sample.pbm" "$scratch/man/scans/page2.pbm"
fi
for manual in pbm2pntg.1 mac-disk.1; do
    in_example=false number=0
    while IFS= read -r line; do
        number=$((number + 1))
        case $line in
        .EX) in_example=true ;;
        .EE) in_example=false ;;
        *)
            if $in_example; then
                line=${line//\\-/-}
                line=${line//\\(aq/\'}
                line=${line//\\e/\\}
                where=doc/$manual:$number
                check "$scratch/man" "$line" ""
            fi
            ;;
        esac
    done <"$top/doc/$manual"
done
$commands && exit

# The documents written, in the repository's top, in its scans folder and
# beside the manual's examples.
checker="$top/build/test/tests/check_document"
shopt -s nullglob
for document in "$top"/*.mac "$top"/scans/*.mac "$scratch"/man/*.mac "$scratch"/man/scans/*.mac; do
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
