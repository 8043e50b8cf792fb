#include "ui/appearance/application_look.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>

#include "appearance_fixture.h"
#include "support/qt_application.h"

namespace velmo::ui::appearance {
namespace {

using app_state::ThemePreference;
using test::AppearanceTest;

TEST_F(AppearanceTest, StyleSheetHasEveryPlaceholderFilled) {
    for (const auto mode : {ThemePreference::Light, ThemePreference::Dark}) {
        prefs.theme = mode;
        prefs.theme_light = prefs.theme_dark = "cupertino";
        apply_theme(prefs, "monospace");
        const QString sheet = application_style_sheet(kit::Theme::global());
        EXPECT_FALSE(sheet.contains('@')) << sheet.toStdString();
        EXPECT_TRUE(sheet.contains("border-radius: 8px"));
        EXPECT_TRUE(sheet.contains(kit::Theme::global().color("primary.background").name()));
    }
}

TEST_F(AppearanceTest, ApplicationFollowsTheThemeAfterEachChange) {
    install_application_look();
    prefs.theme = ThemePreference::Light;
    apply_theme(prefs, "monospace");
    refresh_application_look();
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor("#f9fafe"));

    prefs.theme = ThemePreference::Dark;
    prefs.theme_dark = "velmo";
    apply_theme(prefs, "monospace");
    ASSERT_TRUE(velmo::test::process_events_until([] {
        return QApplication::palette().color(QPalette::Window) == QColor("#1e1e1e");
    }));
    QPushButton button("x");
    EXPECT_EQ(button.palette().color(QPalette::WindowText), QColor("#e4e4e4"));
    EXPECT_EQ(theme_palette(kit::Theme::global()).color(QPalette::Text), QColor("#e4e4e4"));
}

}  // namespace
}  // namespace velmo::ui::appearance
