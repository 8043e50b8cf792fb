#include "ui/appearance/application_look.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionSpinBox>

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
    ASSERT_TRUE(velmo::test::process_events_until(
        [] { return QApplication::palette().color(QPalette::Window) == QColor("#1e1e1e"); }));
    QPushButton button("x");
    EXPECT_EQ(button.palette().color(QPalette::WindowText), QColor("#e4e4e4"));
    EXPECT_EQ(theme_palette(kit::Theme::global()).color(QPalette::Text), QColor("#e4e4e4"));
}

// Styling the spin box's frame drops the style's own arrows; the sheet must draw them again.
TEST_F(AppearanceTest, SpinBoxStepButtonsShowTheirArrows) {
    install_application_look();
    prefs.theme = ThemePreference::Light;
    apply_theme(prefs, "monospace");
    refresh_application_look();
    QSpinBox box;
    box.resize(140, 30);
    box.ensurePolished();
    const QImage image = box.grab().toImage();
    QStyleOptionSpinBox option;
    option.initFrom(&box);
    option.subControls = QStyle::SC_All;
    option.frame = true;
    const QColor arrow = kit::Theme::global().color("muted.foreground");
    for (const auto control : {QStyle::SC_SpinBoxUp, QStyle::SC_SpinBoxDown}) {
        const QRect rect = box.style()->subControlRect(QStyle::CC_SpinBox, &option, control, &box);
        ASSERT_FALSE(rect.isEmpty());
        int inked = 0;
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x) {
                const QColor pixel = image.pixelColor(x * image.width() / box.width(),
                                                      y * image.height() / box.height());
                if (std::abs(pixel.red() - arrow.red()) + std::abs(pixel.green() - arrow.green()) +
                        std::abs(pixel.blue() - arrow.blue()) <
                    90)
                    ++inked;
            }
        EXPECT_GT(inked, 3) << "no arrow drawn in step button " << control;
    }
}

}  // namespace
}  // namespace velmo::ui::appearance
