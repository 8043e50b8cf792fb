/*
 * Tests the widget that shows one of several open connections in a window, with a rail for
 * switching between them. The fixture's callbacks answer from the test's own records and list of
 * openings, so a test changes those and calls refresh() to see the title and the rail follow.
 * Views are added at the end, and their position is what the activate calls and actions address.
 * Focus and panel changes may settle later, so the tests pump events until the expected state is
 * reached.
 */
#include "ui/connection_host/connection_host.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <map>

#include "support/qt_application.h"
#include "ui/actions/action.h"
#include "ui/brand/brand_assets.h"
#include "ui/connection_rail/connection_rail.h"
#include "ui/kit/panel_motion.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::connection_host {
namespace {

// A hosted view with an editor inside and its own focus target.
class FakeView : public QWidget, public HostedViewHooks {
  public:
    // Two fields are needed to tell the cases apart: the target is where the host sends the focus
    // by itself, the editor is where a user may have put it.
    explicit FakeView(QWidget* parent = nullptr) : QWidget(parent) {
        auto* column = new QVBoxLayout(this);
        target = new QLineEdit(this);
        target->setObjectName("target");
        editor = new QLineEdit(this);
        editor->setObjectName("editor");
        column->addWidget(target);
        column->addWidget(editor);
    }
    std::uint8_t rail_status() const override { return status; }
    QWidget* focus_target() override { return target; }
    void set_host_inset(float value) override { inset = value; }

