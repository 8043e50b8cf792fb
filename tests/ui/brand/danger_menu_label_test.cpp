#include "ui/ui_helpers/danger_menu_label.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <memory>

#include "ui/kit/theme.h"

namespace velmo::ui {
namespace {

TEST(DangerMenuLabel, TakesEachThemesDangerColourAndTheTextAsGiven) {
    const bool was_dark = kit::Theme::global().is_dark();
    std::unique_ptr<QLabel> drop(
        danger_menu_label(QStringLiteral("Drop %{p0}… done: Drop users…")));
    QLabel rename(QStringLiteral("Rename…"));
    for (bool dark : {false, true}) {
        kit::Theme::global().set_dark(dark);
        EXPECT_EQ(drop->palette().color(QPalette::WindowText),
                  kit::Theme::global().color("danger.background"));
        EXPECT_NE(rename.palette().color(QPalette::WindowText),
                  kit::Theme::global().color("danger.background"));
    }
    EXPECT_EQ(drop->text(), QStringLiteral("Drop %{p0}… done: Drop users…"));
    kit::Theme::global().set_dark(was_dark);
}

}  // namespace
}  // namespace velmo::ui
