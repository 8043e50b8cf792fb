#pragma once

// Exact numbers typed into a table tab's cells: while staged the grid shows and copies every digit
// typed, and the commit writes the value the engine keeps of it.

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QLineEdit>
#include <QTest>
#include <algorithm>
#include <memory>

#include "support/drawn_parts.h"
#include "tab_probes.h"
#include "ui/content/editing/grid_editor.h"
#include "ui/content/grid/copy_formats.h"
#include "ui/content/grid/data_grid.h"
#include "ui/content/grid/grid_model.h"
#include "ui/content/grid/grid_view.h"
#include "ui/content/table_tab/table_tab.h"

namespace velmo::ui::content::table_tab::testing {

using velmo::test::process_events_until;

struct ExactNumber {
    std::string type;
    std::string typed;
    // The engine's text of the value written.
    std::string stored;
    // How the grid shows that value once read back, where not as `stored`.
    std::string shown = {};
};

struct Server {
    std::shared_ptr<db::driver::Driver> driver;
    std::string schema;
    // SQL of a column's value as text, `{}` the column.
    std::string text_of;
    std::string key_column = "id INT PRIMARY KEY";
    std::string table_suffix;  // after the columns, e.g. the table engine
    std::string database;      // the tab's, where the schema is not the database
};

inline std::vector<std::string> painted_texts(grid::DataGrid& grid) {
    QWidget* viewport = grid.view()->viewport();
    velmo::test::DrawnParts drawn(viewport->size());
    viewport->render(&drawn);
    std::vector<std::string> out;
    for (const auto& text : drawn.texts) out.push_back(text.text.toStdString());
    return out;
}

inline std::string first_row_text(const Server& s, const std::string& sql) {
    const auto rows = s.driver->execute(s.schema, sql, 10);
    if (!rows || !rows->first_rows() || rows->first_rows()->row_count() == 0) return "<none>";
    std::string out;
    const auto& result = *rows->first_rows();
    for (std::size_t c = 0; c < result.column_count(); ++c)
        out += (c ? "," : "") + db::driver::cell_display_text(result.cell(0, c));
    return out;
}

inline void run(const Server& s, const std::string& sql) {
    const auto done = s.driver->execute(s.schema, sql, 0);
    ASSERT_TRUE(done) << sql << ": " << done.error().display();
}

// Types each case into its own column of a one-row table open in a tab, then checks what the
// grid paints, what it copies and what the commit writes.
inline void staged_numbers_show_as_typed(const Server& s, const std::vector<ExactNumber>& cases) {
    const std::string table = "staged_exact_" + std::to_string(::getpid());
    std::string columns = s.key_column;
    for (std::size_t i = 0; i < cases.size(); ++i)
        columns += fmt::format(", v{} {}", i, cases[i].type);
    (void)s.driver->execute(s.schema, "DROP TABLE IF EXISTS " + table, 0);
    ASSERT_NO_FATAL_FAILURE(
        run(s, "CREATE TABLE " + table + " (" + columns + ")" + s.table_suffix));
    std::string zeros = "1";
    for (std::size_t i = 0; i < cases.size(); ++i) zeros += ", 0";
    ASSERT_NO_FATAL_FAILURE(run(s, "INSERT INTO " + table + " VALUES (" + zeros + ")"));
    auto tab = std::make_unique<TableTab>(
        s.driver, TableAddress{s.database, s.database.empty() ? s.schema : "", table}, 100);
    tab->resize(2600, 500);
    tab->show();
    ASSERT_TRUE(process_events_until(
        [&] {
            return !tab->loading() && tab->model().structure_state() != StructureState::Loading;
        },
        15000));
    grid::DataGrid* grid = tab->grid();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].type);
        const int column = grid->model()->model_column(i + 1);
        grid->view()->setColumnWidth(column, 420);
        ASSERT_TRUE(tab->editor()->open_editor(0, i + 1))
            << toast_texts(tab.get()).join(" | ").toStdString();
        QLineEdit* line = tab->editor()->open_editor_widget();
        ASSERT_NE(line, nullptr);
        line->setText(QString::fromStdString(cases[i].typed));
        QTest::keyClick(line, Qt::Key_Return);
        EXPECT_EQ(grid->model()->index(0, column).data().toString().toStdString(), cases[i].typed);
        const auto painted = painted_texts(*grid);
        EXPECT_NE(std::ranges::find(painted, cases[i].typed), painted.end())
            << fmt::format("{}", fmt::join(painted, " | "));
    }
    std::string inserts;
    ASSERT_TRUE(grid::write_inserts(grid->state(), {s.schema, table, nullptr},
                                    grid::CopyRows::of({0}), inserts));
    const auto tsv =
        grid::rows_copy_text(grid->state(), grid::CopyFormat::Tsv, grid::CopyRows::of({0}), {});
    ASSERT_TRUE(tsv);
    for (const auto& c : cases) {
        EXPECT_NE(inserts.find(c.typed), std::string::npos) << inserts;
        EXPECT_NE(tsv->find(c.typed), std::string::npos) << *tsv;
    }
    if (!tab->editor()->commit()) {
        ASSERT_TRUE(confirm_newest_dialog(tab.get()));
    }
    ASSERT_TRUE(process_events_until(
        [&] { return !tab->committing() && !tab->loading() && tab->pending_count() == 0; }, 15000))
        << toast_texts(tab.get()).join(" | ").toStdString();
    std::string read = "SELECT id";
    std::string stored = "1";
    for (std::size_t i = 0; i < cases.size(); ++i) {
        read += ", " + fmt::format(fmt::runtime(s.text_of), fmt::format("v{}", i));
        stored += "," + cases[i].stored;
    }
    EXPECT_EQ(first_row_text(s, read + " FROM " + table), stored);
    // The value read back is painted as any loaded value is.
    const auto painted = painted_texts(*grid);
    for (const auto& c : cases) {
        const std::string& shown = c.shown.empty() ? c.stored : c.shown;
        EXPECT_NE(std::ranges::find(painted, shown), painted.end())
            << fmt::format("{}", fmt::join(painted, " | "));
    }
    tab.reset();
    (void)s.driver->execute(s.schema, "DROP TABLE " + table, 0);
}

}  // namespace velmo::ui::content::table_tab::testing
