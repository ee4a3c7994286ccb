// Command lines run against the built program: exit status, message, and the
// document it writes.
#include "dither.h"
#include "random.h"
#include "run.h"
#include "support.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

// The whole of standard error after a usage fault, compared byte for byte, and also the first line
// of the help.
const std::string USAGE = "usage: pbm2pntg [-l left] [-r right] [-b bottom] [-t top] [pbmfile]\n";

// The message for a refused choice of columns. The right edge comes first, in the arguments as in
// the text, and the spacing differs between the two halves, "(= " and then "(=", which the exact
// comparison in check depends on.
std::string columns_error(long right, long left) {
    return "pbm2pntg: error in right (= " + std::to_string(right) +
           ") and/or left (=" + std::to_string(left) + ")\n";
}

// The same for rows, with the bottom first: rows_error(5, 10) ends in "bottom (= 5) and/or top
// (=10)".
std::string rows_error(long bottom, long top) {
    return "pbm2pntg: error in bottom (= " + std::to_string(bottom) +
           ") and/or top (=" + std::to_string(top) + ")\n";
}

// The columns and rows a page shows, counted from 0 with both ends included, so a whole 100 x 50
// image is {0, 99, 0, 49}. The order is left, right, top, bottom, while the two message helpers
// take the far edge first.
struct selection {
    int left, right, top, bottom;
};

// One command line. The image goes to standard input and is also stored as
// in.pbm in the working directory, where the words may name it. A case
// either expects a selection or the exact text on standard error.
struct cli_case {
    const char* name;
    std::vector<std::string> words;
    int width, height;
    selection expected;
    // Empty where the run is to succeed. Any other text makes check expect status 1 and skip the
    // selection.
    std::string error;
};

// Fills the place of the selection in cases that expect an error, where check returns before
// reading it.
constexpr selection NONE{};

// Runs one case and compares the status, both output streams and, on success, the decoded page. An
// ASSERT that fails in here leaves this function alone, so the caller's loop goes on to its next
// case.
void check(const cli_case& c) {
    SCOPED_TRACE(c.name);
    const test::bitmap image = test::noise_bitmap(c.width, c.height, 99);
    const std::string pbm = test::to_p4(image);
    test::write_file(test::scratch_directory() + "/in.pbm", pbm);

    // Standard input and in.pbm hold the same bytes, so one expected selection serves whether the
    // words name the file, give a dash or name nothing.
    const test::run_result result =
        test::run_program(c.words, pbm, test::in_directory(test::scratch_directory()));
    if (!c.error.empty()) {
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, c.error);
        // A failed run must leave standard output empty, so that a redirected document is not left
        // half written.
        EXPECT_EQ(result.out.size(), 0u) << "a failed run wrote to standard output";
        return;
    }
    // This has to stop the case, since the output of a failed run is no document to decode.
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    std::string why;
    const auto page = test::decode_document(result.out, &why);
    ASSERT_TRUE(page.has_value()) << why;
    const selection& s = c.expected;
    // The pages are compared inside EXPECT_TRUE, so a failure reports the limits below and not the
    // pixels of two whole pages.
    EXPECT_TRUE(*page == test::expected_page(image, s.left, s.right, s.top, s.bottom))
        << "the page does not show columns " << s.left << ".." << s.right << ", rows " << s.top
        << ".." << s.bottom;
}

TEST(CommandLine, SelectionDefaultsAndClamps) {
    // Without options a selection starts at 0 and ends at the image's last column and row or after
    // 576 columns and 720 rows, whichever comes first. A right or bottom that is given is cut to
    // the page counted from the other edge: with -l 100 -r 900 the right becomes 100 + 575 = 675.
    const std::vector<cli_case> cases = {
        {"no words", {}, 100, 50, {0, 99, 0, 49}, ""},
        {"large image", {}, 1000, 1000, {0, 575, 0, 719}, ""},
        {"page-sized image", {}, 576, 720, {0, 575, 0, 719}, ""},
        {"one short of the page", {}, 575, 719, {0, 574, 0, 718}, ""},
        {"one past the page", {}, 577, 721, {0, 575, 0, 719}, ""},
        {"left only", {"-l", "500"}, 1000, 1000, {500, 999, 0, 719}, ""},
        {"right cut to the page", {"-l", "100", "-r", "900"}, 1000, 1000, {100, 675, 0, 719}, ""},
        {"right beyond the page", {"-r", "600"}, 1000, 1000, {0, 575, 0, 719}, ""},
        {"bottom beyond the page", {"-b", "800"}, 1000, 1000, {0, 575, 0, 719}, ""},
        {"top only", {"-t", "10"}, 100, 50, {0, 99, 10, 49}, ""},
        {"top in the typical run", {"-t", "100"}, 1000, 1500, {0, 575, 100, 819}, ""},
        {"two columns", {"-l", "4", "-r", "5"}, 100, 50, {4, 5, 0, 49}, ""},
        {"up to the last column and row", {"-l", "98", "-t", "48"}, 100, 50, {98, 99, 48, 49}, ""},
        {"largest right", {"-r", "2147483647"}, 1000, 1000, {0, 575, 0, 719}, ""},
    };
    for (const cli_case& c : cases)
        check(c);
}

