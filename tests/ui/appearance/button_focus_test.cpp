// The kit's buttons reached by keyboard: a ring in the theme's focus colour that reads on every
// face, in every built-in theme and text size, and no change to a button that has no focus or got
// it by a click; the same for the push and tool buttons the views build themselves.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>

#include "appearance_fixture.h"
#include "ui/appearance/application_look.h"
#include "ui/appearance/theme_family.h"
#include "ui/kit/button.h"
#include "ui/kit/theme.h"

namespace velmo::ui::appearance {
namespace {

using test::AppearanceTest;

int distance(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
           std::abs(a.blue() - b.blue());
}

class PaintCount : public QObject {
  public:
    explicit PaintCount(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++count;
        return false;
    }
    int count = 0;
};

// Tab to `button` from `before`, then click it, leave it and click it again: the ring shows for
// the keyboard alone and the button looks as it did once the focus has gone.
void expect_ring_for_keyboard_alone(QWidget& window, QWidget* before, QAbstractButton* button,
                                    const std::string& what) {
    before->setGeometry(0, 0, 60, 30);
    button->setGeometry(80, 10, 100, 34);
    window.resize(200, 60);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    before->setFocus(Qt::OtherFocusReason);
    const QImage unfocused = button->grab().toImage();

    // A filter of the button's own still sees its paints while the ring is drawn.
    PaintCount paints(button);
    QTest::keyClick(&window, Qt::Key_Tab);
    ASSERT_TRUE(button->hasFocus()) << what;
    paints.count = 0;
    const QImage ringed = button->grab().toImage();
    EXPECT_GT(paints.count, 0) << what << " paints seen by the button's filter";
    const double scale = double(ringed.width()) / button->width();
    const auto at = [&](const QImage& image, int x, int y) {
        return image.pixelColor(int(x * scale), int(y * scale));
    };
    const QColor ring = kit::Theme::global().color("ring");
    const int w = button->width();
    const int h = button->height();
    // The ring's colour along the edge, and within the outer pixels a colour that stands out
    // from the face: on a primary button the ring is the face's colour.
    const auto ring_shown = [&](const QImage& image) {
        int contrast = 0;
        for (int y = 0; y <= 3; ++y)
            contrast = std::max(contrast, distance(at(image, w / 2, y), at(image, w / 2, 5)));
        return at(image, w / 2, 0).rgb() == ring.rgb() &&
               at(image, w / 2, h - 1).rgb() == ring.rgb() &&
               at(image, 0, h / 2).rgb() == ring.rgb() && contrast >= 120;
    };
    EXPECT_TRUE(ring_shown(ringed)) << what;
    // The ring is all the focus changes: no frame of Qt's own inside it.
    const int ring_band = int(5 * scale);
    const QRect inside = ringed.rect().adjusted(ring_band, ring_band, -ring_band, -ring_band);
    EXPECT_EQ(ringed.copy(inside), unfocused.copy(inside)) << what << " inside the ring";
    // The mouse takes over from the keyboard: the ring goes with the press.
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(button->hasFocus()) << what;
    EXPECT_FALSE(ring_shown(button->grab().toImage())) << what << " clicked after Tab";

    QTest::keyClick(&window, Qt::Key_Tab);
    ASSERT_FALSE(button->hasFocus()) << what;
    EXPECT_EQ(button->grab().toImage(), unfocused) << what << " after the focus left";
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(button->hasFocus()) << what;
    EXPECT_FALSE(ring_shown(button->grab().toImage())) << what << " focused by a click";
}

// Runs `body` in each built-in theme, light, and puts the theme back after.
void in_every_builtin_theme(const std::function<void(const std::string& name)>& body) {
    ensure_builtin_families();
    auto& theme = kit::Theme::global();
    const auto was_light = theme.light_config();
    const auto was_dark = theme.dark_config();
    const double was_size = theme.font_size();
    const auto names = kit::ThemeRegistry::global().names();
    ASSERT_GE(names.size(), 8U);
    for (const std::string& name : names) {
        const auto config = kit::ThemeRegistry::global().find(name);
        theme.set_configs(config, config);
        theme.set_dark(false);
        body(name);
    }
    theme.set_configs(was_light, was_dark);
    theme.set_fonts(theme.mono_font_family(), was_size, theme.mono_font_size());
}

TEST_F(AppearanceTest, KeyboardFocusRingsEveryButtonStyleInEveryTheme) {
    auto& theme = kit::Theme::global();
    const struct {
        const char* what;
        kit::ButtonStyle style;
    } styles[] = {{"ghost", kit::ButtonStyle::Ghost},
                  {"outline", kit::ButtonStyle::Outline},
                  {"secondary", kit::ButtonStyle::Secondary},
                  {"primary", kit::ButtonStyle::Primary},
                  {"danger", kit::ButtonStyle::Danger}};
    in_every_builtin_theme([&](const std::string& name) {
        for (const double size : {13.0, 18.0, 20.0}) {
            theme.set_fonts(theme.mono_font_family(), size, theme.mono_font_size());
            for (const auto& s : styles) {
                QWidget window;
                auto* before = new QPushButton(QStringLiteral("before"), &window);
                auto* button = new kit::Button(s.style, QStringLiteral("Refresh"), &window);
                button->set_compact(true);
                expect_ring_for_keyboard_alone(
                    window, before, button, name + " " + s.what + " " + std::to_string(int(size)));
            }
        }
    });
}

// Buttons the views build themselves, in the application's sheet or a sheet of their own.
TEST_F(AppearanceTest, KeyboardFocusRingsPlainPushAndToolButtonsInEveryTheme) {
    install_application_look();
    const struct {
        const char* what;
        QAbstractButton* (*make)(QWidget* parent);
    } kinds[] = {
        {"push button",
         [](QWidget* parent) -> QAbstractButton* {
             return new QPushButton(QStringLiteral("Delete Row"), parent);
         }},
        {"borderless push button",
         [](QWidget* parent) -> QAbstractButton* {
             auto* row = new QPushButton(QStringLiteral("default"), parent);
             row->setStyleSheet(QStringLiteral("QPushButton { border: none; text-align: left; }"));
             return row;
         }},
        {"checked toggle",
         [](QWidget* parent) -> QAbstractButton* {
             auto* toggle = new QPushButton(QStringLiteral("NULL"), parent);
             toggle->setCheckable(true);
             toggle->setChecked(true);
             return toggle;
         }},
        {"tool button",
         [](QWidget* parent) -> QAbstractButton* {
             auto* tool = new QToolButton(parent);
             tool->setText(QStringLiteral("30 s"));
             tool->setAutoRaise(true);
             return tool;
         }},
        {"borderless tool button",
         [](QWidget* parent) -> QAbstractButton* {
             auto* tool = new QToolButton(parent);
             tool->setIcon(kit::asset_icon(QStringLiteral("icons/close.svg")));
             tool->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; }"));
             return tool;
         }},
    };
    in_every_builtin_theme([&](const std::string& name) {
        refresh_application_look();
        for (const auto& kind : kinds) {
            QWidget window;
            auto* before = new QPushButton(QStringLiteral("before"), &window);
            auto* button = kind.make(&window);
            button->setFocusPolicy(Qt::StrongFocus);
            expect_ring_for_keyboard_alone(window, before, button, name + " " + kind.what);
        }
    });
    refresh_application_look();
}

// A check box or radio button reached by Tab: its indicator shows no focus of its own, so a ring
// goes round it, checked or not, with a gap of the page between, leaving the box as it was drawn;
// it goes with the focus.
TEST_F(AppearanceTest, KeyboardFocusRingsSurroundCheckBoxesAndRadioButtonsWithoutCoveringThem) {
    install_application_look();
    auto& theme = kit::Theme::global();
    const struct {
        const char* what;
        bool radio;
        const char* text;
        bool checked;
    } cases[] = {{"bare check box", false, "", false},
                 {"bare checked check box", false, "", true},
                 {"check box with text", false, "Ask each time", false},
                 {"checked radio button", true, "Yes", true}};
    in_every_builtin_theme([&](const std::string& name) {
        for (const bool dark : {false, true}) {
            theme.set_dark(dark);
            for (const double size : {13.0, 20.0}) {
                theme.set_fonts(theme.mono_font_family(), size, theme.mono_font_size());
                refresh_application_look();
                const QColor ring = theme.color("ring");
                const QColor page = theme.color("background");
                for (const auto& c : cases) {
                    const std::string what = name + (dark ? " dark " : " light ") +
                                             std::to_string(int(size)) + " " + c.what;
                    QWidget window;
                    window.setAutoFillBackground(true);
                    window.setStyleSheet(
                        QStringLiteral("QWidget { background: %1; }").arg(page.name()));
                    auto* before = new QPushButton(QStringLiteral("before"), &window);
                    // At the very edge of a holder of its size, as a form lays it out.
                    auto* holder = new QWidget(&window);
                    QAbstractButton* box =
                        c.radio ? static_cast<QAbstractButton*>(new QRadioButton(holder))
                                : new QCheckBox(holder);
                    box->setText(QString::fromUtf8(c.text));
                    box->setChecked(c.checked);
                    before->setGeometry(0, 0, 60, 30);
                    holder->setGeometry(80, 10, c.text[0] ? 160 : 24, 28);
                    box->setGeometry(0, 0, holder->width(), holder->height());
                    window.resize(280, 60);
                    window.show();
                    window.activateWindow();
                    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
                    before->setFocus(Qt::OtherFocusReason);
                    const QImage unfocused = box->grab().toImage();
                    const QImage around = window.grab().toImage();
                    QTest::keyClick(&window, Qt::Key_Tab);
                    ASSERT_TRUE(box->hasFocus()) << what;
                    QApplication::processEvents();
                    // The box, its indicator and its text, exactly as without the focus.
                    EXPECT_EQ(box->grab().toImage(), unfocused) << what << " covered";
                    const QImage ringed = window.grab().toImage();
                    const double scale = double(ringed.width()) / window.width();
                    const auto at = [&](const QImage& image, int x, int y) {
                        return image.pixelColor(int(x * scale), int(y * scale)).rgb();
                    };
                    const QRect place = holder->geometry();
                    const int mid = place.y() + place.height() / 2;
                    // Ring, then a pixel of the page, on either side and above and below.
                    EXPECT_EQ(at(ringed, place.x() - 3, mid), ring.rgb()) << what;
                    EXPECT_EQ(at(ringed, place.x() - 1, mid), at(around, place.x() - 1, mid))
                        << what;
                    EXPECT_EQ(at(ringed, place.right() + 3, mid), ring.rgb()) << what;
                    EXPECT_EQ(at(ringed, place.x() + 12, place.y() - 3), ring.rgb()) << what;
                    EXPECT_EQ(at(ringed, place.x() + 12, place.bottom() + 3), ring.rgb()) << what;
                    QTest::keyClick(&window, Qt::Key_Tab);
                    ASSERT_FALSE(box->hasFocus()) << what;
                    QApplication::processEvents();
                    const QRect near = holder->geometry().adjusted(-4, -4, 4, 4);
                    EXPECT_EQ(window.grab(near).toImage(), around.copy(near)) << what << " left";
                }
            }
        }
        theme.set_dark(false);
    });
    refresh_application_look();
}

// The ring round a check box at its holder's edge is drawn beside the holder: it goes along when
// the holder moves or the page scrolls it, and leaves nothing where it was.
TEST_F(AppearanceTest, TheRingRoundACheckBoxFollowsItWhenWhatHoldsItMoves) {
    install_application_look();
    const QColor ring = kit::Theme::global().color("ring");
    QWidget window;
    auto* before = new QPushButton(QStringLiteral("before"), &window);
    auto* holder = new QWidget(&window);
    auto* box = new QCheckBox(QStringLiteral("Ask each time"), holder);
    before->setGeometry(0, 0, 60, 30);
    holder->setGeometry(80, 10, 160, 28);
    box->setGeometry(0, 0, 160, 28);
    window.resize(400, 60);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    before->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(&window, Qt::Key_Tab);
    ASSERT_TRUE(box->hasFocus());
    const auto ring_left_of = [&](int x) {
        QApplication::processEvents();
        const QImage image = window.grab().toImage();
        const double scale = double(image.width()) / window.width();
        return image.pixelColor(int((x - 3) * scale), int(24 * scale)).rgb() == ring.rgb();
    };
    ASSERT_TRUE(ring_left_of(80));
    holder->move(200, 10);
    EXPECT_TRUE(ring_left_of(200)) << "the ring stayed behind";
    EXPECT_FALSE(ring_left_of(80)) << "a stale ring is left";
}

// Focus given back by a closed window or menu rings the control only where the keyboard had
// brought it: a control that was clicked to open them stays plain, though Tab was used before;
// one Tab reached keeps its ring, however the keyboard went round the window meanwhile.
TEST_F(AppearanceTest, FocusGivenBackToAClickedControlBringsNoRing) {
    install_application_look();
    QWidget window;
    auto* before = new QPushButton(QStringLiteral("before"), &window);
    auto* button = new kit::Button(kit::ButtonStyle::Outline, QStringLiteral("Back Up"), &window);
    before->setGeometry(0, 10, 60, 34);
    button->setGeometry(80, 10, 100, 34);
    window.resize(200, 60);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const QImage plain = button->grab().toImage();
    const auto away_and_back = [&](bool by_menu) {
        if (by_menu) {
            QMenu menu;
            menu.addAction(QStringLiteral("Refresh"));
            menu.popup(button->mapToGlobal(QPoint(0, button->height())));
            EXPECT_TRUE(QTest::qWaitFor([&] { return menu.isVisible(); }));
            QTest::keyClick(&menu, Qt::Key_Escape);
            EXPECT_TRUE(QTest::qWaitFor([&] { return !menu.isVisible(); }));
            QApplication::processEvents();
            // Off screen the menu keeps the activation and the focus; a desktop gives them back
            // as done here.
            if (!window.isActiveWindow()) {
                window.activateWindow();
                EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
            }
            if (!button->hasFocus()) button->setFocus(Qt::PopupFocusReason);
        } else {
            // A dialog the user Tabs through before closing it.
            QWidget other;
            auto* first = new QPushButton(QStringLiteral("First"), &other);
            auto* second = new QPushButton(QStringLiteral("Second"), &other);
            first->setGeometry(0, 0, 60, 30);
            second->setGeometry(0, 40, 60, 30);
            other.resize(100, 80);
            other.show();
            other.activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(&other));
            first->setFocus(Qt::OtherFocusReason);
            QTest::keyClick(first, Qt::Key_Tab);
            EXPECT_TRUE(second->hasFocus());
            other.hide();
            window.activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        }
        QApplication::processEvents();
    };
    for (const bool by_menu : {false, true}) {
        const std::string what = by_menu ? "menu" : "window";
        before->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(&window, Qt::Key_Tab);
        ASSERT_TRUE(button->hasFocus()) << what;
        ASSERT_NE(button->grab().toImage(), plain) << what << " ringed by Tab";
        away_and_back(by_menu);
        ASSERT_TRUE(button->hasFocus()) << what;
        EXPECT_NE(button->grab().toImage(), plain) << what << " ring given back";

        QTest::mouseClick(before, Qt::LeftButton);
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(button->hasFocus()) << what;
        EXPECT_EQ(button->grab().toImage(), plain) << what << " clicked";
        away_and_back(by_menu);
        ASSERT_TRUE(button->hasFocus()) << what;
        EXPECT_EQ(button->grab().toImage(), plain) << what << " clicked, focus given back";
    }
}

// A button the mouse hides hands its focus on with a Tab reason of Qt's own; no key was pressed.
TEST_F(AppearanceTest, FocusHandedOnByAClickedButtonThatHidesBringsNoRing) {
    install_application_look();
    QWidget window;
    auto* gone = new QPushButton(QStringLiteral("Test"), &window);
    auto* next = new QPushButton(QStringLiteral("Cancel"), &window);
    gone->setGeometry(0, 10, 60, 34);
    next->setGeometry(80, 10, 100, 34);
    QObject::connect(gone, &QPushButton::clicked, gone, &QWidget::hide);
    window.resize(200, 60);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const QImage unfocused = next->grab().toImage();
    QTest::mouseClick(gone, Qt::LeftButton);
    ASSERT_TRUE(next->hasFocus());
    EXPECT_EQ(next->grab().toImage(), unfocused);
}

}  // namespace
}  // namespace velmo::ui::appearance
