// Times make_volume on a 1440 KiB disk of 25 documents, white pages and
// pages of noise (the largest documents), and read_volume on the result.
//   hfs_write [ROUNDS]
#include "hfs.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

// A white page is 512 + 720 * 2 = 1952 bytes, a noisy one 512 + 720 * 73 = 53,072. The noise draws
// from the caller's generator, so each call goes on in its sequence.
std::string page(bool noise, std::mt19937& random) {
    std::string d(512, '\0');
    for (int row = 0; row < 720; ++row) {
        if (!noise) {
            // The length is given because the second byte is a zero, at which a plain C string
            // would end.
            d += std::string("\xB9\x00", 2);
            continue;
        }
        d += '\x47';
        for (int i = 0; i < 72; ++i)
            d += static_cast<char>(random() & 0xFF);
    }
    return d;
}

template <class F>
double median_microseconds(int rounds, F&& run) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        // The clock is read before push_back runs, so the vector's growth is not timed.
        times.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    std::mt19937 random(1);
    for (const bool noise : {false, true}) {
        std::vector<hfs::document> docs;
        // 25 noisy pages are 1,326,800 bytes, under the disk's 1,474,560; more documents or longer
        // ones could overfill it, and a failing make_volume ends the program.
        for (int i = 0; i < 25; ++i)
            docs.push_back({"Page " + std::to_string(i + 1), page(noise, random)});
        std::vector<unsigned char> image;
        const double write = median_microseconds(rounds, [&] {
            if (hfs::make_volume(hfs::disk_size::k1440, "Pages", docs, 3798820800u, image))
                std::abort();
        });
        hfs::volume_info info;
        // Reads the image that the last round of writing left, so the writing has to come first.
        const double read = median_microseconds(rounds, [&] {
            if (hfs::read_volume(image.data(), image.size(), info))
                std::abort();
        });
        std::printf("1440 KiB, 25 %s documents (%zu bytes each): write %.0f us, read %.0f us "
                    "(median of %d)\n",
                    noise ? "noise" : "white", docs[0].data.size(), write, read, rounds);
    }
    return 0;
}
