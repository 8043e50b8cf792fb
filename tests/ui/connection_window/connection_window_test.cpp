#include "ui/connection_window/connection_window.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QScreen>
#include <QTest>
#include <algorithm>

#include "support/qt_application.h"
#include "support/tab_walk.h"
#include "support/theme_fonts.h"
#include "ui/actions/action.h"
#include "ui/brand/brand_assets.h"
#include "ui/connection_window/window_fit.h"
#include "ui/kit/sizes.h"
#include "ui/shortcuts/dispatcher.h"
#include "ui/shortcuts/installation.h"
#include "ui/title_bar/fixed_title_bar.h"
#include "ui/title_bar/window_button.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::connection_window {
namespace {

using storage::DbKind;

// Stands in for the application state: records what the window asks of it.
struct FakeApp {
    std::vector<std::string> calls;
    bool welcome_open = false;
    // When false, a request to open the welcome window is recorded but leaves `welcome_open`
    // false, which plays a failed opening.
    bool welcome_can_open = true;
    // No value stands for a cancelled prompt; an empty string is a separate case, a prompt that
    // answers without a path.
    std::optional<std::string> chosen_file;
    // Empty both before any dialog was asked for and when one was asked for without a kind.
    // `calls` tells the two apart.
    std::optional<DbKind> modal_kind;
    std::vector<std::string> filled;

