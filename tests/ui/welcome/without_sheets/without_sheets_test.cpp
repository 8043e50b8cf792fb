#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "support/qt_application.h"
#include "support/theme_fonts.h"
#include "ui/app_menu/app_menu.h"
#include "ui/appearance/application_look.h"
#include "ui/appearance/application_style.h"
#include "ui/kit/button.h"
#include "ui/kit/sheet_state.h"
#include "ui/kit/theme.h"
#include "ui/welcome/welcome_fixture.h"
#include "ui/welcome/welcome_view.h"

namespace velmo::testing {
namespace {

using ui::welcome::WelcomeView;

// The sheet comes as soon as anything it alone styles is polished or shown, and at the first
// input, which may open one; plain widgets the first window draws without it leave it away.
// Run before the look is installed, so that each case begins without a sheet.
TEST(WithoutSheets, TheSheetComesWithTheFirstWidgetOrInputThatNeedsIt) {
    ASSERT_TRUE(qApp->styleSheet().isEmpty());
    QWidget first;
    const struct {
        const char* what;
        bool brings_it;
        std::function<void()> act;
    } cases[] = {
        {"plain widgets of the first window", false,
         [&] {
             first.show();
             QLabel label(&first);
             QLineEdit field(&first);
             QComboBox choice(&first);
             for (QWidget* widget : std::initializer_list<QWidget*>{&label, &field, &choice})
                 widget->ensurePolished();
         }},
        {"a menu", true, [] { QMenu().ensurePolished(); }},
        {"an editable combo box", true,
         [&] {
             QComboBox choice(&first);
             choice.setEditable(true);
             choice.ensurePolished();
         }},
        {"a label inked by its tone", true,
         [&] {
             QLabel label(&first);
             label.setProperty("tone", "muted");
             label.ensurePolished();
         }},
        {"a widget with a sheet of its own", true,
         [&] {
             QLabel label(&first);
             label.setStyleSheet(QStringLiteral("QLabel { color: red; }"));
             label.ensurePolished();
         }},
        {"a shown widget of the first window given a sheet of its own", true,
         [&] {
             first.show();
             QLabel label(&first);
             label.show();
             label.setStyleSheet(QStringLiteral("QLabel { color: red; }"));
         }},
        {"a second window", true,
         [&] {
             first.show();
             QWidget second;
             second.show();
         }},
        {"a key press", true,
         [&] {
             QKeyEvent key(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
             QApplication::sendEvent(&first, &key);
         }},
        {"the mouse resting where the window opens", false,
         [&] {
             QEvent enter(QEvent::Enter);
             QApplication::sendEvent(&first, &enter);
         }},
        {"the mouse moving", true,
         [&] {
             QMouseEvent move(QEvent::MouseMove, QPointF(1, 1), QPointF(1, 1), Qt::NoButton,
                              Qt::NoButton, Qt::NoModifier);
             QApplication::sendEvent(&first, &move);
         }},
        {"a tooltip asked for", true,
         [&] {
             QHelpEvent tip(QEvent::ToolTip, QPoint(1, 1), QPoint(1, 1));
             QApplication::sendEvent(&first, &tip);
         }},
        {"a theme change", true, [] { emit ui::kit::Theme::global().changed(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        first.hide();
        ui::appearance::defer_application_sheet();
        ASSERT_TRUE(ui::kit::sheet_free());
        c.act();
        EXPECT_EQ(ui::kit::sheet_free(), !c.brings_it);
        ui::kit::SheetState::global().need_sheets();
    }
}

class WithoutSheetsTest : public WelcomeTest {};

// Until something needs them, the window is drawn without any style sheet exactly as its sheets
// draw it, in both themes and text sizes and with the search field focused; once a menu brought
// them, a window drawn then under them looks the same, and so does the one drawn without.
TEST_F(WithoutSheetsTest, TheWindowLooksAsWithItsSheets) {
    ASSERT_TRUE(qApp->styleSheet().isEmpty());
    ui::app_menu::install({});
    // Away from the windows: the mouse moving over one brings the sheets.
    QCursor::setPos(QPoint(5000, 5000));
    auto& theme = ui::kit::Theme::global();
    const bool was_dark = theme.is_dark();
    const test::ThemeFontSize text_size;
    auto& list = open_list();
    struct Drawn {
        std::unique_ptr<QWidget> window;
        WelcomeView* welcome = nullptr;
    };
    const auto open = [&](bool focused) {
        Drawn drawn{std::make_unique<QWidget>()};
        drawn.window->resize(780, 540);
        drawn.welcome = new WelcomeView(&list, ui::welcome::WelcomeServices{}, drawn.window.get());
        drawn.welcome->resize(780, 540);
        drawn.window->show();
        EXPECT_TRUE(test::process_events_until(
            [&] { return drawn.welcome->search_input()->isClearButtonEnabled(); }));
        if (focused) {
            drawn.window->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(drawn.window.get()));
            drawn.welcome->search_input()->setFocus();
        }
        QApplication::processEvents();
        return drawn;
    };
    struct Look {
        bool dark;
        double size;
        bool focused;
        auto operator<=>(const Look&) const = default;
    };
    std::vector<Look> looks;
    for (const bool dark : {false, true})
        for (const double size : {13.0, 20.0})
            for (const bool focused : {false, true}) looks.push_back({dark, size, focused});
    // A theme change brings the sheets; before the look is installed, none comes, and the next
    // window can be drawn without them again.
    const auto take = [&](const Look& look, bool without_sheets) {
        theme.set_dark(look.dark);
        text_size.set(look.size);
        if (without_sheets) ui::appearance::defer_application_sheet();
        ui::appearance::refresh_application_look();
    };

    // The program's style, which draws what the sheet would, with the look not yet installed.
    ui::appearance::install_application_style();
    std::map<Look, QImage> without;
    Drawn kept;
    for (const Look& look : looks) {
        take(look, true);
        ASSERT_TRUE(qApp->styleSheet().isEmpty());
        ASSERT_TRUE(ui::kit::sheet_free());
        kept = {};
        kept = open(look.focused);
        EXPECT_TRUE(kept.welcome->findChild<ui::kit::Button*>()->styleSheet().isEmpty());
        without[look] = kept.welcome->grab().toImage();
    }
    QMenu menu;
    menu.ensurePolished();
    ui::appearance::install_application_look();
    ASSERT_FALSE(qApp->styleSheet().isEmpty());
    QApplication::processEvents();
    EXPECT_EQ(kept.welcome->grab().toImage(), without[looks.back()]) << "once they came";
    kept = {};

    for (const Look& look : looks) {
        SCOPED_TRACE(::testing::Message() << "dark " << look.dark << ", " << look.size
                                          << " px, focused " << look.focused);
        take(look, false);
        EXPECT_EQ(open(look.focused).welcome->grab().toImage(), without[look]);
    }
    theme.set_dark(was_dark);
}

// Saved connections need the sheet the list view takes; it is set before that view is begun, not
// while the view is half built, when its scroll bars are polished.
TEST_F(WithoutSheetsTest, SavedConnectionsBringTheSheetBeforeTheirListIsBegun) {
    ASSERT_TRUE(qApp->styleSheet().isEmpty());
    store({connection("a", "Orders"), connection("b", "Billing")});
    auto& list = open_list();
    ui::appearance::defer_application_sheet();
    ASSERT_TRUE(ui::kit::sheet_free());
    QWidget window;
    std::optional<qsizetype> scroll_bars_then;
    const auto watch =
        QObject::connect(&ui::kit::SheetState::global(), &ui::kit::SheetState::needed, [&] {
            if (!scroll_bars_then) scroll_bars_then = window.findChildren<QScrollBar*>().size();
        });
    auto* welcome = new WelcomeView(&list, ui::welcome::WelcomeServices{}, &window);
    QObject::disconnect(watch);
    EXPECT_FALSE(ui::kit::sheet_free());
    ASSERT_TRUE(scroll_bars_then.has_value());
    EXPECT_EQ(*scroll_bars_then, 0);
    EXPECT_NE(welcome->findChild<QWidget*>(QStringLiteral("welcome-connections")), nullptr);
}

}  // namespace
}  // namespace velmo::testing
