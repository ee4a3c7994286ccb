// The search of dither.h: a dithered page improved by flips and swaps while
// the error that the eye sees falls.
//
// The cost is the sum of (G * e)^2. Changing the pixel p's output by d
// (GREY_WHITE where it turns white, -GREY_WHITE where it turns black) changes
// the cost by 2 d A(p) + d^2 C(0), where A = C * e is the error seen through
// the filter twice and C the filter's autocorrelation; swapping p with its
// neighbour q, d at p and -d at q, changes it by
//     2 d (A(p) - A(q)) + 2 d^2 (C(0) - C(q - p)).
// Every change is a multiple of GREY_WHITE, so the search weighs each one
// divided by GREY_WHITE, which keeps the figures below 2^49, and it keeps A
// over the page and a margin of C's radius, so that a change updates it
// without a check of the page's edges.
#include "dither.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// The filter's weights along one axis, and its reach on either side.
constexpr int FILTER[7] = {1, 9, 39, 64, 39, 9, 1};
constexpr int FILTER_REACH = 3;
// The autocorrelation's reach, and the margin kept around the page.
constexpr int REACH = 2 * FILTER_REACH;
constexpr int SPAN = 2 * REACH + 1;

// The weighing of a pixel reads A at it and at its neighbours, so a change
// alters the weighing of every pixel within this distance.
constexpr int INFLUENCE = REACH + 1;

// Each row of the page is kept in segments of this many pixels, with the
// count of changes made when the segment was last weighed and when a change
// last reached it: a segment that no change has reached since its pixels were
// weighed would weigh them the same, and is passed over.
constexpr long SEGMENT = 16;

constexpr std::int64_t WHITE = GREY_WHITE;

// The autocorrelation along one axis: a(k) = sum of g(i) g(i + k).
struct autocorrelation {
    std::int64_t a[SPAN] = {};
    constexpr autocorrelation() {
        for (int k = -REACH; k <= REACH; ++k)
            for (int i = -FILTER_REACH; i <= FILTER_REACH; ++i)
                if (i + k >= -FILTER_REACH && i + k <= FILTER_REACH)
                    a[k + REACH] += FILTER[i + FILTER_REACH] * FILTER[i + k + FILTER_REACH];
    }
    constexpr std::int64_t operator()(int k) const { return a[k + REACH]; }
};
constexpr autocorrelation AUTO;
constexpr std::int64_t C0 = AUTO(0) * AUTO(0);

// The neighbours in the order they are weighed.
constexpr int NEIGHBOURS = 8;
constexpr int NEIGHBOUR_ROW[NEIGHBOURS] = {-1, -1, -1, 0, 0, 1, 1, 1};
constexpr int NEIGHBOUR_COLUMN[NEIGHBOURS] = {-1, 0, 1, -1, 1, -1, 0, 1};

class search {
  public:
    search(unsigned char* const* page, const std::uint16_t* const* grey, long columns, long rows)
        : page_(page), columns_(columns), rows_(rows), stride_(columns + 2 * REACH),
          segments_((columns + SEGMENT - 1) / SEGMENT) {
        const auto padded = static_cast<std::size_t>(stride_ * (rows + 2 * REACH));
        seen_.assign(padded, 0);
        colour_.assign(padded, OUTSIDE);
        reached_.assign(static_cast<std::size_t>(segments_ * rows), 0);
        weighed_.assign(static_cast<std::size_t>(segments_ * rows), 0);
        for (int i = 0; i < SPAN; ++i)
            for (int j = 0; j < SPAN; ++j) {
                whiter_[i][j] = WHITE * AUTO(i - REACH) * AUTO(j - REACH);
                blacker_[i][j] = -whiter_[i][j];
            }
        for (int k = 0; k < NEIGHBOURS; ++k) {
            offset_[k] = NEIGHBOUR_ROW[k] * stride_ + NEIGHBOUR_COLUMN[k];
            const std::int64_t c = AUTO(NEIGHBOUR_ROW[k]) * AUTO(NEIGHBOUR_COLUMN[k]);
            swap_cost_[k] = 2 * WHITE * (C0 - c);
        }
        start(grey);
    }

    void run() {
        for (int sweep = 0; sweep < SEARCH_SWEEPS; ++sweep)
            if (!sweep_page(sweep == 0))
                break;
        for (long y = 0; y < rows_; ++y) {
            const unsigned char* colour = &colour_[at(y, 0)];
            std::copy(colour, colour + columns_, page_[y]);
        }
    }

  private:
    static constexpr unsigned char OUTSIDE = 2;

    std::size_t at(long y, long x) const {
        return static_cast<std::size_t>((y + REACH) * stride_ + x + REACH);
    }

