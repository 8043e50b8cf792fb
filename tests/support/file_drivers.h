#pragma once

// Drivers over SQLite and DuckDB files, made empty where missing, for views that need a real
// engine.

#include <duckdb.h>

#include <filesystem>
#include <fstream>

#include "db/duckdb/duckdb_driver.h"
#include "db/sqlite/sqlite_driver.h"
#include "storage/engine_openers.h"

namespace velmo::ui::content::testing {

inline storage::DriverHandle sqlite_file_driver(const std::filesystem::path& file) {
    if (!std::filesystem::exists(file)) std::ofstream(file).close();
    auto driver = db::sqlite::SqliteDriver::create(file.string());
    return driver ? *driver : nullptr;
}

inline storage::DriverHandle duckdb_file_driver(const std::filesystem::path& file) {
    if (!std::filesystem::exists(file)) {
        duckdb_database made = nullptr;
        if (duckdb_open(file.string().c_str(), &made) != DuckDBSuccess) return nullptr;
        duckdb_close(&made);
    }
    auto driver = db::duckdb::DuckDbDriver::create(file, false);
    return driver ? *driver : nullptr;
}

}  // namespace velmo::ui::content::testing
