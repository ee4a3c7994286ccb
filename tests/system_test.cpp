// The system layer's terminal check, the one rule that both programs' refusal
// to write binary output on a terminal rests on: standard output is put on
// each kind of file in turn, and only a terminal is one.
//
// On Windows the same rule asks for a console's mode (GetConsoleMode), which
// only a console's handle has: the NUL device, which the C runtime's _isatty
// takes for a terminal as it does any character device, a file and a pipe
// have none. tests/wine.sh and tests/wine_disk.sh run both programs there
// with their output on NUL, a file and a pipe; a headless run has no
// console to try.
#include "system.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace {

// Whether the layer takes standard output for a terminal while it is fd.
bool terminal_while_on(int fd) {
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    if (saved < 0 || dup2(fd, STDOUT_FILENO) < 0)
        throw std::runtime_error("cannot move standard output");
    const bool terminal = sys::output_is_terminal();
    dup2(saved, STDOUT_FILENO);
    close(saved);
    return terminal;
}

TEST(SystemLayer, OnlyATerminalIsATerminal) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    const struct {
        const char* what;
        int fd;
        bool terminal;
    } cases[] = {
        {"a pseudo-terminal", open(ptsname(master), O_RDWR | O_NOCTTY), true},
        {"the null device", open("/dev/null", O_WRONLY), false},
        {"a pipe", pipe_ends[1], false},
        {"a file", fileno(file), false},
    };
    for (const auto& c : cases) {
        ASSERT_GE(c.fd, 0) << c.what;
        EXPECT_EQ(terminal_while_on(c.fd), c.terminal) << c.what;
    }
    close(cases[0].fd);
    close(cases[1].fd);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    std::fclose(file);
    close(master);
}

} // namespace
