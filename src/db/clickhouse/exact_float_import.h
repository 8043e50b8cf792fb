#pragma once

// An import for a server that reads float text inexactly: the rows go as VALUES tuples with each
// float as its bytes and every other value cast from the text a TabSeparated field would carry,
// in statements that stay within the server's read buffer, so every float is stored as it came.
// Into a table with a LowCardinality Float32 the rows go as a SELECT of them in their order
// instead.

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "db/driver/cell_value.h"
#include "db/driver/db_error.h"
#include "db/driver/driver.h"
#include "db/driver/import_request.h"

namespace velmo::db::clickhouse {

// Whether an import into columns of these types must send its floats as bytes on such a server.
bool holds_float(const std::vector<std::string>& types);

// The row as one VALUES tuple, or with a place as the member of a SELECT of rows at that place;
// none when its expressions would not fit one read buffer.
std::optional<std::string> exact_values_tuple(const std::vector<driver::CellValue>& row,
                                              const std::vector<std::string>& types,
                                              std::optional<std::size_t> select_place = {});

struct ExactImport {
    std::string head;  // "INSERT INTO t (a, b)"
    std::vector<std::string> types;
    // The next checked row, none at the end, or an error in place of a row.
    std::function<std::expected<std::optional<std::vector<driver::CellValue>>, driver::DbError>()>
        next;
    // Whether the error `next` just gave ends the source rather than stands for one row.
    std::function<bool(const driver::DbError&)> ends_source;
    std::function<std::expected<void, driver::DbError>(std::string sql)> exec;
};

std::expected<driver::ImportSummary, driver::DbError> import_exact_floats(
    const ExactImport& import, bool skip_errors, const driver::ImportProgress& progress,
    const std::atomic<bool>& cancel);

}  // namespace velmo::db::clickhouse
