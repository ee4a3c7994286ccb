// Micro-benchmarks of the inner loops: the row encoder, the raw and plain
// raster decoders (through the reader core, on images held in memory) and
// the dithers, a row at a time.
#include "dither.h"
#include "document.h"
#include "random.h"
#include "reader.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Fills one page row with runs of 1 to max_run pixels, the last cut off at the row's end. With
// max_run 40 and state >> 16 equal to 81, the run is 1 + 81 % 40 = 2 pixels. Neighbouring runs may
// share a colour, so a stretch can be longer than max_run.
std::vector<pixel> row_of(std::uint32_t seed, int max_run) {
    std::vector<pixel> row(PAGE_COLUMNS);
    std::uint32_t state = seed;
    for (int c = 0; c < PAGE_COLUMNS;) {
        test::next_random(state);
        const int run = 1 + static_cast<int>((state >> 16) % static_cast<unsigned>(max_run));
        for (int k = 0; k < run && c < PAGE_COLUMNS; ++k)
            row[c++] = (state >> 8) & 1;
    }
    return row;
}

void encode(benchmark::State& state, std::vector<pixel> row) {
    unsigned char out[MAX_ENCODED_ROW];
    for (auto _ : state) {
        // DoNotOptimize and ClobberMemory keep the compiler from dropping an encoding whose result
        // nobody reads.
        benchmark::DoNotOptimize(encode_row(out, row.data()));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK_CAPTURE(encode, white_row, std::vector<pixel>(PAGE_COLUMNS, 0));
BENCHMARK_CAPTURE(encode, text_like_row, row_of(7, 40));
BENCHMARK_CAPTURE(encode, noisy_row, row_of(9, 3));

// Builds a PBM file in memory from random bits, with the same content for the same arguments. At
// 2000 x 2000 the raw form has 250 bytes a row and 500,013 in all; the plain one has 29 line
// breaks a row and 4,058,013 bytes.
std::string image_text(bool raw, long width, long height) {
    std::string text = std::string(raw ? "P4\n" : "P1\n") + std::to_string(width) + " " +
                       std::to_string(height) + "\n";
    std::uint32_t state = 1;
    for (long r = 0; r < height; ++r) {
        if (raw) {
            for (long k = 0; k < (width + 7) / 8; ++k) {
                test::next_random(state);
                text += static_cast<char>(state >> 24);
            }
        } else {
            for (long c = 0; c < width; ++c) {
                test::next_random(state);
                text += (state >> 31) ? '1' : '0';
                if (c % 70 == 69 || c == width - 1)
                    text += '\n';
            }
        }
    }
    return text;
}

void decode(benchmark::State& state, bool raw) {
    std::string text = image_text(raw, 2000, 2000);
    for (auto _ : state) {
        // The stream reads from the string, so no disk is involved; opening and closing it are
        // part of the time.
        std::FILE* file = fmemopen(text.data(), text.size(), "rb");
        pbm_image image;
        pbm_fault fault;
        if (pbm_read_image(file, dither_method::none, &image, &fault) != pbm_status::ok)
            state.SkipWithError("the image does not decode");
        std::fclose(file);
        // Each turn reads a new image, so it is released within the loop, or memory would grow
        // with the iterations.
        pbm_release_image(&image);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
    // Counting pixels makes the raw and plain figures comparable, since their byte counts differ
    // about eightfold for the same picture size.
    state.SetItemsProcessed(state.iterations() * 2000 * 2000);
}

BENCHMARK_CAPTURE(decode, raw_2000x2000, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode, plain_2000x2000, false)->Unit(benchmark::kMillisecond);

// A 2000 x 2000 picture of random samples up to maxval after the given
// header: depth samples a pixel, plain decimal or raw.
std::string sampled_text(const std::string& header, unsigned maxval, int depth, bool plain) {
    std::string text = header;
    // A maxval above 255 takes two bytes a sample, the high one first.
    const int bytes = maxval < 256 ? 1 : 2;
    std::uint32_t state = 3;
    for (long i = 0; i < 2000L * 2000 * depth; ++i) {
        test::next_random(state);
        // The remainder by maxval + 1 keeps a sample in 0 to maxval, both ends included: for
        // maxval 200 a value of 402 becomes 0.
        const unsigned sample = (state >> 8) % (maxval + 1);
        if (plain) {
            text += std::to_string(sample);
            text += i % 16 == 15 ? '\n' : ' ';
        } else {
            if (bytes == 2)
                text += static_cast<char>(sample >> 8);
            text += static_cast<char>(sample & 0xFF);
        }
    }
    return text;
}

// The sampled readers, dithered by threshold so that the reading dominates.
void decode_sampled(benchmark::State& state, std::string text) {
    for (auto _ : state) {
        std::FILE* file = fmemopen(text.data(), text.size(), "rb");
        pbm_image image;
        pbm_fault fault;
        if (pbm_read_image(file, dither_method::threshold, &image, &fault) != pbm_status::ok)
            state.SkipWithError("the image does not decode");
        std::fclose(file);
        pbm_release_image(&image);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
    state.SetItemsProcessed(state.iterations() * 2000 * 2000);
}

// The maxval and depth passed have to agree with the header, since sampled_text puts the header in
// front as it is.
BENCHMARK_CAPTURE(decode_sampled, p5_8_bit, sampled_text("P5 2000 2000 255\n", 255, 1, false))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode_sampled, p5_maxval_200, sampled_text("P5 2000 2000 200\n", 200, 1, false))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode_sampled, p6_16_bit, sampled_text("P6 2000 2000 65535\n", 65535, 3, false))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode_sampled, p7_rgb_alpha,
                  sampled_text("P7\nWIDTH 2000\nHEIGHT 2000\nDEPTH 4\nMAXVAL 255\n"
                               "TUPLTYPE RGB_ALPHA\nENDHDR\n",
                               255, 4, false))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode_sampled, p2_plain, sampled_text("P2 2000 2000 255\n", 255, 1, true))
    ->Unit(benchmark::kMillisecond);

