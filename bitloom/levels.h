// Rows of grey levels on their way to the bitmap: the fit to the page, the
// tones, and the dither, in that order.
//
// The fit (fit_mode::shrink for a picture larger than the page, or
// fit_mode::enlarge for any) gives a w x h picture the size that fit_size
// computes, W x H, at its own proportions. Each output level is the area
// average of the input that it covers: on one integer grid, input column i
// spans [i W, (i + 1) W) and output column X spans [X w, (X + 1) w), rows
// likewise with h and H, and the level is
//     round(sum of level x (column overlap) x (row overlap) / (w h)).
// The input goes through a row at a time, accumulated into the output row
// it covers, so only the fitted picture and two rows of sums are held.
//
// The tones then map each level g, with every division rounded to nearest
// and halves upward:
//     contrast C:    32768 + (g - 32768) (100 + C) / 100,
//     brightness B:  g + B x 65535 / 100,
// each clamped to 0 .. 65535. All of it is integer arithmetic.
#ifndef BITLOOM_LEVELS_H
#define BITLOOM_LEVELS_H

#include "dither.h"
#include "formats.h"
#include "macpaint.h"

#include <algorithm>
#include <cstdint>
#include <vector>

// The page that the fit aims at: the document's.
constexpr long FIT_COLUMNS = PAGE_COLUMNS;
constexpr long FIT_ROWS = PAGE_ROWS;

// n / d rounded to the nearest integer, halves upward, for any sign of n and
// d > 0: the floor of (n + floor(d / 2)) / d, which also holds for odd d.
constexpr std::int64_t rounded_quotient(std::int64_t n, std::int64_t d) {
    const std::int64_t t = n + d / 2;
    return t / d - (t % d < 0 ? 1 : 0);
}

// Whether options make the levels pass through a fit or a tone.
bool changes_levels(const pbm_read_options& options);

// The size that a width x height picture takes under fit, which is the
// same size where the fit does not apply to it. Both sides are at most
// PBM_MAX_SIDE; every product here stays below 2^35.
void fit_size(fit_mode fit, long width, long height, long* columns, long* rows);

// The level that the tones give each level.
std::vector<std::uint16_t> tone_table(int contrast, int brightness);

// The area-average fit of a width x height picture to columns x rows: the
// input's rows go in from the top, each in pieces left to right (add), and
// end_row hands every output row that the input row completes to emit, a
// function of a row of levels that returns a pbm_status.
class area_fit {
  public:
    void start(long width, long height, long columns, long rows);
    void add(const std::uint16_t* levels, long count);
    template <typename Emit>
    pbm_status end_row(Emit&& emit);

  private:
    long width_ = 0, height_ = 0;
    long columns_ = 0, rows_ = 0;
    long x_ = 0; // the next input column of the current row
    long y_ = 0; // the next input row
    // Column sums: sum of level x overlap, at most 65535 w < 2^40. Row sums:
    // sum of column sums x overlap, at most 65535 w h <= 2^64 - 2^48, so that
    // adding the w h / 2 <= 2^47 of the rounding cannot overflow 64 bits.
    std::vector<std::uint64_t> column_sums_;
    std::vector<std::uint64_t> row_sums_;
    std::vector<std::uint16_t> fitted_; // one output row
    // For each output column X, the input columns below (X + 1) w / W lie
    // wholly before its end.
    std::vector<long> whole_before_;
    long out_x_ = 0;             // the output column the next input column starts in
    std::int64_t out_x_end_ = 0; // where that column ends on the grid
    std::int64_t out_y_end_ = 0; // where the output row in progress ends
};

// Each input row spans H on the grid of h H, and each output row h. A row's
// column sums go to every output row it overlaps, weighted by the overlap;
// an output row is complete where the input reaches its end. Positions are
// at most h H <= 2^24 x 720 < 2^34.
template <typename Emit>
pbm_status area_fit::end_row(Emit&& emit) {
    const std::int64_t span = rows_;
    std::int64_t at = std::int64_t{y_} * span;
    const std::int64_t end = at + span;
    ++y_;
    x_ = 0;
    out_x_ = 0;
    out_x_end_ = width_;
    // w h is at most 2^48: see row_sums_.
    const std::uint64_t area =
        static_cast<std::uint64_t>(width_) * static_cast<std::uint64_t>(height_);
    while (out_y_end_ <= end) {
        const auto weight = static_cast<std::uint64_t>(out_y_end_ - at);
        for (std::size_t x = 0; x < fitted_.size(); ++x) {
            const std::uint64_t sum = row_sums_[x] + column_sums_[x] * weight;
            fitted_[x] = static_cast<std::uint16_t>((sum + area / 2) / area);
            row_sums_[x] = 0;
        }
        const pbm_status status = emit(fitted_.data());
        if (status != pbm_status::ok)
            return status;
        at = out_y_end_;
        out_y_end_ += height_;
    }
    if (at < end) {
        const auto weight = static_cast<std::uint64_t>(end - at);
        for (std::size_t x = 0; x < row_sums_.size(); ++x)
            row_sums_[x] += column_sums_[x] * weight;
    }
    std::fill(column_sums_.begin(), column_sums_.end(), 0);
    return pbm_status::ok;
}

// The rows of a width x height picture's levels, in from the top, each in
// pieces left to right: room for the next piece, take when it is written,
// end_row when the row is whole. They come out as the rows of image, which
// start sets to the fitted size, after the fit and the tones, dithered by
// the options' method. The faults are out_of_memory only (and
// std::bad_alloc from the vectors).
class level_rows {
  public:
    pbm_status start(const pbm_read_options& options, long width, long height, pbm_image* image);

    // Room for at most wanted levels (wanted > 0, within the row); *granted
    // gets how many, at least one.
    std::uint16_t* room(long wanted, long* granted);
    void take(long count);
    pbm_status end_row();

    // The levels of a piece of the row, copied in.
    void put(const std::uint16_t* levels, long count);

  private:
    pbm_status emit(std::uint16_t* levels);

    pbm_read_options options_;
    long width_ = 0;              // the input's
    long columns_ = 0, rows_ = 0; // the output's
    bool fitting_ = false;
    long x_ = 0;                        // the next input column of the current row
    std::vector<std::uint16_t> levels_; // a row, or a piece of one under the fit
    std::vector<std::uint16_t> tone_;   // empty where the tones change nothing
    area_fit fit_;
    dither_state dither_;
    bool dithering_ = false;
    row_store store_{nullptr, 0, 0};
    long out_row_ = 0;
};

#endif
