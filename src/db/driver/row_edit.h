#pragma once

// Staged grid changes and what the driver needs to know about the table's key to apply them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "db/driver/cell_value.h"
#include "db/driver/db_error.h"
#include "db/driver/table_catalog.h"

namespace velmo::db::driver {

// A (column name, value) pair.
struct ColumnValue {
    std::string column;
    CellValue value;

    friend bool operator==(const ColumnValue&, const ColumnValue&) = default;
};

struct RowEdit {
    struct Insert {
        std::vector<ColumnValue> values;  // column order; may be empty (a row of defaults)
        friend bool operator==(const Insert&, const Insert&) = default;
    };
    struct Update {
        std::vector<ColumnValue> key;  // pins the row; a null value is matched with IS NULL
        std::vector<ColumnValue> changes;
        friend bool operator==(const Update&, const Update&) = default;
    };
    struct Delete {
        std::vector<ColumnValue> key;
        friend bool operator==(const Delete&, const Delete&) = default;
    };

    std::variant<Insert, Update, Delete> value;

    static RowEdit insert(std::vector<ColumnValue> values) { return {Insert{std::move(values)}}; }
    static RowEdit update(std::vector<ColumnValue> key, std::vector<ColumnValue> changes) {
        return {Update{std::move(key), std::move(changes)}};
    }
    static RowEdit remove(std::vector<ColumnValue> key) { return {Delete{std::move(key)}}; }

    // The key of an update or delete; null for an insert.
    const std::vector<ColumnValue>* key() const;

    friend bool operator==(const RowEdit&, const RowEdit&) = default;
};

// How the rows of the edited table are pinned.
struct TableKeyInfo {
    // The primary key's columns in key order; empty when the table has none.
    std::vector<std::string> primary_key;
    // Set when the key pairs are column values rather than a unique key: each update or delete
    // may then touch at most one row.
    bool limit_to_one_row = false;
    // The row-identity column for such tables where the engine needs one named ("rowid" on
    // CockroachDB); absent elsewhere.
    std::optional<std::string> row_id_column;

    friend bool operator==(const TableKeyInfo&, const TableKeyInfo&) = default;
};

// What the key lookup before an update or delete says when it did not pin exactly one row:
// none for one row, `NoMatchingRow` for none, `DuplicateRowsWithoutKey` for several.
std::optional<DbError> row_count_error(const std::string& table, std::uint64_t count);

// A key value of a single-precision column as the engine compares it: the column widens its
// value to a double, which the cell, read through the value's shortest decimal, does not equal.
// Other values come back unchanged, and so does a number no float holds (it would round to zero
// or to infinity): no float equals it, as no float column holds it.
CellValue single_precision_key(const CellValue& value);

// The edit with its key as the engine compares it: each value of a column whose type is
// `single_type`, the engine's single-precision type, as that column widens it.
RowEdit with_single_precision_key(const RowEdit& edit,
                                  const std::vector<ColumnDescription>& columns,
                                  std::string_view single_type);

}  // namespace velmo::db::driver
