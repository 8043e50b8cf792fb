// The column picker of a filter row reaches every column of a wide table: the entry the keys
// move to is shown, however many columns there are.

#include <gtest/gtest.h>

#include <QTest>
#include <string>
#include <vector>

#include "lib/i18n.h"
#include "support/menu_reach.h"
#include "support/qt_application.h"
#include "ui/appearance/application_look.h"
#include "ui/content/table_tab/filter_bar.h"
#include "ui/kit/button.h"
#include "ui/kit/icons.h"

namespace velmo::ui::content::table_tab {
namespace {

TEST(FilterColumnMenu, EveryColumnIsShownWhenReached) {
    kit::init_icons();
    lib::i18n::set_locale("en");
    // The program's own style sheet, which every menu shows under.
    appearance::refresh_application_look();
    // Fewer columns than the screen holds, and more.
    for (const int count : {20, 60, 90}) {
        SCOPED_TRACE(count);
        std::vector<std::string> columns;
        columns.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) columns.push_back("column_" + std::to_string(i));
        FilterBar bar;
        bar.set_columns(columns);
        bar.insert_row(0);
        bar.resize(800, 120);
        bar.show();
        auto* picker =
            bar.findChild<kit::Button*>(QStringLiteral("filter-col-%1").arg(bar.rows().front().id));
        ASSERT_NE(picker, nullptr);
        const QStringList hidden =
            velmo::test::walk_opened_menu([&] { QTest::mouseClick(picker, Qt::LeftButton); });
        EXPECT_EQ(hidden.join(", ").toStdString(), "");
    }
}

}  // namespace
}  // namespace velmo::ui::content::table_tab
