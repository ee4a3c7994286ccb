// Inputs that are not readable PBM images, each of which must end the run
// with status 1, one message naming the input, nothing on standard output,
// and little memory whatever sizes the header claims.
#include "run.h"
#include "support.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// No bad input may cost more than this, though some claim terabytes.
constexpr long MEMORY_BOUND_KIB = 100 * 1024;

// The checks are EXPECT, not ASSERT, so a wrong status does not hide a wrong message, and a loop
// over a table goes on to its next file. The caller gives the message without the program's name
// and the newline, which are added here.
void expect_rejected(const test::run_result& result, const std::string& message) {
    EXPECT_EQ(result.status, 1);
    // Equality over the whole of standard error, so a second line or a stray warning fails as
    // surely as a wrong text.
    EXPECT_EQ(result.err, "pbm2pntg: " + message + "\n");
    // Comparing sizes, not contents, makes a failure print a byte count instead of raw output
    // bytes.
    EXPECT_EQ(result.out.size(), 0u) << "a failed run wrote to standard output";
    // The peak is in KiB, so the bound is 102400, and reaching it exactly already fails.
    EXPECT_LT(result.peak_kib, MEMORY_BOUND_KIB);
}

// The name serves twice: as the operand, and as the start of the expected message, "name:
// message". So the message holds just what follows that colon and space. It is a std::string
// because many entries are joined from the constants below.
struct bad_file {
    const char* name; // in tests/data/bad, named after the fault it shows
    std::string message;
};

// Pictures of other formats, given by mistake, are named for what they are,
// with advice that points at the manual by the program's own name.
const std::string CONVERT =
    ", not a PBM bitmap; convert it to a bitmap first (see CONVERTING in pbm2pntg(1))";
// For the formats that the program reads once a dither method is given. The text starts with its
// comma so that it can follow a phrase such as "a PAM image".
const std::string DITHER = ", not a PBM bitmap; give --dither=atkinson (or another method) to "
                           "dither it, or convert it first (see CONVERTING in pbm2pntg(1))";
const std::string NO_CONVERSION = ", not a PBM bitmap; it needs no conversion";
// Built from DITHER while the program starts up. Objects in one source file are initialized in the
// order they are defined, so this must stay below DITHER.
const std::string PGM = "a PGM (greyscale) image" + DITHER;
// Expected just where the run was given --dither=atkinson and no other library word, because the
// advised command repeats the words of the run. AdviceKeepsTheWords spells out its own texts for
// other words.
const std::string AS_GREYMAP = ", not a PBM, PGM, PPM or PAM image; convert it first, as in gm "
                               "convert 'FILE[0]' -auto-orient -background white -flatten ppm:- "
                               "| pbm2pntg --dither=atkinson";

