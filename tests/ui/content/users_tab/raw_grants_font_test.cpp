// The raw grants text under the program's pixel-sized font: scaled from its pixels, with no
// warning of a point size that is not there.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QPlainTextEdit>

#include "support/application_font.h"
#include "support/qt_warnings.h"
#include "ui/content/users_tab/raw_grants_page.h"

namespace velmo::ui::content::users_tab {
namespace {

TEST(RawGrantsFont, ScaledFromAPixelSizedFontWithoutAWarning) {
    const velmo::test::ApplicationFont pixels(velmo::test::ApplicationFont::in_pixels(16));
    velmo::test::QtWarnings warnings;
    RawGrantsPage page;
    auto* raw = page.findChild<QPlainTextEdit*>(QStringLiteral("raw-grants"));
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->font().pixelSize(), 14);
    EXPECT_EQ(warnings.containing(QStringLiteral("Point size <= 0")), QStringList{});
}

}  // namespace
}  // namespace velmo::ui::content::users_tab
