// Compares whole conversions with the floor, with cat and, where they are
// installed, with GraphicsMagick and ImageMagick: median wall time over
// several runs and the peak resident memory, side by side in one table. The
// dithers' peers are the two tools' error diffusion onto a palette of black
// and white.
//
//   compare [RUNS]        (bench/run.sh builds it and runs it)
//
// The inputs are generated deterministically into a temporary folder.
#include "dither.h"
#include "random.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// What one command cost over its timed runs. A default-made measure stands for a command that was
// not run: its median of 0 makes print() show a dash in the gm column, and its ok stays true.
struct measure {
    double median_ms = 0;
    double peak_mib = 0;
    bool ok = true;
};

// Runs argv with standard output to out_path, runs times, after one warm-up.
measure run(const std::vector<std::string>& args, const std::string& out_path, int runs) {
    std::vector<double> times;
    measure m;
    // The command runs runs + 1 times: with runs = 7, eight children start and seven times are
    // kept. Turn 0 is the warm-up, whose time and memory are dropped below, although a failure in
    // it still clears ok.
    for (int i = 0; i <= runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const pid_t child = fork();
        if (child == 0) {
            const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int in = open("/dev/null", O_RDONLY);
            if (out < 0 || in < 0 || dup2(out, 1) < 0 || dup2(in, 0) < 0)
                _exit(126);
            std::vector<char*> argv;
            for (const std::string& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            // Reached only when execvp fails. _exit leaves the parent's buffered output, copied by
            // fork, unflushed; exit would print the pending part of the table a second time. Like
            // 126 above, the status is non-zero and so counts as a failure.
            _exit(127);
        }
        int status = 0;
        rusage usage{};
        wait4(child, &status, 0, &usage);
        const auto stop = std::chrono::steady_clock::now();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            m.ok = false;
        if (i == 0)
            continue;
        times.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
        // Linux reports ru_maxrss in KiB, so 1024 turns it into MiB. The figure kept is the
        // highest of the timed runs, not their median.
        m.peak_mib = std::max(m.peak_mib, usage.ru_maxrss / 1024.0);
    }
    std::sort(times.begin(), times.end());
    // The middle element needs at least one time, which main ensures by raising runs to 1. For an
    // even count it is the upper of the two middle ones: with 4 runs, index 2, the third fastest.
    m.median_ms = times[times.size() / 2];
    return m;
}

// Rows of runs of black and white of varied lengths, like a scanned page.
std::vector<unsigned char> scan_like(long width, long height) {
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width * height));
    std::uint32_t state = 12345;
    // The runs fill the raster as one sequence and may cross from one row into the next. The seed
    // is fixed, so a smaller picture holds the beginning of a larger one's sequence.
    for (std::size_t i = 0; i < pixels.size();) {
        test::next_random(state);
        // The top six bits give a length of 1 to 64 and bit 8 the colour: a state of 0x0C000100
        // gives 3 + 1 = 4 pixels of value 1. Two neighbouring runs may share a colour and then
        // read as one longer run.
        const std::size_t run = 1 + (state >> 26);
        const unsigned char value = (state >> 8) & 1;
        for (std::size_t k = 0; k < run && i < pixels.size(); ++k)
            pixels[i++] = value;
    }
    return pixels;
}

void write_p4(const std::string& path, long width, long height) {
    const std::vector<unsigned char> pixels = scan_like(width, height);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fprintf(f, "P4\n%ld %ld\n", width, height);
    for (long r = 0; r < height; ++r) {
        for (long c = 0; c < width; c += 8) {
            unsigned byte = 0;
            // Past the right edge the width test stops the read before it reaches the next row,
            // and the bit is 0: a width of 10 gives two bytes a row, the second with two pixels
            // and six zeros.
            for (long b = 0; b < 8; ++b)
                byte = (byte << 1) | (c + b < width && pixels[r * width + c + b] ? 1u : 0u);
            std::fputc(static_cast<int>(byte), f);
        }
    }
    std::fclose(f);
}

