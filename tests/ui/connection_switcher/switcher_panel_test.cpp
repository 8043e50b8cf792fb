/*
 * Drives the switcher panel and its slot with simulated keys and clicks and checks which effects
 * follow, and in what order. The fixture builds a model whose callbacks append to one list of
 * events, opens a panel over a shared window and adds the panel's dismissal to the same list.
 * Choosing an entry takes effect after the key or click has been handled, so a test lets the event
 * loop run before it reads the list. The last two tests go through the slot instead, where a
 * redraw counter and guarded pointers show when a panel is replaced or dropped.
 */
#include "ui/connection_switcher/switcher_panel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <string>
#include <vector>

#include "support/qt_application.h"
#include "ui/actions/action.h"
#include "ui/connection_switcher/switcher_slot.h"
#include "ui/kit/icons.h"
#include "ui/kit/sizes.h"
#include "ui/kit/toast.h"
#include "ui/shortcuts/shortcuts.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::connection_switcher {
namespace {

class SwitcherPanelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        kit::init_icons();
        window_.resize(800, 600);
        window_.show();
    }

    // Databases app (current) and audit, schemas public and sales; every call lands in `events`.
    SwitcherModel model(bool with_create = true, bool create_disabled = false) {
        // Only app is marked as current, so a new panel starts with its highlight at {0, 0}.
        // Positions are section first, then row: {0, 1} is audit and {1, 0} is public.
        SwitcherModel m;
        SwitchSection databases;
        databases.title = "Database";
        databases.items.emplace_back("app", true);
        databases.items.emplace_back("audit", false);
        SwitchSection schemas;
        schemas.title = "Schema";
        schemas.items.emplace_back("public", false);
        schemas.items.emplace_back("sales", false);
        m.sections = {databases, schemas};
        // The section arrives as its index in `sections`, so choosing public is recorded as
        // "select 1 public".
        m.on_select = [this](std::uint64_t section, std::string value, QWidget* window) {
            events.push_back("select " + std::to_string(section) + " " + value);
            EXPECT_EQ(window, &window_);
        };
        if (with_create) {
            // The entry is optional in the model: leaving it out and disabling it are two
            // different cases, and the creation test tells them apart.
            m.create.emplace("New Database…", [this](QWidget* window) {
                events.push_back("create");
                EXPECT_EQ(window, &window_);
            });
            m.create->disabled = create_disabled;
        }
        return m;
    }

    SwitcherPanel* open(SwitcherModel m, CardWidth width = make_card_width()) {
        auto* panel = new SwitcherPanel(std::move(m), std::move(width), &window_, &window_);
        // Dismissal goes into the same list as the model's callbacks; that is what lets a test
        // check that it comes before the selection.
        QObject::connect(panel, &SwitcherPanel::dismissed, [this] { events.push_back("dismiss"); });
        panel->show();
        return panel;
    }

    // Keys go to the search field, as when a user types, so the panel has to handle arrows, Enter
    // and Escape from there.
    void press(SwitcherPanel* panel, Qt::Key key) { QTest::keyClick(panel->search_input(), key); }

    // Runs several passes because an event handled in one pass may post another that only a later
    // pass delivers.
    void settle() {
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }

    QWidget window_;
    std::vector<std::string> events;
};

TEST_F(SwitcherPanelTest, EnterOnAnotherEntryDismissesThenSelectsItOnce) {
    SwitcherPanel* panel = open(model());
    EXPECT_EQ(panel->list().selected(), (std::optional<RowPosition>{{0, 0}}));
    // Two steps down from app: first to audit at {0, 1}, then over the section boundary to public
    // at {1, 0}.
    press(panel, Qt::Key_Down);
    press(panel, Qt::Key_Down);
    press(panel, Qt::Key_Return);
    EXPECT_TRUE(events.empty());  // after the key event has been handled
    settle();
    EXPECT_EQ(events, (std::vector<std::string>{"dismiss", "select 1 public"}));
}

TEST_F(SwitcherPanelTest, EnterOnTheCurrentEntryOnlyCloses) {
    SwitcherPanel* panel = open(model());
    // The highlight still sits on app, the current entry, so Enter has nothing to switch to and
    // on_select must stay uncalled.
    press(panel, Qt::Key_Return);
    settle();
    EXPECT_EQ(events, (std::vector<std::string>{"dismiss"}));
}

