// The processes tab on a MongoDB connection, against scripted currentOp and killOp replies (the
// wire-protocol peer has no currentOp): internal connections hidden until asked for, counted, and
// an operation killed after the killOp confirmation, which follows the connection's profile as it
// is at that moment.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QMenu>

#include "db/mongo/driver/mongo_driver.h"
#include "db/mongo/support/peer.h"
#include "support/qt_application.h"
#include "ui/content/processes_tab/process_tab.h"
#include "ui/kit/dialog.h"
#include "ui/kit/toast.h"
#include "ui/statement_dialog/statement_preview.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::content::process_tab {
namespace {

using velmo::test::process_events_until;

TEST(ProcessTabMongo, InternalConnectionsHideAndAnOperationIsKilledAfterItsConfirmation) {
    // Four operations, of which only 124 runs as the internal user; 7 is the currentOp request
    // itself and names no user, yet still counts as an ordinary row. There are two killOp replies
    // because the test confirms two dialogs.
    db::mongo::test::ScriptedServer server(R"({"replies": [
        {"command": "currentOp", "reply": {"ok": 1, "inprog": [
          {"opid": 123, "client": "10.0.0.1:5000", "active": true, "op": "query", "ns": "shop.orders",
           "secs_running": 3, "command": {"find": "orders"}, "effectiveUsers": [{"user": "ann", "db": "admin"}]},
          {"opid": 124, "client": "10.0.0.9:1", "active": true, "op": "command", "ns": "local.oplog",
           "effectiveUsers": [{"user": "__system", "db": "local"}]},
          {"opid": 125, "client": "10.0.0.9:2", "active": true, "op": "command", "ns": "admin.$cmd",
           "effectiveUsers": [{"user": "__SYSTEM", "db": "admin"}]},
          {"opid": 7, "client": "10.0.0.3:1", "active": true, "ns": "admin.$cmd", "command": {"currentOp": 1}}
        ]}},
        {"command": "killOp", "reply": {"ok": 1, "info": "attempting to kill op"}},
        {"command": "killOp", "reply": {"ok": 1, "info": "attempting to kill op"}}]})");
    ASSERT_TRUE(server.running());
    auto driver = db::mongo::MongoDriver::connect(db::mongo::test::options_for(server.uri()));
    ASSERT_TRUE(driver) << driver.error().display();
    // The tab gets this and stored_as_mongo through callables that read the variables when called,
    // so the test can change the profile under a tab that is already open.
    std::optional<storage::WriteProtection> protection = storage::WriteProtection::Confirm;
    QWidget window;
    bool stored_as_mongo = true;
    // The window is the parent and deletes the tab, hence the bare new.
    auto* tab = new ProcessTab(
        {"m1", "", *driver, [&] { return protection; }, [&] { return stored_as_mongo; }}, &window);
    window.resize(1000, 500);
    window.show();
    // The rows arrive asynchronously, so nothing about them can be checked until loading has
    // ended.
    ASSERT_TRUE(process_events_until([&] { return !tab->loading(); }, 10000));
    ASSERT_FALSE(tab->error()) << *tab->error();
    ASSERT_TRUE(tab->is_mongo());

    // "__system" exactly is internal; "__SYSTEM" is not.
    EXPECT_EQ(tab->rows().size(), 4u);
    EXPECT_EQ(tab->shown_rows().size(), 3u);
    // The total covers the hidden row as well: 4 sessions, though only 3 are shown.
    EXPECT_EQ(tab->count_text(), "4 sessions (1 internal hidden)");
    auto* internal = tab->findChild<QCheckBox*>("process-show-internal");
    ASSERT_NE(internal, nullptr);
    internal->click();
    EXPECT_EQ(tab->shown_rows().size(), 4u);
    EXPECT_EQ(tab->count_text(), "4 sessions");

    // Found by operation number, because row_menu wants the position within the rows shown, and
    // that shifts when internal ones are hidden or revealed.
    const auto op = std::ranges::find(tab->shown_rows(), std::uint64_t{123}, &ProcessRow::id);
    ASSERT_NE(op, tab->shown_rows().end());
    // A copy, because the row is used again after the kill, when the tab's own list may have
    // changed.
    const ProcessRow row = *op;
    // Built without a parent, so the test owns the menu and has to delete it.
    std::unique_ptr<QMenu> menu(
        tab->row_menu(static_cast<int>(op - tab->shown_rows().begin()), nullptr));
    ASSERT_EQ(menu->actions().front()->text(), "Kill Operation");
    EXPECT_TRUE(menu->actions().front()->isEnabled());

    // On a MongoDB profile the general cancel action stands for killOp. With the protection at
    // Confirm, it opens a dialog before anything is sent.
    tab->on_row_action(row, ProcessAction::CancelQuery);
    ASSERT_TRUE(process_events_until([&] { return !kit::open_dialogs(&window).isEmpty(); }));
    auto* dialog = kit::open_dialogs(&window).front();
    EXPECT_EQ(dialog->title(), "Kill operation 123 (killOp)?");
    EXPECT_EQ(dialog->description(),
              "Terminates the specified operation (killOp only interrupts the running operation "
              "without disconnecting "
              "the client).");
    EXPECT_EQ(dialog->findChild<statement_dialog::StatementPreview*>("kill-preview")->statements(),
              QStringList{"db.killOp(123)"});
    EXPECT_EQ(dialog->confirm_button()->text(), "Kill Operation");
    dialog->confirm();
    // The toast tells that the kill has been answered; only after it is the server's record of
    // commands worth reading.
    ASSERT_TRUE(process_events_until(
        [&] {
            // The overlay may not exist yet while this is polled, so it is tested before use.
            auto* overlay = kit::ToastOverlay::find(&window);
            return overlay && overlay->toast_with_text("Killed operation 123");
        },
        10000));
    const auto killed = server.commands_with("killOp");
    ASSERT_EQ(killed.size(), 1u);
    // The operation number goes out as a number, not as a quoted string.
    EXPECT_NE(killed[0].find(R"("op": 123)"), std::string::npos) << killed[0];

    // A profile that can no longer be found reads as for the SQL engines, whatever the tab was
    // built for: the cancel's dialog, no statement to show, the cancel's notice.
    stored_as_mongo = false;
    // The first dialog has to be gone before the action is repeated, or the wait below would end
    // at once and front() could return the old one.
    ASSERT_TRUE(process_events_until([&] { return kit::open_dialogs(&window).isEmpty(); }));
    tab->on_row_action(row, ProcessAction::CancelQuery);
    ASSERT_TRUE(process_events_until([&] { return !kit::open_dialogs(&window).isEmpty(); }));
    dialog = kit::open_dialogs(&window).front();
    EXPECT_EQ(dialog->title(), "Cancel query running in process 123?");
    EXPECT_EQ(dialog->description(), "");
    EXPECT_EQ(dialog->confirm_button()->text(), "Cancel Query");
    // The preview holds one empty statement, which is not the same as an empty list.
    EXPECT_EQ(dialog->findChild<statement_dialog::StatementPreview*>("kill-preview")->statements(),
              QStringList{""});
    dialog->confirm();
    ASSERT_TRUE(process_events_until(
        [&] {
            auto* overlay = kit::ToastOverlay::find(&window);
            return overlay && overlay->toast_with_text("Canceled running query for process 123");
        },
        10000));
}