// Plain digits, 70 to a line, as plain writers commonly lay them out.
void write_p1(const std::string& path, long width, long height) {
    const std::vector<unsigned char> pixels = scan_like(width, height);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fprintf(f, "P1\n%ld %ld\n", width, height);
    for (long r = 0; r < height; ++r) {
        for (long c = 0; c < width; ++c) {
            std::fputc(pixels[r * width + c] ? '1' : '0', f);
            if (c % 70 == 69 || c == width - 1)
                std::fputc('\n', f);
        }
    }
    std::fclose(f);
}

// A 16-bit greymap: a diagonal gradient with some noise, like a scanned photo.
void write_pgm16(const std::string& path, long width, long height) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fprintf(f, "P5\n%ld %ld\n65535\n", width, height);
    std::vector<unsigned char> line(static_cast<std::size_t>(width) * 2);
    std::uint32_t state = 54321;
    for (long r = 0; r < height; ++r) {
        for (long c = 0; c < width; ++c) {
            test::next_random(state);
            // The noise is 0 to 1023 less 512, so it can push a level out of range near either end
            // of the gradient: at r = c = 0 with noise of 100 - 512 the level is -412, which is
            // then raised to 0.
            const long level =
                (r + c) * 65535 / (width + height) + static_cast<long>(state >> 22) - 512;
            const long v = level < 0 ? 0 : level > 65535 ? 65535 : level;
            line[2 * c] = static_cast<unsigned char>(v >> 8);
            line[2 * c + 1] = static_cast<unsigned char>(v & 0xFF);
        }
        std::fwrite(line.data(), 1, line.size(), f);
    }
    std::fclose(f);
}

// Black and white, one pixel each: the palette that the tools' dithers map to.
void write_palette(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fputs("P1\n2 1\n1 0\n", f);
    std::fclose(f);
}

struct row {
    std::string name;
    measure m;
};

// Prints the time as a multiple of floor_ms and of gm_ms. A gm_ms of 0 means there is no peer to
// compare with, and a dash takes the place of the quotient.
void print(const row& r, double floor_ms, double gm_ms) {
    std::printf("%-48s %10.1f %9.2f", r.name.c_str(), r.m.median_ms, r.m.median_ms / floor_ms);
    if (gm_ms > 0)
        std::printf(" %9.3f", r.m.median_ms / gm_ms);
    else
        std::printf(" %9s", "-");
    std::printf(" %10.1f%s\n", r.m.peak_mib, r.m.ok ? "" : "  (failed)");
}

// The caller decides met from the full figures, while the figure shown is rounded to two decimals:
// 0.054 against a limit of 0.05 prints as 0.05 and MISSED. A missed target changes only the text,
// not the exit status.
void verdict(const char* what, double figure, const char* unit, bool met) {
    std::printf("  %-58s %8.2f%s  %s\n", what, figure, unit, met ? "met" : "MISSED");
}

// A method's word on the command line, from the method table.
std::string word_of(dither_method method) {
    for (const dither_method_name& name : DITHER_METHODS)
        if (name.method == method)
            return name.word;
    return "";
}

} // namespace

