/*
 * Prepares the key of an update or delete for matching its row and turns the number of rows
 * matched into an error or none. Key values of single-precision columns are rounded to float and
 * widened back in a copy of the edit, one value at a time, while inserts pass through unchanged.
 */
#include "db/driver/row_edit.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace velmo::db::driver {

// The pointer leads into this edit's own variant, so it holds only until the edit is reassigned or
// destroyed.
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

CellValue single_precision_key(const CellValue& value) {
    // The largest float's own shortest text (3.4028235e38) reads as a double just above it, which
    // still rounds to it; from half a unit above it on, a double rounds to infinity.
    static const double kRoundsToFloat =
        static_cast<double>(std::numeric_limits<float>::max()) + std::ldexp(1.0, 103);
    // NaN fails every comparison, so the negated test returns it unchanged here, together with the
    // infinities.
    if (value.kind() != CellKind::Float || !(std::fabs(value.as_float()) < kRoundsToFloat))
        return value;
    // For example, 0.1 becomes 0.10000000149011612, the double a float column holding 0.1 widens
    // to.
    const auto single = static_cast<float>(value.as_float());
    // A tiny number such as 1e-50 rounds to zero here and would otherwise match rows holding 0; a
    // real zero goes on.
    if (single == 0.0F && value.as_float() != 0.0) return value;
    return CellValue::from_float(static_cast<double>(single));
}

RowEdit with_single_precision_key(const RowEdit& edit,
                                  const std::vector<ColumnDescription>& columns,
                                  std::string_view single_type) {
    RowEdit keyed = edit;
    // Points into the copy, so the caller's edit stays as it was; an update's `changes` are not
    // rounded.
    std::vector<ColumnValue>* key = nullptr;
    if (auto* update = std::get_if<RowEdit::Update>(&keyed.value)) key = &update->key;
    if (auto* remove = std::get_if<RowEdit::Delete>(&keyed.value)) key = &remove->key;
    if (key == nullptr) return keyed;
    // A key column missing from `columns`, or of another type, keeps its value.
    for (ColumnValue& value : *key)
        for (const auto& column : columns)
            if (column.name == value.column && column.data_type == single_type)
                value.value = single_precision_key(value.value);
    return keyed;
}

}  // namespace velmo::db::driver
