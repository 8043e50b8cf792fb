#include <gtest/gtest.h>

#include <QWidget>
#include <memory>

#include "ui/kit/theme.h"

namespace velmo::ui::kit {
namespace {

// A second call on one widget replaces the first maker: after a switch only the later one
// sets the sheet, and a widget gone takes its maker with it.
TEST(ThemeSheet, ALaterCallReplacesTheEarlierMaker) {
    auto widget = std::make_unique<QWidget>();
    int first_made = 0;
    int second_made = 0;
    use_theme_sheet(widget.get(), [&] {
        ++first_made;
        return QStringLiteral("color: #112233;");
    });
    use_theme_sheet(widget.get(), [&] {
        ++second_made;
        return QStringLiteral("color: #445566;");
    });
    EXPECT_EQ(widget->styleSheet(), QStringLiteral("color: #445566;"));
    emit Theme::global().changed();
    EXPECT_EQ(first_made, 1);
    EXPECT_EQ(second_made, 2);
    EXPECT_EQ(widget->styleSheet(), QStringLiteral("color: #445566;"));
    widget.reset();
    emit Theme::global().changed();
    EXPECT_EQ(second_made, 2);
}

}  // namespace
}  // namespace velmo::ui::kit
