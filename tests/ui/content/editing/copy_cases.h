#pragma once

// Copies of a grid's rows and cells run back on the engine they came from, shared by the
// in-process engines and the test servers: what a copy writes must read back as the values shown.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <numeric>
#include <string>
#include <vector>

#include "ui/content/editing/commit_cases.h"
#include "ui/content/grid/copy_formats.h"
#include "ui/content/grid/data_grid.h"
#include "ui/kit/icons.h"

namespace velmo::ui::content::editing::testing {

// Fills a table (k, v) with the values (SQL of the engine), copies column v of the loaded rows as
// an IN list and expects it to match every row, and each cell as an SQL literal its own row.
inline void expect_list_matches_every_row(const Engine& e, db::driver::SqlDialect dialect,
                                          const std::string& create,
                                          const std::vector<std::string>& values) {
    kit::init_icons();
    run(e, "CREATE TABLE " + e.table + create);
    for (std::size_t k = 0; k < values.size(); ++k)
        run(e, "INSERT INTO " + e.table + " (k, v) VALUES (" + std::to_string(k) + ", " +
                   values[k] + ")");
    grid::DataGrid grid;
    grid::GridOptions options;
    options.dialect = dialect;
    grid.set_result(query(e, "SELECT v FROM " + e.table + " ORDER BY k"), options);
    grid.state().range = grid::CellRange{0, 0, values.size() - 1, 0};
    const auto list = grid::range_copy_text(grid.state(), grid::RangeCopy::CopyAsInList);
    ASSERT_TRUE(list);
    const auto matched =
        query(e, "SELECT k FROM " + e.table + " WHERE v IN " + *list + " ORDER BY k");
    EXPECT_EQ(matched.row_count(), values.size()) << *list;
    // Each cell copied as an SQL literal finds its own row too.
    for (std::size_t k = 0; k < values.size(); ++k) {
        QGuiApplication::clipboard()->clear();
        grid.state().on_cell_action(
            static_cast<grid::CellActionCode>(grid::CellMenuAction::CopyAsSqlLiteral), k, 0);
        QApplication::processEvents();
        const std::string literal = QGuiApplication::clipboard()->text().toStdString();
        const auto found = query(e, "SELECT k FROM " + e.table + " WHERE k = " + std::to_string(k) +
                                        " AND v = " + literal);
        EXPECT_EQ(found.row_count(), 1u) << literal;
    }
    (void)e.driver->execute(e.schema, "DROP TABLE " + e.table, 0);
}

// Fills a table (id, ...) with the rows (SQL of the engine), copies them all as INSERT, empties
// the table and runs the copy back: `row_text` (SQL of a row's text) reads the same as before.
inline void expect_copied_inserts_run_back(const Engine& e, db::driver::SqlDialect dialect,
                                           const std::string& create,
                                           const std::vector<std::string>& rows,
                                           const std::string& row_text) {
    kit::init_icons();
    run(e, "CREATE TABLE " + e.table + create);
    for (const auto& row : rows) run(e, "INSERT INTO " + e.table + " VALUES " + row);
    const std::string read = "SELECT " + row_text + " FROM " + e.table + " ORDER BY id";
    const auto before = texts(query(e, read));
    ASSERT_EQ(before.size(), rows.size());
    grid::DataGrid grid;
    grid::GridOptions options;
    options.dialect = dialect;
    grid.set_result(query(e, "SELECT * FROM " + e.table + " ORDER BY id"), options);
    std::vector<std::size_t> all(rows.size());
    std::iota(all.begin(), all.end(), 0);
    std::string copied;
    ASSERT_TRUE(grid::write_inserts(grid.state(), {e.schema, e.table, nullptr},
                                    grid::CopyRows::of(all), copied));
    run(e, "DELETE FROM " + e.table);
    // One statement a line, each ending itself.
    for (std::size_t start = 0; start < copied.size();) {
        const std::size_t end = std::min(copied.find(";\n", start), copied.size() - 1);
        run(e, copied.substr(start, end - start));
        start = end + 2;
    }
    EXPECT_EQ(texts(query(e, read)), before) << copied;
    (void)e.driver->execute(e.schema, "DROP TABLE " + e.table, 0);
}

}  // namespace velmo::ui::content::editing::testing
