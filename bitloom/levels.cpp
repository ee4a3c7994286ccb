#include "levels.h"

#include <algorithm>

namespace {

// The piece of a row that the fit takes at a time: its levels go into the
// column sums at once, so the input's width costs no memory.
constexpr long FIT_PIECE = 4096;

std::uint16_t clamped_level(std::int64_t g) {
    return static_cast<std::uint16_t>(g < 0 ? 0 : g > GREY_WHITE ? GREY_WHITE : g);
}

} // namespace

bool changes_levels(const pbm_read_options& options) {
    return options.fit != fit_mode::none || options.contrast != 0 || options.brightness != 0;
}

void fit_size(fit_mode fit, long width, long height, long* columns, long* rows) {
    *columns = width;
    *rows = height;
    const bool larger = width > FIT_COLUMNS || height > FIT_ROWS;
    if (width <= 0 || height <= 0 || fit == fit_mode::none || (fit == fit_mode::shrink && !larger))
        return;
    // w x 720 against h x 576: at most 2^24 x 720 < 2^34.
    const std::int64_t w = width, h = height;
    if (w * FIT_ROWS >= h * FIT_COLUMNS) {
        *columns = FIT_COLUMNS;
        *rows = static_cast<long>(std::max<std::int64_t>(2, rounded_quotient(h * FIT_COLUMNS, w)));
    } else {
        *rows = FIT_ROWS;
        *columns = static_cast<long>(std::max<std::int64_t>(2, rounded_quotient(w * FIT_ROWS, h)));
    }
}

std::vector<std::uint16_t> tone_table(int contrast, int brightness) {
    std::vector<std::uint16_t> table(GREY_WHITE + 1);
    const std::int64_t shift = rounded_quotient(std::int64_t{brightness} * GREY_WHITE, 100);
    for (std::int64_t g = 0; g <= GREY_WHITE; ++g) {
        const std::int64_t c =
            clamped_level(GREY_HALF + rounded_quotient((g - GREY_HALF) * (100 + contrast), 100));
        table[static_cast<std::size_t>(g)] = clamped_level(c + shift);
    }
    return table;
}

void area_fit::start(long width, long height, long columns, long rows) {
    width_ = width;
    height_ = height;
    columns_ = columns;
    rows_ = rows;
    x_ = y_ = 0;
    column_sums_.assign(static_cast<std::size_t>(columns), 0);
    row_sums_.assign(static_cast<std::size_t>(columns), 0);
    fitted_.assign(static_cast<std::size_t>(columns), 0);
    whole_before_.resize(static_cast<std::size_t>(columns));
    for (long x = 0; x < columns; ++x)
        whole_before_[static_cast<std::size_t>(x)] =
            static_cast<long>((std::int64_t{x + 1} * width) / columns);
    out_x_ = 0;
    out_x_end_ = width;
    out_y_end_ = height;
}

// Each input column spans W on the grid of w W, and each output column w:
// a column's level goes to every output column it overlaps, weighted by the
// overlap. Positions are at most w W <= 2^24 x 576 < 2^34. The columns that
// lie wholly inside one output column, most of them when the picture
// shrinks, are summed first and weighted once: their sum is at most
// 65535 x FIT_PIECE < 2^32.
void area_fit::add(const std::uint16_t* levels, long count) {
    static_assert(FIT_PIECE <= 65536, "a run's sum of levels fits in 32 bits");
    std::uint64_t* sums = column_sums_.data();
    const std::int64_t span = columns_;
    std::int64_t at = std::int64_t{x_} * span;
    long out = out_x_;
    std::int64_t out_end = out_x_end_;
    long column = x_;
    for (long i = 0; i < count;) {
        const long whole =
            std::min(whole_before_[static_cast<std::size_t>(out)] - column, count - i);
        std::uint32_t run = 0;
        for (long k = 0; k < whole; ++k)
            run += levels[i + k];
        sums[out] += std::uint64_t{run} * static_cast<std::uint64_t>(span);
        i += whole;
        column += whole;
        at += whole * span;
        if (i == count)
            break;
        // The next column reaches past this output column, perhaps past
        // several when the picture grows.
        const std::uint64_t g = levels[i++];
        ++column;
        const std::int64_t end = at + span;
        while (out_end <= end) {
            sums[out] += g * static_cast<std::uint64_t>(out_end - at);
            at = out_end;
            ++out;
            out_end += width_;
        }
        if (at < end) {
            sums[out] += g * static_cast<std::uint64_t>(end - at);
            at = end;
        }
    }
    x_ += count;
    out_x_ = out;
    out_x_end_ = out_end;
}

pbm_status level_rows::start(const pbm_read_options& options, long width, long height,
                             pbm_image* image) {
    options_ = options;
    width_ = width;
    fit_size(options.fit, width, height, &columns_, &rows_);
    fitting_ = columns_ != width || rows_ != height;
    image->columns = static_cast<int>(columns_);
    image->rows = static_cast<int>(rows_);
    store_ = row_store{image, columns_, rows_};
    if (options.contrast != 0 || options.brightness != 0)
        tone_ = tone_table(options.contrast, options.brightness);
    if (fitting_) {
        levels_.resize(static_cast<std::size_t>(std::min(width, FIT_PIECE)));
        fit_.start(width, height, columns_, rows_);
    }
    return pbm_status::ok;
}

std::uint16_t* level_rows::room(long wanted, long* granted) {
    if (fitting_) {
        *granted = std::min(wanted, static_cast<long>(levels_.size()));
        return levels_.data();
    }
    // The row grows with the first row's data, so that a header that claims
    // a wide picture costs memory only as its pixels arrive.
    if (static_cast<std::size_t>(x_) >= levels_.size())
        levels_.resize(
            std::min(levels_.size() * 2 + BUFFER_BYTES, static_cast<std::size_t>(width_)));
    *granted = std::min(wanted, static_cast<long>(levels_.size()) - x_);
    return levels_.data() + x_;
}

void level_rows::take(long count) {
    if (fitting_)
        fit_.add(levels_.data(), count);
    else
        x_ += count;
}

void level_rows::put(const std::uint16_t* levels, long count) {
    while (count > 0) {
        long granted = 0;
        std::uint16_t* to = room(count, &granted);
        std::copy(levels, levels + granted, to);
        take(granted);
        levels += granted;
        count -= granted;
    }
}

// Tones the row in place, dithers it and stores it as the next output row.
pbm_status level_rows::emit(std::uint16_t* levels) {
    if (out_row_ == store_.allocated && !add_rows(store_))
        return pbm_status::out_of_memory;
    if (!tone_.empty())
        for (long x = 0; x < columns_; ++x)
            levels[x] = tone_[levels[x]];
    if (!dithering_) {
        dither_ = start_dither(options_.method, columns_);
        dithering_ = true;
    }
    // The search needs the levels of at most a page of the picture, where
    // the selection can lie.
    const long left = options_.keep_left, top = options_.keep_top;
    if (options_.method == dither_method::search && out_row_ >= top && out_row_ - top < PAGE_ROWS &&
        left >= 0 && left < columns_)
        keep_levels(store_.image, left, top, levels + left,
                    std::min<long>(PAGE_COLUMNS, columns_ - left));
    dither_row(dither_, levels, store_.image->row[out_row_]);
    ++out_row_;
    return pbm_status::ok;
}

pbm_status level_rows::end_row() {
    x_ = 0;
    if (!fitting_)
        return emit(levels_.data());
    return fit_.end_row([this](std::uint16_t* row) { return emit(row); });
}
