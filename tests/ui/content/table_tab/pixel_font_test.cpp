// The program's font is sized in pixels: a tab built under it scales its smaller texts from that
// size instead of asking Qt for a point size it does not have.

#include <QApplication>
#include <QFont>

#include "support/qt_warnings.h"
#include "table_tab_fixture.h"

namespace velmo::ui::content::table_tab::testing {
namespace {

TEST_F(TableTabView, BuildingItUnderAPixelSizedFontWarnsOfNoPointSize) {
    const QFont before = QApplication::font();
    QFont pixels = before;
    pixels.setPixelSize(14);
    QApplication::setFont(pixels);
    QStringList warned;
    {
        velmo::test::QtWarnings warnings;
        open(5);
        warned = warnings.containing(QStringLiteral("Point size <= 0"));
    }
    QApplication::setFont(before);
    EXPECT_EQ(warned, QStringList{});
}

}  // namespace
}  // namespace velmo::ui::content::table_tab::testing
