#pragma once

// The fourteen feature flags a driver reports; views copy them when they attach to a connection.
// They are stored and compared by position (the sets below are written in that order); code reads
// each by its name.

#include <array>
#include <cstddef>

namespace velmo::db::driver {

struct DriverCapabilities {
    static constexpr std::size_t kFlagCount = 14;

    // A record made without a driver holds the default set.
    std::array<bool, kFlagCount> flags{true, true, true, false, true,  true, false,
                                       true, true, true, false, false, true, true};

    // The flag at a position, false past the last; for code that walks the record.
    constexpr bool flag(std::size_t index) const { return index < kFlagCount && flags[index]; }

    // 0-2: the engine has routines (functions and procedures), triggers, events.
    constexpr bool routines() const { return flags[0]; }
    constexpr bool triggers() const { return flags[1]; }
    constexpr bool events() const { return flags[2]; }
    // 3: every structure change needs an ALTER TABLE of its own (TiDB).
    constexpr bool one_change_per_alter() const { return flags[3]; }
    // 4: PostgreSQL INSERTs of exported rows carry OVERRIDING SYSTEM VALUE.
    constexpr bool overriding_system_value() const { return flags[4]; }
    // 5: a column type change carries a USING conversion.
    constexpr bool alter_type_using() const { return flags[5]; }
    // 6: indexes are dropped with CASCADE.
    constexpr bool drop_index_cascade() const { return flags[6]; }
    // 7: COMMENT ON INDEX may run inside the change's transaction.
    constexpr bool index_comment_in_transaction() const { return flags[7]; }
    // 8: auto-increment columns are identity columns; off, the PostgreSQL-family create-table
    // builder writes INT8 DEFAULT unique_rowid().
    constexpr bool identity_columns() const { return flags[8]; }
    // 9: FULLTEXT and SPATIAL indexes.
    constexpr bool fulltext_spatial_indexes() const { return flags[9]; }
    // 10: inserts may leave AUTO_RANDOM columns to the server (TiDB).
    constexpr bool auto_random_insert() const { return flags[10]; }
    // 11: the server is TiDB.
    constexpr bool tidb() const { return flags[11]; }
    // 12: a table's CREATE text keeps its AUTO_INCREMENT start values (off for TiDB, whose
    // AUTO_RANDOM_BASE a backup leaves out).
    constexpr bool keeps_table_start_values() const { return flags[12]; }
    // 13: indexes on expressions.
    constexpr bool expression_indexes() const { return flags[13]; }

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
