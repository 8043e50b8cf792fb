#pragma once

// A result column's DuckDB type named as the catalogue names it, for the columns whose Arrow form
// loses what the table holds.

#include <duckdb.h>

#include <optional>
#include <string>

namespace velmo::db::duckdb {

// Whether a JSON stands inside the type: in a list, array, struct, map or union, where the Arrow
// form names it a plain text.
bool holds_nested_json(duckdb_logical_type type);

// The type as the catalogue writes it (JSON[], STRUCT("a" INTEGER, "b" JSON)); none for a type
// this cannot name.
std::optional<std::string> logical_type_text(duckdb_logical_type type);

}  // namespace velmo::db::duckdb
