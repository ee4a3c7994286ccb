#include "common.h"
#include "dither.h"
#include "random.h"
#include "reader.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

struct read_result {
    pbm_status status;
    pbm_fault fault;
    test::bitmap image;
    bool has_rows = false;
};

read_result read(const std::string& data, const pbm_read_options& options) {
    std::FILE* file = std::tmpfile();
    std::fwrite(data.data(), 1, data.size(), file);
    std::rewind(file);
    pbm_image image;
    read_result result;
    result.status = pbm_read_image(file, options, &image, &result.fault);
    std::fclose(file);
    result.image = test::bitmap(image.columns, image.rows);
    result.has_rows = image.row != nullptr;
    if (image.row != nullptr)
        for (int r = 0; r < image.rows; ++r)
            for (int c = 0; c < image.columns; ++c)
                result.image.at(r, c) = image.row[r][c];
    pbm_release_image(&image);
    return result;
}

read_result read(const std::string& data, dither_method method = dither_method::none) {
    pbm_read_options options;
    options.method = method;
    return read(data, options);
}

test::bitmap rows_of(std::vector<std::string> rows) {
    test::bitmap image(static_cast<int>(rows.at(0).size()), static_cast<int>(rows.size()));
    for (int r = 0; r < image.height; ++r)
        for (int c = 0; c < image.width; ++c)
            image.at(r, c) = rows[r][c] == '#';
    return image;
}

struct good_case {
    const char* name;
    std::string input;
    test::bitmap expected;
};

// Reads each case, by the method given, and expects its image.
void expect_images(const std::vector<good_case>& cases, dither_method method) {
    for (const good_case& c : cases) {
        const read_result r = read(c.input, method);
        ASSERT_EQ(r.status, pbm_status::ok) << c.name;
        EXPECT_EQ(r.image, c.expected) << c.name;
    }
}

TEST(ReadImage, AcceptsBothEncodings) {
    const test::bitmap f = rows_of({"###.", "#...", "##..", "#..."});
    const std::vector<good_case> cases = {
        {"plain", "P1\n4 4\n1 1 1 0\n1 0 0 0\n1 1 0 0\n1 0 0 0\n", f},
        {"plain without spaces", "P1 4 4 1110100011001000", f},
        {"plain with odd white space", "P1\t4\v4\f1110\r\n1000 1100\t1 0 0 0", f},
        {"raw", "P4\n4 4\n\xE0\x80\xC0\x80"s, f},
        {"raw padding ignored", "P4\n4 4\n\xEF\x8F\xCF\x8F"s, f},
        {"comments in the header", "P1#a\n#b\r4 # c\n4#d\n1110100011001000", f},
        {"plain after a comment line", "P1 4 4\n# pixels\n1110100011001000", f},
        {"raw after a comment line", "P4 4 4#end\n\xE0\x80\xC0\x80"s, f},
        {"raw raster starts with white space bytes", "P4 8 2 \x0A\x20"s,
         rows_of({"....#.#.", "..#....."})},
        {"raw rows longer than a byte", "P4 10 1\n\xFF\xC0"s, rows_of({"##########"})},
        {"comments in a plain raster", "P1 4 4\n1110 # row 0\n1000\n# own line\r1100#x\n1 0 0 0",
         f},
        {"plain comment ends the image's last line", "P1 4 4\n1110100011001000# done", f},
        {"trailing junk ignored", "P1 1 1 1 junk", rows_of({"#"})},
        {"second image ignored", "P4 1 1\n\x80P4 1 1\n\x00"s, rows_of({"#"})},
    };
    expect_images(cases, dither_method::none);
}

// A plain raster with a space after every digit and a line end after every
// per_line digits, regardless of where the rows end.
std::string spaced_p1(const test::bitmap& image, int per_line) {
    std::string out = "P1\n" + std::to_string(image.width) + " " + std::to_string(image.height);
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        out += i % per_line == 0 ? '\n' : ' ';
        out += image.pixels[i] ? '1' : '0';
    }
    return out + "\n";
}

TEST(ReadImage, LargeImagesMatchTheirSource) {
    const test::bitmap image = test::noise_bitmap(1001, 333, 11);
    for (const std::string& encoded :
         {test::to_p4(image), test::to_p1(image), spaced_p1(image, 35), spaced_p1(image, 8)}) {
        const read_result r = read(encoded);
        ASSERT_EQ(r.status, pbm_status::ok);
        EXPECT_EQ(r.image, image);
    }
}

