// The raw grants text under the program's pixel-sized font: scaled from its pixels, with no
// warning of a point size that is not there.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QPlainTextEdit>
#include <QStringList>

#include "ui/content/users_tab/raw_grants_page.h"

namespace velmo::ui::content::users_tab {
namespace {

QStringList& warnings() {
    static QStringList seen;
    return seen;
}

void keep_warning(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtWarningMsg) warnings().append(text);
}

TEST(RawGrantsFont, ScaledFromAPixelSizedFontWithoutAWarning) {
    const QFont before = QApplication::font();
    QFont pixels = before;
    pixels.setPixelSize(16);
    QApplication::setFont(pixels);
    warnings().clear();
    const auto previous = qInstallMessageHandler(keep_warning);
    {
        RawGrantsPage page;
        auto* raw = page.findChild<QPlainTextEdit*>(QStringLiteral("raw-grants"));
        ASSERT_NE(raw, nullptr);
        EXPECT_EQ(raw->font().pixelSize(), 14);
    }
    qInstallMessageHandler(previous);
    QApplication::setFont(before);
    for (const QString& text : warnings())
        EXPECT_FALSE(text.contains(QStringLiteral("Point size <= 0"))) << text.toStdString();
}

}  // namespace
}  // namespace velmo::ui::content::users_tab
