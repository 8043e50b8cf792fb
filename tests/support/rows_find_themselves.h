#pragma once

// A table without key edited by its one row as the grid's page read it: the row is found by each
// of its columns alone (with the counter column v, its last) and by all of them, then deleted.
// `locating`, when given, names the only columns the engine locates a row by, as the table tab
// keys it; v among them.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "db/driver/driver.h"

namespace velmo::test {

inline void rows_find_themselves(const db::driver::Driver& driver, const std::string& schema,
                                 const std::string& table,
                                 const std::optional<std::vector<std::string>>& locating = {}) {
    using db::driver::CellValue;
    using db::driver::ColumnValue;
    using db::driver::RowEdit;
    db::driver::PageRequest page;
    page.page_size = 10;
    auto rows = driver.fetch_rows(schema, table, page);
    ASSERT_TRUE(rows) << rows.error().display();
    const auto* read = rows->first_rows();
    ASSERT_EQ(read->row_count(), 1U);
    std::vector<ColumnValue> row;
    for (std::size_t c = 0; c < read->column_count(); ++c)
        if (!locating || std::ranges::find(*locating, read->columns()[c].name) != locating->end())
            row.push_back({read->columns()[c].name, read->cell(0, c)});
    ASSERT_EQ(row.back().column, "v");
    if (locating) {
        ASSERT_EQ(row.size(), locating->size());
    }
    // Each update counts v up.
    for (std::size_t c = 0; c < row.size(); ++c) {
        const bool whole = c + 1 == row.size();
        const std::vector<ColumnValue> key = whole ? row : std::vector{row[c], row.back()};
        const auto next = CellValue::from_int(row.back().value.as_int() + 1);
        auto updated =
            driver.apply_row_edits(schema, table, {RowEdit::update(key, {{"v", next}})}, {});
        ASSERT_TRUE(updated) << row[c].column << ": " << updated.error().display();
        EXPECT_EQ(*updated, 1U) << row[c].column;
        row.back().value = next;
    }
    auto removed = driver.apply_row_edits(schema, table, {RowEdit::remove(row)}, {});
    ASSERT_TRUE(removed) << removed.error().display();
    EXPECT_EQ(driver.count_rows(schema, table, {}).value_or(1), 0U);
}

}  // namespace velmo::test
