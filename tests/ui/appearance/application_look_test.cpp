/*
 * Applies light and dark themes and checks how the application-wide style sheet and palette carry
 * them to widgets. The first test reads the sheet's text; the others install the look, set
 * `prefs`, call `apply_theme`, and then either refresh the look directly or let the event loop
 * deliver the change. What they check is read from palettes, font metrics, counted style events,
 * the position of menu entries or the pixels of a grab. The kit theme and the application's look
 * are global to the process, so each test applies the theme it needs before it looks at a widget.
 */
#include "ui/appearance/application_look.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionSpinBox>
#include <cstdlib>

#include "appearance_fixture.h"
#include "support/menu_reach.h"
#include "support/qt_application.h"
#include "ui/kit/error_panel.h"

namespace velmo::ui::appearance {
namespace {

using app_state::ThemePreference;
using test::AppearanceTest;

// Pixels of a widget's grab inside `rect` (widget coordinates) near `ink`.
int inked_pixels(const QImage& image, QSize widget, const QRect& rect, const QColor& ink) {
    // Counts matches in a rectangle given in widget coordinates. `bottom()` and `right()` of a
    // QRect are the last row and column inside it, hence the inclusive loops; an empty rectangle
    // gives 0, so callers assert that theirs is not empty before they trust the count.
    int inked = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            // A grab has more pixels than the widget has units when the device pixel ratio is
            // above 1, so the position is scaled: in a 140-wide widget with a 280-pixel image, x =
            // 10 reads column 20.
            const QColor pixel = image.pixelColor(x * image.width() / widget.width(),
                                                  y * image.height() / widget.height());
            // The three channel differences are added up, so blended edge pixels still count.
            // Against ink (100, 100, 100), a pixel (120, 120, 120) differs by 60 and counts, while
            // (130, 130, 130) differs by 90 and does not.
            if (std::abs(pixel.red() - ink.red()) + std::abs(pixel.green() - ink.green()) +
                    std::abs(pixel.blue() - ink.blue()) <
                90)
                ++inked;
        }
    return inked;
}

// Works on the sheet's text alone, without installing it. An '@' left over in the text is taken as
// a placeholder that was not filled.
TEST_F(AppearanceTest, StyleSheetHasEveryPlaceholderFilled) {
    for (const auto mode : {ThemePreference::Light, ThemePreference::Dark}) {
        prefs.theme = mode;
        // This family sets a radius of 8 in both of its modes, which is what makes the "8px" below
        // a fixed expectation. Both preferences name it so that neither pass shows another family.
        prefs.theme_light = prefs.theme_dark = "cupertino";
        apply_theme(prefs, "monospace");
        const QString sheet = application_style_sheet(kit::Theme::global());
        EXPECT_FALSE(sheet.contains('@')) << sheet.toStdString();
        EXPECT_TRUE(sheet.contains("border-radius: 8px"));
        EXPECT_TRUE(sheet.contains(kit::Theme::global().color("primary.background").name()));
    }
}

// Checks two ways for a change to arrive: the first by an explicit refresh, the second through the
// event loop alone.
TEST_F(AppearanceTest, ApplicationFollowsTheThemeAfterEachChange) {
    install_application_look();
    prefs.theme = ThemePreference::Light;
    apply_theme(prefs, "monospace");
    refresh_application_look();
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor("#f9fafe"));

    prefs.theme = ThemePreference::Dark;
    prefs.theme_dark = "velmo";
    apply_theme(prefs, "monospace");
    // No refresh is called after this second change, so the wait passes only if the look picks the
    // change up by itself. It asserts because the checks below mean nothing under the old palette.
    ASSERT_TRUE(velmo::test::process_events_until(
        [] { return QApplication::palette().color(QPalette::Window) == QColor("#1e1e1e"); }));
    // Created after the change, so it shows that new widgets start with the current colours too.
    QPushButton button("x");
    EXPECT_EQ(button.palette().color(QPalette::WindowText), QColor("#e4e4e4"));
    EXPECT_EQ(theme_palette(kit::Theme::global()).color(QPalette::Text), QColor("#e4e4e4"));
}