// Comment lines among the pixel rows, as other programs write them, and one
// comment longer than the read buffer.
TEST(ReadImage, PlainRasterWithComments) {
    const test::bitmap image = test::noise_bitmap(200, 200, 5);
    const std::string plain = test::to_p1(image);
    std::string commented;
    for (std::size_t at = 0, row = 0; at < plain.size(); ++row) {
        const std::size_t end = plain.find('\n', at) + 1;
        commented += plain.substr(at, end - at);
        if (row >= 2)
            commented += "# row " + std::to_string(row - 2) + " ends here\n";
        at = end;
    }
    const std::size_t middle = plain.size() / 2;
    const std::string long_comment =
        plain.substr(0, middle) + "#" + std::string(200000, 'c') + "\r" + plain.substr(middle);
    for (const std::string& encoded : {commented, long_comment}) {
        const read_result r = read(encoded);
        ASSERT_EQ(r.status, pbm_status::ok);
        EXPECT_EQ(r.image, image);
    }
}

TEST(ReadImage, BadCharacterInALongRow) {
    std::string spaced = spaced_p1(test::noise_bitmap(40, 3, 2), 40);
    spaced[spaced.find('\n', spaced.find('\n', 3) + 1) + 27] = '2'; // row 1, column 13
    EXPECT_EQ(read(spaced).status, pbm_status::bad_raster_character);
    EXPECT_EQ(read(spaced).fault.row, 1);

    std::string packed = test::to_p1(test::noise_bitmap(40, 3, 2));
    packed[packed.size() - 5] = 'x';
    EXPECT_EQ(read(packed).fault.character, 'x');
    EXPECT_EQ(read(packed).fault.row, 2);
}

TEST(ReadImage, EmptyImagesHaveNoRows) {
    for (const char* input : {"P4 0 5\n", "P1 7 0\n", "P4 0 0"}) {
        const read_result r = read(input);
        ASSERT_EQ(r.status, pbm_status::ok) << input;
        EXPECT_FALSE(r.has_rows) << input;
    }
}

} // namespace

namespace {

// A grey picture without symmetry, 8 bits a sample: a gradient across with
// noise, and a dark diagonal.
std::vector<unsigned char> grey_picture(int width, int height) {
    std::vector<unsigned char> grey(static_cast<std::size_t>(width) * height);
    std::uint32_t seed = 7;
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) {
            test::next_random(seed);
            const int level = c * 255 / (width - 1) + static_cast<int>(seed >> 28) - 8;
            grey[static_cast<std::size_t>(r) * width + c] =
                static_cast<unsigned char>(r == c        ? 10
                                           : level < 0   ? 0
                                           : level > 255 ? 255
                                                         : level);
        }
    }
    return grey;
}

// One form of the grey picture: plain or raw, 8 or 16 bits, each pixel as
// the channels that channels(sample, maxval) gives.
struct form {
    const char* name;
    std::string header; // up to the raster, with {W}, {H} and {M} for the sizes
    bool plain;
    bool wide;
    std::vector<int> (*channels)(int sample, int maxval);
};

std::string encode(const form& f, const std::vector<unsigned char>& grey, int width, int height) {
    std::string header = f.header;
    const std::string maxval = f.wide ? "65535" : "255";
    for (auto [key, value] : {std::pair<std::string, std::string>{"{W}", std::to_string(width)},
                              {"{H}", std::to_string(height)},
                              {"{M}", maxval}})
        header.replace(header.find(key), 3, value);
    std::string out = header;
    for (unsigned char g : grey) {
        for (int s : f.channels(f.wide ? g * 257 : g, f.wide ? 65535 : 255)) {
            if (f.plain) {
                out += std::to_string(s) + (out.size() % 9 == 0 ? "\n" : " ");
            } else {
                if (f.wide)
                    out += static_cast<char>(s >> 8);
                out += static_cast<char>(s & 0xFF);
            }
        }
    }
    return out;
}