TEST(CommandLine, BadSelections) {
    // The numbers in the messages are those after defaults and cuts. With -l 500 -r 1200 the right
    // is first cut to 500 + 575 = 1075, which is still past the last column, 999. With -l
    // -2147483648 it becomes -2147483648 + 575 = -2147483073. A value beyond 32 bits is held at
    // the nearest 32-bit limit, a word that is no number counts as 0, and a selection needs at
    // least two columns and two rows.
    const std::vector<cli_case> cases = {
        {"right before left", {"-l", "10", "-r", "5"}, 1000, 1000, NONE, columns_error(5, 10)},
        {"bottom above top", {"-t", "10", "-b", "5"}, 1000, 1000, NONE, rows_error(5, 10)},
        {"negative left", {"-l", "-5"}, 100, 50, NONE, columns_error(99, -5)},
        {"left past the image", {"-l", "150"}, 100, 50, NONE, columns_error(99, 150)},
        {"top past the image", {"-t", "100"}, 100, 50, NONE, rows_error(49, 100)},
        {"right not a number", {"-r", "x"}, 100, 50, NONE, columns_error(0, 0)},
        {"one column", {"-l", "4", "-r", "4"}, 100, 50, NONE, columns_error(4, 4)},
        {"image one column wide", {}, 1, 50, NONE, columns_error(0, 0)},
        {"image one row high", {}, 50, 1, NONE, rows_error(0, 0)},
        {"image of width 0", {}, 0, 5, NONE, columns_error(-1, 0)},
        {"image of height 0", {}, 5, 0, NONE, rows_error(-1, 0)},
        {"columns reported first", {"-l", "-1", "-t", "-1"}, 100, 50, NONE, columns_error(99, -1)},
        {"clamped right past the image",
         {"-l", "500", "-r", "1200"},
         1000,
         1000,
         NONE,
         columns_error(1075, 500)},
        {"given bottom past the image", {"-b", "60"}, 100, 50, NONE, rows_error(60, 0)},
        {"selection beside the image",
         {"-l", "200", "-r", "300"},
         100,
         50,
         NONE,
         columns_error(300, 200)},
        {"largest left", {"-l", "2147483647"}, 100, 50, NONE, columns_error(99, 2147483647)},
        {"smallest left",
         {"-l", "-2147483648"},
         100,
         50,
         NONE,
         columns_error(-2147483073, -2147483648L)},
        {"left beyond 32 bits",
         {"-l", "99999999999"},
         100,
         50,
         NONE,
         columns_error(99, 2147483647)},
        {"left below 32 bits",
         {"-l", "-99999999999"},
         100,
         50,
         NONE,
         columns_error(-2147483073, -2147483648L)},
        {"largest top", {"-t", "2147483647"}, 100, 50, NONE, rows_error(49, 2147483647)},
        {"smallest top",
         {"-t", "-2147483648"},
         100,
         50,
         NONE,
         rows_error(-2147482929, -2147483648L)},
        {"largest left and right",
         {"-l", "2147483647", "-r", "2147483647"},
         100,
         50,
         NONE,
         columns_error(2147483647, 2147483647)},
    };
    for (const cli_case& c : cases)
        check(c);
}