// A 4000-pixel row of a gradient, dithered over and over.
void dither(benchmark::State& state, dither_method method) {
    const long width = 4000;
    std::vector<std::uint16_t> grey(width);
    // The gradient spans the full range: column 0 is 0 and column 3999 is 3999 * 65535 / 3999 =
    // 65535.
    for (long x = 0; x < width; ++x)
        grey[x] = static_cast<std::uint16_t>(x * 65535 / (width - 1));
    std::vector<unsigned char> out(width);
    // One state serves all iterations, so each call goes on from the last as the next row of a
    // picture would, and setting it up is not timed.
    dither_state dither = start_dither(method, width);
    for (auto _ : state) {
        dither_row(dither, grey.data(), out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * width);
}

BENCHMARK_CAPTURE(dither, atkinson, dither_method::atkinson);
BENCHMARK_CAPTURE(dither, floyd_steinberg, dither_method::floyd_steinberg);
BENCHMARK_CAPTURE(dither, bayer, dither_method::bayer);
BENCHMARK_CAPTURE(dither, threshold, dither_method::threshold);

// The search of one page, 576 x 720, of a gradient with noise, from its
// floyd-steinberg rows each time.
void search(benchmark::State& state) {
    const long columns = 576, rows = 720;
    std::vector<std::vector<std::uint16_t>> grey(rows, std::vector<std::uint16_t>(columns));
    std::uint32_t seed = 7;
    for (long y = 0; y < rows; ++y)
        for (long x = 0; x < columns; ++x) {
            // The noise runs from -2048 to 2047, which can take a level below 0 or above 65535
            // near the ends of the gradient; the clamp keeps it within 16 bits.
            const long level = (x + y) * 65535 / (columns + rows) +
                               static_cast<long>(test::next_random(seed) >> 20) - 2048;
            grey[y][x] = static_cast<std::uint16_t>(std::clamp(level, 0L, 65535L));
        }
    std::vector<std::vector<unsigned char>> start(rows, std::vector<unsigned char>(columns));
    dither_state dither = start_dither(dither_method::search, columns);
    // Rows go in from the top, since the state carries over from one row to the next.
    for (long y = 0; y < rows; ++y)
        dither_row(dither, grey[y].data(), start[y].data());
    std::vector<const std::uint16_t*> levels;
    for (const auto& row : grey)
        levels.push_back(row.data());
    for (auto _ : state) {
        // search_page changes the rows in place, so each turn begins with a copy of the unsearched
        // page; without it later turns would start from a page already searched. The copy and the
        // new row pointers are within the time measured.
        std::vector<std::vector<unsigned char>> page = start;
        std::vector<unsigned char*> page_rows;
        for (auto& row : page)
            page_rows.push_back(row.data());
        search_page(page_rows.data(), levels.data(), columns, rows);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * columns * rows);
}
BENCHMARK(search)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
