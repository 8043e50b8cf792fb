#pragma once

// Whether a query result can be edited in place: the one table (or collection) its columns come
// from, and which result column edits which table column. Refusals are reasons to show, never
// errors. Pure functions.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/driver/query_result.h"
#include "db/driver/sql_dialect.h"

namespace velmo::ui::content::editing::result_edit {

using db::driver::ColumnOrigin;
using Origins = std::vector<std::optional<ColumnOrigin>>;

struct ResultTarget {
    std::string schema;  // MongoDB: the database
    std::string table;   // MongoDB: the collection
    friend bool operator==(const ResultTarget&, const ResultTarget&) = default;
};

// What the rules read of the target's schema.
struct TableShape {
    std::vector<std::string> columns;
    std::vector<std::string> primary_key;  // key order
};

// Per result column: the target column it edits, or nothing (read-only).
using ColumnMap = std::vector<std::optional<std::string>>;

// A reason, kept as its text key: it reads in the language active when it is shown.
struct Refusal {
    std::string key;
    std::vector<std::pair<std::string, std::string>> args;  // placeholder name, value
    std::string text() const;
};

std::expected<ResultTarget, Refusal> sql_target(db::driver::SqlDialect dialect,
                                                std::string_view statement, const Origins& origins);
std::expected<ResultTarget, Refusal> mongo_target(const Origins& origins);
std::expected<ColumnMap, Refusal> sql_column_map(const Origins& origins, const ResultTarget& target,
                                                 const TableShape& table);
std::expected<ColumnMap, Refusal> mongo_column_map(const Origins& origins,
                                                   const TableShape& collection);

}  // namespace velmo::ui::content::editing::result_edit