    QLineEdit* target = nullptr;
    QLineEdit* editor = nullptr;
    std::uint8_t status = 1;
    float inset = 0;
};

class HostTest : public ::testing::Test {
  protected:
    void SetUp() override {
        brand::init_assets();
        HostContext context;
        context.find_record =
            [this](const std::string& id) -> std::optional<storage::StoredConnectionConfig> {
            // Uses find and not the index operator, which would create an empty record for a
            // deleted id. An empty result is how the host learns that a record is gone.
            const auto it = records.find(id);
            if (it == records.end()) return std::nullopt;
            return it->second;
        };
        context.frame = [this](QWidget*, const std::optional<std::string>& active,
                               std::size_t count, const std::optional<std::string>& last) {
            // The map hands out the records sorted by id, not in the order in which the
            // connections were added. Title and rail visibility come from the app_state functions,
            // so these tests cover their rules too.
            std::vector<storage::StoredConnectionConfig> list;
            for (const auto& [id, record] : records) list.push_back(record);
            app_state::HostFrame frame;
            frame.title = app_state::host_title(active, list, last);
            frame.rail_visible = app_state::rail_visible(count, opening.size());
            frame.connecting = opening;
            return frame;
        };
        context.cancel_opening = [this](const std::string& id) { cancelled.push_back(id); };
        context.show_connections = [this](QWidget* window) { shown_from = window; };
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        // The window is the host's parent and owns it; the fixture keeps only a plain pointer.
        host = new ConnectionHost(context, window.get());
        layout->addWidget(host);
        window->resize(900, 600);
        window->show();
        QApplication::setActiveWindow(window.get());
        // Widgets report keyboard focus only in the active window, so without this wait the focus
        // checks could fail at random.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // The record is stored before the view is added, so the host can find it by id at once. An
    // empty name falls back to the id, and passing count() as the position puts the view last.
    FakeView* add(const std::string& id, std::string name = {}) {
        storage::StoredConnectionConfig record;
        record.id = id;
        record.name = name.empty() ? id : name;
        record.kind = storage::DbKind::Sqlite;
        records[id] = record;
        auto* view = new FakeView;
        host->add_workspace({id, app_state::WorkspaceKind::Sql, view}, host->count());
        return view;
    }

    std::map<std::string, storage::StoredConnectionConfig> records;
    std::vector<std::string> opening;
    std::vector<std::string> cancelled;
    QWidget* shown_from = nullptr;
    // Declared after the containers, so it is destroyed before them, and the host inside it goes
    // while the data behind its callbacks still exists.
    std::unique_ptr<QWidget> window;
    ConnectionHost* host = nullptr;
};

TEST_F(HostTest, SwitchingAwayAndBackPutsTheFocusWhereItWas) {
    auto* a = add("A");
    a->editor->setFocus();
    ASSERT_TRUE(test::process_events_until([&] { return a->editor->hasFocus(); }));
    auto* b = add("B");
    EXPECT_TRUE(test::process_events_until([&] { return b->target->hasFocus(); }))
        << "a new connection takes the focus on its own target";
    // Going back to A must restore its editor; falling back to the view's own target would be
    // wrong here, because the editor still exists.
    ASSERT_TRUE(host->select_connection("A"));
    EXPECT_TRUE(test::process_events_until([&] { return a->editor->hasFocus(); }));
    EXPECT_EQ(host->active_view(), a);
}

TEST_F(HostTest, FocusThatDisappearsGoesToTheActiveViewsOwnTarget) {
    auto* a = add("A");
    a->editor->setFocus();
    ASSERT_TRUE(test::process_events_until([&] { return a->editor->hasFocus(); }));
    // Deleting the focused widget leaves the window without focus, and the host has to notice that
    // by itself. The view's pointer is cleared next so that it does not dangle.
    delete a->editor;
    a->editor = nullptr;
    EXPECT_TRUE(test::process_events_until([&] { return a->target->hasFocus(); }));
    // The forgotten element is not brought back by a later switch.
    add("B");
    host->select_connection("A");
    EXPECT_TRUE(test::process_events_until([&] { return a->target->hasFocus(); }));
}

TEST_F(HostTest, ClosingTheActiveConnectionFocusesTheOneInItsPlace) {
    add("A");
    add("B");
    auto* c = add("C");
    // Position 1 is B. Once B is removed, C moves from position 2 to 1 and becomes the shown view.
    host->activate_index(1);
    host->remove_connection("B");
    EXPECT_EQ(host->active_view(), c);
    EXPECT_TRUE(test::process_events_until([&] { return c->target->hasFocus(); }));
    ASSERT_EQ(host->hosted().size(), 2U);
    EXPECT_EQ(host->hosted()[1].connection_id, "C");
}

TEST_F(HostTest, EveryChangeOfTheShownConnectionShowsItsPanelsInPlace) {
    add("A");
    add("B");
    add("C");
    const auto& suppressed = kit::motion::SuppressedWindows::global();
    // Reads whether the window is currently in the set of suppressed windows, which is how the
    // test sees that panels appear without motion. The entry goes away while events run, so it has
    // to be read right after a change.
    auto listed = [&] { return suppressed.contains(window.get()); };
    auto settle = [&] { return test::process_events_until([&] { return !listed(); }); };
    // Adding the three connections changes the shown one as well, so the set must be clear before
    // the first case.
    ASSERT_TRUE(settle());
    struct Case {
        const char* what;
        std::function<void()> change;
        bool in_place;
    };
    // The cases build on each other and cannot be reordered. C is shown at first; the first case
    // shows A, the second B, the third removes A while B stays shown, and the last removes B,
    // which leaves C.
    const Case cases[] = {
        {"by position", [&] { host->activate_index(0); }, true},
        {"by identity", [&] { host->select_connection("B"); }, true},
        {"closing one that is not shown", [&] { host->remove_connection("A"); }, false},
        {"closing the shown one", [&] { host->remove_connection("B"); }, true},
    };
    for (const auto& c : cases) {
        c.change();
        EXPECT_EQ(listed(), c.in_place) << c.what;
        ASSERT_TRUE(settle()) << c.what;
    }
    EXPECT_EQ(host->active_view(), host->hosted()[0].workspace);
}

TEST_F(HostTest, ActivateActionsAddressPositionsAndNineMeansLast) {
    for (const char* id : {"A", "B", "C", "D", "E"}) add(id);
    host->activate_index(0);
    // With five connections, 9 goes to index 4, the last one, and not to a ninth position; 2 goes
    // to index 1.
    ASSERT_TRUE(actions::dispatch("connection_host::ActivateConnection9", host));
    EXPECT_EQ(host->active_index(), 4U);
    ASSERT_TRUE(actions::dispatch("connection_host::ActivateConnection2", host));
    EXPECT_EQ(host->active_index(), 1U);
    host->remove_connection("C");
    host->remove_connection("D");
    host->remove_connection("E");
    // Only A and B are left, so 3 would mean index 2. The dispatch still succeeds, but B stays
    // active.
    ASSERT_TRUE(actions::dispatch("connection_host::ActivateConnection3", host));
    EXPECT_EQ(host->active_index(), 1U) << "a position that does not exist does nothing";
    ASSERT_TRUE(actions::dispatch("connection_host::AddConnection", host));
    EXPECT_EQ(shown_from, window.get());
}

TEST_F(HostTest, TitleFollowsTheActiveConnectionsNameAndIsSetOnlyOnChange) {
    add("A", "Orders");
    EXPECT_EQ(window->windowTitle(), "Orders");
    records["A"].name = "Orders (prod)";
    host->refresh();
    EXPECT_EQ(window->windowTitle(), "Orders (prod)");
    // A title set from outside serves as a marker: it survives only if refresh() does not write
    // the unchanged name again.
    window->setWindowTitle("changed elsewhere");
    host->refresh();
    EXPECT_EQ(window->windowTitle(), "changed elsewhere")
        << "same name: the title is not set again";
    records.erase("A");
    host->refresh();
    EXPECT_EQ(window->windowTitle(), "changed elsewhere") << "a deleted record keeps the title";
}

TEST_F(HostTest, RailShowsWithOneConnectionWhileAnotherIsBeingOpenedIntoTheWindow) {
    add("A");
    // isVisibleTo asks about the rail within its host, so the answer does not depend on the window
    // being on screen.
    EXPECT_FALSE(host->rail()->isVisibleTo(host));
    storage::StoredConnectionConfig pending;
    pending.id = "B";
    pending.name = "Warehouse";
    pending.kind = storage::DbKind::Postgres;
    records["B"] = pending;
    // B has a record but was never added as a view, so one hosted plus one opening connection is
    // what makes the rail appear.
    opening = {"B"};
    host->refresh();
    ASSERT_TRUE(host->rail()->isVisibleTo(host));
    const auto entries = host->rail()->entries();
    ASSERT_EQ(entries.size(), 2U);
    EXPECT_EQ(entries[0]->objectName(), "rail-item-0");
    EXPECT_EQ(entries[1]->objectName(), "rail-opening-B");
    // A click on an entry that is still opening cancels it, since there is no view to switch to.
    QTest::mouseClick(entries[1], Qt::LeftButton);
    EXPECT_EQ(cancelled, std::vector<std::string>{"B"});
}

TEST_F(HostTest, RailLeavesOutDeletedRecordsButKeepsTheirPositions) {
    add("A");
    add("B");
    auto* c = add("C");
    c->status = 2;
    // Only the record goes; B stays hosted at position 1. C therefore keeps position 2, which
    // gives the entry name "rail-item-2" and, counted from one, the shortcut Ctrl+3.
    records.erase("B");
    host->refresh();
    const auto entries = host->rail()->entries();
    ASSERT_EQ(entries.size(), 2U);
    EXPECT_EQ(entries[1]->objectName(), "rail-item-2");
    EXPECT_EQ(entries[1]->status(), 2);
    EXPECT_TRUE(entries[1]->active());
    EXPECT_TRUE(entries[1]->toolTip().endsWith("Ctrl+3")) << entries[1]->toolTip().toStdString();
    // Makes A the shown view, so the inset check below looks at C while it is hidden.
    QTest::mouseClick(entries[0], Qt::LeftButton);
    EXPECT_EQ(host->active_index(), 0U);
    EXPECT_EQ(c->inset, 12.0F) << "every hosted view gets the inset, shown or not";
}

}  // namespace
}  // namespace velmo::ui::connection_host
