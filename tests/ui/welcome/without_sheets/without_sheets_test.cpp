#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QHelpEvent>
#include <QHoverEvent>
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
#include <string>
#include <utility>
#include <vector>

#include "support/qt_application.h"
#include "support/theme_follow.h"
#include "support/theme_fonts.h"
#include "ui/app_menu/app_menu.h"
#include "ui/app_state/preferences.h"
#include "ui/appearance/application_look.h"
#include "ui/appearance/application_style.h"
#include "ui/appearance/apply_theme.h"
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

class WithoutSheetsTest : public WelcomeTest {
  protected:
    struct Drawn {
        std::unique_ptr<QWidget> window;
        WelcomeView* welcome = nullptr;
    };

    // A window with a welcome view over `list`, shown and settled.
    static Drawn open(ui::welcome::connection_list::ConnectionList& list, bool focused = false) {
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
    }

    // `count` saved connections, every engine's icon among them, a long name and a Chinese one.
    static std::vector<storage::StoredConnectionConfig> saved(int count) {
        std::vector<storage::StoredConnectionConfig> stored;
        for (int i = 0; i < count; ++i)
            stored.push_back(
                connection("c" + std::to_string(i), "Server " + std::to_string(i), std::nullopt,
                           static_cast<storage::DbKind>(i % storage::kDbKindNames.size())));
        stored[0].name = "Production orders warehouse replica with a rather long descriptive name";
        stored[1].name = "订单数据库";
        return stored;
    }

    static QScrollBar* bar_of(const Drawn& drawn) {
        return drawn.welcome->findChild<QAbstractScrollArea*>(QStringLiteral("welcome-connections"))
            ->verticalScrollBar();
    }

    // A theme change brings the sheets; before the look is installed, none comes, and the next
    // window can be drawn without them again.
    void take(bool dark, double size, bool without_sheets) const {
        ui::kit::Theme::global().set_dark(dark);
        text_size_.set(size);
        if (without_sheets) ui::appearance::defer_application_sheet();
        ui::appearance::refresh_application_look();
    }

  private:
    const test::ThemeFontSize text_size_;
};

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
    auto& list = open_list();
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
    // The program's style, which draws what the sheet would, with the look not yet installed.
    ui::appearance::install_application_style();
    std::map<Look, QImage> without;
    Drawn kept;
    for (const Look& look : looks) {
        take(look.dark, look.size, true);
        ASSERT_TRUE(qApp->styleSheet().isEmpty());
        ASSERT_TRUE(ui::kit::sheet_free());
        kept = {};
        kept = open(list, look.focused);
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
        take(look.dark, look.size, false);
        EXPECT_EQ(open(list, look.focused).welcome->grab().toImage(), without[look]);
    }
    theme.set_dark(was_dark);
}