std::vector<int> grey_only(int s, int) {
    return {s};
}
std::vector<int> as_colour(int s, int) {
    return {s, s, s};
}
std::vector<int> opaque_grey(int s, int maxval) {
    return {s, maxval};
}
std::vector<int> opaque_colour(int s, int maxval) {
    return {s, s, s, maxval};
}

// Every form of one picture dithers to the same bitmap, and that is the
// dither of its levels (each 8-bit sample s is the level 257 s).
TEST(ReadSampled, EveryFormGivesTheSameBitmap) {
    const int width = 61, height = 23;
    const std::vector<unsigned char> grey = grey_picture(width, height);
    const std::vector<form> forms = {
        {"P2", "P2\n{W} {H}\n{M}\n", true, false, grey_only},
        {"P2 16-bit", "P2 {W} {H} {M} ", true, true, grey_only},
        {"P5", "P5\n{W} {H}\n{M}\n", false, false, grey_only},
        {"P5 16-bit", "P5 {W} {H} {M}\n", false, true, grey_only},
        {"P3", "P3\n# colour\n{W} {H}\n{M}\n", true, false, as_colour},
        {"P6", "P6 {W} {H} {M}\n", false, false, as_colour},
        {"P6 16-bit", "P6 {W} {H} {M}\n", false, true, as_colour},
        {"P7 GRAYSCALE",
         "P7\nWIDTH {W}\nHEIGHT {H}\nDEPTH 1\nMAXVAL {M}\nTUPLTYPE GRAYSCALE\nENDHDR\n", false,
         false, grey_only},
        {"P7 RGB 16-bit",
         "P7\nTUPLTYPE RGB\nMAXVAL {M}\nDEPTH 3\n# any order\nHEIGHT {H}\nWIDTH {W}\nENDHDR\n",
         false, true, as_colour},
        {"P7 GRAYSCALE_ALPHA",
         "P7\nWIDTH {W}\nHEIGHT {H}\nDEPTH 2\nMAXVAL {M}\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n",
         false, false, opaque_grey},
        {"P7 RGB_ALPHA 16-bit",
         "P7\nWIDTH {W}\nHEIGHT {H}\nDEPTH 4\nMAXVAL {M}\nTUPLTYPE RGB_ALPHA\nENDHDR\n", false,
         true, opaque_colour},
    };
    for (const dither_method_name& name : DITHER_METHODS) {
        const dither_method method = name.method;
        dither_state state = start_dither(method, width);
        test::bitmap expected(width, height);
        std::vector<std::uint16_t> levels(width);
        for (int r = 0; r < height; ++r) {
            for (int c = 0; c < width; ++c)
                levels[c] = static_cast<std::uint16_t>(grey[r * width + c] * 257);
            dither_row(state, levels.data(), &expected.at(r, 0));
        }
        for (const form& f : forms) {
            const read_result r = read(encode(f, grey, width, height), method);
            ASSERT_EQ(r.status, pbm_status::ok) << f.name;
            EXPECT_EQ(r.image, expected) << f.name << ", " << name.word;
        }
    }
}

// Levels at the threshold show each rule: the scaling of samples, Rec. 601
// luma, opacity over white, and PAM's black and white, in which 1 is white.
TEST(ReadSampled, LevelsFromSamples) {
    const std::vector<good_case> cases = {
        // 500 of 1000 is 32768 (rounded up from 32767.5), 499 is 32702
        {"maxval 1000", "P5 2 1 1000\n\x01\xF4\x01\xF3"s, rows_of({".#"})},
        {"maxval 1", "P2 3 1 1 0 1 0", rows_of({"#.#"})},
        // red 19595, green 38469, blue 7471; grey 128 is 32896, 127 is 32639
        {"luma", "P3 5 1 255 255 0 0 0 255 0 0 0 255 128 128 128 127 127 127", rows_of({"#.#.#"})},
        // black at opacity 128 of 255 is 32639 over white, at 127 it is 32896
        {"opacity",
         "P7\nWIDTH 4\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n"
         "\x00\x00\x00\xFF\x00\x80\x00\x7F"s,
         rows_of({".##."})},
        {"black and white",
         "P7\nWIDTH 3\nHEIGHT 1\nDEPTH 1\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE\nENDHDR\n\x01\x00\x01"s,
         rows_of({".#."})},
        {"black and white, transparent",
         "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 2\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE_ALPHA\nENDHDR\n\x00\x00\x00\x01"s,
         rows_of({".#"})},
        {"a bitmap is read as it is", "P1 3 1 1 0 1", rows_of({"#.#"})},
    };
    expect_images(cases, dither_method::threshold);
}

