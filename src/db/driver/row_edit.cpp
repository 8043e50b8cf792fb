#include "db/driver/row_edit.h"

#include <fmt/format.h>

namespace velmo::db::driver {

const std::vector<ColumnValue>* RowEdit::key() const {
    if (const auto* update = std::get_if<Update>(&value)) return &update->key;
    if (const auto* remove = std::get_if<Delete>(&value)) return &remove->key;
    return nullptr;
}

std::optional<DbError> row_count_error(const std::string& table, std::uint64_t count) {
    if (count == 1) return std::nullopt;
    if (count == 0) return DbError::no_matching_row();
    return DbError::duplicate_rows_without_key(
        table, fmt::format("Row lookup condition matched {} rows, cannot uniquely identify the "
                           "target row",
                           count));
}

}  // namespace velmo::db::driver
