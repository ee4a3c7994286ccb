/*
 * Readies the standard streams and the argument list, turns the local clock into a 32-bit count of
 * seconds since 1904, and can hold the program for a number of seconds taken from the environment.
 */
#include "mac_disk_system.h"

#include <cstdlib>
#include <ctime>

namespace mac_disk {

std::vector<std::string> start(int argc, char* argv[]) {
    sys::binary_standard_streams();
    return sys::command_line_words(argc, argv);
}

std::uint32_t mac_now() {
    std::tm local{};
    if (!sys::local_time(local))
        return 0;
    // The local calendar date and time counted as seconds, from the days
    // since 1904-01-01 (a proleptic Gregorian count).
    const long long y = local.tm_year + 1900LL - (local.tm_mon < 2 ? 1 : 0);
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long m = local.tm_mon + 1;
    // Months are counted from March so that a leap day falls last: 1 March gives m - 3 = 0 and doy
    // = 0, while January is month 10 of the year before.
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + local.tm_mday - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const long long days_since_1970 = era * 146097 + doe - 719468;
    const long long seconds =
        (days_since_1970 * 86400 + local.tm_hour * 3600LL + local.tm_min * 60LL + local.tm_sec) +
        2082844800LL;
    if (seconds < 0)
        return 0;
    if (seconds > 0xFFFFFFFFLL)
        return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(seconds);
}

void wait_for_tests() {
    const char* wait = std::getenv("MAC_DISK_TEST_WAIT");
    if (wait == nullptr)
        return;
    const int seconds = std::atoi(wait);
    if (seconds > 0)
        sys::sleep_seconds(static_cast<unsigned int>(seconds));
}

} // namespace mac_disk