struct fault_case {
    const char* name;
    std::string input;
    pbm_status status;
    int character = -1;
    long value = -1;
    long limit = -1;
};

// Where a PAM header ends: the rest of the ENDHDR line, and the raster after
// it, or none; and the limits of its numbers, by the tuple type's rules.
TEST(ReadSampled, PamHeaderFaults) {
    const std::string lines = "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\n";
    const std::string raster = "\x00\xFF"s;
    const std::string empty = "P7\nWIDTH 0\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\n";
    const std::vector<fault_case> cases = {
        {"white space after ENDHDR", lines + "ENDHDR \t \n" + raster, pbm_status::ok},
        {"a comment after ENDHDR", lines + "ENDHDR # the raster\n" + raster, pbm_status::ok},
        {"a comment against ENDHDR", lines + "ENDHDR#x\n" + raster, pbm_status::ok},
        // only LF ends a line of a PAM header: a CR is white space there
        {"a CR and LF after ENDHDR", lines + "ENDHDR\r\n" + raster, pbm_status::ok},
        {"a CR in the comment after ENDHDR", lines + "ENDHDR # a\rb\n" + raster, pbm_status::ok},
        {"a CR alone after ENDHDR", lines + "ENDHDR\r" + raster, pbm_status::pam_text_after_endhdr,
         0},
        {"a word after ENDHDR", lines + "ENDHDR junk\n" + raster, pbm_status::pam_text_after_endhdr,
         'j'},
        {"the raster on the ENDHDR line", lines + "ENDHDR " + raster,
         pbm_status::pam_text_after_endhdr, 0},
        {"end of input after the ENDHDR line", lines + "ENDHDR\n", pbm_status::pam_no_raster},
        {"end of input on the ENDHDR line", lines + "ENDHDR  ", pbm_status::pam_no_raster},
        {"an empty image needs no raster", empty + "ENDHDR\n", pbm_status::ok},
        {"an empty image still needs its line end", empty + "ENDHDR", pbm_status::truncated_header},
        {"end of input in the raster", lines + "ENDHDR\n\x00"s, pbm_status::truncated_raster},
        {"DEPTH at its limit",
         "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 255\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n",
         pbm_status::pam_bad_depth, -1, 255, 3},
        {"DEPTH above its limit",
         "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 256\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n",
         pbm_status::too_large, -1, -1, 255},
        {"black and white takes maxval 1 alone",
         "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 2\nMAXVAL 2\nTUPLTYPE BLACKANDWHITE_ALPHA\nENDHDR\n",
         pbm_status::pam_bad_maxval, -1, 2, 1},
    };
    for (const fault_case& c : cases) {
        const read_result r = read(c.input, dither_method::threshold);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.fault.character, c.character) << c.name;
        EXPECT_EQ(r.fault.value, c.value) << c.name;
        EXPECT_EQ(r.fault.limit, c.limit) << c.name;
    }
}

} // namespace

namespace {

// A MacPaint document is told by its rows, the PackBits no-op byte included.
TEST(ReadImage, NamesADocumentWithNoOpBytes) {
    std::string document(HEADER_BYTES, '\0');
    for (int r = 0; r < PAGE_ROWS; ++r)
        document += "\x80\xB9\x00\x80"s;
    document.pop_back(); // the last row ends at its repeat packet
    const read_result r = read(document);
    EXPECT_EQ(r.status, pbm_status::not_pbm);
    ASSERT_NE(r.fault.other_format, nullptr);
    EXPECT_STREQ(r.fault.other_format, "a MacPaint document");
}

#ifdef __GLIBC__
// A stream that gives one byte and then fails, as a broken device may.
TEST(ReadImage, ReadErrorAfterTheFirstByte) {
    cookie_io_functions_t io{};
    io.read = [](void* cookie, char* buffer, std::size_t) -> ssize_t {
        if ((*static_cast<int*>(cookie))++ > 0) {
            errno = EIO;
            return -1;
        }
        buffer[0] = 'P';
        return 1;
    };
    int calls = 0;
    std::FILE* file = fopencookie(&calls, "r", io);
    ASSERT_NE(file, nullptr);
    pbm_image image;
    pbm_fault fault;
    EXPECT_EQ(pbm_read_image(file, dither_method::none, &image, &fault), pbm_status::read_error);
    EXPECT_EQ(fault.system_error, EIO);
    std::fclose(file);
}
#endif

} // namespace

