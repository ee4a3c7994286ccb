# shellcheck shell=bash
# Compares two builds of the program run on the same command lines; sourced,
# after tally.sh, by the scripts that check a build for another system
# against this machine's. The sourcing script names the two builds with
# builds, and runs its checks in a scratch folder, where the runs leave their
# files.
#
# A check names one run by the program's arguments, which no shell reads
# again: a path with spaces or any other character is one word. Before them,
# these words say how the run is fed and where its output goes:
#   --stdin=FILE      standard input redirected from FILE (P <FILE)
#   --pipe=FILE       standard input through a pipe (cat FILE | P)
#   --open-pipe=FILE  through a pipe that stays open after FILE, as a program
#                     that waits for the document would hold it
#   --out-pipe        standard output through a pipe (P | cat)

reference=() other=()
# builds REFERENCE_WORD... -- OTHER_WORD...: the words that start each build,
# for instance builds /path/to/pbm2pntg -- wine /path/to/pbm2pntg.exe
builds() {
    reference=() other=()
    while [ $# -gt 0 ] && [ "$1" != -- ]; do
        reference+=("$1")
        shift
    done
    shift
    other=("$@")
}

# emulated_builds NATIVE WORD...: the native program against the build that
# WORDs start, as tests/cross.sh takes them (an emulator, its options, the
# program). Every word that names a file is made absolute, since the runs
# happen in a scratch folder.
emulated_builds() {
    local native word words=()
    native=$(realpath "$1")
    shift
    for word in "$@"; do
        [ -e "$word" ] && word=$(realpath "$word")
        words+=("$word")
    done
    builds "$native" -- "${words[@]}"
}

# through_open_pipe WORD...: runs the words with standard input (a file)
# copied into a pipe that stays open after it; a run that waits for more
# input is ended after 20 seconds.
through_open_pipe() {
    rm -f feed
    mkfifo feed
    exec 3<>feed
    cat >&3
    timeout 20 "$@" <feed
    local status=$?
    exec 3>&-
    return $status
}

# The run that the last check named, as read_run leaves it.
feed='' source='' out_pipe=false arguments=()
# read_run [FEED]... ARGUMENT...: reads a check's words (see the top).
read_run() {
    feed='' source='' out_pipe=false
    while [ $# -gt 0 ]; do
        case $1 in
        --stdin=* | --pipe=* | --open-pipe=*)
            feed=${1%%=*} source=${1#*=}
            feed=${feed#--}
            ;;
        --out-pipe) out_pipe=true ;;
        *) break ;;
        esac
        shift
    done
    arguments=("$@")
}

# The run as a command line, for a failed check.
described() {
    local text=P
    [ ${#arguments[@]} -eq 0 ] || text+=$(printf ' %q' "${arguments[@]}")
    case $feed in
    stdin) text+=" <$(printf '%q' "$source")" ;;
    pipe) text="cat $(printf '%q' "$source") | $text" ;;
    open-pipe) text="$text <$(printf '%q' "$source") (held open)" ;;
    esac
    if $out_pipe; then
        text+=' | cat'
    fi
    printf '%s' "$text"
}

# fed WORD...: the words and the run's arguments, fed as the run says.
fed() {
    case $feed in
    '') "$@" "${arguments[@]}" ;;
    stdin) "$@" "${arguments[@]}" <"$source" ;;
    pipe)
        # The program must read a pipe here, not the file.
        # shellcheck disable=SC2002
        cat "$source" | "$@" "${arguments[@]}"
        ;;
    open-pipe) through_open_pipe "$@" "${arguments[@]}" <"$source" ;;
    esac
}

# one_run WORD...: the run, started by the words.
one_run() {
    if $out_pipe; then
        fed "$@" | cat
    else
        fed "$@"
    fi
}

# run_both: runs the run under both builds; leaves each one's status,
# standard output and standard error in files.
run_both() {
    one_run "${reference[@]}" >reference.out 2>reference.err
    echo $? >reference.status
    one_run "${other[@]}" >other.out 2>other.err
    echo $? >other.status
}