// Installing the look re-polishes every widget of the program: a theme change the look does not
// show (a syntax colour, a change put back) leaves each widget as it was; one it shows reaches
// them.
TEST_F(AppearanceTest, OnlyAChangeOfTheLookRestylesTheWidgets) {
    install_application_look();
    prefs.theme = ThemePreference::Light;
    apply_theme(prefs, "monospace");
    refresh_application_look();
    QPushButton button("x");
    button.show();
    // Sits on the button as an event filter and counts the events that a restyle sends. Returning
    // false lets each event go on to the button, so watching does not alter what it does.
    struct Restyles : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            const auto type = event->type();
            if (type == QEvent::StyleChange || type == QEvent::PaletteChange ||
                type == QEvent::FontChange)
                ++count;
            return false;
        }
    } restyles;
    // Showing the button and the first refresh can leave events in the queue. They are drained
    // before the filter goes on, or they would be counted as restyles.
    ASSERT_TRUE(velmo::test::run_queued_events());
    button.installEventFilter(&restyles);

    // The override is filed under the family that the light mode shows, so it does change the
    // applied theme. Under another family the zero below would prove nothing.
    prefs.theme_overrides[prefs.theme_light].light["syntax.keyword"].color = "#123456";
    apply_theme(prefs, "monospace");
    ASSERT_TRUE(velmo::test::run_queued_events());
    // Announces a change although nothing differs. Together with the explicit refresh below, this
    // covers both routes by which an unchanged look could be installed again.
    emit kit::Theme::global().changed();
    ASSERT_TRUE(velmo::test::run_queued_events());
    refresh_application_look();
    EXPECT_EQ(restyles.count, 0);

    prefs.theme = ThemePreference::Dark;
    apply_theme(prefs, "monospace");
    ASSERT_TRUE(velmo::test::run_queued_events());
    // Only more than zero is required, because one change of the look may send several of the
    // counted event types.
    EXPECT_GT(restyles.count, 0);
}

// A label whose tone is muted takes the muted ink, a plain label the text colour, in each theme.
TEST_F(AppearanceTest, AMutedLabelTakesTheMutedInkInEachTheme) {
    install_application_look();
    QWidget window;
    auto* plain = new QLabel(QStringLiteral("plain"), &window);
    auto* muted = new QLabel(QStringLiteral("muted"), &window);
    // Set before the window is shown: Qt evaluates property selectors when it polishes a widget,
    // and setting a property later does not by itself restyle it.
    muted->setProperty("tone", "muted");
    window.show();
    for (const auto mode : {ThemePreference::Light, ThemePreference::Dark}) {
        SCOPED_TRACE(mode == ThemePreference::Light ? "light" : "dark");
        prefs.theme = mode;
        apply_theme(prefs, "monospace");
        refresh_application_look();
        // Lets pending style and palette events reach the labels before their palettes are read.
        QApplication::processEvents();
        const kit::Theme& theme = kit::Theme::global();
        EXPECT_EQ(muted->palette().color(QPalette::WindowText), theme.color("muted.foreground"));
        EXPECT_EQ(plain->palette().color(QPalette::WindowText), theme.color("foreground"));
    }
}

// A server's caret under the failing token only points at it in a fixed-pitch face, before and
// after the theme changes.
TEST_F(AppearanceTest, TheErrorPanelKeepsItsFixedPitchFaceUnderTheApplicationSheet) {
    install_application_look();
    prefs.theme = ThemePreference::Light;
    apply_theme(prefs, "monospace");
    refresh_application_look();
    QWidget window;
    auto* panel = new kit::ErrorPanel(QStringLiteral("failure-text"), &window);
    panel->set_text(QStringLiteral("LINE 1: SELECT * FROM nope\n                      ^"));
    window.show();
    // The label is found by the name given to the panel's constructor. It is looked up once and
    // kept for both passes, so the same label has to live through the theme changes.
    const auto* text = panel->findChild<QLabel*>("failure-text");
    ASSERT_NE(text, nullptr);
    for (const auto mode : {ThemePreference::Light, ThemePreference::Dark}) {
        prefs.theme = mode;
        apply_theme(prefs, "monospace");
        refresh_application_look();
        QApplication::processEvents();
        // The metrics are taken anew in each pass from the label's current font. Four narrow and
        // four wide letters have the same advance only in a fixed-pitch face.
        const QFontMetrics metrics(text->font());
        EXPECT_EQ(metrics.horizontalAdvance(QStringLiteral("iiii")),
                  metrics.horizontalAdvance(QStringLiteral("MMMM")));
    }
}