namespace {

std::string pam(const std::string& lines, const std::string& raster) {
    return "P7\n" + lines + "ENDHDR\n" + raster;
}

// Without a TUPLTYPE line the depth names the type; TUPLTYPE lines join
// with a space and must still name a known type; a comment in a PAM header
// runs to the LF, through any CR.
TEST(ReadSampled, PamTupleTypes) {
    const std::string sizes = "WIDTH 3\nHEIGHT 1\nMAXVAL 255\n";
    // 0x80 is 32896, white under threshold; 0x7F is 32639, black
    const std::vector<good_case> read_by_depth = {
        {"depth 1", pam(sizes + "DEPTH 1\n", "\x80\x7F\x80"), rows_of({".#."})},
        // opacity 0 is white whatever the grey
        {"depth 2", pam(sizes + "DEPTH 2\n", "\x00\x00\x00\xFF\x80\xFF"s), rows_of({".#."})},
        {"depth 3", pam(sizes + "DEPTH 3\n", "\x7F\x7F\x7F\x80\x80\x80\x00\x00\x00"s),
         rows_of({"#.#"})},
        {"depth 4", pam(sizes + "DEPTH 4\n", "\x00\x00\x00\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"s),
         rows_of({"#.."})},
        {"a comment with a CR in a black and white image",
         "P7\n# made\ron a Mac\nWIDTH 3\nHEIGHT 1\nDEPTH 1\nMAXVAL 1\nTUPLTYPE "
         "BLACKANDWHITE\n# kind\rof\nENDHDR\n\x01\x00\x01"s,
         rows_of({".#."})},
        {"a type line with a CR before its LF",
         pam(sizes + "DEPTH 1\nTUPLTYPE GRAYSCALE\r\n", "\x80\x7F\x80"), rows_of({".#."})},
    };
    expect_images(read_by_depth, dither_method::threshold);

    struct type_fault {
        const char* name;
        std::string lines;
        pbm_status status;
        std::string text;
    };
    const std::vector<type_fault> faults = {
        {"no type line, depth 5", sizes + "DEPTH 5\n", pbm_status::pam_missing_line, ""},
        {"two type lines", sizes + "DEPTH 2\nTUPLTYPE GRAYSCALE\nTUPLTYPE _ALPHA\n",
         pbm_status::pam_bad_tuple_type, "GRAYSCALE _ALPHA"},
        {"an empty type line first", sizes + "DEPTH 3\nTUPLTYPE\nTUPLTYPE RGB\n",
         pbm_status::pam_bad_tuple_type, " RGB"},
        {"a type that a depth would give, but wrong", sizes + "DEPTH 1\nTUPLTYPE RGB\n",
         pbm_status::pam_bad_depth, ""},
        {"a NUL in the type", sizes + "DEPTH 3\nTUPLTYPE RGB\x00\n"s,
         pbm_status::pam_bad_tuple_type, "RGB\\x00"},
        {"a line that starts with NUL", sizes + "\x00WIDTH 3\n"s, pbm_status::pam_unknown_line,
         "\\x00WIDTH"},
        {"a keyword with a NUL after it", "\x00 3\nWIDTH\x00 3\n"s + sizes,
         pbm_status::pam_unknown_line, "\\x00"},
        {"a quote and a high byte", "WID'TH\xE9 3\n", pbm_status::pam_unknown_line,
         "WID\\x27TH\\xE9"},
        {"a long word of control bytes", std::string(30, '\x01') + " 3\n",
         pbm_status::pam_unknown_line,
         [] {
             std::string t;
             for (int i = 0; i < 20; ++i)
                 t += "\\x01";
             return t + "...";
         }()},
    };
    for (const type_fault& f : faults) {
        const read_result r = read(pam(f.lines, "\x80\x80\x80"), dither_method::threshold);
        EXPECT_EQ(r.status, f.status) << f.name;
        if (!f.text.empty()) {
            EXPECT_EQ(std::string(r.fault.text), f.text) << f.name;
        }
    }
}

pbm_read_options with(fit_mode fit, int contrast = 0, int brightness = 0) {
    pbm_read_options options;
    options.method = dither_method::threshold;
    options.fit = fit;
    options.contrast = contrast;
    options.brightness = brightness;
    return options;
}

// A raw 16-bit greymap of width x height whose pixel at column x, row y is
// level(x, y).
template <typename Level>
std::string greymap(int width, int height, Level level) {
    std::string out = "P5 " + std::to_string(width) + " " + std::to_string(height) + " 65535\n";
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int g = level(x, y);
            out += static_cast<char>(g >> 8);
            out += static_cast<char>(g & 0xFF);
        }
    }
    return out;
}

