// Copy as SQL Literal from a query result that cannot be edited (a join, a read-only
// connection): the literal is checked as an editable result's is, so a DuckDB UNION cell whose
// literal would land in another member is refused.

#include <duckdb.h>
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>

#include "commit_cases.h"
#include "db/duckdb/duckdb_driver.h"
#include "storage/temp_folder.h"
#include "ui/content/editing/result_editing.h"
#include "ui/content/grid/data_grid.h"
#include "ui/kit/icons.h"

namespace velmo::ui::content::editing {
namespace {

TEST(ResultLiteral, AResultThatCannotBeEditedChecksItsLiteralsToo) {
    kit::init_icons();
    const storage::testing::TempFolder folder;
    const auto file = folder.path() / "literal.duckdb";
    // Opening a path that does not exist makes DuckDB create the file. This handle is closed at
    // once, so the driver below opens the file with no other handle on it.
    duckdb_database made = nullptr;
    ASSERT_EQ(duckdb_open(file.string().c_str(), &made), DuckDBSuccess);
    duckdb_close(&made);
    auto driver = db::duckdb::DuckDbDriver::create(file, false);
    ASSERT_TRUE(driver) << driver.error().display();
    const testing::Engine engine{*driver, "main", "u", true};
    testing::run(
        engine,
        "CREATE TABLE u (id INTEGER, v UNION(i INTEGER, s VARCHAR), w UNION(a BIGINT, b INTEGER))");
    // The literal 1 of w lands in another member than b.
    testing::run(engine, "INSERT INTO u VALUES (1, union_value(i := 1), union_value(b := 1))");
    struct Case {
        std::string statement;
        bool read_only_connection;
    };
    // Two separate grounds for refusing edits: a join on a writable connection, and a plain
    // one-table select on a read-only one. Both show v as column 0 and w as column 1.
    const Case cases[] = {
        {"SELECT u.v, u.w FROM u JOIN u AS x ON u.id = x.id", false},
        {"SELECT v, w FROM u", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statement);
        grid::DataGrid grid;
        ResultEditing editing(&grid);
        // The spy is connected before on_result is called, so a signal sent during that call is
        // recorded too.
        QSignalSpy editability(&editing, &ResultEditing::editability_changed);
        grid::GridOptions options;
        options.dialect = db::driver::kDialectDuckDb;
        grid.set_result(testing::query(engine, c.statement), options);
        ASSERT_TRUE(editing.on_result(engine.driver, c.statement,
                                      {db::driver::ColumnOrigin{"main", "u", "v", {}},
                                       db::driver::ColumnOrigin{"main", "u", "w", {}}},
                                      c.read_only_connection));
        // The verdict arrives as a signal, so the loop waits for it; copying earlier would not
        // prove that the result had already been found not editable.
        ASSERT_TRUE(
            velmo::test::process_events_until([&] { return !editability.isEmpty(); }, 10000));
        ASSERT_FALSE(editability.front().front().toBool());
        // A marker text: a refused copy must leave the clipboard as it was, and "before" still
        // being there shows it.
        QGuiApplication::clipboard()->setText("before");
        grid.copy_cell_literal(0, 1);
        // The clipboard is read after the grid has finished. Read too early, it would hold
        // "before" even if the literal were about to be copied.
        ASSERT_TRUE(velmo::test::process_events_until([&] { return !grid.busy(); }, 10000));
        EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "before");
        // Emptied first, so the wait below can end only when new text arrives and not on the old
        // marker.
        QGuiApplication::clipboard()->clear();
        // In v the literal 1 lands in member i, the one the cell holds, so this copy goes through
        // as "1".
        grid.copy_cell_literal(0, 0);
        ASSERT_TRUE(velmo::test::process_events_until(
            [] { return !QGuiApplication::clipboard()->text().isEmpty(); }, 10000));
        EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "1");
    }
}

}  // namespace
}  // namespace velmo::ui::content::editing