TEST(CommandLine, WordsAndOperands) {
    // An option takes the word after it whatever that looks like: in "-l -r 5" the -r is the value
    // of -l, which leaves 5 as the file to open. The first operand ends the options, so any word
    // after it, a dash included, brings the usage line. A missing file is reported ahead of a
    // surplus word, which fixes the order of opening the file and checking for leftovers.
    const std::vector<cli_case> cases = {
        {"long option words", {"-left", "10", "-bottom", "30"}, 100, 50, {10, 99, 0, 30}, ""},
        {"value inside the option word is ignored", {"-l5", "in.pbm"}, 100, 50, {0, 99, 0, 49}, ""},
        {"later value wins", {"-l", "3", "-l", "7"}, 100, 50, {7, 99, 0, 49}, ""},
        {"value with white space, sign and tail", {"-l", " +12x"}, 100, 50, {12, 99, 0, 49}, ""},
        {"file operand", {"-t", "1", "in.pbm"}, 100, 50, {0, 99, 1, 49}, ""},
        {"dash is standard input", {"-"}, 100, 50, {0, 99, 0, 49}, ""},
        {"an option word is a value",
         {"-l", "-r", "5"},
         100,
         50,
         NONE,
         "pbm2pntg: 5: No such file or directory\n"},
        {"words after the dash", {"-", "-l", "5"}, 100, 50, NONE, USAGE},
        {"double dash", {"--", "in.pbm"}, 100, 50, NONE, USAGE},
        {"question mark", {"-?"}, 100, 50, NONE, USAGE},
        {"upper-case letter", {"-L", "5"}, 100, 50, NONE, USAGE},
        {"option after the operand", {"in.pbm", "-l", "5"}, 100, 50, NONE, USAGE},
        {"two operands", {"in.pbm", "in.pbm"}, 100, 50, NONE, USAGE},
        {"missing file before a surplus word",
         {"missing.pbm", "in.pbm"},
         100,
         50,
         NONE,
         "pbm2pntg: missing.pbm: No such file or directory\n"},
        {"option without its value", {"-l"}, 100, 50, NONE, USAGE},
        {"last option without its value", {"-t", "5", "-b"}, 100, 50, NONE, USAGE},
    };
    for (const cli_case& c : cases)
        check(c);
}

// A program that writes an image into the converter and waits for the
// document before it closes the pipe gets the document: the run ends with the
// image's last pixel, not with the end of the input.
TEST(CommandLine, PipeKeptOpenAfterTheImage) {
    const test::bitmap image = test::noise_bitmap(150, 90, 8);
    // Each input stops exactly at its last sample, apart from the P2 one. The P4 text needs its
    // length, 11, because its rows hold zero bytes: 7 bytes of header and two rows of 9 pixels,
    // each padded to 2 bytes. The P5 image has 3 x 2 samples of two bytes, and the P7 one 2 x 2
    // pixels of three samples, 12 bytes either way.
    const std::vector<std::pair<std::vector<std::string>, std::string>> runs = {
        {{}, test::to_p4(image)},
        {{}, test::to_p1(image)},
        {{}, std::string("P1 2 2 1001")},
        {{}, std::string("P4 9 2\n\x80\0\x80\0", 11)},
        {{"--dither=atkinson"}, std::string("P5 3 2 65535\n") + std::string(12, '\x40')},
        // a plain sample ends at the white space after it
        {{"--dither=bayer"}, std::string("P2 2 2 9 1 2 3 4\n")},
        {{"--dither=threshold"},
         std::string("P7\nWIDTH 2\nHEIGHT 2\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n") +
             std::string(12, '\x90')},
    };
    for (const auto& [args, input] : runs) {
        // The run whose input ends normally sets the document that the run with the open pipe must
        // match.
        const test::run_result closed = test::run_program(args, input);
        ASSERT_EQ(closed.status, 0) << closed.err;
        test::run_options kept_open = test::through_pipe();
        kept_open.keep_open_seconds = 5;
        const test::run_result open = test::run_program(args, input, kept_open);
        EXPECT_EQ(open.status, 0) << "the run waited for more input";
        EXPECT_EQ(open.out, closed.out);
    }
}

