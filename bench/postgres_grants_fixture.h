#pragma once

// A PostgreSQL role with 5,000 object grants (SELECT on each table of one schema), made once on
// the test server and kept between runs; for the benchmarks of what the users tab waits for.

#include <fmt/format.h>

#include <memory>
#include <string>

#include "db/postgres/driver.h"
#include "postgres_bench_table.h"

namespace velmo::bench {

inline constexpr int kGrantTables = 5000;
inline const std::string kGrantsSchema = "velmo_bench_grants";
inline const std::string kGrantsRole = "velmo_bench_grantee";

inline std::shared_ptr<db::postgres::PostgresDriver> granted_role() {
    auto connected = db::postgres::connect(postgres_bench_settings());
    if (!connected) return nullptr;
    auto& driver = *connected;
    auto count = driver->execute(
        std::nullopt,
        fmt::format(
            "SELECT count(*) FROM information_schema.role_table_grants WHERE grantee = '{}'",
            kGrantsRole),
        1);
    if (count &&
        db::driver::cell_display_text(*count->first_cell()) == std::to_string(kGrantTables))
        return driver;
    for (const std::string& sql : {
             fmt::format("DROP SCHEMA IF EXISTS {} CASCADE", kGrantsSchema),
             fmt::format("DROP ROLE IF EXISTS {}", kGrantsRole),
             fmt::format("CREATE ROLE {}", kGrantsRole),
             fmt::format("CREATE SCHEMA {}", kGrantsSchema),
             fmt::format("DO $$ BEGIN FOR i IN 1..{} LOOP EXECUTE format('CREATE TABLE {}.t%s (id "
                         "int)', i); END "
                         "LOOP; END $$",
                         kGrantTables, kGrantsSchema),
             fmt::format("GRANT SELECT ON ALL TABLES IN SCHEMA {} TO {}", kGrantsSchema,
                         kGrantsRole),
         }) {
        if (!driver->execute(std::nullopt, sql, 0)) return nullptr;
    }
    return driver;
}

}  // namespace velmo::bench