    // Most of the callbacks hold a pointer to this object, so it must stay where it is and outlive
    // the window that uses them.
    ConnectionWindowServices services() {
        ConnectionWindowServices s;
        s.show_connection_modal = [this](ConnectionWindow& window,
                                         const storage::StoredConnectionConfig* record,
                                         std::optional<DbKind> kind) {
            calls.push_back(record ? "modal:" + record->name : "modal:new");
            modal_kind = kind;
            auto* dialog = new QLabel(QStringLiteral("dialog"));
            // The title is captured by value below because the window asks for it after this
            // callback has returned.
            const QString title =
                record ? QStringLiteral("Edit \"%1\"").arg(QString::fromStdString(record->name))
                       : QStringLiteral("New Connection of a kind");
            // Title and height are functions the window calls when it needs them. The 420 returned
            // here is the height the card test expects of the window afterwards.
            window.show_modal({dialog, [title] { return title; }, [] { return 420; },
                               [this](const DetectedAddress& a) {
                                   // any_cast throws unless the address carries a std::string, so
                                   // test addresses are built with one explicitly and not with a
                                   // string literal.
                                   filled.push_back(std::any_cast<std::string>(a.parsed));
                               }});
        };
        s.parse_address = [](std::string_view text) -> std::optional<DetectedAddress> {
            if (!text.starts_with("pg://")) return std::nullopt;
            return DetectedAddress{DbKind::Postgres, "PostgreSQL · db", std::string(text)};
        };
        s.choose_file = [this](QWidget*, QString,
                               std::function<void(std::optional<std::string>)> done) {
            calls.push_back("prompt");
            // Answers before choose_file returns, so an import runs to its end inside the click
            // and needs no event loop.
            done(chosen_file);
        };
        s.welcome_window_open = [this] { return welcome_open; };
        s.open_welcome_window = [this] {
            calls.push_back("open welcome");
            // The flag is set before returning, so asking again whether the welcome window is open
            // tells if the opening worked.
            welcome_open = welcome_can_open;
        };
        s.import_in_welcome = [this](const std::string& path) {
            calls.push_back("import " + path);
        };
        return s;
    }
};

class ConnectionWindowTest : public ::testing::Test {
  protected:
    void SetUp() override { brand::init_assets(); }
    FakeApp app;
};

TEST_F(ConnectionWindowTest, ClickingACardOpensTheDialogOfThatKindAtOnce) {
    // Without a stored record the window starts on the picker.
    ConnectionWindow window(std::nullopt, app.services());
    window.show();
    EXPECT_EQ(window.title(), "New Connection");
    ASSERT_NE(window.picker(), nullptr);
    KindCard* duck = window.picker()->card(DbKind::DuckDb);
    ASSERT_NE(duck, nullptr);
    EXPECT_EQ(duck->objectName(), "db-kind-DuckDB");
    QTest::mouseClick(duck, Qt::LeftButton, {}, duck->rect().center());
    EXPECT_EQ(app.calls, std::vector<std::string>{"modal:new"});
    EXPECT_EQ(app.modal_kind, DbKind::DuckDb);
    EXPECT_TRUE(window.shows_modal());
    // The dialog has taken the picker's place, so a card pointer fetched earlier, such as `duck`,
    // is not to be used from here on.
    EXPECT_EQ(window.picker(), nullptr);
    EXPECT_EQ(window.title(), "New Connection of a kind");
    EXPECT_EQ(window.height(), 420);
    EXPECT_EQ(window.width(), kit::scaled_px(kFittedWidth));
}

// The opener places the window at a first size of its own; on showing, the picker window fits.
TEST_F(ConnectionWindowTest, AWindowPlacedAtAnotherSizeFitsThePickerWhenItShows) {
    ConnectionWindow window(std::nullopt, app.services());
    window.setGeometry(40, 30, 600, 560);
    window.show();
    // The expected height is worked out from the real display and the window's actual top, so the
    // test holds on small displays too, where the picker cannot have its full height.
    const QRect area = window.screen()->availableGeometry();
    const int expected = fitted_height(kPickerHeight, DisplayArea{area.top(), area.height()},
                                       window.geometry().top());
    EXPECT_EQ(window.size(), QSize(kit::scaled_px(kFittedWidth), expected));
}

// A resize while the system shows a window loses its place on X11: the next resize (a kind
// chosen) sent it to the display's corner. The fit is done before the window is shown.
TEST_F(ConnectionWindowTest, TheWindowIsFittedBeforeItIsShownNotWhileItShows) {
    ConnectionWindow window(std::nullopt, app.services());
    window.setGeometry(40, 30, 600, 560);
    // A default QSize is empty, which the watcher uses as its mark for "nothing seen yet": only
    // the first show event is recorded.
    QSize at_show;
    struct ShowWatch : QObject {
        QSize* seen;
        explicit ShowWatch(QSize* s) : seen(s) {}
        bool eventFilter(QObject* object, QEvent* event) override {
            if (event->type() == QEvent::Show && seen->isEmpty())
                *seen = static_cast<QWidget*>(object)->size();
            // Passes the event on; returning true would keep it from the window.
            return false;
        }
    } watch(&at_show);
    window.installEventFilter(&watch);
    window.show();
    // Equal sizes mean that nothing resized the window after its show event.
    EXPECT_EQ(at_show, window.size());
    EXPECT_EQ(window.width(), kit::scaled_px(kFittedWidth));
    EXPECT_EQ(window.pos(), QPoint(40, 30));
}

// The window keeps its width at the default text size and smaller ones, and grows in step with a
// larger one, also one chosen while it is shown, up to the width of its display.
TEST_F(ConnectionWindowTest, TheWindowGrowsWithALargerText) {
    const test::ThemeFontSize sizes;
    // The width follows the size relative to 13: 640 * 16 / 13 is 788 and 640 * 20 / 13 is 985,
    // both rounded. At 12 the same sum would give 591, but the window keeps 640.
    for (const auto& [size, grown] :
         {std::pair{12.0, 640}, std::pair{13.0, 640}, std::pair{16.0, 788}, std::pair{20.0, 985}}) {
        sizes.set(size);
        ConnectionWindow window(std::nullopt, app.services());
        // As wide as the display, no wider.
        const int width = std::min(grown, window.screen()->availableGeometry().width());
        window.show();
        EXPECT_EQ(window.width(), width) << size;
        // Changes the size under a window that is already shown, first back to the default and
        // then up again, so both shrinking and growing are covered.
        sizes.set(13);
        EXPECT_EQ(window.width(), 640) << size;
        sizes.set(size);
        EXPECT_EQ(window.width(), width) << size;
    }
}

// Opened at a large text size, the window grown with it moves back inside its display: no part of
// it, its buttons at the right included, is past the display's edge where the display has room.
TEST_F(ConnectionWindowTest, AWindowGrownWithTheTextStaysInsideItsDisplay) {
    const test::ThemeFontSize sizes;
    sizes.set(16);
    ConnectionWindow window(std::nullopt, app.services());
    const QRect area = window.screen()->availableGeometry();
    // A window wider than its display could not lie inside it, so the containment check below
    // would mean nothing there.
    ASSERT_LE(kit::scaled_px(kFittedWidth), area.width()) << "the display is too narrow for it";
    // Where the opener centres its first size.
    window.setGeometry(area.left() + (area.width() - 600) / 2, area.top() + 30, 600, 560);
    // On a display 800 wide, the opener's 600 start at 100. Grown to 788 from there, the window
    // would end at 888, so it has to move left to at most 12.
    window.show();
    EXPECT_TRUE(area.contains(window.geometry()))
        << window.geometry().x() << "," << window.geometry().y() << " " << window.geometry().width()
        << "x" << window.geometry().height();
    EXPECT_EQ(window.width(), kit::scaled_px(kFittedWidth));
}

TEST_F(ConnectionWindowTest, TypingThenEnterChoosesTheHighlightedKind) {
    ConnectionWindow window(std::nullopt, app.services());
    window.show();
    window.activateWindow();
    QLineEdit* search = window.picker()->search_input();
    QTest::keyClicks(search, "my");
    // The match is highlighted while typing, with no arrow key needed. card() gives null for a
    // kind the search has filtered out, as for PostgreSQL below.
    EXPECT_TRUE(window.picker()->card(DbKind::MySql)->selected());
    EXPECT_EQ(window.picker()->card(DbKind::Postgres), nullptr);
    EXPECT_EQ(window.picker()->footer_line()->text(), "MySQL · Port 3306 · SSL / SSH tunnel");
    QTest::keyClick(search, Qt::Key_Down);  // MySQL stays: one row of MySQL and MariaDB
    QTest::keyClick(search, Qt::Key_Return);
    EXPECT_EQ(app.modal_kind, DbKind::MySql);
}

// Tab goes round the search and the footer's buttons only: neither the window, the picker nor the
// list of kinds is a stop, where nothing would show the focus.
TEST_F(ConnectionWindowTest, TabStopsOnlyWhereTheFocusShows) {
    ConnectionWindow window(std::nullopt, app.services());
    window.show();
    window.activateWindow();
    // Keyboard focus only moves within an active window, so the walk cannot start earlier.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    window.picker()->search_input()->setFocus(Qt::TabFocusReason);
    QStringList names;
    for (auto* stop : test::tab_walk(&window)) names << test::stop_name(stop);
    // The walk begins after the search field and goes round until it is back there, which is why
    // the field comes last.
    EXPECT_EQ(names.join(", ").toStdString(), "kind-import, kind-cancel, kind-search");
}

// Enter on a focused footer button runs that button, not the picker's own Enter that opens the
// highlighted kind.
TEST_F(ConnectionWindowTest, EnterOnAFocusedButtonRunsThatButton) {
    // The keymap is shared by the whole process, so it is emptied before the bindings are set and
    // again at the end, to keep them from other tests.
    shortcuts::global_keymap().clear();
    shortcuts::bind_keys(shortcuts::bind_fixed_keys());
    shortcuts::install_key_dispatcher();
    const struct {
        const char* button;
        const char* call;  // what the window asked of the application, if anything
        bool open_after;
    } cases[] = {{"kind-cancel", "", false}, {"kind-import", "prompt", true}};
    // Cancel closes the window without asking the application for anything. Import asks for a
    // file, gets none because `chosen_file` is unset, and leaves the window open.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        // The recorder is shared by both cases, so the first one's calls must not be read as the
        // second one's.
        app.calls.clear();
        app.modal_kind.reset();
        ConnectionWindow window(std::nullopt, app.services());
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        // Without a highlighted kind Enter could not open one anyway, and the check on
        // `modal_kind` would prove nothing.
        QTest::keyClicks(window.picker()->search_input(), "my");  // a kind highlighted
        ASSERT_TRUE(window.picker()->card(DbKind::MySql)->selected());
        auto* button = window.findChild<QWidget*>(c.button);
        ASSERT_NE(button, nullptr);
        button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(button, Qt::Key_Return);
        EXPECT_FALSE(app.modal_kind.has_value()) << "the highlighted kind was opened";
        EXPECT_EQ(app.calls.empty() ? std::string() : app.calls.front(), c.call);
        EXPECT_EQ(window.isVisible(), c.open_after);
    }
    shortcuts::global_keymap().clear();
}

