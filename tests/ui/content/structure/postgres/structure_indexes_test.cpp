// The structure view's Indexes section on the PostgreSQL test server: loaded indexes show their
// own names and access methods; an edited one shows the draft's texts, marked where they differ.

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
          "CREATE TABLE public." + table + " (id int PRIMARY KEY, doc jsonb, code text)",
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
                            {table + "_code", {"NO", "HASH"}}}));

    // A renamed index shows the draft's texts, marked where they differ from the loaded ones:
    // the name, and the draft's type, which names no access method.
    int doc = -1;
    for (int r = 0; r < grid->rowCount(); ++r)
        if (grid->item(r, 0)->text().toStdString() == table + "_doc") doc = r;
    ASSERT_GE(doc, 0);
    view.apply_draft_edit(StructureSection::Indexes, static_cast<std::size_t>(doc), 0,
                          table + "_doc2");
    ASSERT_EQ(view.change_count(), 1u);
    EXPECT_EQ(grid->item(doc, 0)->text().toStdString(), table + "_doc2");
    EXPECT_NE(grid->item(doc, 0)->background().style(), Qt::NoBrush);
    EXPECT_EQ(grid->item(doc, 1)->background().style(), Qt::NoBrush);
    EXPECT_NE(grid->item(doc, 3)->background().style(), Qt::NoBrush);
    (void)(*driver)->execute("public", "DROP TABLE IF EXISTS public." + table, 1);
}

}  // namespace
}  // namespace velmo::ui::content::structure
