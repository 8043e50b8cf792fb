#pragma once

// The statement that asks a server for a plan, the form a connection gets, and the guard that
// keeps EXPLAIN ANALYZE (which runs the statement) to read-only queries.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/explain/explain_format.h"

namespace velmo::db::explain {

// The form's prefix followed by the statement unchanged; empty for the SQL Server forms, which
// are session settings (see `explain_statements`).
std::string explain_statement(ExplainFormat format, std::string_view statement, bool analyze);

// What an explain run sends: one statement, or for SQL Server the setting on, the statement and
// the setting off.
std::vector<std::string> explain_statements(ExplainFormat format, std::string_view statement,
                                            bool analyze);
// The index in `explain_statements` of the statement whose answer is the plan: the statement
// itself, sent as typed after a prefix of no line feed, so its lines are the statement's own.
std::size_t explained_index(ExplainFormat format);

// Explain analyze offers an actual plan for this form.
bool has_analyze_form(ExplainFormat format);

// Whether EXPLAIN ANALYZE may run the statement: a read-only statement whose first word outside
// strings and comments is SELECT, or WITH with no MERGE, INSERT, UPDATE or DELETE in it.
bool is_read_only_select(std::uint8_t dialect, std::string_view statement);

}  // namespace velmo::db::explain