    // A = C * e, C being separable: each row's error through a along the row,
    // then added to the rows within reach, weighted by a down the column.
    void start(const std::uint16_t* const* grey) {
        std::vector<std::int64_t> along(static_cast<std::size_t>(stride_));
        // The row's error, with C's reach of no error on either side of the
        // margin: along[x] covers error[x .. x + 2 REACH].
        std::vector<std::int64_t> error(static_cast<std::size_t>(stride_ + 2 * REACH), 0);
        for (long y = 0; y < rows_; ++y) {
            unsigned char* colour = &colour_[at(y, 0)];
            for (long x = 0; x < columns_; ++x) {
                const bool black = page_[y][x] != 0;
                colour[x] = black;
                error[static_cast<std::size_t>(x + 2 * REACH)] = (black ? 0 : WHITE) - grey[y][x];
            }
            for (long x = 0; x < stride_; ++x) {
                std::int64_t sum = 0;
                for (int k = 0; k < SPAN; ++k)
                    sum += AUTO.a[k] * error[static_cast<std::size_t>(x + k)];
                along[static_cast<std::size_t>(x)] = sum;
            }
            for (int k = -REACH; k <= REACH; ++k) {
                std::int64_t* seen = &seen_[at(y + k, -REACH)];
                const std::int64_t weight = AUTO(k);
                for (long x = 0; x < stride_; ++x)
                    seen[x] += weight * along[static_cast<std::size_t>(x)];
            }
        }
    }

    // Adds the change of the pixel at index i, turned whiter or blacker, to A.
    void change(std::size_t i, bool whiter) {
        const std::int64_t(*table)[SPAN] = whiter ? whiter_ : blacker_;
        std::int64_t* seen = &seen_[i - static_cast<std::size_t>(REACH * stride_ + REACH)];
        for (int dy = 0; dy < SPAN; ++dy, seen += stride_)
            for (int dx = 0; dx < SPAN; ++dx)
                seen[dx] += table[dy][dx];
        colour_[i] = whiter ? 0 : 1;
    }

    // Marks the segments whose weighing the change of rows y0..y1, columns
    // x0..x1 alters.
    void reach(long y0, long x0, long y1, long x1) {
        ++changes_;
        const long top = std::max(0L, y0 - INFLUENCE), bottom = std::min(rows_ - 1, y1 + INFLUENCE);
        const long first = std::max(0L, x0 - INFLUENCE) / SEGMENT;
        const long last = std::min(columns_ - 1, x1 + INFLUENCE) / SEGMENT;
        for (long y = top; y <= bottom; ++y)
            for (long s = first; s <= last; ++s)
                reached_[static_cast<std::size_t>(y * segments_ + s)] = changes_;
    }

    // One sweep; returns whether it changed anything.
    bool sweep_page(bool first) {
        const std::uint32_t before = changes_;
        for (long y = 0; y < rows_; ++y)
            for (long s = 0; s < segments_; ++s) {
                const auto segment = static_cast<std::size_t>(y * segments_ + s);
                if (!first && reached_[segment] <= weighed_[segment])
                    continue;
                weighed_[segment] = changes_;
                const long end = std::min(columns_, (s + 1) * SEGMENT);
                for (long x = s * SEGMENT; x < end; ++x)
                    weigh(y, x);
            }
        return changes_ != before;
    }

    // Weighs the pixel's flip and swaps and makes the best change that lowers
    // the cost. A pixel that turns white changes by +WHITE, so its A counts
    // with its sign where it is black and against it where it is white.
    void weigh(long y, long x) {
        const std::size_t i = at(y, x);
        const unsigned char colour = colour_[i];
        const std::int64_t sign = colour ? 1 : -1;
        const std::int64_t own = sign * seen_[i];
        std::int64_t best = 2 * own + WHITE * C0;
        int chosen = -1;
        const unsigned char other = colour ^ 1;
        for (int k = 0; k < NEIGHBOURS; ++k) {
            const std::size_t j = i + static_cast<std::size_t>(offset_[k]);
            const std::int64_t cost = 2 * (own - sign * seen_[j]) + swap_cost_[k];
            const bool better = colour_[j] == other && cost < best;
            best = better ? cost : best;
            chosen = better ? k : chosen;
        }
        if (best >= 0)
            return;
        const bool whiter = colour != 0;
        change(i, whiter);
        if (chosen < 0) {
            reach(y, x, y, x);
            return;
        }
        change(i + static_cast<std::size_t>(offset_[chosen]), !whiter);
        const long ny = y + NEIGHBOUR_ROW[chosen], nx = x + NEIGHBOUR_COLUMN[chosen];
        reach(std::min(y, ny), std::min(x, nx), std::max(y, ny), std::max(x, nx));
    }

    unsigned char* const* page_;
    long columns_, rows_;
    long stride_;
    long segments_;
    std::vector<std::int64_t> seen_;    // A, over the page and its margin
    std::vector<unsigned char> colour_; // 1 black, 0 white, OUTSIDE in the margin
    std::vector<std::uint32_t> reached_, weighed_;
    std::uint32_t changes_ = 0;
    std::int64_t whiter_[SPAN][SPAN], blacker_[SPAN][SPAN];
    long offset_[NEIGHBOURS];
    std::int64_t swap_cost_[NEIGHBOURS];
};

} // namespace

void search_page(unsigned char* const* page, const std::uint16_t* const* grey, long columns,
                 long rows) {
    if (columns <= 0 || rows <= 0)
        return;
    search s(page, grey, columns, rows);
    s.run();
}
