// The structure view's Indexes section on the PostgreSQL test server: loaded indexes show their
// own names and access methods; an edited B-tree marks the cells that differ, and a GIN or hash
// index, which would be created again as a B-tree, refuses edits.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

#include "support/qt_application.h"
#include "support/server_drivers.h"
#include "ui/content/structure/structure_view.h"
#include "ui/kit/icons.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::content::structure {
namespace {

TEST(StructurePostgresIndexes, LoadedIndexesShowTheirNamesAndMethods) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    kit::init_icons();
    auto driver = test::postgres_driver_for(pg);
    ASSERT_TRUE(driver) << driver.error().display();
    const std::string table = "structure_index_methods";
    for (const std::string& sql :
         {"DROP TABLE IF EXISTS public." + table,
          "CREATE TABLE public." + table + " (id int PRIMARY KEY, doc jsonb, code text, note text)",
          "CREATE INDEX " + table + "_note ON public." + table + " (note)",
          "CREATE INDEX " + table + "_doc ON public." + table + " USING gin (doc)",
          "CREATE INDEX " + table + "_code ON public." + table + " USING hash (code)"}) {
        auto done = (*driver)->execute("public", sql, 1);
        ASSERT_TRUE(done) << sql << ": " << done.error().display();
    }
    StructureView view;
    view.resize(900, 500);
    view.show();
    view.set_target(*driver, std::string("pg"), std::string("public"), table);
    QSignalSpy loaded(&view, &StructureView::loaded);
    view.ensure_loaded();
    ASSERT_TRUE(loaded.wait(10000));
    ASSERT_EQ(view.state(), StructureLoadState::Loaded) << view.failure().toStdString();
    view.set_section(StructureSection::Indexes);
    QTableWidget* grid = view.grid();
    std::map<std::string, std::pair<std::string, std::string>> shown;  // name: unique, type
    for (int r = 0; r < grid->rowCount(); ++r)
        shown[grid->item(r, 0)->text().toStdString()] = {grid->item(r, 2)->text().toStdString(),
                                                         grid->item(r, 3)->text().toStdString()};
    using Shown = std::map<std::string, std::pair<std::string, std::string>>;
    EXPECT_EQ(shown, (Shown{{table + "_pkey", {"YES", "BTREE"}},
                            {table + "_doc", {"NO", "GIN"}},
                            {table + "_code", {"NO", "HASH"}},
                            {table + "_note", {"NO", "BTREE"}}}));

    const auto row_of = [&](const std::string& name) {
        for (int r = 0; r < grid->rowCount(); ++r)
            if (grid->item(r, 0)->text().toStdString() == name) return r;
        return -1;
    };
    // A renamed B-tree index marks only its name.
    const int note = row_of(table + "_note");
    ASSERT_GE(note, 0);
    view.apply_draft_edit(StructureSection::Indexes, static_cast<std::size_t>(note), 0,
                          table + "_note2");
    ASSERT_EQ(view.change_count(), 1u);
    EXPECT_EQ(grid->item(note, 0)->text().toStdString(), table + "_note2");
    EXPECT_NE(grid->item(note, 0)->background().style(), Qt::NoBrush);
    for (int c = 1; c < grid->columnCount(); ++c)
        EXPECT_EQ(grid->item(note, c)->background().style(), Qt::NoBrush) << c;

    // A GIN or hash index would come back as a B-tree: the draft refuses to change it.
    for (const std::string& name : {table + "_doc", table + "_code"}) {
        const int row = row_of(name);
        ASSERT_GE(row, 0) << name;
        for (const std::size_t column : {std::size_t{0}, std::size_t{2}, std::size_t{4}})
            view.apply_draft_edit(StructureSection::Indexes, static_cast<std::size_t>(row), column,
                                  column == 2 ? "YES" : "x");
        EXPECT_EQ(view.change_count(), 1u) << name;
    }
    // Dropping one is still allowed.
    grid->setCurrentCell(row_of(table + "_doc"), 0);
    view.delete_or_restore_row();
    EXPECT_EQ(view.change_count(), 2u);
    (void)(*driver)->execute("public", "DROP TABLE IF EXISTS public." + table, 1);
}

}  // namespace
}  // namespace velmo::ui::content::structure
