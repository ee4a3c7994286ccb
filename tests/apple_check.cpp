// Apple's checker, fsck.hfs, run on the disks that the tests make.
#include "hfs_check.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace test {

namespace {

const char* const how_to_get_it =
    "Apple's checker fsck.hfs (Debian's hfsprogs, component non-free) is needed: ctest takes it "
    "with tests/apple_checker.sh into the build's apple-checker folder; run the tests through "
    "ctest, or run bash tests/apple_checker.sh DIR and set FSCK_HFS to the path it prints";

// The checker's path, or empty where there is none that runs.
std::string checker() {
    const char* named = std::getenv("FSCK_HFS");
    std::string path = named != nullptr && *named != '\0' ? named : PBM2PNTG_APPLE_CHECKER;
    std::error_code ignored;
    return std::filesystem::exists(path, ignored) ? path : std::string();
}

// Runs a command line with standard error joined to standard output.
int run(const std::string& command, std::string& output) {
#ifndef _WIN32
    FILE* pipe = popen(("{ " + command + "; } 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return -1;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, n);
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#else
    (void)command;
    output = "Apple's checker does not run on this system";
    return -1;
#endif
}

// Whether the checker's output has a line other than its headings (the
// lines of "** ", the version and the volume's name): each other line is a
// problem it found, even where its verdict is OK and its status 0.
bool only_headings(const std::string& output) {
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("** ", 0) == 0 || line.rfind("   Executing fsck_hfs", 0) == 0 ||
            line.rfind("   The volume name is ", 0) == 0)
            continue;
        return false;
    }
    return true;
}

} // namespace

// Runs the checker without writing on the file at path: whether it passes
// it, with what it said.
bool apple_checker_passes(const std::string& path, std::string& output) {
    const std::string fsck = checker();
    if (fsck.empty())
        throw std::runtime_error(how_to_get_it);
    const int status = run(quoted(fsck) + " -n -f " + quoted(path), output);
    return status == 0 && output.find("appears to be OK") != std::string::npos &&
           only_headings(output);
}

void expect_apple_checker_passes(const std::string& path) {
    ASSERT_FALSE(checker().empty()) << how_to_get_it;
    std::string output;
    EXPECT_TRUE(apple_checker_passes(path, output)) << "Apple's checker on " << path << ":\n"
                                                    << output;
}

void expect_apple_checker_passes(const std::vector<unsigned char>& image) {
#ifndef _WIN32
    char name[] = "/tmp/pbm2pntg-apple-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_NE(fd, -1) << "cannot make a temporary file";
    close(fd);
    write_bytes(name, image);
    expect_apple_checker_passes(std::string(name));
    std::remove(name);
#else
    (void)image;
    FAIL() << "Apple's checker does not run on this system";
#endif
}

std::string apple_checker_repair(const std::string& path) {
    const std::string fsck = checker();
    if (fsck.empty())
        throw std::runtime_error(how_to_get_it);
    std::string output;
    run(quoted(fsck) + " -y " + quoted(path), output);
    return output;
}

} // namespace test
