#pragma once

// The ClickHouse benchmarks' table of 1,000,000 rows x 5 columns (integer, big integer, float,
// text, date-time) on the test server, made once when it is missing or short. Needs the
// VELMO_TEST_CLICKHOUSE_* variables of .test-servers/servers.env in the environment.

#include <fmt/format.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "db/clickhouse/clickhouse_driver.h"
#include "read_compare.h"

namespace velmo::bench {

inline constexpr std::uint64_t kClickHouseRows = 1'000'000;

inline std::string clickhouse_env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

inline db::clickhouse::HttpClientSettings clickhouse_settings() {
    db::clickhouse::HttpClientSettings s;
    s.host = clickhouse_env("VELMO_TEST_CLICKHOUSE_HOST");
    s.port =
        static_cast<std::uint16_t>(std::atoi(clickhouse_env("VELMO_TEST_CLICKHOUSE_PORT").c_str()));
    s.user = clickhouse_env("VELMO_TEST_CLICKHOUSE_USER");
    s.password = clickhouse_env("VELMO_TEST_CLICKHOUSE_PASSWORD");
    return s;
}

inline std::string clickhouse_database() {
    return clickhouse_env("VELMO_TEST_CLICKHOUSE_DATABASE");
}
inline std::string clickhouse_table_name() {
    return "velmo_bench_read_1m";
}
inline std::string clickhouse_table() {
    return clickhouse_database() + "." + clickhouse_table_name();
}

// True once the table holds its rows.
inline bool clickhouse_table_ready() {
    static bool ready = [] {
        using db::clickhouse::ClickHouseDriver;
        auto driver = ClickHouseDriver::connect(clickhouse_settings(), std::nullopt);
        if (!driver) return false;
        const std::string table = clickhouse_table();
        auto count = (*driver)->execute(std::nullopt, "SELECT count() FROM " + table, 1);
        if (count &&
            db::driver::cell_display_text(*count->first_cell()) == std::to_string(kClickHouseRows))
            return true;
        (void)(*driver)->execute(std::nullopt, "DROP TABLE IF EXISTS " + table, 0);
        if (!(*driver)->execute(std::nullopt,
                                "CREATE TABLE " + table +
                                    " (id UInt32, a Int64, b Float64, c String, d DateTime) "
                                    "ENGINE = MergeTree ORDER BY id",
                                0))
            return false;
        return (*driver)
            ->execute(std::nullopt,
                      fmt::format("INSERT INTO {} SELECT number, number * 1000, number / 7, "
                                  "concat('row number ', toString(number)), "
                                  "toDateTime('2024-01-01 00:00:00') + number FROM "
                                  "system.numbers LIMIT {}",
                                  table, kClickHouseRows),
                      0)
            .has_value();
    }();
    return ready;
}

// The server's command-line client running `sql` with its answer in `format` sent to `target`.
// The 18.16 client takes the password only as an argument: it comes from VELMO_BENCH_CH_PW in
// the environment of the shell that runs the client, never from the command text.
inline std::string clickhouse_client(const std::string& sql, const std::string& format,
                                     const std::string& target) {
    return fmt::format(
        "clickhouse-client --host {} --port {} --user {} --password \"$VELMO_BENCH_CH_PW\" "
        "--query {} --format {} > {}",
        clickhouse_env("VELMO_TEST_CLICKHOUSE_HOST"),
        clickhouse_env("VELMO_TEST_CLICKHOUSE_TCP_PORT"),
        clickhouse_env("VELMO_TEST_CLICKHOUSE_USER"), shell_word(sql), format, shell_word(target));
}

inline std::vector<std::string> clickhouse_client_secret() {
    return {"VELMO_BENCH_CH_PW=" + clickhouse_env("VELMO_TEST_CLICKHOUSE_PASSWORD")};
}

}  // namespace velmo::bench
