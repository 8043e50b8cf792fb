#pragma once

// The fourteen feature flags a driver reports; views copy them when they attach to a connection.
// The flags carry numbers, not names: each reading view tests its fixed flag.

#include <array>
#include <cstddef>

namespace velmo::db::driver {

struct DriverCapabilities {
    static constexpr std::size_t kFlagCount = 14;

    // A record made without a driver holds the default set.
    std::array<bool, kFlagCount> flags{true, true, true, false, true,  true, false,
                                       true, true, true, false, false, true, true};

    constexpr bool flag(std::size_t index) const { return index < kFlagCount && flags[index]; }
    // Flag 8: the engine has an auto-increment column type; off, the PostgreSQL-family
    // create-table builder writes INT8 DEFAULT unique_rowid().
    constexpr bool auto_increment_type() const { return flags[8]; }

    friend constexpr bool operator==(const DriverCapabilities&,
                                     const DriverCapabilities&) = default;
};

namespace capability_sets {

constexpr DriverCapabilities make(std::array<int, DriverCapabilities::kFlagCount> bits) {
    DriverCapabilities caps;
    for (std::size_t i = 0; i < bits.size(); ++i) caps.flags[i] = bits[i] != 0;
    return caps;
}

}  // namespace capability_sets

// SQLite, DuckDB, SQL Server, ClickHouse, MongoDB, MySQL and PostgreSQL servers.
inline constexpr DriverCapabilities kDefaultCapabilities =
    capability_sets::make({1, 1, 1, 0, 1, 1, 0, 1, 1, 1, 0, 0, 1, 1});
inline constexpr DriverCapabilities kMariaDbCapabilities =
    capability_sets::make({1, 1, 1, 0, 1, 1, 0, 1, 1, 1, 0, 0, 1, 0});
inline constexpr DriverCapabilities kTidbCapabilities =
    capability_sets::make({0, 0, 0, 1, 1, 1, 0, 1, 1, 0, 1, 1, 0, 1});
inline constexpr DriverCapabilities kCockroachCapabilities =
    capability_sets::make({1, 0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 1});

}  // namespace velmo::db::driver