// No option is given here, so greymaps, pixmaps and PAM images are refused for their kind, before
// any fault further on could matter.
TEST(HostileInput, FilesFromTheCorpus) {
    // Sizes are tried on both sides of the limit, 2^24 = 16777216: 16777217 is refused in the
    // header, while 16777216 passes and the run fails later, for want of raster data. A number of
    // 30 digits is quoted by its first 20 and three dots. The doubled backslashes stand for one in
    // the message, so a NUL byte is reported as the four characters \x00. Raster rows count from
    // 0.
    const std::vector<bad_file> files = {
        {"empty.pbm", "empty input"},
        {"magic_p2.pbm", PGM},
        {"magic_p5.pbm", PGM},
        {"magic_p7.pbm", "a PAM image" + DITHER},
        {"ppm_plain.ppm", "a PPM (colour) image" + DITHER},
        {"ppm_raw.ppm", "a PPM (colour) image" + DITHER},
        {"png_image.png", "a PNG image" + CONVERT},
        {"jpeg_image.jpg", "a JPEG image" + CONVERT},
        {"gif_image.gif", "a GIF image" + CONVERT},
        {"bmp_image.bmp", "a BMP image" + CONVERT},
        {"tiff_little_endian.tif", "a TIFF image" + CONVERT},
        {"tiff_big_endian.tif", "a TIFF image" + CONVERT},
        {"webp_image.webp", "a WebP image" + CONVERT},
        {"gzip_compressed.pbm.gz",
         "gzip-compressed data, not a PBM bitmap; decompress it first, as in zcat FILE | pbm2pntg"},
        {"bzip2_compressed.pbm.bz2", "bzip2-compressed data, not a PBM bitmap; decompress it "
                                     "first, as in bzcat FILE | pbm2pntg"},
        {"xz_compressed.pbm.xz",
         "xz-compressed data, not a PBM bitmap; decompress it first, as in xzcat FILE | pbm2pntg"},
        {"zstd_compressed.pbm.zst", "zstd-compressed data, not a PBM bitmap; decompress it first, "
                                    "as in zstdcat FILE | pbm2pntg"},
        {"byte_order_mark.pbm",
         "a UTF-8 byte-order mark before the magic number; remove the mark (its first 3 bytes)"},
        {"macpaint_document.mac", "a MacPaint document" + NO_CONVERSION},
        {"macpaint_macbinary.bin", "a MacPaint document in MacBinary" + NO_CONVERSION},
        {"macpaint_header_bad_rows.mac", "not a PBM file"},
        {"magic_lower_case.pbm", "not a PBM file"},
        {"magic_cut_short.pbm", "not a PBM file"},
        {"magic_digit_missing.pbm", "not a PBM file"},
        {"eof_before_width.pbm", "truncated header: end of input before the width"},
        {"eof_before_height.pbm", "truncated header: end of input before the height"},
        {"eof_in_comment.pbm", "truncated header: end of input inside a comment"},
        {"eof_in_comment_after_height.pbm", "truncated header: end of input inside a comment"},
        {"letter_for_width.pbm", "bad width: 'x' is not a digit"},
        {"letter_after_digits.pbm", "bad width: 'a' is not a digit"},
        {"sign_for_height.pbm", "bad height: '-' is not a digit"},
        {"plus_sign_width.pbm", "bad width: '+' is not a digit"},
        {"nul_in_header.pbm", "bad width: '\\x00' is not a digit"},
        {"width_3333333333.pbm", "width 3333333333 is too large (the limit is 16777216)"},
        {"height_30_digits.pbm",
         "height 12345678901234567890... is too large (the limit is 16777216)"},
        {"width_2_24_plus_1.pbm", "width 16777217 is too large (the limit is 16777216)"},
        {"height_2_24_plus_1.pbm", "height 16777217 is too large (the limit is 16777216)"},
        {"width_2_24_no_raster.pbm", "truncated raster: end of input in row 0"},
        {"height_2_24_no_raster.pbm", "truncated raster: end of input in row 3"},
        {"product_2_32.pbm", "truncated raster: end of input in row 0"},
        {"product_2_48.pbm", "truncated raster: end of input in row 0"},
        {"row_bytes_beyond_32_bits_plain.pbm", "truncated raster: end of input in row 0"},
        {"tiny_file_huge_image.pbm", "truncated raster: end of input in row 0"},
        {"raw_no_raster.pbm", "truncated raster: end of input in row 0"},
        {"raw_one_byte_short.pbm", "truncated raster: end of input in row 2"},
        {"plain_no_raster.pbm", "truncated raster: end of input in row 0"},
        {"plain_one_pixel_short.pbm", "truncated raster: end of input in row 1"},
        {"plain_digit_2.pbm", "bad character '2' in raster row 1"},
        {"plain_eof_in_raster_comment.pbm", "truncated raster: end of input in row 1"},
        {"plain_control_byte.pbm", "bad character '\\x07' in raster row 0"},
    };
    for (const bad_file& f : files) {
        // Failures are reported at the lines inside expect_rejected, which are the same for every
        // entry; the trace adds which file it was.
        SCOPED_TRACE(f.name);
        // The operand is a bare file name, looked up in the corpus directory, so the expected
        // message does not depend on where the sources lie.
        expect_rejected(test::run_program({f.name}, "", {PBM2PNTG_BAD_INPUTS}),
                        std::string(f.name) + ": " + f.message);
    }
}

