/*
 * Runs bitloom_program_name over a table of command words, each with a flag for the Windows rules,
 * and compares the text it returns with the name expected.
 */
#include "program_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One row of the table: the word, whether Windows rules hold, and the name expected.
struct name_case {
    const char* word;
    bool windows;
    const char* name;
};

// The name that messages start with, from word 0 as each system gives it.
TEST(ProgramName, LastPartOfWordZero) {
    const std::vector<name_case> cases = {
        {"pbm2pntg", false, "pbm2pntg"},
        {"/usr/local/bin/pbm2pntg", false, "pbm2pntg"},
        {"build/release/pbm2pntg.exe", false, "pbm2pntg.exe"},
        {"dir/", false, ""},
        {"Z:\\work\\build\\pbm2pntg.exe", true, "pbm2pntg"},
        {"C:pbm2pntg.exe", true, "pbm2pntg"},
        {"C:\\TOOLS\\PBM2PNTG.EXE", true, "PBM2PNTG"},
        {"pbm2pntg.Exe", true, "pbm2pntg"},
        {"pbm2pntg", true, "pbm2pntg"},
        {"a.exe.txt", true, "a.exe.txt"},
        {".exe", true, ".exe"},
        {"D:", true, ""},
    };
    for (const name_case& c : cases) {
        std::size_t length = 99;
        // The name is the returned pointer with the length, not a terminated string:
        // "C:pbm2pntg.exe" gives 8 characters, without its ".exe".
        const char* name = bitloom_program_name(c.word, c.windows, &length);
        EXPECT_EQ(std::string(name, length), c.name) << c.word;
    }
}

} // namespace
