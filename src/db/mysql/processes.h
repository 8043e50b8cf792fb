#pragma once

// SHOW FULL PROCESSLIST rows as process records.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/driver/query_result.h"
#include "db/driver/server_admin.h"

namespace velmo::db::mysql {

// Row `index` of the listing; none for a row without a readable Id or without a Time column.
std::optional<driver::ProcessRow> process_from_row(const driver::ResultSet& rows, std::size_t index,
                                                   std::uint64_t own_id);

// A MariaDB row's statement mark: its query id, and for a statement still in its prepare, which
// runs under an id of its own, " prepare " and a digest of its text, so that a cancel knows the
// run that follows the prepare as the same statement.
std::string statement_mark(std::uint64_t query_id, std::string_view command,
                           std::string_view statement);
// The query id a mark names; none for a mark of no query.
std::optional<std::uint64_t> marked_query_id(std::string_view mark);

}  // namespace velmo::db::mysql
