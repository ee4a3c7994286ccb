# shellcheck shell=bash
# Sourced by the test scripts that run another program as an independent
# check: where one is missing, the script ends at once with status 2,
# naming the command and the Debian package that has it. A check that
# cannot run must never pass for one that ran.

# needs PACKAGE COMMAND...: every COMMAND is on the PATH, or the script ends.
needs() {
    local package=$1 tool
    shift
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null 2>&1; then
            echo "$(basename "$0"): needs $tool, which is not installed (Debian: apt-get install $package)" >&2
            exit 2
        fi
    done
}

# needs_imagemagick: ImageMagick's convert, not another program of that name.
needs_imagemagick() {
    needs imagemagick convert
    if ! convert -version 2>/dev/null | grep -q ImageMagick; then
        echo "$(basename "$0"): needs ImageMagick's convert, and $(command -v convert) is another program (Debian: apt-get install imagemagick)" >&2
        exit 2
    fi
}

# needs_hfsutils: the hfsutils commands that the scripts run.
needs_hfsutils() {
    needs hfsutils hformat hmount humount hls hcopy hattrib hmkdir hdel hrename
}

# needs_for_command LINE: what a shell command line runs of these tools, as
# a word at its start or after a pipe, a ; or a &&.
needs_for_command() {
    local start='(^|[|;&(][[:space:]]*)'
    if [[ $1 =~ ${start}gm[[:space:]] ]]; then needs graphicsmagick gm; fi
    if [[ $1 =~ ${start}convert[[:space:]] ]]; then needs_imagemagick; fi
    if [[ $1 =~ ${start}h(format|mount|umount|ls|copy|attrib|mkdir|del|rename)[[:space:]] ]]; then
        needs_hfsutils
    fi
    return 0
}