// Saved connections are listed without the sheet too: the list's scroll bar is drawn in code as
// the sheet draws it, at the top (with the mouse resting on its handle, then below it), half way
// and at the end, and the list looks the same once the sheet came, and in a window drawn under it.
// Four rows leave the bar hidden, thirty show it, three hundred make its handle as short as it
// gets.
TEST_F(WithoutSheetsTest, SavedConnectionsLookAsWithTheSheet) {
    ASSERT_TRUE(qApp->styleSheet().isEmpty());
    ui::app_menu::install({});
    QCursor::setPos(QPoint(5000, 5000));
    const test::ThemeMode mode;
    // The program's own theme: its scroll bar is see-through and its handle translucent.
    ui::appearance::apply_theme(ui::app_state::Preferences{}, "");
    struct Look {
        int rows;
        bool dark;
        double size;
        auto operator<=>(const Look&) const = default;
    };
    const auto looks = [](int rows) {
        std::vector<Look> all;
        for (const bool dark : {false, true})
            for (const double size : {13.0, 20.0}) all.push_back({rows, dark, size});
        return all;
    };
    // The list at rest, with the mouse resting on the bar's handle and below it, then scrolled half
    // way and to its end when it scrolls.
    const auto grabs = [&](const Drawn& drawn) {
        std::vector<QImage> images{drawn.welcome->grab().toImage()};
        QScrollBar* bar = bar_of(drawn);
        if (bar->maximum() == 0) return images;
        const auto hover = [&](QEvent::Type type, QPointF at) {
            bar->setAttribute(Qt::WA_UnderMouse, type == QEvent::HoverEnter);
            QHoverEvent event(type, at, bar->mapToGlobal(at), at);
            QApplication::sendEvent(bar, &event);
            QApplication::processEvents();
        };
        // Below the handle, the handle shows no hover.
        for (const QPointF at :
             {QPointF(bar->width() / 2.0, 4), QPointF(bar->width() / 2.0, bar->height() - 4)}) {
            hover(QEvent::HoverEnter, at);
            images.push_back(drawn.welcome->grab().toImage());
            hover(QEvent::HoverLeave, at);
        }
        for (const int value : {bar->maximum() / 2, bar->maximum()}) {
            bar->setValue(value);
            QApplication::processEvents();
            images.push_back(drawn.welcome->grab().toImage());
        }
        bar->setValue(0);
        QApplication::processEvents();
        return images;
    };
    ui::appearance::install_application_style();
    std::map<Look, std::vector<QImage>> without;
    Drawn kept;
    for (const int rows : {4, 30, 300}) {
        kept = {};
        store(saved(rows));
        auto& list = open_list();
        for (const Look& look : looks(rows)) {
            SCOPED_TRACE(::testing::Message()
                         << rows << " rows, dark " << look.dark << ", " << look.size << " px");
            take(look.dark, look.size, true);
            kept = {};
            kept = open(list);
            EXPECT_TRUE(ui::kit::sheet_free()) << "the list brought the sheet";
            EXPECT_EQ(bar_of(kept)->isVisible(), rows > 4);
            without[look] = grabs(kept);
        }
    }
    // The longest list, as it was last drawn, is not touched by the sheet's coming.
    QMenu menu;
    menu.ensurePolished();
    ui::appearance::install_application_look();
    ASSERT_FALSE(qApp->styleSheet().isEmpty());
    QApplication::processEvents();
    EXPECT_EQ(grabs(kept), without[looks(300).back()]) << "once it came";
    kept = {};

    for (const int rows : {300, 30, 4}) {
        store(saved(rows));
        auto& list = open_list();
        for (const Look& look : looks(rows)) {
            SCOPED_TRACE(::testing::Message() << rows << " rows, dark " << look.dark << ", "
                                              << look.size << " px, under the sheet");
            take(look.dark, look.size, false);
            const Drawn drawn = open(list);
            EXPECT_EQ(grabs(drawn), without[look]);
        }
    }
}

// As at a start, the look is installed while there is no sheet: a theme change before the first
// input brings it, and one after it restyles; each time the scrolled list looks as one drawn
// afresh under the sheet.
TEST_F(WithoutSheetsTest, TheListTakesTheSheetAThemeChangeBrings) {
    ASSERT_TRUE(qApp->styleSheet().isEmpty());
    ui::app_menu::install({});
    QCursor::setPos(QPoint(5000, 5000));
    const test::ThemeMode mode;
    ui::appearance::apply_theme(ui::app_state::Preferences{}, "");
    store(saved(30));
    auto& list = open_list();
    take(false, 13, true);
    ui::appearance::install_application_look();
    ASSERT_TRUE(ui::kit::sheet_free());
    const Drawn kept = open(list);
    const int scrolled = bar_of(kept)->maximum() / 2;
    bar_of(kept)->setValue(scrolled);
    QApplication::processEvents();
    ASSERT_TRUE(ui::kit::sheet_free());

    for (const bool dark : {true, false}) {
        SCOPED_TRACE(::testing::Message() << "dark " << dark);
        take(dark, 13, false);
        EXPECT_FALSE(ui::kit::sheet_free());
        ASSERT_TRUE(test::run_queued_events());
        const Drawn fresh = open(list);
        bar_of(fresh)->setValue(scrolled);
        QApplication::processEvents();
        EXPECT_EQ(bar_of(kept)->value(), scrolled);
        EXPECT_EQ(kept.welcome->grab().toImage(), fresh.welcome->grab().toImage());
    }
}

}  // namespace
}  // namespace velmo::testing