// Styling the spin box's frame drops the style's own arrows; the sheet must draw them again.
TEST_F(AppearanceTest, SpinBoxStepButtonsShowTheirArrows) {
    install_application_look();
    prefs.theme = ThemePreference::Light;
    apply_theme(prefs, "monospace");
    refresh_application_look();
    QSpinBox box;
    box.resize(140, 30);
    // The box is never shown, so polishing is asked for explicitly; the sheet then applies before
    // the box is grabbed and its buttons are located.
    box.ensurePolished();
    const QImage image = box.grab().toImage();
    QStyleOptionSpinBox option;
    // `initFrom` fills in only the general part of the option, such as rectangle, state and
    // palette. The fields specific to spin boxes are set by hand below for the query of the button
    // rectangles.
    option.initFrom(&box);
    option.subControls = QStyle::SC_All;
    option.frame = true;
    const QColor arrow = kit::Theme::global().color("muted.foreground");
    for (const auto control : {QStyle::SC_SpinBoxUp, QStyle::SC_SpinBoxDown}) {
        const QRect rect = box.style()->subControlRect(QStyle::CC_SpinBox, &option, control, &box);
        ASSERT_FALSE(rect.isEmpty());
        // Three matching pixels or fewer count as no arrow, so a few stray pixels of a similar
        // colour do not pass for one.
        EXPECT_GT(inked_pixels(image, box.size(), rect, arrow), 3)
            << "no arrow drawn in step button " << control;
    }
}

// The combo box's chevron is a file the sheet names; each theme draws it in its own colour. With
// VELMO_SCREENS_DIR set, the grabs are saved there.
TEST_F(AppearanceTest, ComboBoxesShowTheirChevronInEachTheme) {
    install_application_look();
    for (const auto mode : {ThemePreference::Light, ThemePreference::Dark}) {
        const char* name = mode == ThemePreference::Light ? "light" : "dark";
        SCOPED_TRACE(name);
        prefs.theme = mode;
        apply_theme(prefs, "monospace");
        refresh_application_look();
        // A new box for each pass, so the grab shows a widget first polished under the theme being
        // checked.
        QComboBox box;
        box.addItems({QStringLiteral("PostgreSQL"), QStringLiteral("SQLite")});
        box.resize(160, 30);
        box.ensurePolished();
        const QImage image = box.grab().toImage();
        if (const char* folder = std::getenv("VELMO_SCREENS_DIR"))
            image.save(QStringLiteral("%1/combo-%2.png").arg(folder, name));
        QStyleOptionComboBox option;
        option.initFrom(&box);
        // Asking the box's own style gives the arrow's place as the installed sheet lays it out,
        // in the widget coordinates that `inked_pixels` expects.
        const QRect arrow_rect = box.style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                             QStyle::SC_ComboBoxArrow, &box);
        ASSERT_FALSE(arrow_rect.isEmpty());
        EXPECT_GT(inked_pixels(image, box.size(), arrow_rect,
                               kit::Theme::global().color("muted.foreground")),
                  3);
    }
}

// A menu longer than the screen scrolls in one column inside the screen, whatever sheet of its own
// it carries and wherever it opens, and the keys reach each entry; laid out in columns side by
// side it would pass the screen's right edge.
TEST_F(AppearanceTest, LongMenusScrollInOneColumnInsideTheScreen) {
    install_application_look();
    for (const auto mode : {ThemePreference::Light, ThemePreference::Dark}) {
        prefs.theme = mode;
        apply_theme(prefs, "monospace");
        refresh_application_look();
        const QRect screen = QApplication::primaryScreen()->geometry();
        for (const QString& own_sheet : {QString(), QStringLiteral("QMenu { padding: 2px; }")}) {
            // The three points leave different room: plenty below and to the right, about half the
            // screen, and none at the bottom right corner, where the menu cannot stay at the point
            // and still fit.
            for (const QPoint at :
                 {screen.topLeft() + QPoint(40, 120), screen.center(), screen.bottomRight()}) {
                SCOPED_TRACE(QStringLiteral("%1 at %2,%3 in %4")
                                 .arg(own_sheet)
                                 .arg(at.x())
                                 .arg(at.y())
                                 .arg(mode == ThemePreference::Light ? "light" : "dark")
                                 .toStdString());
                QMenu menu;
                menu.setStyleSheet(own_sheet);
                // Enough entries to outgrow the screen: at 20 pixels each, 150 of them need 3000
                // pixels of height.
                for (int i = 0; i < 150; ++i)
                    menu.addAction(QStringLiteral("an entry with a longer name, number %1").arg(i));
                // Unlike `exec`, `popup` returns at once, so the test can examine the menu while
                // it is open.
                menu.popup(at);
                // The entries are joined into one string so that a failure prints the ones that
                // were not reachable, rather than just a count.
                EXPECT_EQ(velmo::test::entries_out_of_sight(&menu).join(", ").toStdString(), "");
                menu.close();
            }
        }
    }
}

}  // namespace
}  // namespace velmo::ui::appearance
