// The program's font is sized in pixels: a tab built under it scales its smaller texts from that
// size instead of asking Qt for a point size it does not have.

#include <QApplication>
#include <QFont>
#include <QString>
#include <QStringList>

#include "table_tab_fixture.h"

namespace velmo::ui::content::table_tab::testing {
namespace {

QStringList& warnings() {
    static QStringList seen;
    return seen;
}

void keep_warning(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtWarningMsg) warnings().append(text);
}

TEST_F(TableTabView, BuildingItUnderAPixelSizedFontWarnsOfNoPointSize) {
    const QFont before = QApplication::font();
    QFont pixels = before;
    pixels.setPixelSize(14);
    QApplication::setFont(pixels);
    warnings().clear();
    const auto previous = qInstallMessageHandler(keep_warning);
    open(5);
    qInstallMessageHandler(previous);
    QApplication::setFont(before);
    for (const QString& text : warnings())
        EXPECT_FALSE(text.contains(QStringLiteral("Point size <= 0"))) << text.toStdString();
}

}  // namespace
}  // namespace velmo::ui::content::table_tab::testing