// Greymaps, pixmaps and PAM images read with a dither method.
TEST(HostileInput, GreyAndColourFilesFromTheCorpus) {
    // With a method given, the kinds refused above get past their magic number, and the faults are
    // found deeper. Limits are tried one step outside: maxval 0 and 65536 around 1 to 65535,
    // sample 201 over a maxval of 200, DEPTH 256 over 255. The last entries repeat files from the
    // first table, whose advice now names the dither method.
    const std::vector<bad_file> files = {
        {"greymap_eof_before_maxval.pgm", "truncated header: end of input before the maxval"},
        {"greymap_maxval_0.pgm", "maxval 0 is out of range (1 to 65535)"},
        {"greymap_maxval_65536.pgm", "maxval 65536 is out of range (1 to 65535)"},
        {"greymap_sample_above_maxval.pgm", "sample 201 in raster row 1 is above the maxval 200"},
        {"greymap_plain_sample_above_maxval.pgm",
         "sample 1001 in raster row 1 is above the maxval 1000"},
        {"greymap_plain_letter_in_raster.pgm", "bad character 'x' in raster row 0"},
        {"greymap_plain_one_sample_short.pgm", "truncated raster: end of input in row 1"},
        {"pixmap_16_bit_one_byte_short.ppm", "truncated raster: end of input in row 1"},
        {"pixmap_2_24_squared_no_raster.ppm", "truncated raster: end of input in row 0"},
        {"pixmap_width_2_24_plus_1.ppm", "width 16777217 is too large (the limit is 16777216)"},
        {"pam_no_width.pam", "PAM header without a WIDTH line"},
        {"pam_no_tupltype_depth_5.pam", "PAM header without a TUPLTYPE line"},
        {"pam_no_endhdr.pam", "truncated header: end of input before the ENDHDR line"},
        {"pam_two_heights.pam", "PAM header with two HEIGHT lines"},
        {"pam_unknown_line.pam", "PAM header line 'COLOURS' is not known"},
        {"pam_line_starting_with_nul.pam", "PAM header line '\\x00WIDTH' is not known"},
        {"pam_tupltype_over_two_lines.pam", "PAM TUPLTYPE 'GRAYSCALE _ALPHA' is not "
                                            "BLACKANDWHITE, GRAYSCALE or RGB, or one of them "
                                            "with _ALPHA"},
        {"pam_maxval_0.pam", "MAXVAL 0 is out of range (1 to 65535)"},
        {"pam_depth_3_grayscale.pam",
         "PAM DEPTH 3 does not match TUPLTYPE GRAYSCALE, which has depth 1"},
        {"pam_tupltype_cmyk.pam",
         "PAM TUPLTYPE 'CMYK' is not BLACKANDWHITE, GRAYSCALE or RGB, or one of them with _ALPHA"},
        {"pam_blackandwhite_maxval_255.pam", "PAM TUPLTYPE BLACKANDWHITE needs MAXVAL 1, not 255"},
        {"pam_depth_256.pam", "DEPTH 256 is too large (the limit is 255)"},
        {"pam_text_after_endhdr.pam", "PAM header with 'R' after ENDHDR on its line; the raster "
                                      "starts on the next line"},
        {"pam_no_raster.pam", "PAM image without a raster: end of input right after ENDHDR"},
        {"pam_alpha_one_byte_short.pam", "truncated raster: end of input in row 0"},
        // Other pictures go in as greymaps, in the same run.
        {"png_image.png", "a PNG image" + AS_GREYMAP},
        {"webp_image.webp", "a WebP image" + AS_GREYMAP},
        {"gzip_compressed.pbm.gz", "gzip-compressed data, not a PBM, PGM, PPM or PAM image; "
                                   "decompress it first, as in zcat FILE | pbm2pntg "
                                   "--dither=atkinson"},
    };
    for (const bad_file& f : files) {
        SCOPED_TRACE(f.name);
        // AS_GREYMAP and the gzip entry quote this very method, so a change of method here has to
        // be made there too.
        expect_rejected(test::run_program({"--dither=atkinson", f.name}, "",
                                          test::in_directory(PBM2PNTG_BAD_INPUTS)),
                        std::string(f.name) + ": " + f.message);
    }
}