// The library's --dither words, wherever they stand, and their faults.
TEST(CommandLine, DitherWords) {
    const std::string dir = test::scratch_directory();
    // A 40 x 30 greymap whose samples climb by 7 and wrap at 256: sample 36 is 252 and sample 37
    // is 3. It holds many levels, so that different methods have something to differ on.
    std::string pgm = "P5 40 30 255\n";
    for (int i = 0; i < 40 * 30; ++i)
        pgm += static_cast<char>(i * 7 % 256);
    test::write_file(dir + "/grey.pgm", pgm);
    const test::run_options in_dir = test::in_directory(dir);

    // The first method and the last, by the table, in every place they may stand.
    const std::string method = DITHER_METHODS[0].word;
    // The entry just before the end of the table. The table needs at least two methods, or this
    // one would equal the first and the comparison of unlike pictures further down would fail.
    const std::string other = std::end(DITHER_METHODS)[-1].word;
    const test::run_result first =
        test::run_program({"--dither=" + method, "grey.pgm"}, "", in_dir);
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_TRUE(test::decode_document(first.out));
    // The two-word form, a place among the selection options and a repeated option must all give
    // the first run's document. In the last set the later method has to win.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"grey.pgm", "--dither", method},
             {"-l", "0", "--dither=" + method, "-t", "0", "grey.pgm"},
             {"--dither=" + other, "--dither=" + method, "grey.pgm"}}) {
        const test::run_result same = test::run_program(args, "", in_dir);
        EXPECT_EQ(same.status, 0) << same.err;
        EXPECT_EQ(same.out, first.out) << args[0] << " " << args[1];
    }
    // Shows that the two methods differ on this picture; otherwise the check that the later one
    // wins would pass whichever was used.
    EXPECT_NE(test::run_program({"--dither=" + other, "grey.pgm"}, "", in_dir).out, first.out);

    // Every method takes a greymap, and reads a bitmap as it is.
    const std::string pbm = test::to_p4(test::noise_bitmap(30, 20, 4));
    // The document of a bitmap without any --dither, which every method has to reproduce, as a
    // bitmap has no greys to dither.
    const std::string plain = test::run_program({}, pbm).out;
    // The faults name the methods in the table's order: "a, b, c and d".
    std::string methods;
    for (std::size_t i = 0; i < std::size(DITHER_METHODS); ++i) {
        const std::string word = DITHER_METHODS[i].word;
        const test::run_result grey = test::run_program({"--dither", word, "grey.pgm"}, "", in_dir);
        EXPECT_EQ(grey.status, 0) << word << ": " << grey.err;
        EXPECT_EQ(test::run_program({"--dither=" + word}, pbm).out, plain) << word;
        // Puts ", " before each middle word and " and " before the last. With four entries, i = 1
        // and i = 2 have i + 1 < 4 and take the comma, and i = 3 takes the "and".
        methods += (i == 0 ? "" : i + 1 < std::size(DITHER_METHODS) ? ", " : " and ") + word;
    }
    methods += "\n";
    // An unknown method, an empty one, and --dither as the last word with nothing after it. Each
    // message ends with the list built above, so a method added to the table needs no change here.
    for (const auto& [args, message] :
         std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"--dither=blue", "grey.pgm"},
              "unknown dither method 'blue'; the methods are " + methods},
             {{"--dither="}, "unknown dither method ''; the methods are " + methods},
             {{"grey.pgm", "--dither"}, "--dither needs a method: " + methods},
         }) {
        const test::run_result bad = test::run_program(args, "", in_dir);
        EXPECT_EQ(bad.status, 1);
        EXPECT_EQ(bad.err, "pbm2pntg: " + message);
        EXPECT_EQ(bad.out, "");
    }
    // The help counts only as the first word, yet it is found here behind --dither=bayer, because
    // the library's own words are taken out before the program reads the rest.
    const test::run_result help = test::run_program({"--dither=bayer", "--help"}, "");
    EXPECT_EQ(help.status, 0);
    // The library's part of the help after --dither, whose methods come from
    // the table, at the end of the help.
    EXPECT_NE(help.out.find("\nlibrary options, anywhere on the command line:\n"
                            "  --dither=METHOD  also read greyscale and colour images"),
              std::string::npos)
        << help.out;
    const std::string after_dither =
        "  --fit            with --dither: fit a picture larger than 576 x 720 to\n"
        "                   the page at its own proportions; --fit=enlarge fits a\n"
        "                   smaller one too\n"
        "  --contrast=C     with --dither: raise or lower the contrast by C, -100 to\n"
        "                   100; -20 maps the grey scale onto 10 to 90 %, which\n"
        "                   keeps the detail that atkinson loses at the ends\n"
        "  --brightness=B   with --dither: lighten or darken by B % of white, -100\n"
        "                   to 100; --contrast C and --brightness B work too\n"
        "  --help           print this help and exit (as the first word)\n"
        "  --version        print the version and exit (as the first word)\n";
    // If the help were shorter than the expected ending, the subtraction below would wrap round
    // and substr would throw, so the test stops here instead.
    ASSERT_GE(help.out.size(), after_dither.size());
    EXPECT_EQ(help.out.substr(help.out.size() - after_dither.size()), after_dither);
}

