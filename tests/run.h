// Runs the built program in a child process and captures what it does.
// POSIX only.
#ifndef PBM2PNTG_TESTS_RUN_H
#define PBM2PNTG_TESTS_RUN_H

#include <string>
#include <vector>

namespace test {

struct run_result {
    int status = -1;   // exit status, or -1 where the program did not exit normally
    int signal = 0;    // the signal that ended it, if one did
    long peak_kib = 0; // its maximum resident set size
    std::string out;
    std::string err;
};

struct run_options {
    std::string directory = ".";       // the working directory
    const char* stdout_path = nullptr; // where standard output goes, if not captured
    bool through_pipe = false;         // feed the input through a pipe, not a file
    // With through_pipe: keep the pipe open after the input, as a program that
    // waits for the document would, and stop the run after this many seconds.
    int keep_open_seconds = 0;
    // With through_pipe: write the input in pieces of this many bytes, with a
    // pause after each, so that every read of the program comes up short.
    std::size_t piece_bytes = 0;
    // Run the program as the user nobody and the group nogroup, through
    // util-linux's setpriv, which needs root: a root test run can then see
    // the failures that file modes cause.
    bool unprivileged = false;
    // Standard output is a pseudo-terminal; what comes through it is out.
    bool terminal_output = false;
};

// Options for the common cases, to be adjusted field by field where needed.
run_options in_directory(const std::string& directory); // run there
run_options through_pipe();                             // feed the input through a pipe
run_options output_to(const char* path);                // write standard output there

// Runs the built program with args, feeding it input on standard input.
run_result run_program(const std::vector<std::string>& args, const std::string& input,
                       const run_options& options = {});

// A fresh temporary directory for one test program, made once.
const std::string& scratch_directory();
} // namespace test

#endif