// The advice repeats the library words of the run, so that its command
// does what was asked.
TEST(HostileInput, AdviceKeepsTheWords) {
    const test::run_options in_corpus = test::in_directory(PBM2PNTG_BAD_INPUTS);
    // The advice has its own order and spelling: the method, then the fit, then the tones,
    // whatever order they came in. Here "--contrast -20", two words, comes back as
    // "--contrast=-20", and brightness, which was not given, is left out.
    expect_rejected(
        test::run_program({"--contrast", "-20", "--dither=bayer", "--fit", "xz_compressed.pbm.xz"},
                          "", in_corpus),
        "xz_compressed.pbm.xz: xz-compressed data, not a PBM, PGM, PPM or PAM image; decompress "
        "it first, as in xzcat FILE | pbm2pntg --dither=bayer --fit --contrast=-20");
    // The same rule in the advice to convert, with the words in another order; the fit keeps its
    // value, "enlarge", where the plain --fit above stays plain.
    expect_rejected(test::run_program(
                        {"--fit=enlarge", "--brightness=5", "--dither=threshold", "jpeg_image.jpg"},
                        "", in_corpus),
                    "jpeg_image.jpg: a JPEG image, not a PBM, PGM, PPM or PAM image; convert it "
                    "first, as in gm convert 'FILE[0]' -auto-orient -background white -flatten "
                    "ppm:- | pbm2pntg --dither=threshold "
                    "--fit=enlarge --brightness=5");
}

// Under the fit the input's rows are summed as they come, so a header that
// claims the largest picture costs memory only as its data arrives.
TEST(HostileInput, HugeClaimUnderTheFit) {
    // 2^24, the largest side the header may claim, so the header is accepted and the run gets as
    // far as the raster.
    const std::string side = std::to_string(1L << 24);
    // 1048576 bytes, less than one row of any header below. A row takes 2^24 x 2 = 33554432 bytes
    // in the P5 picture, 2^24 / 8 = 2097152 in the P4 one and 2^24 x 4 = 67108864 in the P7 one.
    // So the input ends in row 0 each time.
    const std::string data(1 << 20, '\x55');
    // The P7 header has no TUPLTYPE line, and at depth 4 it must still be accepted: the message
    // expected is about the raster.
    for (const std::string& header :
         {"P5 " + side + " " + side + " 65535\n", "P4 " + side + " " + side + "\n",
          "P7\nWIDTH " + side + "\nHEIGHT " + side + "\nDEPTH 4\nMAXVAL 255\nENDHDR\n"}) {
        for (const char* fit : {"--fit", "--fit=enlarge"}) {
            SCOPED_TRACE(header.substr(0, 2) + " " + fit);
            // Held whole, the P5 picture would take 2^24 x 2^24 x 2 = 2^49 bytes, so the memory
            // check in expect_rejected matters here as much as the message.
            expect_rejected(
                test::run_program({fit, "--dither=atkinson"}, header + data, test::through_pipe()),
                "standard input: truncated raster: end of input in row 0");
        }
    }
}

TEST(HostileInput, ThroughAPipe) {
    // A row of 100000 pixels takes 12500 bytes and the whole raster 1250000000, against the 22
    // bytes that follow the header.
    const std::string tiny_huge = "P4\n100000 100000\n" + std::string(22, '\x0f');
    const test::run_result result = test::run_program({}, tiny_huge, test::through_pipe());
    expect_rejected(result, "standard input: truncated raster: end of input in row 0");

    // Telling a document from its first bytes reads on through the pipe.
    const std::string document =
        test::read_file(std::string(PBM2PNTG_BAD_INPUTS) + "/macpaint_document.mac");
    // Small pieces mean that one read may bring just part of what identifies the document. The
    // message must be the one that the file gives when named as an operand.
    test::run_options in_pieces = test::through_pipe();
    in_pieces.piece_bytes = 7;
    expect_rejected(test::run_program({}, document, in_pieces),
                    "standard input: a MacPaint document" + NO_CONVERSION);
    const std::string png = test::read_file(std::string(PBM2PNTG_BAD_INPUTS) + "/png_image.png");
    // A PNG signature is 8 bytes long, so at one byte a piece it can arrive split at every point.
    in_pieces.piece_bytes = 1;
    expect_rejected(test::run_program({}, png, in_pieces), "standard input: a PNG image" + CONVERT);
}