// The fit and the tones: their forms, wherever they stand, the last of each
// counting, and the selection made from the fitted picture.
TEST(CommandLine, FitAndToneWords) {
    // Most checks here compare one run's document with another's: equal where two ways of writing
    // the options mean the same, and different where an option must have an effect.
    const std::string dir = test::scratch_directory();
    // 1200 x 900 fits the page as 576 x 432.
    std::string pgm = "P5 1200 900 255\n";
    std::uint32_t seed = 12;
    // A ramp across each row, one step every 5 columns up to 1199 / 5 = 239, with a little noise
    // added so that the picture is not made of flat bands.
    for (int i = 0; i < 1200 * 900; ++i)
        pgm += static_cast<char>((i % 1200) / 5 + (test::next_random(seed) >> 29));
    test::write_file(dir + "/big.pgm", pgm);
    const test::run_options in_dir = test::in_directory(dir);
    // Runs the program on big.pgm's folder and returns the document. The status is checked in
    // here, so the comparisons below need not repeat it, and a run that fails is reported with its
    // message.
    auto run = [&](const std::vector<std::string>& args) {
        const test::run_result result = test::run_program(args, "", in_dir);
        EXPECT_EQ(result.status, 0) << result.err;
        return result.out;
    };

    // The picture without fit or tones, cut to the page, against which each option has to show a
    // change.
    const std::string plain = run({"--dither=atkinson", "big.pgm"});
    const std::string fit = run({"--dither=atkinson", "--fit", "big.pgm"});
    EXPECT_NE(fit, plain);
    // The library's words may follow the file name, although the program's own options may not.
    EXPECT_EQ(run({"big.pgm", "--fit", "--dither", "atkinson"}), fit);
    EXPECT_EQ(run({"--fit=enlarge", "--fit", "--dither=atkinson", "big.pgm"}), fit);
    const std::string toned = run({"--dither=atkinson", "--contrast=-20", "big.pgm"});
    EXPECT_NE(toned, plain);
    // The value may stand in a word of its own even when it starts with a minus sign, and of two
    // contrasts the later one, -20, replaces the +50 and is not added to it.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--contrast", "-20", "--dither=atkinson", "big.pgm"},
             {"--dither=atkinson", "big.pgm", "--contrast=+50", "--contrast=-20"},
             {"-l", "0", "--contrast", "-20", "-t", "0", "--dither=atkinson", "big.pgm"}})
        EXPECT_EQ(run(args), toned) << args[0] << " " << args[1];
    const std::string lighter = run({"--dither=atkinson", "--brightness=10", "big.pgm"});
    EXPECT_NE(lighter, plain);
    EXPECT_EQ(run({"--brightness", "-5", "--brightness", "10", "--dither=atkinson", "big.pgm"}),
              lighter);
    // A tone of 0 changes nothing.
    EXPECT_EQ(run({"--dither=atkinson", "--contrast=0", "--brightness=-0", "big.pgm"}), plain);

    // The options select from the fitted picture, 432 rows high.
    EXPECT_EQ(
        test::run_program({"--fit", "--dither=atkinson", "-b", "432", "big.pgm"}, "", in_dir).err,
        rows_error(432, 0));
    // Row 431 is the last of the 432 fitted rows, so asking for it changes nothing. The run before
    // it asks for row 432, one too many, although the file itself has 900 rows: the limits are
    // checked against the fitted height.
    EXPECT_EQ(run({"--fit", "--dither=atkinson", "-b", "431", "big.pgm"}), fit);

    const std::string range = "give a whole number from -100 to 100\n";
    const std::string needs =
        " needs --dither: give --dither=atkinson (or another method) with it\n";
    // A tone of 0 still needs --dither, and where two options lack it the message names the one
    // that stands first on the line. Unlike the selection options, which read " +12x" as 12, these
    // refuse a value with anything after its digits, so 050x and 5% are faults. A value that is
    // missing before the file name takes the file name as the value.
    for (const auto& [args, message] :
         std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"--fit", "big.pgm"}, "--fit" + needs},
             {{"--fit=enlarge", "big.pgm"}, "--fit" + needs},
             {{"big.pgm", "--contrast=-20"}, "--contrast" + needs},
             {{"--brightness", "5", "--contrast=5", "big.pgm"}, "--brightness" + needs},
             {{"--contrast=0", "big.pgm"}, "--contrast" + needs},
             {{"--dither=atkinson", "--fit=small", "big.pgm"},
              "bad value 'small' for --fit: give --fit or --fit=enlarge\n"},
             {{"--dither=atkinson", "--fit=", "big.pgm"},
              "bad value '' for --fit: give --fit or --fit=enlarge\n"},
             {{"--dither=atkinson", "--contrast=101", "big.pgm"},
              "bad value '101' for --contrast: " + range},
             {{"--dither=atkinson", "--contrast=-101", "big.pgm"},
              "bad value '-101' for --contrast: " + range},
             {{"--dither=atkinson", "--contrast=00000000000000000000050x", "big.pgm"},
              "bad value '00000000000000000000050x' for --contrast: " + range},
             {{"--dither=atkinson", "--brightness=5%", "big.pgm"},
              "bad value '5%' for --brightness: " + range},
             {{"--dither=atkinson", "--brightness=", "big.pgm"},
              "bad value '' for --brightness: " + range},
             {{"--dither=atkinson", "--brightness", "big.pgm"},
              "bad value 'big.pgm' for --brightness: " + range},
             {{"--dither=atkinson", "--contrast=1.5", "big.pgm"},
              "bad value '1.5' for --contrast: " + range},
             {{"big.pgm", "--dither=atkinson", "--contrast"},
              "--contrast needs a value: a whole number from -100 to 100\n"},
         }) {
        const test::run_result bad = test::run_program(args, "", in_dir);
        EXPECT_EQ(bad.status, 1) << message;
        EXPECT_EQ(bad.err, "pbm2pntg: " + message);
        EXPECT_EQ(bad.out, "");
    }
    // A word that only starts like one of them is left to the converter,
    // whose options it is not.
    EXPECT_EQ(test::run_program({"--dither=atkinson", "--fitted", "big.pgm"}, "", in_dir).err,
              USAGE);
}

