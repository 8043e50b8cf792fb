#pragma once

// A driver on the PostgreSQL test server (the VELMO_TEST_PG_* variables of servers.env) whose
// benchmark table holds `rows` rows; `create` makes it when the count differs.

#include <fmt/format.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "db/postgres/driver.h"

inline std::string bench_env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The test server without TLS, as the benchmarks' psql peers connect.
inline velmo::db::postgres::ConnectSettings postgres_bench_settings() {
    velmo::db::postgres::ConnectSettings settings;
    settings.host = bench_env("VELMO_TEST_PG_HOST");
    settings.port = static_cast<std::uint16_t>(std::atoi(bench_env("VELMO_TEST_PG_PORT").c_str()));
    settings.user = bench_env("VELMO_TEST_PG_USER");
    settings.password = bench_env("VELMO_TEST_PG_PASSWORD");
    settings.database = bench_env("VELMO_TEST_PG_DATABASE");
    settings.tls.mode = velmo::db::postgres::TlsMode::Disabled;
    return settings;
}

// The statements that make the benchmarks' mixed table of `rows` rows: integer key, text,
// timestamp, numeric and boolean columns.
inline std::vector<std::string> postgres_mixed_table(const std::string& table, std::uint64_t rows) {
    return {fmt::format("CREATE TABLE {} (id int8 PRIMARY KEY, t text, ts timestamp, n "
                        "numeric(12,2), b bool)",
                        table),
            fmt::format("INSERT INTO {} SELECT g, 'row number ' || g, timestamp '2024-01-01' + g "
                        "* interval '1 second', g / 7.0, g % 2 = 0 FROM generate_series(1, {}) g",
                        table, rows)};
}

inline std::shared_ptr<velmo::db::postgres::PostgresDriver> postgres_bench_table(
    const std::string& table, std::uint64_t rows, const std::vector<std::string>& create) {
    auto connected = velmo::db::postgres::connect(postgres_bench_settings());
    if (!connected) return nullptr;
    auto count =
        (*connected)->execute(std::nullopt, fmt::format("SELECT count(*) FROM {}", table), 1);
    if (!count ||
        velmo::db::driver::cell_display_text(*count->first_cell()) != std::to_string(rows)) {
        (void)(*connected)->execute(std::nullopt, fmt::format("DROP TABLE IF EXISTS {}", table), 0);
        for (const std::string& sql : create) (void)(*connected)->execute(std::nullopt, sql, 0);
    }
    return *connected;
}