TEST_F(ConnectionWindowTest, NothingMatchingSaysSoAndEnterDoesNothing) {
    ConnectionWindow window(std::nullopt, app.services());
    window.show();
    QTest::keyClicks(window.picker()->search_input(), "xyz");
    EXPECT_TRUE(window.picker()->empty_text()->isVisible());
    EXPECT_EQ(window.picker()->empty_text()->text(), "No matching database types");
    // The footer describes the highlighted kind, so it is blank when the search leaves none.
    EXPECT_EQ(window.picker()->footer_line()->text(), "");
    QTest::keyClick(window.picker()->search_input(), Qt::Key_Return);
    EXPECT_TRUE(app.calls.empty());
}

TEST_F(ConnectionWindowTest, APastedAddressOpensTheDialogFilledFromIt) {
    ConnectionWindow window(std::nullopt, app.services());
    window.show();
    // Sets the whole text in one change, as a paste does, instead of key by key.
    window.picker()->search_input()->setText(QStringLiteral("pg://me@db/app"));
    // An address is not treated as a search: all the kinds stay listed although no name contains
    // this text.
    ASSERT_EQ(window.picker()->model().flat_kinds().size(), 12u);
    // Moves the highlight to show that it does not matter here: confirming still uses the address,
    // with the kind the parser found.
    window.picker()->move_selection(1);
    window.picker()->confirm();
    EXPECT_EQ(app.modal_kind, DbKind::Postgres);
    EXPECT_EQ(app.filled, std::vector<std::string>{"pg://me@db/app"});
    // Later addresses go into the same dialog unchanged.
    window.use_address(DetectedAddress{DbKind::MySql, "MySQL", std::string("my://x")});
    // Still one call: although this address is of another kind, no second dialog is asked for, and
    // the address goes to the open one's receiver.
    EXPECT_EQ(app.calls.size(), 1u);
    EXPECT_EQ(app.filled.back(), "my://x");
}

