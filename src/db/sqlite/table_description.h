#pragma once

// What SQLite's own catalogue says about one table or view of a database ("main" or an attached
// one): columns with their keys, foreign keys, indexes, triggers and the stored definition. Names
// reach SQLite as bound values of the pragma table functions, the database name also as a quoted
// identifier. The callers hold the driver connection's lock.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/driver/table_catalog.h"
#include "db/sqlite/connection.h"

namespace velmo::db::sqlite {

DbResult<driver::TableColumns> read_columns(sqlite3* db, const std::string& schema,
                                            const std::string& table);

DbResult<std::vector<driver::ForeignKeyInfo>> read_foreign_keys(sqlite3* db,
                                                                const std::string& schema,
                                                                const std::string& table);

DbResult<driver::TableDescription> read_description(sqlite3* db, const std::string& schema,
                                                    const std::string& table);

// "VIRTUAL GENERATED" (hidden 2), "STORED GENERATED" (hidden 3), "auto_increment", or empty.
std::string column_extra(std::int64_t hidden, bool auto_increment);

// A single-quoted literal loses its quotes (doubled quotes become one); anything else stays.
std::string unquote_default(std::string_view text);

// (timing, event) read from the first twelve words of a CREATE TRIGGER text.
std::pair<std::string, std::string> trigger_timing_event(std::string_view create_trigger);

}  // namespace velmo::db::sqlite