// The search works on the page as it is written: the selection of the
// floyd-steinberg picture, searched against the selection's levels alone,
// as the white paper around it counts no error and stays white, so that
// the picture outside the selection plays no part.
TEST(CommandLine, SearchSeesThePage) {
    const int width = 700, height = 300;
    // The same levels as in the file, kept in 16 bits for the calls to the library made below, so
    // that the expected page can be worked out without the program.
    std::vector<std::vector<std::uint16_t>> grey(height);
    std::string pgm = "P5 700 300 255\n";
    std::uint32_t seed = 31;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int level = (x + y) * 250 / (width + height) + (test::next_random(seed) >> 29);
            pgm += static_cast<char>(level);
            // A factor of 257 takes the 8-bit range onto the 16-bit one: 100 becomes 25700, and
            // 255 becomes 65535.
            grey[static_cast<std::size_t>(y)].push_back(static_cast<std::uint16_t>(level * 257));
        }
    test::write_file(test::scratch_directory() + "/grey.pgm", pgm);
    // One state serves the whole picture, and its rows go in from top to bottom, since error
    // diffusion carries each row's error into the next.
    dither_state state = start_dither(dither_method::floyd_steinberg, width);
    // The picture is dithered whole, and the selection is cut from the result afterwards.
    // Dithering the selection alone would start from other errors and give other pixels.
    std::vector<std::vector<unsigned char>> dithered(height, std::vector<unsigned char>(width));
    for (int y = 0; y < height; ++y)
        dither_row(state, grey[static_cast<std::size_t>(y)].data(),
                   dithered[static_cast<std::size_t>(y)].data());

    // Selections inside the picture, from its corner and, with the near
    // edges left out, to the picture's far edges.
    struct search_case {
        std::vector<std::string> words;
        // The selection the words stand for, both ends included, as the test itself needs it to
        // cut out the levels and pixels.
        int left, right, top, bottom;
    };
    const std::vector<search_case> cases = {
        {{"-l", "50", "-r", "349", "-t", "20", "-b", "219"}, 50, 349, 20, 219},
        {{"-r", "200", "-b", "99"}, 0, 200, 0, 99},
        {{"-l", "300", "-t", "100"}, 300, 699, 100, 299},
        // The library takes its own words out from among the program's
        // before it reads the selection.
        {{"-l", "300", "--dither=search", "-t", "100"}, 300, 699, 100, 299},
    };
    for (const search_case& c : cases) {
        SCOPED_TRACE(c.words[0] + " " + c.words[1]);
        // Both ends belong to the selection, hence the 1: columns 50 to 349 are 300 columns.
        const int columns = c.right - c.left + 1, rows = c.bottom - c.top + 1;
        // A fresh copy for each case, because search_page works on the pixels in place and
        // dithered has to stay as it was for the next case.
        std::vector<std::vector<unsigned char>> picture;
        std::vector<unsigned char*> picture_rows;
        std::vector<const std::uint16_t*> level_rows;
        for (int y = c.top; y <= c.bottom; ++y) {
            const auto& row = dithered[static_cast<std::size_t>(y)];
            picture.emplace_back(row.begin() + c.left, row.begin() + c.right + 1);
            // The levels are not copied: each pointer goes into the full row at the selection's
            // left edge, so that column 0 of the levels and of the picture are the same pixel.
            level_rows.push_back(grey[static_cast<std::size_t>(y)].data() + c.left);
        }
        for (auto& row : picture)
            picture_rows.push_back(row.data());
        search_page(picture_rows.data(), level_rows.data(), columns, rows);
        // The selection sits in the middle of the page, and an odd pixel left over goes to the
        // right or the bottom: 201 columns leave 375, which makes 187 white columns on the left
        // and 188 on the right.
        const int page_left = (576 - columns) / 2, page_top = (720 - rows) / 2;
        // Zero is white paper, so whatever the loops below do not fill is the margin.
        std::vector<unsigned char> expected(576 * 720, 0);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < columns; ++x)
                expected[static_cast<std::size_t>((page_top + y) * 576 + page_left + x)] =
                    picture[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];

        std::vector<std::string> words = c.words;
        // The method is put in front of the case's words and the file name behind them, as no
        // selection option may follow the file. The last case then holds the method twice.
        words.insert(words.begin(), "--dither=search");
        words.push_back("grey.pgm");
        const test::run_options in_dir = test::in_directory(test::scratch_directory());
        const test::run_result result = test::run_program(words, "", in_dir);
        ASSERT_EQ(result.status, 0) << result.err;
        std::string why;
        const auto written = test::decode_document(result.out, &why);
        ASSERT_TRUE(written.has_value()) << why;
        EXPECT_TRUE(written->pixels == expected);
        // Every --dither=search is replaced, including the second one in the last case, which
        // would otherwise win and run the search again.
        std::replace(words.begin(), words.end(), std::string("--dither=search"),
                     std::string("--dither=floyd-steinberg"));
        // The search must have changed the page; if it left the floyd-steinberg picture as it was,
        // the comparison above could pass without proving that it ran.
        EXPECT_NE(result.out, test::run_program(words, "", in_dir).out);
    }
}

