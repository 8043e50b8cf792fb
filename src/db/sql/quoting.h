#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmo::db::sql {

// Schema-qualified table as the statement builder takes it; both parts are always written.
struct TableRef {
    std::string schema;
    std::string table;
};

// The name between the dialect's quote characters, the quote character escaped inside.
// Never fails, trims, changes case or refuses a character. Unknown codes quote like PostgreSQL.
std::string quote_ident(std::uint8_t dialect, std::string_view name);

// quote_ident(schema) "." quote_ident(name); the schema is written even when empty.
std::string qualified_name(std::uint8_t dialect, std::string_view schema, std::string_view name);

// Standard SQL text literal: single quotes, inner single quotes doubled. Only for dialects where
// a backslash is plain text (PostgreSQL with standard strings, SQLite, DuckDB, SQL Server).
std::string quote_string_literal(std::string_view text);
// The same literal appended to `out`.
void append_string_literal(std::string_view text, std::string& out);

// "-- " text and a line feed; a line break inside the text is followed by "-- | ", so no part of
// it reads as SQL to a lexer that ends a comment at a line feed or (PostgreSQL's) a carriage
// return, and no continued line reads as a whole comment line of the writer's own.
std::string line_comment(std::string_view text);

TableRef table_ref(std::string_view schema, std::string_view table);

}  // namespace velmo::db::sql
