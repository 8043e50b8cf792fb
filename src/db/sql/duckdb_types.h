#pragma once

// DuckDB type texts as the catalogue writes them, and the type a value's text is read as on its
// way back to its column.

#include <optional>
#include <string>
#include <string_view>

namespace velmo::db::sql {

// The type a value's text must be read as before it becomes a value of the DuckDB `type`, where
// the text of that type reads otherwise: a type holding JSON inside a list, array, struct, map or
// union, with each such JSON as VARCHAR. The engine reads a text given to such a type as one JSON
// document, where the value's text is written as its nested values are (['{"a": 1}', NULL]).
// None for any other type, and for a text that is not exactly one type.
std::optional<std::string> duckdb_text_read_type(std::string_view type);

// Whether a struct's field or a union's member of this name reads as that name in a type's text
// written bare: one word. Any other name is quoted there.
bool duckdb_bare_member_name(std::string_view name);

}  // namespace velmo::db::sql
