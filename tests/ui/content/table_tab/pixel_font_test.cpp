// The program's font is sized in pixels: a tab built under it scales its smaller texts from that
// size instead of asking Qt for a point size it does not have.

#include <QApplication>
#include <QFont>

#include "support/application_font.h"
#include "support/qt_warnings.h"
#include "table_tab_fixture.h"

namespace velmo::ui::content::table_tab::testing {
namespace {

TEST_F(TableTabView, BuildingItUnderAPixelSizedFontWarnsOfNoPointSize) {
    QStringList warned;
    {
        const velmo::test::ApplicationFont pixels(velmo::test::ApplicationFont::in_pixels(14));
        velmo::test::QtWarnings warnings;
        open(5);
        warned = warnings.containing(QStringLiteral("Point size <= 0"));
    }
    EXPECT_EQ(warned, QStringList{});
}

}  // namespace
}  // namespace velmo::ui::content::table_tab::testing