// Long header tokens are scanned in constant memory.
TEST(HostileInput, LongHeaderTokens) {
    const std::string ten_mb(10 << 20, ' ');
    // There is no newline after the '#', so the comment is still open when the input ends.
    const std::string comment = "P1 # " + std::string(10 << 20, 'c');
    expect_rejected(test::run_program({}, comment, test::through_pipe()),
                    "standard input: truncated header: end of input inside a comment");
    // The spaces are skipped as separators, so the input ends before the first digit of the width.
    expect_rejected(test::run_program({}, "P4" + ten_mb, test::through_pipe()),
                    "standard input: truncated header: end of input before the width");
    // A width of 10485760 digits fits no integer type, yet it must be reported as too large,
    // quoted by its first 20 digits, and not wrap round to some acceptable value.
    expect_rejected(test::run_program({}, "P4 " + std::string(10 << 20, '9') + " 1\n"),
                    "standard input: width 99999999999999999999... is too large (the limit "
                    "is 16777216)");
}

TEST(HostileInput, OperandsThatCannotBeRead) {
    const std::string dir = test::scratch_directory();
    // The texts after the path are the system's own for the error, and the path is repeated as it
    // was given.
    expect_rejected(test::run_program({dir}, ""), dir + ": Is a directory");
    expect_rejected(test::run_program({dir + "/none.pbm"}, ""),
                    dir + "/none.pbm: No such file or directory");
}

// Linux's /proc/self/mem opens, but has nothing to read at offset 0.
TEST(HostileInput, FileThatFailsToRead) {
#ifdef __linux__
    // A failed read must be told apart from the end of the input, which would give "empty input"
    // instead.
    expect_rejected(test::run_program({"/proc/self/mem"}, ""),
                    "/proc/self/mem: Input/output error");
#else
    GTEST_SKIP() << "needs Linux's /proc/self/mem";
#endif
}

// A file whose mode forbids reading it. Root reads any file, so a test run as
// root runs the program as the user nobody.
TEST(HostileInput, FileWithoutReadPermission) {
    // A folder open to every user, inside the test's own, which is its owner's
    // alone.
    const std::string dir = test::scratch_directory() + "/open";
    // The umask can take bits away from the mode given to mkdir, so chmod sets it again. It would
    // also fail, and stop the test, if the folder were not there.
    mkdir(dir.c_str(), 0755);
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    test::run_options options = test::in_directory(dir);
    if (geteuid() == 0) {
        options.unprivileged = true;
        // Asking for the version needs no picture, so a failure here means that the program could
        // not be started as that user, and says nothing about the file's mode.
        const test::run_result probe = test::run_program({"--version"}, "", options);
        if (probe.status != 0)
            GTEST_SKIP() << "running as root, and the program does not start as the user nobody "
                            "through setpriv: "
                         << probe.err;
    }
    // The full path serves the test itself. The program gets the bare name, since another user
    // could not pass through the outer directory, which is open to its owner alone.
    const std::string file = dir + "/locked.pbm";
    test::write_file(file, "P1 2 2 1001");
    // Readable, the file converts; so what refuses it below is its mode alone.
    ASSERT_EQ(chmod(file.c_str(), 0644), 0);
    const test::run_result readable = test::run_program({"locked.pbm"}, "", options);
    EXPECT_EQ(readable.status, 0) << readable.err;
    // Mode 0 takes reading away from the owner too, so the test also works when it is not run as
    // root. The options are those of the run above, which leaves the mode as the one difference.
    ASSERT_EQ(chmod(file.c_str(), 0), 0);
    expect_rejected(test::run_program({"locked.pbm"}, "", options),
                    "locked.pbm: Permission denied");
}

// Standard output goes to a pipe whose reading end is closed, named through
// Linux's /dev/fd, where opening a pipe's name opens the pipe itself.
TEST(Output, ClosedPipeEndsTheRun) {
#ifdef __linux__
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // With no reader left, a write to the pipe raises SIGPIPE, or fails with a broken pipe error
    // if the signal is ignored. This has to come before the run.
    close(ends[0]);
    const std::string path = "/dev/fd/" + std::to_string(ends[1]);
    // A valid picture, so that the run has output to write and does not end early over its input.
    const test::run_result result = test::run_program({}, test::to_p4(test::noise_bitmap(100, 50)),
                                                      test::output_to(path.c_str()));
    // Closed after the run and not before, since the path names this descriptor and would lead
    // nowhere once it was gone.
    close(ends[1]);
    // Killed by SIGPIPE, or told of the broken pipe where the signal is ignored.
    EXPECT_TRUE(result.signal == SIGPIPE || result.status == 1)
        << "status " << result.status << ", signal " << result.signal;
#else
    GTEST_SKIP() << "needs Linux's /dev/fd";
#endif
}

} // namespace