// The document is never written to a terminal; the help and the version
// are.
TEST(CommandLine, NoDocumentToATerminal) {
    test::run_options terminal;
    terminal.terminal_output = true;
    const std::string pbm = test::to_p4(test::noise_bitmap(30, 20, 4));
    // The refusal must come with no option, with a dither method and with a selection alike, and
    // with nothing written to standard output.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{}, {"--dither=bayer", "-"}, {"-l", "x"}}) {
        const test::run_result result = test::run_program(args, pbm, terminal);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "pbm2pntg: standard output is a terminal; redirect the document to "
                              "a file, as in pbm2pntg FILE > page.mac\n");
        EXPECT_EQ(result.out, "");
    }
    const test::run_result help = test::run_program({"--help"}, "", terminal);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: pbm2pntg", 0), 0u) << help.out;
    EXPECT_EQ(test::run_program({"--version"}, "", terminal).status, 0);
}

// Input that arrives a few bytes at a time: a short read is not the end.
TEST(CommandLine, InputInSmallPieces) {
    const test::bitmap image = test::noise_bitmap(40, 9, 3);
    for (const std::string& pbm : {test::to_p4(image), test::to_p1(image)}) {
        // With single bytes every number in the header and every row is split between reads. With
        // 5 bytes the pieces are as long as a packed row of 40 pixels, but the header puts them
        // out of step with the rows unless its length is a multiple of 5.
        for (const std::size_t piece : {std::size_t{1}, std::size_t{5}}) {
            test::run_options options = test::through_pipe();
            options.piece_bytes = piece;
            const test::run_result result = test::run_program({}, pbm, options);
            EXPECT_EQ(result.status, 0) << result.err;
            EXPECT_EQ(result.out, test::run_program({}, pbm).out);
        }
    }
}

// Linux's /dev/full takes no byte.
TEST(CommandLine, WriteErrorIsAFailure) {
#ifdef __linux__
    // The image is a good one, so the failure can come only from writing the document, and the run
    // must report it in its status as well as its message.
    const test::run_result result = test::run_program({}, test::to_p4(test::noise_bitmap(100, 50)),
                                                      test::output_to("/dev/full"));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "pbm2pntg: error writing output: No space left on device\n");
#else
    GTEST_SKIP() << "needs Linux's /dev/full";
#endif
}

// GraphicsMagick, where it is installed, reads the document as an independent
// MacPaint decoder.
TEST(CommandLine, IndependentReaderAgrees) {
    // A missing gm fails the test and does not skip it, so that the independent check cannot drop
    // out unnoticed.
    ASSERT_EQ(std::system("gm version >/dev/null 2>&1"), 0)
        << "GraphicsMagick's gm is not installed; this test needs it as the independent reader "
           "of documents: apt-get install graphicsmagick";
    const std::string dir = test::scratch_directory();
    // An image smaller than the page, one that fills it exactly, one cut on both sides, and a tiny
    // one.
    for (const auto& [width, height] : {std::pair{100, 50}, {576, 720}, {1000, 1000}, {3, 2}}) {
        const test::bitmap image = test::noise_bitmap(width, height, 17);
        const test::run_result result = test::run_program({}, test::to_p4(image));
        ASSERT_EQ(result.status, 0);
        test::write_file(dir + "/page.mac", result.out);
        // The "mac:" prefix names the input format, so the reader does not have to work it out
        // from the file.
        ASSERT_EQ(std::system(("gm convert mac:" + dir + "/page.mac " + dir + "/page.pbm").c_str()),
                  0);
        // The reader writes a raw PBM, which the test helper also writes.
        const test::bitmap page =
            test::expected_page(image, 0, std::min(width, 576) - 1, 0, std::min(height, 720) - 1);
        EXPECT_EQ(test::read_file(dir + "/page.pbm"), test::to_p4(page)) << width << "x" << height;
    }
}

} // namespace

