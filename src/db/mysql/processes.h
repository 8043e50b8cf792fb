#pragma once

// SHOW FULL PROCESSLIST rows as process records.

#include <cstdint>
#include <optional>

#include "db/driver/query_result.h"
#include "db/driver/server_admin.h"

namespace velmo::db::mysql {

// Row `index` of the listing; none for a row without a readable Id or without a Time column.
std::optional<driver::ProcessRow> process_from_row(const driver::ResultSet& rows, std::size_t index,
                                                   std::uint64_t own_id);

}  // namespace velmo::db::mysql
