#pragma once

// psql on the PostgreSQL test server as the peer of a whole-process comparison.

#include <fmt/format.h>

#include <string>

#include "postgres_bench_table.h"
#include "read_compare.h"

// psql running `sql` without TLS, its output thrown away; the password travels in PGPASSWORD,
// never on the command line.
inline std::string postgres_bench_psql(const std::string& sql) {
    return fmt::format("{} -X -At {} -c {} > /dev/null", velmo::bench::postgres_command("psql"),
                       velmo::bench::shell_word(fmt::format(
                           "host={} port={} user={} dbname={} sslmode=disable",
                           bench_env("VELMO_TEST_PG_HOST"), bench_env("VELMO_TEST_PG_PORT"),
                           bench_env("VELMO_TEST_PG_USER"), bench_env("VELMO_TEST_PG_DATABASE"))),
                       velmo::bench::shell_word(sql));
}