TEST_F(ConnectionWindowTest, AStoredRecordShowsItsDialogAtOnce) {
    storage::StoredConnectionConfig record;
    record.id = "c1";
    record.name = "prod";
    ConnectionWindow window(record, app.services());
    // The dialog is requested while the window is being built; this test does not even show it.
    EXPECT_EQ(app.calls, std::vector<std::string>{"modal:prod"});
    // A stored record is passed without a kind.
    EXPECT_EQ(app.modal_kind, std::nullopt);
    EXPECT_EQ(window.title(), "Edit \"prod\"");
}

TEST_F(ConnectionWindowTest, OwnTitleBarShowsTheTitleWithOnlyACloseButton) {
    ConnectionWindow window(std::nullopt, app.services());
    window.show();
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    title_bar::FixedTitleBarView* bar = window.title_bar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->minimize_button(), nullptr);
    EXPECT_EQ(bar->maximize_button(), nullptr);
    ASSERT_NE(bar->close_button(), nullptr);
    // This same label is read again after the kind is chosen, so the bar has to update it in place
    // and not replace it.
    auto* text = bar->findChild<QLabel*>("title-text");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), "New Connection");
    // The bar follows the dialog's title once a kind is chosen.
    KindCard* duck = window.picker()->card(DbKind::DuckDb);
    QTest::mouseClick(duck, Qt::LeftButton, {}, duck->rect().center());
    EXPECT_EQ(text->text(), "New Connection of a kind");
    QTest::mouseClick(bar->close_button(), Qt::LeftButton);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(ConnectionWindowTest, ImportWithoutAWelcomeWindowOpensItFirst) {
    struct Case {
        const char* what;
        bool welcome_open;
        bool welcome_can_open;
        std::optional<std::string> file;
        std::vector<std::string> calls;
        bool still_open;
    };
    // The window closes only when the import has been handed on. If the prompt yields no path, the
    // welcome window is not even asked for; if that window fails to open, the import is dropped
    // and this window stays.
    const Case cases[] = {
        {"welcome open", true, true, "/tmp/c.json", {"prompt", "import /tmp/c.json"}, false},
        {"welcome closed",
         false,
         true,
         "/tmp/c.json",
         {"prompt", "open welcome", "import /tmp/c.json"},
         false},
        {"welcome cannot open", false, false, "/tmp/c.json", {"prompt", "open welcome"}, true},
        {"prompt cancelled", false, true, std::nullopt, {"prompt"}, true},
        {"empty path", true, true, std::string(), {"prompt"}, true},
    };
    for (const auto& c : cases) {
        // Each case gets its own recorder, so its calls start empty and can be compared as a
        // whole, order included.
        FakeApp fake;
        fake.welcome_open = c.welcome_open;
        fake.welcome_can_open = c.welcome_can_open;
        fake.chosen_file = c.file;
        ConnectionWindow window(std::nullopt, fake.services());
        window.show();
        QTest::mouseClick(window.picker()->import_button(), Qt::LeftButton);
        EXPECT_EQ(fake.calls, c.calls) << c.what;
        EXPECT_EQ(window.isVisible(), c.still_open) << c.what;
    }
}

TEST_F(ConnectionWindowTest, EscapeActionAndCancelCloseTheWindow) {
    ConnectionWindow by_action(std::nullopt, app.services());
    by_action.show();
    // The action is sent from the picker, not from the window itself, and must still close the
    // window around it.
    EXPECT_TRUE(actions::dispatch("connection_window::CloseConnectionWindow", by_action.picker()));
    EXPECT_FALSE(by_action.isVisible());
    ConnectionWindow by_button(std::nullopt, app.services());
    by_button.show();
    QTest::mouseClick(by_button.picker()->cancel_button(), Qt::LeftButton);
    EXPECT_FALSE(by_button.isVisible());
}

}  // namespace
}  // namespace velmo::ui::connection_window