// A connection without an operation has no operation number: its row, numbered by the connection,
// offers no killOp, which would reach whatever operation has that number, here another client's.
TEST(ProcessTabMongo, AConnectionWithoutAnOperationCannotBeKilled) {
    // The number 40 occurs in all three entries: as the first one's operation, and as the
    // connection of the other two. The second has no operation, and the third's is a string,
    // "shard0:41", not a plain number.
    db::mongo::test::ScriptedServer server(R"({"replies": [
        {"command": "currentOp", "reply": {"ok": 1, "inprog": [
          {"opid": 40, "client": "10.0.0.5:1", "active": true, "op": "query", "ns": "shop.orders",
           "command": {"find": "orders"}},
          {"connectionId": 40, "client": "10.0.0.6:2", "active": false, "appName": "idle-app"},
          {"opid": "shard0:41", "connectionId": 40, "client": "10.0.0.7:3", "active": true,
           "op": "query", "ns": "shop.orders", "command": {"find": "orders"}}
        ]}},
        {"command": "killOp", "reply": {"ok": 1, "info": "attempting to kill op"}}]})");
    ASSERT_TRUE(server.running());
    auto driver = db::mongo::MongoDriver::connect(db::mongo::test::options_for(server.uri()));
    ASSERT_TRUE(driver) << driver.error().display();
    // With the protection off the kill goes out without a dialog, so this test confirms nothing.
    std::optional<storage::WriteProtection> protection = storage::WriteProtection::Off;
    QWidget window;
    auto* tab = new ProcessTab({"m1", "", *driver, [&] { return protection; }, [] { return true; }},
                               &window);
    window.show();
    ASSERT_TRUE(process_events_until([&] { return !tab->loading(); }, 10000));
    ASSERT_FALSE(tab->error()) << *tab->error();
    ASSERT_EQ(tab->shown_rows().size(), 3u);
    std::optional<ProcessRow> operation;
    for (std::size_t i = 0; i < tab->shown_rows().size(); ++i) {
        const ProcessRow row = tab->shown_rows()[i];
        std::unique_ptr<QMenu> menu(tab->row_menu(static_cast<int>(i), nullptr));
        // Rows are told apart by client, since their numbers may coincide.
        const bool killable = row.client == "10.0.0.5:1";
        // The entry stays in the menu for the other rows too, but disabled.
        EXPECT_EQ(menu->actions().front()->isEnabled(), killable) << row.client;
        if (killable)
            operation = row;
        else
            tab->on_row_action(row, ProcessAction::CancelQuery);
    }
    // The permitted kill comes after the loop, so a killOp wrongly sent for one of the other rows
    // would already be on its way and show up in the count below.
    ASSERT_TRUE(operation);
    tab->on_row_action(*operation, ProcessAction::CancelQuery);
    ASSERT_TRUE(process_events_until(
        [&] {
            auto* overlay = kit::ToastOverlay::find(&window);
            return overlay && overlay->toast_with_text("Killed operation 40");
        },
        10000));
    // The operation's killOp alone was sent.
    const auto killed = server.commands_with("killOp");
    // The count is what proves the refusal: a kill sent by connection number would also carry 40
    // and look just like the right one.
    ASSERT_EQ(killed.size(), 1u);
    EXPECT_NE(killed[0].find(R"("op": 40)"), std::string::npos) << killed[0];
}

}  // namespace
}  // namespace velmo::ui::content::process_tab
