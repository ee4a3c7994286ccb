/*
 * Forks and executes the command under test with its standard streams redirected, then gathers its
 * exit state, peak memory and output. Input comes from a scratch file, or from a pipe that the
 * parent fills after the fork. Standard error goes to a scratch file, and standard output to
 * another, to a path the caller names or to a pseudo-terminal. The scratch files keep the same
 * names from run to run, so each run overwrites the last one's and two runs in one process must
 * not overlap.
 */
#include "run.h"
#include "support.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace test {

run_result run_program(const std::vector<std::string>& args, const std::string& input,
                       const run_options& options) {
    const std::string base = scratch_directory() + "/run";
    const std::string in_path = base + ".in", out_path = base + ".out", err_path = base + ".err";
    const char* stdout_path =
        options.stdout_path != nullptr ? options.stdout_path : out_path.c_str();
    int feed[2] = {-1, -1};
    if (options.through_pipe) {
        if (pipe(feed) != 0)
            throw std::runtime_error("pipe failed");
    } else {
        write_file(in_path, input);
    }

    // A pseudo-terminal for standard output, read while the program runs so
    // that a program that writes to it anyway cannot fill it and stall.
    int terminal = -1;
    std::string terminal_name;
    if (options.terminal_output) {
        terminal = posix_openpt(O_RDWR | O_NOCTTY);
        if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0 ||
            ptsname(terminal) == nullptr)
            throw std::runtime_error("no pseudo-terminal");
        terminal_name = ptsname(terminal);
        // Without O_NONBLOCK a read with nothing waiting would block, and the loop that polls for
        // the child's exit could not go on.
        fcntl(terminal, F_SETFL, fcntl(terminal, F_GETFL) | O_NONBLOCK);
        stdout_path = terminal_name.c_str();
    }
    std::string from_terminal;
    auto read_terminal = [&] {
        char chunk[4096];
        for (ssize_t n; terminal >= 0 && (n = read(terminal, chunk, sizeof chunk)) > 0;)
            from_terminal.append(chunk, static_cast<std::size_t>(n));
    };

    const pid_t child = fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0) {
        // An ignored signal stays ignored across fork and exec, so the default is restored here: a
        // program that writes to a closed pipe is then ended by SIGPIPE.
        signal(SIGPIPE, SIG_DFL);
        const int in = options.through_pipe ? feed[0] : open(in_path.c_str(), O_RDONLY);
        const int out = options.terminal_output
                            ? open(stdout_path, O_WRONLY | O_NOCTTY)
                            : open(stdout_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // chdir comes after the opens, so a relative stdout_path is resolved in the test's own
        // directory, but a relative path to the command in options.directory. Failure leaves
        // through _exit, which skips the inherited exit handler that would delete the parent's
        // scratch directory.
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 ||
            dup2(err, 2) < 0 || chdir(options.directory.c_str()) != 0)
            _exit(126);
        // If the child kept its copy of the write end, the program would never see the end of its
        // input.
        if (options.through_pipe)
            close(feed[1]);
        // The program's path, after the emulator's words in a cross build.
        static const char* const command[] = {PBM2PNTG_COMMAND};
        static const char* const drop_privileges[] = {"setpriv", "--reuid=nobody",
                                                      "--regid=nogroup", "--clear-groups"};
        std::vector<char*> argv;
        if (options.unprivileged)
            for (const char* word : drop_privileges)
                argv.push_back(const_cast<char*>(word));
        for (const char* word : command)
            argv.push_back(const_cast<char*>(word));
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    if (options.through_pipe) {
        // The program may stop reading early; its end of the pipe then closes.
        close(feed[0]);
        // With SIGPIPE ignored, a write to a pipe that the program has closed returns an error and
        // ends the loop, where the signal would kill the test itself.
        void (*previous)(int) = signal(SIGPIPE, SIG_IGN);
        // With piece_bytes 4, an input of 10 bytes goes out as 4, 4 and 2; with 0 it is offered
        // whole.
        const std::size_t piece =
            options.piece_bytes > 0 ? options.piece_bytes : std::max<std::size_t>(input.size(), 1);
        for (std::size_t done = 0; done < input.size();) {
            const ssize_t n =
                write(feed[1], input.data() + done, std::min(piece, input.size() - done));
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
            if (options.piece_bytes > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        signal(SIGPIPE, previous);
    }
    // Closing the write end is what signals end of input, so unless the pipe is to stay open it
    // must happen before the wait below.
    const bool keep_open = options.through_pipe && options.keep_open_seconds > 0;
    if (options.through_pipe && !keep_open)
        close(feed[1]);
    int wait_status = 0;
    rusage usage{};
    if (keep_open) {
        // A run that still waits for input at the deadline is ended.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::seconds(options.keep_open_seconds);
        // wait4 returns 0 while the child still runs. After the SIGKILL a blocking wait collects
        // it, and the result then has status -1 and signal SIGKILL.
        while (wait4(child, &wait_status, WNOHANG, &usage) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(child, SIGKILL);
                wait4(child, &wait_status, 0, &usage);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        close(feed[1]);
    } else if (terminal >= 0) {
        while (wait4(child, &wait_status, WNOHANG, &usage) == 0) {
            read_terminal();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Picks up what the program wrote between the last poll and its exit.
        read_terminal();
        close(terminal);
    } else {
        wait4(child, &wait_status, 0, &usage);
    }

    run_result result;
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    result.signal = WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0;
    result.peak_kib = usage.ru_maxrss;
    // terminal_output takes precedence over stdout_path; output sent to a caller's path is left
    // there and out stays empty.
    result.out = options.terminal_output          ? from_terminal
                 : options.stdout_path != nullptr ? std::string()
                                                  : read_file(out_path);
    result.err = read_file(err_path);
    return result;
}

run_options in_directory(const std::string& directory) {
    run_options options;
    options.directory = directory;
    return options;
}

run_options through_pipe() {
    run_options options;
    options.through_pipe = true;
    return options;
}

run_options output_to(const char* path) {
    run_options options;
    options.stdout_path = path;
    return options;
}

const std::string& scratch_directory() {
    static const std::string path = [] {
        // mkdtemp replaces the X characters in place, so the name has to be a writable array.
        char name[] = "/tmp/pbm2pntg-test-XXXXXX";
        if (mkdtemp(name) == nullptr)
            throw std::runtime_error("cannot make a temporary directory");
        return std::string(name);
    }();
    // Registered after path is constructed, so at exit the handler runs before path is destroyed
    // and can still use it.
    static const bool cleaned_at_exit =
        std::atexit([] { std::filesystem::remove_all(scratch_directory()); }) == 0;
    (void)cleaned_at_exit;
    return path;
}

} // namespace test
