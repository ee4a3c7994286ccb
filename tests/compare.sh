# Compares two builds of the program run on the same command lines; sourced,
# after tally.sh, by the scripts that check a build for another system
# against this machine's. The sourcing script sets reference and other to
# the words that start each build, as eval reads them, and runs its checks in
# a scratch folder, where the runs leave their files.

# run_both COMMAND: runs COMMAND, with $P standing for the program, under
# both builds; leaves each one's status, standard output and standard error
# in files.
run_both() {
    P="$reference" eval "$1" >reference.out 2>reference.err
    echo $? >reference.status
    P="$other" eval "$1" >other.out 2>other.err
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

# same_document COMMAND: both write the same document and nothing else.
same_document() {
    run_both "$1"
    if [ "$(cat reference.status)" = 0 ] && [ ! -s reference.err ] && alike; then
        pass
    else
        fail "$1: $(both_runs)"
    fi
}

# same_failure COMMAND: both fail with the same status and message, and write
# nothing on standard output.
same_failure() {
    run_both "$1"
    if [ "$(cat reference.status)" != 0 ] && [ ! -s reference.out ] && alike; then
        pass
    else
        fail "$1: $(both_runs)"
    fi
}

# same_text COMMAND: both end with the same status and print the same texts.
same_text() {
    run_both "$1"
    if alike; then
        pass
    else
        fail "$1: $(both_runs)"
    fi
}