TEST_F(SwitcherPanelTest, EscapeClosesWithoutCallingAnything) {
    SwitcherPanel* panel = open(model());
    press(panel, Qt::Key_Escape);
    settle();
    EXPECT_EQ(events, (std::vector<std::string>{"dismiss"}));
}

TEST_F(SwitcherPanelTest, ClickingARowChoosesIt) {
    SwitcherPanel* panel = open(model());
    // Lets pending layout work run first, since the click below is aimed at the centre of the
    // row's rectangle.
    QApplication::processEvents();
    QWidget* row = panel->row_widget({0, 1});
    ASSERT_NE(row, nullptr);
    // The object name is built from the section index and the entry's value, which ties the widget
    // to what the click should select.
    EXPECT_EQ(row->objectName(), "switch-item-0-audit");
    QTest::mouseClick(row, Qt::LeftButton);
    settle();
    EXPECT_EQ(events, (std::vector<std::string>{"dismiss", "select 0 audit"}));
}

TEST_F(SwitcherPanelTest, TypingFiltersRowsAndHeadersAndNothingMatchingShowsTheEmptyText) {
    SwitcherPanel* panel = open(model());
    // Of the four entries only sales contains "sal". The Database section is left without rows, so
    // its header has to go too.
    QTest::keyClicks(panel->search_input(), "sal");
    settle();
    ASSERT_EQ(panel->section_headers().size(), 1u);
    EXPECT_EQ(panel->section_headers()[0]->text(), "Schema");
    // The section keeps its index 1 although Database is hidden, while the row counts only visible
    // entries: sales, second in the model, is now row 0.
    EXPECT_NE(panel->row_widget({1, 0}), nullptr);
    EXPECT_EQ(panel->row_widget({1, 0})->objectName(), "switch-item-1-sales");
    EXPECT_EQ(panel->empty_label(), nullptr);

    // Without clearing, the keys would be added to the old text and search for "salzzz".
    panel->search_input()->clear();
    QTest::keyClicks(panel->search_input(), "zzz");
    settle();
    ASSERT_NE(panel->empty_label(), nullptr);
    EXPECT_EQ(panel->empty_label()->text(), "No matching databases");
    EXPECT_TRUE(panel->section_headers().empty());
    // With no row left to highlight, Enter neither selects nor closes: even "dismiss" is absent
    // from the events.
    press(panel, Qt::Key_Return);
    settle();
    EXPECT_TRUE(events.empty());
}

TEST_F(SwitcherPanelTest, CreateCommandStartsCreationOnlyWithAnEnabledEntry) {
    struct Case {
        const char* name;
        bool with_create, disabled;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"enabled entry", true, false, {"dismiss", "create"}},
        {"disabled entry (read-only connection)", true, true, {}},
        {"no entry (Redis)", false, false, {}},
    };
    for (const auto& c : cases) {
        // The fixture's list is shared by all the cases of this test, so what one case recorded
        // must not count for the next.
        events.clear();
        SwitcherPanel* panel = open(model(c.with_create, c.disabled));
        // A disabled entry still has its widget; create_entry() is null only when the model has no
        // entry.
        EXPECT_EQ(panel->create_entry() != nullptr, c.with_create) << c.name;
        // The command counts as handled in all three cases, also when nothing can be created. Only
        // the events show whether creation began.
        EXPECT_TRUE(actions::dispatch("switcher::SwitcherCreate", panel->search_input())) << c.name;
        settle();
        EXPECT_EQ(events, c.expected) << c.name;
        // Removes the panel before the next case opens its own over the same window.
        delete panel;
    }
}

TEST_F(SwitcherPanelTest, ClickOnTheCreateEntryCreates) {
    SwitcherPanel* panel = open(model());
    QApplication::processEvents();
    QTest::mouseClick(panel->create_entry(), Qt::LeftButton);
    settle();
    EXPECT_EQ(events, (std::vector<std::string>{"dismiss", "create"}));
}