# Whether the two runs ended with the same status and printed the same.
alike() {
    cmp -s reference.status other.status && cmp -s reference.out other.out &&
        cmp -s reference.err other.err
}

# What the two runs did, for a failed check.
both_runs() {
    echo "status $(cat reference.status) and $(cat other.status)," \
        "$(wc -c <reference.out) and $(wc -c <other.out) bytes out," \
        "'$(head -c 200 reference.err)' and '$(head -c 200 other.err)'"
}

# same_document [FEED]... ARGUMENT...: both write the same document and
# nothing else.
same_document() {
    read_run "$@"
    run_both
    if [ "$(cat reference.status)" = 0 ] && [ ! -s reference.err ] && alike; then
        pass
    else
        fail "$(described): $(both_runs)"
    fi
}

# same_failure [FEED]... ARGUMENT...: both fail with the same status and
# message, and write nothing on standard output.
same_failure() {
    read_run "$@"
    run_both
    if [ "$(cat reference.status)" != 0 ] && [ ! -s reference.out ] && alike; then
        pass
    else
        fail "$(described): $(both_runs)"
    fi
}

# same_text [FEED]... ARGUMENT...: both end with the same status and print
# the same texts.
same_text() {
    read_run "$@"
    run_both
    if alike; then
        pass
    else
        fail "$(described): $(both_runs)"
    fi
}

# on_null WORD...: the run, started by the words, with standard output on
# the null device: /dev/null, or for a Windows build under Wine (words that
# start with wine) the NUL device, through cmd's > NUL, as a Windows user
# gives it. The C runtime takes NUL for a character device, as it takes a
# console, so this is where a terminal check that asks it goes wrong. The
# arguments go through cmd's parsing again: plain file names only.
on_null() {
    if [ "$1" = wine ]; then
        wine cmd /c "$(winepath -w "$2")" "${@:3}" "${arguments[@]}" '>' NUL
    else
        "$@" "${arguments[@]}" >/dev/null
    fi
}

# same_on_null ARGUMENT...: both succeed with standard output on the null
# device, and print the same on standard error (nothing, for the
# reference).
same_on_null() {
    read_run "$@"
    : >reference.out
    : >other.out
    on_null "${reference[@]}" 2>reference.err
    echo $? >reference.status
    on_null "${other[@]}" 2>other.err
    echo $? >other.status
    if [ "$(cat reference.status)" = 0 ] && [ ! -s reference.err ] && alike; then
        pass
    else
        fail "$(described) >NUL: $(both_runs)"
    fi
}

# same_file START FILE [FEED]... ARGUMENT...: both end alike and leave the
# same FILE, byte for byte, each run starting from a copy of START (or from
# no FILE at all where START is empty): a disk image that the run makes or
# changes, say. Where the sourcing script has apple_check (tests/apple.sh),
# a disk that the runs made or changed is checked with Apple's checker too.
same_file() {
    local start=$1 file=$2 name
    shift 2
    read_run "$@"
    for name in reference other; do
        rm -f "$file"
        [ -z "$start" ] || cp "$start" "$file"
        if [ "$name" = reference ]; then
            one_run "${reference[@]}" >reference.out 2>reference.err
        else
            one_run "${other[@]}" >other.out 2>other.err
        fi
        echo $? >"$name.status"
        if [ -e "$file" ]; then mv "$file" "$name.file"; else rm -f "$name.file"; fi
    done
    if alike && [ -e reference.file ] && cmp -s reference.file other.file; then
        pass
    else
        fail "$(described): $(both_runs), $file $(cmp reference.file other.file 2>&1)"
    fi
    # Apple's checker judges HFS; an MFS volume (its signature at byte 1024)
    # is the C++ suite's checker's.
    if declare -F apple_check >/dev/null && [ "$(cat reference.status)" = 0 ] && [ -e reference.file ] &&
        [ "$(od -An -tx1 -j1024 -N2 reference.file | tr -d ' ')" != d2d7 ]; then
        apple_check reference.file
    fi
}
