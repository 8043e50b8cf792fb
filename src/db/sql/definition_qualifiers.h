#pragma once

// Rewrites that take a database qualifier out of definition text, so that a script restores into
// a database of another name.

#include <string>
#include <string_view>

namespace velmo::db::sql {

// Removes every `database`. qualifier (ASCII case-insensitive) outside literals, quoted names and
// ordinary comments; executable comments (/*! ... */, /*+ ... */, /*T! ... */) are rewritten too.
std::string strip_database_qualifier(std::string_view sql, std::string_view database);

// Removes the `database`. qualifier (exact) right after nextval( and lastval( (any letter case).
std::string strip_sequence_qualifier(std::string_view sql, std::string_view database);

// A ClickHouse CREATE text with the database removed from the object's own name, plain or
// backtick-quoted; names elsewhere (a TO target, the tables a view reads) stay.
std::string without_own_database(std::string_view create, std::string_view database);

}  // namespace velmo::db::sql
