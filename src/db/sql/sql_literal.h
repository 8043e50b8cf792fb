#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "db/driver/cell_value.h"
#include "db/driver/sql_dialect.h"

namespace velmo::db::sql {

// Appends the value as an SQL literal of the dialect: NULL, numbers, quoted text, byte strings in
// the dialect's hexadecimal form, non-finite doubles in the dialect's notation. For copies, logs
// and previews; statements that run carry their values bound.
//
// MySQL-family texts are written so that they read the same whether or not the session has
// NO_BACKSLASH_ESCAPES: quotes are doubled, and a text holding a backslash or NUL (which no quoted
// form can carry in both modes) is written as a hexadecimal character string. So is one holding
// CR LF, and a SQLite text holding a carriage return is a replace() that puts it back: a script
// read line by line by the engine's own client keeps them.
void sql_literal(driver::SqlDialect dialect, const driver::CellValue& value, std::string& out);
std::string sql_literal_text(driver::SqlDialect dialect, const driver::CellValue& value);

// How a MySQL-family session reads a backslash inside a quoted text: as the start of an escape
// (the default) or as itself (NO_BACKSLASH_ESCAPES).
enum class MySqlEscapes : std::uint8_t { Backslash, NoBackslash };

// A MySQL-family quoted text for where only a quoted text may stand (comments, passwords,
// account names), written for the session's mode: quotes doubled in both; under Backslash a
// backslash doubled and NUL as \0, under NoBackslash both as they are.
void append_mysql_quoted(std::string_view text, MySqlEscapes escapes, std::string& out);
// The mode of a session from the text of its @@SESSION.sql_mode.
MySqlEscapes mysql_escapes_of_mode(std::string_view sql_mode);

// Whether the dialect's quoted texts read "\" as the start of an escape: the MySQL family's by
// default, ClickHouse's always.
bool reads_backslash_escapes(driver::SqlDialect dialect);

// True for one ClickHouse Array, Tuple or Map value written as the server writes it: brackets
// holding quoted texts (backslash escapes), numbers, nan, inf, NULL, true, false and nested
// values, and nothing after it. Such a text is a literal of its type as it stands.
bool is_clickhouse_composite_literal(std::string_view text);
// A character of a word of such a literal (a number, nan, NULL): letters, digits and . + - _.
bool is_clickhouse_word_char(char c);

// A ClickHouse column type without its Nullable and LowCardinality wrappers.
std::string_view clickhouse_bare_type(std::string_view type);
// Whether a ClickHouse column type (Nullable and LowCardinality aside) is an Array, Tuple, Map
// or Nested.
bool is_clickhouse_composite_type(std::string_view type);

// sql_literal for a value of a column of `type` (the engine's type name, empty when unknown):
// a ClickHouse composite value is written as its own literal, a SQL Server spatial value read in
// its binary form as that form cast to its type and one read as a text with its SRID as
// geometry::STGeomFromText(N'…', srid) (or geography::), a MySQL BIT value's bytes as a 0x number
// and its text as the number it is typed as (a quoted text would store its bytes), a DuckDB
// text of a type holding JSON inside it cast to the type it reads as (duckdb_text_read_type).
// False, with nothing written, where the value has no literal of that type (a composite's text
// that is not one, a BIT text that is no number the column holds). With `floats_as_bytes` (a
// ClickHouse server that reads float text inexactly) the floats of a ClickHouse value go as their
// bytes.
bool sql_literal_of_type(driver::SqlDialect dialect, const driver::CellValue& value,
                         std::string_view type, std::string& out, bool floats_as_bytes = false);

// sql_literal_of_type for a value compared with its column, as an IN list compares it: a value of
// a single-precision column as the double the column widens to, which its shortest digits (0.1)
// are not.
bool sql_compared_literal(driver::SqlDialect dialect, const driver::CellValue& value,
                          std::string_view type, std::string& out, bool floats_as_bytes = false);

// A value as its column of `type` compares with it: a single-precision float as the double the
// column widens to, a MySQL BIT value's bytes, or its text typed as a number, as that number (as
// a text or bytes they compare as a text). Any other value as it is.
driver::CellValue compared_value(driver::SqlDialect dialect, const driver::CellValue& value,
                                 std::string_view type);

// Whether a column of `type` holds single-precision floats in the dialect.
bool is_single_precision_type(driver::SqlDialect dialect, std::string_view type);
// Whether a column of `type` is a MySQL BIT column, whose values are numbers of up to 64 bits.
bool is_mysql_bit_type(driver::SqlDialect dialect, std::string_view type);

// The refusal of a value that cannot be written back to its column.
std::string unwritable_value_message(std::string_view column, std::string_view type);

// A finite double as SQL writes it: the fewest digits that read back as the same number, at least
// one fractional digit (1.0), exponent form at 1e16 and above and below 1e-4 (1e16, 1e-5).
void append_sql_float(double value, std::string& out);

}  // namespace velmo::db::sql
