#pragma once

// The seeded generator and calendar arithmetic behind the sample database, so that two files made
// on the same date hold the same rows.

#include <cstdint>
#include <string>

namespace velmo::db::sample {

inline constexpr std::uint64_t kSampleSeed = 0x7F4A92C15BULL;

// 64-bit linear congruential generator; each draw yields the top 31 bits of the new state.
class SampleGenerator {
  public:
    explicit SampleGenerator(std::uint64_t seed) : state_(seed) {}

    std::uint32_t draw() {
        state_ = state_ * 0x5851F42D4C957F2DULL + 0x14057B7EF767814FULL;
        return static_cast<std::uint32_t>(state_ >> 33);
    }

    // r / 2^31, in [0, 1).
    static double fraction(std::uint32_t r) { return static_cast<double>(r) / 2147483648.0; }

    std::uint64_t state() const { return state_; }

  private:
    std::uint64_t state_;
};

struct CalendarDate {
    int year = 1970;
    unsigned month = 1;  // 1-12
    unsigned day = 1;    // 1-31
};

// Days from 1970-01-01 in the proleptic Gregorian calendar (negative before it).
std::int64_t day_number(CalendarDate date);

// "YYYY-MM-DD HH:MM:SS" of a count of seconds since 1970-01-01 00:00:00, no time zone.
std::string format_date_time(std::int64_t seconds);

}  // namespace velmo::db::sample