TEST_F(SwitcherPanelTest, PanelDeclaresItsKeyContextShowsTheErrorAndFollowsTheCardWidth) {
    SwitcherModel m = model();
    m.error = "Could not load the database list: timeout";
    CardWidth width = make_card_width();
    *width = 400;
    // The width is passed as a copy of the handle, and this test keeps its own. A value written
    // through it later still reaches the panel.
    SwitcherPanel* panel = open(std::move(m), width);
    EXPECT_EQ(shortcuts::key_context(panel), "SwitcherPanel");
    EXPECT_TRUE(panel->error_label()->isVisible());
    EXPECT_EQ(panel->error_label()->text(), "Could not load the database list: timeout");
    // At a card width of 400 the panel is 386 wide, 14 less than the card.
    EXPECT_EQ(panel->width(), 386);
    *width = 100;
    // Rendering again picks up the new card width. At 100 the panel does not shrink along with the
    // card but stops at 15 rem.
    panel->render();
    EXPECT_EQ(panel->panel_width(), kit::rem_px(15));
    // 15 rem does not hold the footer's hints in every font: the panel grows rather than cut them.
    EXPECT_GE(panel->width(), kit::rem_px(15));
    panel->adjustSize();
    // The geometry read below is only meaningful once the new size has been laid out.
    QCoreApplication::processEvents();
    ASSERT_NE(panel->create_entry(), nullptr);
    const QRect create = panel->create_entry()->geometry();
    EXPECT_LE(create.right(), panel->create_entry()->parentWidget()->contentsRect().right())
        << "the create entry is cut off";
    EXPECT_GE(create.width(), panel->create_entry()->minimumSizeHint().width());
    EXPECT_EQ(panel->switch_hint()->objectName(), "switcher-switch-hint");
    // Makes sure there is at least one label; the loop below would pass without checking anything
    // if there were none.
    EXPECT_NE(panel->switch_hint()->findChild<QLabel*>(), nullptr);
    for (auto* label : panel->switch_hint()->findChildren<QLabel*>()) {
        EXPECT_EQ(label->font().pixelSize(), kit::rem_px(0.75)) << label->text().toStdString();
    }
}

TEST_F(SwitcherPanelTest, SlotOpensAFreshPanelAndDropsItOnDismiss) {
    int redraws = 0;
    SwitcherSlot slot(&window_, [&] { ++redraws; });
    SwitcherPanel* first = slot.open(model(), make_card_width(), &window_);
    // The counter goes up once for each open and once for the dismissal, which gives 3 at the end.
    // Replacing the first panel adds no redraw of its own.
    EXPECT_EQ(redraws, 1);
    QTest::keyClicks(first->search_input(), "sal");

    // A QPointer turns null when its object is destroyed, so it can tell a deleted panel from one
    // that is merely hidden.
    QPointer<SwitcherPanel> replaced(first);
    SwitcherPanel* second = slot.open(model(), make_card_width(), &window_);
    EXPECT_EQ(slot.panel(), second);
    EXPECT_TRUE(second->search_input()->text().isEmpty());
    EXPECT_EQ(second->list().selected(), (std::optional<RowPosition>{{0, 0}}));
    // processEvents does not deliver deferred deletes, so they are sent by hand before checking
    // that the replaced panel is gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(replaced.isNull());

    QPointer<SwitcherPanel> closing(second);
    second->cancel();
    settle();
    EXPECT_FALSE(slot.is_open());
    EXPECT_EQ(redraws, 3);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closing.isNull());
    // Closing a slot that is already closed reports false and asks for no redraw.
    EXPECT_FALSE(slot.close());
    EXPECT_EQ(redraws, 3);
}

TEST_F(SwitcherPanelTest, OpeningFromAWorkspaceWithoutACatalogue) {
    SwitcherSlot slot(&window_, [] {});
    std::vector<std::string> order;
    // Recorded only when a switcher really opens, so the list stays empty through the three calls
    // without a model.
    const auto show_column = [&] { order.push_back("column"); };

    // A current schema, or an established connection whose databases are still loading: quiet.
    open_workspace_switcher(slot, std::nullopt, true, false, make_card_width(), &window_,
                            show_column);
    open_workspace_switcher(slot, std::nullopt, false, true, make_card_width(), &window_,
                            show_column);
    EXPECT_FALSE(slot.is_open());
    EXPECT_EQ(kit::ToastOverlay::find(&window_), nullptr);

    // Neither flag is set here, so the call has to explain itself: a single toast appears, and the
    // slot stays closed.
    open_workspace_switcher(slot, std::nullopt, false, false, make_card_width(), &window_,
                            show_column);
    EXPECT_FALSE(slot.is_open());
    auto* overlay = kit::ToastOverlay::find(&window_);
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->toasts().size(), 1u);
    EXPECT_TRUE(order.empty());

    open_workspace_switcher(slot, model(), false, true, make_card_width(), &window_, show_column);
    EXPECT_TRUE(slot.is_open());
    EXPECT_EQ(order, (std::vector<std::string>{"column"}));
}

}  // namespace
}  // namespace velmo::ui::connection_switcher