namespace {

TEST(CommandLine, HelpAndVersion) {
    const test::run_result help = test::run_program({"--help"}, "");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    // With a start position of 0, rfind can match only at the beginning, so this asks whether the
    // help starts with the usage line and an empty one.
    EXPECT_EQ(help.out.rfind(USAGE + "\n", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("  -b bottom"), std::string::npos);

    // A first word of --version settles the run, and the word after it is not taken for a file.
    const test::run_result version = test::run_program({"--version", "ignored"}, "");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "pbm2pntg " PBM2PNTG_VERSION "\n");

    // Anywhere else they are ordinary words.
    test::write_file(test::scratch_directory() + "/in.pbm", "P1 2 2 1001");
    // Here --help is the value of -l and, being no number, counts as 0. The run then shows columns
    // 0 to 9 of the 20 x 2 image and succeeds.
    const test::run_result value =
        test::run_program({"-l", "--help", "-r", "9"}, "P1 20 2 " + std::string(40, '1'));
    EXPECT_EQ(value.status, 0) << value.err;
    const test::run_options in_scratch = test::in_directory(test::scratch_directory());
    // After the file name --help is a surplus word, and after "-t 1" --version is an unknown
    // option, so both runs give the usage line.
    EXPECT_EQ(test::run_program({"in.pbm", "--help"}, "", in_scratch).err, USAGE);
    EXPECT_EQ(test::run_program({"-t", "1", "--version"}, "").err, USAGE);
}

} // namespace

namespace {

// The selection rules, written out once more as plainly as they are stated:
// defaults, the cut to a page, then the checks, columns first.
std::string model_error(int width, int height, std::optional<long> l, std::optional<long> r,
                        std::optional<long> t, std::optional<long> b, selection* s) {
    long left = l.value_or(0), top = t.value_or(0);
    // A given right is cut to the page, and a missing one is the image's last column or the
    // page's, whichever is nearer: at left 500 in 1000 columns, 500 + 576 passes the width, so it
    // is 999. A given right is not cut to the image, which is why the check below can still refuse
    // it.
    long right =
        r ? (*r - left > 575 ? left + 575 : *r) : (left + 576 > width ? width - 1 : left + 575);
    long bottom =
        b ? (*b - top > 719 ? top + 719 : *b) : (top + 720 > height ? height - 1 : top + 719);
    if (right <= left || left < 0 || right - left + 1 > 576 || right >= width)
        return columns_error(right, left);
    // Reached only with good columns, so where both directions are wrong the columns are the ones
    // reported.
    if (bottom <= top || top < 0 || bottom - top + 1 > 720 || bottom >= height)
        return rows_error(bottom, top);
    *s = {static_cast<int>(left), static_cast<int>(right), static_cast<int>(top),
          static_cast<int>(bottom)};
    // The selection is filled in on this path alone; after an error *s keeps what the caller put
    // there.
    return "";
}

TEST(CommandLine, RandomCommandLinesMatchTheModel) {
    // A fixed seed, so that a failing trial comes back when the test is run again with the same
    // standard library.
    std::mt19937 random(2026);
    auto pick = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    for (int trial = 0; trial < 300; ++trial) {
        // The sizes reach to both sides of the page's 576 x 720, and include a single column or
        // row, which has to be refused.
        cli_case c{"random", {}, pick(1, 1300), pick(1, 1600), NONE, ""};
        // In the order left, right, top, bottom, which the letters below and the arguments of
        // model_error share. An empty one means that the option is not given.
        std::optional<long> value[4];
        const char* letters[4] = {"-l", "-r", "-t", "-b"};
        for (int o = 0; o < 4; ++o) {
            // Leaves out about one option in three, so that the defaults are tried together with
            // given values.
            if (pick(0, 2) == 0)
                continue;
            const int size = o < 2 ? c.width : c.height;
            // From just below 0 to 800 past the image's size, more than a page in either
            // direction, so that negative, cut and out-of-range values all come up.
            value[o] = pick(-3, size + 800);
            c.words.push_back(letters[o]);
            c.words.push_back(std::to_string(*value[o]));
        }
        // On success the model also writes the selection into the case, and the empty text it
        // returns tells check to compare the page.
        c.error =
            model_error(c.width, c.height, value[0], value[1], value[2], value[3], &c.expected);
        std::string line;
        for (const std::string& w : c.words)
            line += w + " ";
        SCOPED_TRACE(line + "on " + std::to_string(c.width) + "x" + std::to_string(c.height));
        check(c);
        // Stops at the first trial that fails, since check returns normally even then and the
        // remaining trials could bury its report.
        if (HasFailure())
            break;
    }
}

} // namespace