int main(int argc, char* argv[]) {
    // atoi gives 0 for a word that is no number, and max turns that into 1.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const std::string program = PBM2PNTG_PATH, floor = FLOOR_PATH;
    // mkdtemp replaces the X's in place, so the name has to be a writable array and is copied into
    // dir only afterwards.
    char pattern[] = "/tmp/pbm2pntg-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return 1;
    const std::string dir = pattern;
    const std::string big = dir + "/big.pbm", plain = dir + "/plain.pbm", page = dir + "/page.pbm";
    const std::string grey = dir + "/grey.pgm", palette = dir + "/palette.pbm";
    const std::string out = dir + "/out";
    write_p4(big, 10000, 10000);
    write_p1(plain, 4000, 4000);
    write_p4(page, 576, 720);
    write_pgm16(grey, 4000, 4000);
    const std::string grey_page = dir + "/grey-page.pgm";
    write_pgm16(grey_page, 576, 720);
    write_palette(palette);
    const bool have_gm = std::system("gm version >/dev/null 2>&1") == 0;
    // The pipeline's status is grep's, so a missing convert, or another program of that name,
    // counts as not installed.
    const bool have_im = std::system("convert -version 2>/dev/null | grep -q ImageMagick") == 0;

    std::printf("%d runs each, median wall time; inputs in %s\n\n", runs, dir.c_str());
    std::printf("%-48s %10s %9s %9s %10s\n", "case", "ms", "vs floor", "vs gm", "peak MiB");

    const measure floor_big = run({floor, big}, out, runs);
    const measure floor_huge = run({floor, "--huge-pages", big}, out, runs);
    const measure raw = run({program, big}, out, runs);
    const measure raw_sel = run({program, "-l", "3000", "-t", "4000", big}, out, runs);
    // gm writes its result to a file of its own, and the crop limits it to one page of 576x720.
    // Where gm is not installed, the empty measure takes its place.
    const measure gm_raw =
        have_gm ? run({"gm", "convert", big, "-crop", "576x720+0+0", "+repage", dir + "/gm.pbm"},
                      out, runs)
                : measure{};
    const measure pl = run({program, plain}, out, runs);
    const measure pl_sel =
        run({program, "-l", "1000", "-r", "1199", "-t", "2000", plain}, out, runs);
    const measure gm_plain =
        have_gm ? run({"gm", "convert", plain, "-crop", "576x720+0+0", "+repage", dir + "/gm.pbm"},
                      out, runs)
                : measure{};
    const std::string atkinson_word = word_of(dither_method::atkinson);
    const std::string floyd_word = word_of(dither_method::floyd_steinberg);
    const measure atkinson = run({program, "--dither=" + atkinson_word, grey}, out, runs);
    const measure floyd = run({program, "--dither=" + floyd_word, grey}, out, runs);
    const measure gm_grey =
        have_gm ? run({"gm", "convert", grey, "-map", palette, dir + "/gm.pbm"}, out, runs)
                : measure{};
    const measure im_grey = have_im ? run({"convert", grey, "-dither", "FloydSteinberg", "-remap",
                                           palette, dir + "/im.pbm"},
                                          out, runs)
                                    : measure{};
    const std::string search_word = word_of(dither_method::search);
    const measure page_search = run({program, "--dither=" + search_word, grey_page}, out, runs);
    const measure page_floyd = run({program, "--dither=" + floyd_word, grey_page}, out, runs);
    const measure page_gm =
        have_gm ? run({"gm", "convert", grey_page, "-map", palette, dir + "/gm.pbm"}, out, runs)
                : measure{};
    const measure small = run({program, page}, out, runs);
    const measure cat = run({"cat", page}, out, runs);

    // Each row is divided by this one time, also those with other inputs; for them the column is a
    // common scale and not the floor of their own file.
    const double f = floor_big.median_ms;
    print({"floor: read + expand 10000x10000 P4", floor_big}, f, 0);
    print({"floor with huge pages", floor_huge}, f, 0);
    print({"pbm2pntg 10000x10000 P4", raw}, f, gm_raw.median_ms);
    print({"pbm2pntg 10000x10000 P4 -l 3000 -t 4000", raw_sel}, f, gm_raw.median_ms);
    if (have_gm)
        print({"gm convert -crop 10000x10000 P4", gm_raw}, f, gm_raw.median_ms);
    print({"pbm2pntg 4000x4000 P1", pl}, f, gm_plain.median_ms);
    print({"pbm2pntg 4000x4000 P1 -l 1000 -r 1199 -t 2000", pl_sel}, f, gm_plain.median_ms);
    if (have_gm)
        print({"gm convert -crop 4000x4000 P1", gm_plain}, f, gm_plain.median_ms);
    print({"pbm2pntg --dither=" + atkinson_word + " 4000x4000 P5 16-bit", atkinson}, f,
          gm_grey.median_ms);
    print({"pbm2pntg --dither=" + floyd_word + ", the same", floyd}, f, gm_grey.median_ms);
    if (have_gm)
        print({"gm convert -map black and white, the same", gm_grey}, f, gm_grey.median_ms);
    if (have_im)
        print({"convert -dither FloydSteinberg -remap, the same", im_grey}, f, gm_grey.median_ms);
    print({"pbm2pntg --dither=" + search_word + " 576x720 P5 16-bit", page_search}, f,
          page_gm.median_ms);
    print({"pbm2pntg --dither=" + floyd_word + ", the same", page_floyd}, f, page_gm.median_ms);
    if (have_gm)
        print({"gm convert -map black and white, the same", page_gm}, f, page_gm.median_ms);
    print({"pbm2pntg 576x720 P4", small}, f, 0);
    print({"cat 576x720 P4", cat}, f, 0);

    // One byte a pixel, one pointer a row and 8 MiB over: with 8-byte pointers 100,080,000 bytes
    // are 95.44 MiB, so the bound is 103.44 MiB.
    const double bound_mib = (10000.0 * 10000 + 10000.0 * sizeof(void*)) / (1 << 20) + 8;
    std::printf("\ntargets:\n");
    verdict("10000x10000 P4 within 1.2 x the floor", raw.median_ms / f, " x",
            raw.median_ms <= 1.2 * f);
    // These ratios need gm's time, which is 0 when it did not run, so they are printed only with
    // gm.
    if (have_gm) {
        verdict("4000x4000 P1 at least 10 x faster than gm", gm_plain.median_ms / pl.median_ms,
                " x", gm_plain.median_ms >= 10 * pl.median_ms);
        verdict("10000x10000 P4 at least 10 x faster than gm", gm_raw.median_ms / raw.median_ms,
                " x", gm_raw.median_ms >= 10 * raw.median_ms);
    }
    verdict("10000x10000 P4 peak memory within w*h + 8 MiB (MiB)", raw.peak_mib, "",
            raw.peak_mib <= bound_mib);
    if (have_gm) {
        verdict((atkinson_word + " 4000x4000 16-bit within 0.05 x gm -map").c_str(),
                atkinson.median_ms / gm_grey.median_ms, " x",
                atkinson.median_ms <= 0.05 * gm_grey.median_ms);
        verdict((floyd_word + " 4000x4000 16-bit within 0.05 x gm -map").c_str(),
                floyd.median_ms / gm_grey.median_ms, " x",
                floyd.median_ms <= 0.05 * gm_grey.median_ms);
    }
    // 16,000,000 bytes of pixels and 8 for each row make 15.29 MiB, and with 4 more the bound is
    // 19.29 MiB. The larger of the two peaks is tested, so both dithers must keep to it.
    const double grey_bound_mib = (4000.0 * 4000 + 4000.0 * 8) / (1 << 20) + 4;
    verdict("dithered 4000x4000 peak memory within w*h + 8*h + 4 MiB (MiB)",
            std::max(atkinson.peak_mib, floyd.peak_mib), "",
            std::max(atkinson.peak_mib, floyd.peak_mib) <= grey_bound_mib);
    if (have_gm)
        verdict((search_word + " 576x720 16-bit within 2 x gm -map").c_str(),
                page_search.median_ms / page_gm.median_ms, " x",
                page_search.median_ms <= 2 * page_gm.median_ms);
    // The figure is the search's peak less floyd-steinberg's on the same file, so it can be
    // negative.
    verdict(
        (search_word + " 576x720 peak memory within " + floyd_word + "'s + 8 MiB (MiB)").c_str(),
        page_search.peak_mib - page_floyd.peak_mib, "",
        page_search.peak_mib <= page_floyd.peak_mib + 8);
    verdict("576x720 within 3 x cat", small.median_ms / cat.median_ms, " x",
            small.median_ms <= 3 * cat.median_ms);

    std::filesystem::remove_all(dir);
    return 0;
}