// The fit comes before the tones, and the contrast before the brightness.
// Columns of 0 and 49152 in turn, 1152 x 4, fit to 576 x 2 as levels of
// 24576, which contrast 100 makes 16384: black under threshold. Toned first
// they would be 0 and 65535 (clamped from 65536), whose mean, 32768, is
// white.
TEST(ReadWithLevels, TheOrderOfTheSteps) {
    const std::string columns = greymap(1152, 4, [](int x, int) { return x % 2 == 0 ? 0 : 49152; });
    const read_result fit_first = read(columns, with(fit_mode::shrink, 100));
    ASSERT_EQ(fit_first.status, pbm_status::ok);
    EXPECT_EQ(fit_first.image, test::bitmap(576, 2, 1));
    // Without the fit the tone alone: 0 stays black, 49152 becomes white.
    const read_result toned = read(columns, with(fit_mode::none, 100));
    ASSERT_EQ(toned.status, pbm_status::ok);
    EXPECT_EQ(toned.image.at(3, 0), 1);
    EXPECT_EQ(toned.image.at(3, 1), 0);

    // 49152 with contrast 100 is 65535, and brightness -50 makes it 32768:
    // white. The other way round it would be 16385, then 2: black.
    const std::string flat = greymap(3, 2, [](int, int) { return 49152; });
    const read_result both = read(flat, with(fit_mode::none, 100, -50));
    ASSERT_EQ(both.status, pbm_status::ok);
    EXPECT_EQ(both.image, test::bitmap(3, 2, 0));
}

// A bitmap read with a fit or a tone gives the levels 0 and 65535 first.
TEST(ReadWithLevels, BitmapsGoThroughTheLevels) {
    // Enlarged from 2 x 2 to 576 x 576, each pixel becomes a block of 288.
    const read_result enlarged = read("P1 2 2 10 01", with(fit_mode::enlarge));
    ASSERT_EQ(enlarged.status, pbm_status::ok);
    test::bitmap blocks(576, 576);
    for (int y = 0; y < 576; ++y)
        for (int x = 0; x < 576; ++x)
            blocks.at(y, x) = (x < 288) == (y < 288);
    EXPECT_EQ(enlarged.image, blocks);

    // Halved, each 2 x 2 block of noise becomes the mean of its levels: k of
    // 4 pixels black is (4 - k) x 65535 / 4, white under threshold for k <= 2.
    const test::bitmap noise = test::noise_bitmap(1152, 1440, 5);
    test::bitmap halved(576, 720);
    for (int y = 0; y < 720; ++y)
        for (int x = 0; x < 576; ++x)
            halved.at(y, x) = noise.at(2 * y, 2 * x) + noise.at(2 * y, 2 * x + 1) +
                                  noise.at(2 * y + 1, 2 * x) + noise.at(2 * y + 1, 2 * x + 1) >
                              2;
    for (const std::string& encoded : {test::to_p4(noise), test::to_p1(noise)}) {
        const read_result r = read(encoded, with(fit_mode::shrink));
        ASSERT_EQ(r.status, pbm_status::ok);
        EXPECT_EQ(r.image, halved);
    }

    // A brightness of -1 makes white 64880, still white, and black stays.
    const read_result darker = read("P1 3 2 100 011", with(fit_mode::none, 0, -1));
    ASSERT_EQ(darker.status, pbm_status::ok);
    EXPECT_EQ(darker.image, rows_of({"#..", ".##"}));
}

} // namespace
