#pragma once

// Why a loaded row's cell of a column the grid never changes cannot be edited, said the same
// way by the table tab and an editable query result.

#include <optional>
#include <string>
#include <vector>

#include "db/driver/sql_dialect.h"
#include "db/driver/table_catalog.h"

namespace velmo::ui::content::editing {

struct ReadOnlyReason {
    std::string text_key;
    std::string type;  // the %{type} of the text
};

// For a column of `read_only_columns` of a table on an engine other than ClickHouse (which says
// why by its own rule): the server computes or numbers its values, it names the document, or the
// grid reads it as text the server converts. None for a column that may change.
std::optional<ReadOnlyReason> read_only_reason(
    db::driver::SqlDialect dialect, const std::vector<std::string>& read_only_columns,
    const std::vector<std::string>& generated_columns,
    const std::vector<db::driver::ColumnDescription>& columns, const std::string& column);

// Of `columns`, the ones named in `read_only_columns`.
std::vector<db::driver::ColumnDescription> read_only_described(
    const std::vector<db::driver::ColumnDescription>& columns,
    const std::vector<std::string>& read_only_columns);

}  // namespace velmo::ui::content::editing
