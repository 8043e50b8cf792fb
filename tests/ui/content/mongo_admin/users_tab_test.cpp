// The MongoDB users tab on scripted replies: the list and its search, a delete that is announced
// only once the server dropped the user, the create-user, edit-roles and change-password dialogs
// with the documents they send and the log texts they leave, the role list of the database typed
// now (not of an earlier keystroke), and the read-only refusals.

#include "ui/content/mongo_admin/users_tab.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <QAccessible>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <functional>
#include <map>

#include "db/driver/statement_log.h"
#include "db/mongo/driver/mongo_driver.h"
#include "db/mongo/support/peer.h"
#include "lib/i18n.h"
#include "support/follows_language.h"
#include "support/qt_application.h"
#include "ui/content/mongo_admin/user_checks.h"
#include "ui/content/mongo_admin/user_dialogs.h"
#include "ui/kit/button.h"
#include "ui/kit/dialog.h"
#include "ui/kit/follow_language.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/kit/toast.h"
#include "ui/statement_dialog/statement_preview.h"

namespace velmo::ui::content::mongo_admin {
namespace {

using db::mongo::test::ScriptedServer;

// Skips dialogs that are hidden or already closing, since a closed one can remain a child of the
// window for a while. If several are open the last one found is returned, and null if there is
// none.
kit::Dialog* open_dialog(QWidget* window) {
    kit::Dialog* found = nullptr;
    for (auto* dialog : window->findChildren<kit::Dialog*>()) {
        if (dialog->isVisible() && !dialog->is_closing()) found = dialog;
    }
    return found;
}

QString cell(const MongoUsersTab& tab, int row, int column) {
    return tab.model()->index(row, column).data().toString();
}

// A row far from sight has no buttons, so row_button can be null. That is recorded as a failure of
// the calling test, which goes on, rather than crashing in mouseClick.
void click_action(MongoUsersTab& tab, int row, UserAction action) {
    auto* button = tab.row_button(row, action);
    if (!button) {
        ADD_FAILURE() << "no button in row " << row;
        return;
    }
    QTest::mouseClick(button, Qt::LeftButton);
}

// Clicks a button of the dialog a content widget is in (its footer's too).
void click(QWidget* content, const char* id) {
    // The search starts at the window because the footer's buttons belong to the dialog around the
    // content, not to the content itself.
    auto* found = content->window()->findChild<QPushButton*>(id);
    if (!found) {
        ADD_FAILURE() << "no button " << id;
        return;
    }
    QTest::mouseClick(found, Qt::LeftButton);
}

// Keeps only each entry's text, so a test can compare the whole log with a list and also notice an
// entry that should not be there.
std::vector<std::string> logged(const db::driver::StatementLog& log) {
    std::vector<std::string> texts;
    for (const auto& entry : db::driver::sql_log::snapshot(log)) texts.push_back(entry.text);
    return texts;
}

// A users tab on the scripted server, with a statement log on its driver.
struct UsersFixture {
    // Builds the chain from the scripted server over the pool and driver to a shown tab, and
    // returns when the first load has ended. A script therefore needs a usersInfo reply first, or
    // the tab starts with an error.
    explicit UsersFixture(const std::string& script) : server(script) {
        lib::i18n::set_locale("en");
        auto pool = db::mongo::ClientPool::connect(db::mongo::test::options_for(server.uri()));
        // Google Test's fatal assertions return from the function and cannot be used in a
        // constructor, so this one is an EXPECT.
        EXPECT_TRUE(pool);
        // Kept besides the driver's copy so that a test can send a command of its own, as the role
        // list test does with its ping.
        this->pool = *pool;
        auto driver = std::make_shared<db::mongo::MongoDriver>(*pool, false);
        // Attached before the tab gets the driver, so that no statement of the tab can run
        // unlogged.
        driver->set_statement_log(log);
        // The tab asks this callback each time it needs the level, so a test changes it by setting
        // read_only later. The lambda holds `this`, so the fixture must stay where it was built.
        tab = std::make_unique<MongoUsersTab>(driver, "m1", [this] { return read_only; });
        tab->resize(1100, 700);
        tab->show();
        spy = std::make_unique<QSignalSpy>(tab.get(), &MongoUsersTab::notified);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !tab->loading(); }, 10000));
    }
    template <typename Dialog>
    Dialog* dialog() {
        // Null when no dialog is open, and also when the open one holds another kind of content.
        auto* open = open_dialog(tab.get());
        return open ? open->findChild<Dialog*>() : nullptr;
    }

    // Members are destroyed in reverse order, so the spy and the tab go first and the server they
    // talk to goes last. Keep that when adding members.
    ScriptedServer server;
    db::mongo::ClientHandle pool;
    // Shared with the driver; tests read it through logged().
    std::shared_ptr<db::driver::StatementLog> log = std::make_shared<db::driver::StatementLog>();
    bool read_only = false;
    std::unique_ptr<MongoUsersTab> tab;
    std::unique_ptr<QSignalSpy> spy;
};

TEST(MongoUsersTabScripted, DeletedIsToldOnlyWhenDropUserSucceeds) {
    // dropUser has two replies, so the first confirmed delete is refused and the second succeeds.
    // Only bob has a mechanism, which the search below uses.
    UsersFixture f(R"({"replies": [
      {"command": "usersInfo", "reply": {"ok": 1, "users": [
        {"user": "bob", "db": "shop", "roles": [{"role": "readWrite", "db": "shop"}], "mechanisms": ["SCRAM-SHA-256"]},
        {"user": "ann", "db": "admin", "roles": []}]}},
      {"command": "dropUser", "reply": [
        {"ok": 0, "code": 13, "codeName": "Unauthorized", "errmsg": "not authorized on shop"}, {"ok": 1}]}]})");
    auto& tab = *f.tab;
    auto& notified = *f.spy;
    EXPECT_EQ(tab.count()->text(), "2 users total");
    ASSERT_EQ(tab.model()->rowCount(), 2);
    // The reply lists bob first, so the order shown is the tab's own, by name.
    EXPECT_EQ(cell(tab, 0, 0), "ann");
    // A user without roles gets a dash, not an empty cell.
    EXPECT_EQ(cell(tab, 0, 2), "\u2014");
    // Each row's actions are real buttons numbered by the row's position.
    const struct {
        const char* id;
        const char* tooltip;
    } buttons[] = {
        {"edit-roles-1", "Roles"}, {"change-pwd-1", "Password"}, {"delete-user-1", "Delete"}};
    for (const auto& [id, tooltip] : buttons) {
        auto* button = tab.table()->findChild<QPushButton*>(id);
        ASSERT_NE(button, nullptr) << id;
        EXPECT_TRUE(button->isVisible()) << id;
        EXPECT_EQ(button->size(), QSize(28, 28)) << id;
        EXPECT_EQ(button->toolTip(), tooltip);
        // With NoFocus the buttons could not be reached by Tab, and a keyboard user would have no
        // way to the actions.
        EXPECT_NE(button->focusPolicy(), Qt::NoFocus) << id;
    }
    // The text is in bob's mechanism and in neither name, so the search covers that column too.
    // The count below still says 2 because it counts the users loaded, not the rows that match.
    QTest::keyClicks(tab.search(), "SCRAM");
    ASSERT_EQ(tab.model()->rowCount(), 1);
    EXPECT_EQ(cell(tab, 0, 2), "readWrite@shop");
    EXPECT_EQ(tab.count()->text(), "2 users total");

    click_action(tab, 0, UserAction::Delete);
    auto* confirm = open_dialog(&tab);
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->title(), "Delete user bob?");
    EXPECT_EQ(confirm->description(),
              "User \"bob\" will be deleted from authentication database \"shop\". This cannot "
              "be undone.");
    EXPECT_EQ(confirm->confirm_button()->text(), "Delete User");
    EXPECT_EQ(confirm->confirm_button()->button_style(), kit::ButtonStyle::Danger);
    EXPECT_EQ(confirm->findChild<statement_dialog::StatementPreview*>(), nullptr)
        << "a question, not a list of statements";
    QTest::mouseClick(confirm->confirm_button(), Qt::LeftButton);
    // Nothing is announced at the confirmation; the refusal shows as the tab's error.
    EXPECT_EQ(notified.count(), 0);
    // The refusal arrives after the dialog's click has returned, so the test waits for the error.
    // The error text is the server's message with the code's name in parentheses.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab.error().has_value(); }, 10000));
    EXPECT_EQ(tab.error().value(), "Query failed: not authorized on shop (Unauthorized)");
    EXPECT_EQ(notified.count(), 0);

    // The search is still in place, so row 0 is bob again, also after the refused delete.
    click_action(tab, 0, UserAction::Delete);
    QTest::mouseClick(open_dialog(&tab)->confirm_button(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return notified.count() == 1; }, 10000));
    // The signal's first argument is the kind of notice and its second the text.
    EXPECT_EQ(notified[0][1].toString(), "Deleted user bob");
    EXPECT_EQ(f.server.commands_with("dropUser").size(), 2u);
    // The refused attempt is logged just like the one that succeeded. The usersInfo reads leave no
    // entry, so the log holds the changes alone.
    EXPECT_EQ(logged(*f.log), (std::vector<std::string>{"use shop\ndb.dropUser('bob')",
                                                        "use shop\ndb.dropUser('bob')"}));
}

TEST(MongoUsersTabScripted, ReadOnlyRefusesEveryChangeWithItsOwnWarning) {
    UsersFixture f(R"({"replies": [{"command": "usersInfo", "reply": {"ok": 1, "users": [
        {"user": "bob", "db": "shop", "roles": []}]}}]})");
    auto& tab = *f.tab;
    f.read_only = true;
    tab.search()->setText(" ");  // any redraw draws the buttons as the level is now
    EXPECT_FALSE(tab.new_user_button()->isEnabled());
    // Refresh only reads, so it stays usable on a read-only connection.
    EXPECT_TRUE(tab.refresh_button()->isEnabled());
    // A disabled row button ignores the click.
    for (auto action : {UserAction::EditRoles, UserAction::ChangePassword, UserAction::Delete}) {
        ASSERT_NE(tab.row_button(0, action), nullptr);
        EXPECT_FALSE(tab.row_button(0, action)->isEnabled());
        click_action(tab, 0, action);
    }
    EXPECT_EQ(open_dialog(&tab), nullptr);
    EXPECT_EQ(f.spy->count(), 0);
    // An action that still reaches the tab refuses on its own.
    const auto user = tab.users().front();
    // These calls go past the disabled buttons, as a dialog or shortcut could, and each must
    // refuse by itself.
    tab.open_create_user();
    tab.open_edit_roles(user);
    tab.open_change_password(user);
    tab.delete_user(user);
    EXPECT_EQ(open_dialog(&tab), nullptr);
    // One warning for each of the four calls, in the order they were made; the texts below are
    // matched by that index.
    ASSERT_EQ(f.spy->count(), 4);
    const char* texts[] = {
        "Read-only connection; cannot create user", "Read-only connection; cannot modify role",
        "Read-only connection; cannot modify password", "Read-only connection; cannot delete user"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ((*f.spy)[i][0].toInt(), static_cast<int>(kit::ToastKind::Warning));
        EXPECT_EQ((*f.spy)[i][1].toString(), texts[i]);
    }
    // rolesInfo is a read, but a dialog sends it to fill its role list. Finding none shows that no
    // dialog got as far as opening.
    for (const char* command : {"createUser", "updateUser", "dropUser", "rolesInfo"})
        EXPECT_TRUE(f.server.commands_with(command).empty()) << command;
}

TEST(MongoUsersTabScripted, CreateUserChecksItsInputsSendsTheDocumentAndLogsNoPassword) {
    // The names are built from r29 down to r00, so a sorted list cannot come from the reply's own
    // order. The leading zero makes the alphabetical order the same as the numeric one.
    std::string roles;
    for (int i = 29; i >= 0; --i)
        roles += std::string(roles.empty() ? "" : ",") + R"({"role": "r)" + (i < 10 ? "0" : "") +
                 std::to_string(i) + R"(", "db": "admin"})";
    // usersInfo has two replies: the empty list for the first load, and alice for the reload that
    // follows a successful creation.
    UsersFixture f(R"({"replies": [
      {"command": "usersInfo", "reply": [{"ok": 1, "users": []},
        {"ok": 1, "users": [{"user": "alice", "db": "admin", "roles": []}]}]},
      {"command": "rolesInfo", "db": "admin", "reply": {"ok": 1, "roles": [)" +
                   roles + R"(]}},
      {"command": "createUser", "reply": [
        {"ok": 0, "code": 51003, "codeName": "Location51003", "errmsg": "User \"alice@admin\" already exists"},
        {"ok": 1}]}]})");
    auto& tab = *f.tab;
    QTest::mouseClick(tab.new_user_button(), Qt::LeftButton);
    auto* dialog = f.dialog<CreateUserDialog>();
    ASSERT_NE(dialog, nullptr);
    QSignalSpy answered(dialog, &UserDialog::role_names_answered);
    EXPECT_EQ(dialog->auth_db_input()->text(), "admin");
    // All 30 names are known to the editor even though only twelve get a button.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->roles()->role_names().size() == 30; }, 10000));
    // Twelve quick-add buttons, the first names in sorted order.
    EXPECT_NE(dialog->findChild<QPushButton*>("role-chip-r11"), nullptr);
    // r00 to r11 are twelve names, so r12 is the first one without a button.
    EXPECT_EQ(dialog->findChild<QPushButton*>("role-chip-r12"), nullptr);

    // The checks in order: only the first failure shows, nothing is sent.
    dialog->auth_db_input()->setText(" ");
    // The name and the password are empty as well, but the database is checked first and its
    // message is the only one shown.
    QTest::mouseClick(dialog->dialog()->confirm_button(), Qt::LeftButton);
    EXPECT_EQ(dialog->error_box()->text(), "Authentication database cannot be empty");
    EXPECT_TRUE(dialog->error_box()->isVisible());
    // A quick-add click while the database is blank is refused with its own message.
    click(dialog, "role-chip-r00");
    EXPECT_EQ(dialog->error_box()->text(), "Default authentication database cannot be empty");
    // Putting the database back moves the next confirmation on to the following check, the user
    // name, and after that the password.
    dialog->auth_db_input()->setText("admin");
    QTest::mouseClick(dialog->dialog()->confirm_button(), Qt::LeftButton);
    EXPECT_EQ(dialog->error_box()->text(), "Username cannot be empty");
    // The blanks around the name are trimmed before it is sent: the command checked below carries
    // "alice".
    QTest::keyClicks(dialog->user_name_input(), "  alice ");
    QTest::mouseClick(dialog->dialog()->confirm_button(), Qt::LeftButton);
    EXPECT_EQ(dialog->error_box()->text(), "Password cannot be empty");
    EXPECT_TRUE(f.server.commands_with("createUser").empty());

    // Typed entries: refused text empties the input, blanks only do nothing, a duplicate changes
    // nothing.
    auto* typed = dialog->roles()->role_input();
    QTest::keyClicks(typed, "@shop");
    click(dialog, "add-custom-role");
    EXPECT_EQ(dialog->error_box()->text(), "Role name cannot be empty");
    EXPECT_TRUE(typed->text().isEmpty());
    QTest::keyClicks(typed, "   ");
    click(dialog, "add-custom-role");
    EXPECT_EQ(typed->text(), "   ");
    typed->clear();
    // Blanks around both the role and the database are trimmed, giving readWrite on shop.
    QTest::keyClicks(typed, " readWrite @ shop ");
    click(dialog, "add-custom-role");
    // A role that is added also clears the message left by the refused one.
    EXPECT_FALSE(dialog->error_box()->isVisible());
    click(dialog, "role-chip-r00");
    // The second click on the same quick-add button is a duplicate, so the list below has r00
    // once.
    click(dialog, "role-chip-r00");
    click(dialog, "role-chip-r01");
    ASSERT_EQ(dialog->roles()->roles(),
              (std::vector<RoleEntry>{{"readWrite", "shop"}, {"r00", "admin"}, {"r01", "admin"}}));
    // The number in a remove button's name is the chip's current position. After this removal r00
    // moves to 0 and r01 to 1.
    click(dialog, "remove-create-role-0");
    ASSERT_EQ(dialog->roles()->roles(),
              (std::vector<RoleEntry>{{"r00", "admin"}, {"r01", "admin"}}));
    // Enter in the role input adds the role; it never creates the user.
    QTest::keyClicks(dialog->password_input(), "pw");
    typed->setFocus();
    QTest::keyClicks(typed, "dbAdmin@shop");
    // In a dialog Return normally presses the default button, which here would create the user.
    // The password is filled in first, so the input checks could not be what stops it.
    QTest::keyClick(typed, Qt::Key_Return);
    EXPECT_EQ(dialog->roles()->roles(),
              (std::vector<RoleEntry>{{"r00", "admin"}, {"r01", "admin"}, {"dbAdmin", "shop"}}));
    // The keypad's Enter is a key of its own in Qt, so it needs its own check.
    QTest::keyClick(typed, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_FALSE(dialog->busy());
    EXPECT_TRUE(f.server.commands_with("createUser").empty());
    click(dialog, "remove-create-role-2");
    // The "pw" typed above must go, or the password sent would start with it.
    dialog->password_input()->clear();

    QTest::keyClicks(dialog->password_input(), " pw ");
    QTest::mouseClick(dialog->dialog()->confirm_button(), Qt::LeftButton);
    // Read straight after the click, before events run, so the reply cannot have ended the busy
    // state yet.
    EXPECT_TRUE(dialog->busy());
    EXPECT_FALSE(dialog->dialog()->confirm_button()->isEnabled());
    EXPECT_FALSE(dialog->password_input()->isEnabled());
    // While the command is on its way the password input is locked but the role input is not.
    EXPECT_TRUE(typed->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->busy(); }, 10000));
    EXPECT_EQ(dialog->error_box()->text(),
              "Query failed: User \"alice@admin\" already exists (Location51003)");
    // A refusal leaves the dialog open with its inputs as they were, which is why the next click
    // can send the same user again without typing.
    EXPECT_EQ(open_dialog(&tab), dialog->dialog());
    EXPECT_EQ(f.spy->count(), 0);

    QTest::mouseClick(dialog->dialog()->confirm_button(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.spy->count() == 1; }, 10000));
    EXPECT_EQ((*f.spy)[0][1].toString(), "Created user alice");
    EXPECT_EQ(open_dialog(&tab), nullptr);
    // The list is loaded again after the creation; the single user comes from the second usersInfo
    // reply.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab.users().size() == 1; }, 10000));

    const auto sent = f.server.commands_with("createUser");
    ASSERT_EQ(sent.size(), 2u);
    // The second attempt is the one inspected. The password keeps both its blanks, unlike the
    // name, because a blank can be part of a password.
    EXPECT_NE(
        sent[1].find(
            R"({"createUser": "alice", "pwd": " pw ", "roles": [{"role": "r00", "db": "admin"}, )"
            R"({"role": "r01", "db": "admin"}], "$db": "admin")"),
        std::string::npos)
        << sent[1];
    // The logged text is built without the pwd field and says so in a trailing comment, so neither
    // the password nor a masked form of it reaches the log.
    const std::string text =
        "use admin\ndb.createUser({ user: 'alice', roles: [ { role: 'r00', db: 'admin' }, "
        "{ role: 'r01', db: 'admin' } ] })  // credentials not logged";
    EXPECT_EQ(logged(*f.log), (std::vector<std::string>{text, text}));
    (void)answered;
}

TEST(MongoUsersTabScripted, TheRoleListIsTheOneOfTheDatabaseTypedNowNotOfAnEarlierKeystroke) {
    // The answer for "sh" is held back until the server sees a ping, which lets the test choose
    // when it arrives. The last rolesInfo entry names no database and answers the other
    // keystrokes.
    UsersFixture f(R"({"replies": [
      {"command": "usersInfo", "reply": {"ok": 1, "users": []}},
      {"command": "rolesInfo", "db": "admin", "reply": {"ok": 1, "roles": [{"role": "root"}]}},
      {"command": "rolesInfo", "db": "sh", "hold_until": "ping", "reply": {"ok": 1, "roles": [{"role": "shRole"}]}},
      {"command": "rolesInfo", "db": "shop", "reply": {"ok": 1, "roles": [{"role": "shopRole"}]}},
      {"command": "rolesInfo", "reply": {"ok": 1, "roles": [{"role": "other"}]}}]})");
    f.tab->open_create_user();
    auto* dialog = f.dialog<CreateUserDialog>();
    ASSERT_NE(dialog, nullptr);
    // Attached before the typing starts, since each answer is to be found in it by its database.
    QSignalSpy answered(dialog, &UserDialog::role_names_answered);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return dialog->roles()->role_names() == std::vector<std::string>{"root"}; }, 10000));
    // With everything selected the first key replaces "admin", so the input passes through "s",
    // "sh", "sho" and "shop", and each of these asks for a role list.
    dialog->auth_db_input()->selectAll();
    QTest::keyClicks(dialog->auth_db_input(), "shop");
    // The signal's first argument is the database asked about, the second whether the answer was
    // taken into the list.
    const auto answer_for = [&](const char* db) {
        for (const auto& args : answered)
            if (args[0].toString() == db) return true;
        return false;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer_for("shop"); }, 10000));
    EXPECT_EQ(dialog->roles()->role_names(), std::vector<std::string>{"shopRole"});
    // The answer for "sh" now comes last. Its request may still be on its way (each keystroke's
    // read runs on the pool): the ping that lets its answer go must reach the server after it.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const auto& command : f.server.commands_with("rolesInfo"))
                if (command.find(R"("$db": "sh")") != std::string::npos) return true;
            return false;
        },
        10000));
    db::mongo::Document ping;
    db::mongo::append_int32(ping, "ping", 1);
    // Sent through the fixture's own pool, past the tab, so that it releases the held answer
    // without touching the dialog.
    ASSERT_TRUE(db::mongo::run_command(*f.pool, "admin", ping));
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer_for("sh"); }, 10000));
    for (const auto& args : answered) {
        if (args[0].toString() == "sh") {
            // The late answer is reported but not taken, because the input says "shop" by then.
            // Taking answers in the order they arrive would leave shRole in the list.
            EXPECT_FALSE(args[1].toBool());
        }
    }
    EXPECT_EQ(dialog->roles()->role_names(), std::vector<std::string>{"shopRole"});
    // A bare role now takes the database typed.
    click(dialog, "role-chip-shopRole");
    // The button carries only the role's name; its database is read from the input at the click.
    EXPECT_EQ(dialog->roles()->roles(), (std::vector<RoleEntry>{{"shopRole", "shop"}}));
}

TEST(MongoUsersTabScripted, EditRolesSavesTheWholeListOnTheUsersDatabase) {
    // bob holds read on admin, while the role list of his database shop also offers a role named
    // read. The two differ only by database, which the steps below rely on.
    UsersFixture f(R"({"replies": [
      {"command": "usersInfo", "reply": {"ok": 1, "users": [{"user": "bob", "db": "shop",
        "roles": [{"role": "readWrite", "db": "shop"}, {"role": "read", "db": "admin"}]}]}},
      {"command": "rolesInfo", "db": "shop", "reply": {"ok": 1, "roles": [{"role": "read"}, {"role": "dbAdmin"}]}},
      {"command": "updateUser", "reply": [
        {"ok": 0, "code": 11, "codeName": "UserNotFound", "errmsg": "Could not find user \"bob\" for db \"shop\""},
        {"ok": 1}]}]})");
    auto& tab = *f.tab;
    click_action(tab, 0, UserAction::EditRoles);
    auto* dialog = f.dialog<EditRolesDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->dialog()->title(), "Edit User Roles");
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->roles()->role_names().size() == 2; }, 10000));
    // Each chip's icon-only remove button is named for its role.
    for (const auto& [id, name] : {std::pair{"remove-edit-role-0", "Remove role readWrite@shop"},
                                   std::pair{"remove-edit-role-1", "Remove role read@admin"}}) {
        auto* remove = dialog->findChild<QPushButton*>(id);
        ASSERT_NE(remove, nullptr) << id;
        // The button has only an icon, so its accessible name is the one thing that tells a screen
        // reader which role it removes.
        EXPECT_EQ(
            QAccessible::queryAccessibleInterface(remove)->text(QAccessible::Name).toStdString(),
            name);
    }
    // A quick-add role takes the user's own database, so this adds read@shop beside the existing
    // read@admin. Removing position 1 then takes away read@admin and leaves readWrite@shop and
    // read@shop.
    click(dialog, "edit-role-chip-read");
    click(dialog, "remove-edit-role-1");
    // A bare "read" means read@shop, which is in the list already. The duplicate empties the input
    // but leaves the list as it is.
    QTest::keyClicks(dialog->roles()->role_input(), "read");
    click(dialog, "add-edit-role");
    EXPECT_TRUE(dialog->roles()->role_input()->text().isEmpty());
    const std::vector<RoleEntry> edited = {{"readWrite", "shop"}, {"read", "shop"}};
    ASSERT_EQ(dialog->roles()->roles(), edited);
    // Enter in the role input adds the role; it never saves.
    auto* typed = dialog->roles()->role_input();
    typed->setFocus();
    QTest::keyClicks(typed, "dbAdmin");
    QTest::keyClick(typed, Qt::Key_Return);
    // The first Return adds dbAdmin and the second finds the input empty. Neither may fall through
    // to the dialog's Save.
    QTest::keyClick(typed, Qt::Key_Return);
    EXPECT_EQ(dialog->roles()->roles().size(), 3u);
    EXPECT_FALSE(dialog->busy());
    EXPECT_TRUE(f.server.commands_with("updateUser").empty());
    EXPECT_EQ(open_dialog(&tab), dialog->dialog());
    click(dialog, "remove-edit-role-2");
    ASSERT_EQ(dialog->roles()->roles(), edited);

    click(dialog, "ok-edit-roles");
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->error().has_value(); }, 10000));
    EXPECT_EQ(dialog->error().value(),
              "Query failed: Could not find user \"bob\" for db \"shop\" (UserNotFound)");
    // A refused save keeps the edited roles, so the next click sends the same list.
    EXPECT_EQ(dialog->roles()->roles(), edited);
    click(dialog, "ok-edit-roles");
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.spy->count() == 1; }, 10000));
    EXPECT_EQ((*f.spy)[0][1].toString(), "Updated roles for user bob");
    EXPECT_EQ(open_dialog(&tab), nullptr);
    const auto sent = f.server.commands_with("updateUser");
    ASSERT_EQ(sent.size(), 2u);
    // MongoDB's updateUser replaces the whole role list, so read@admin is revoked simply by not
    // being in it. The command goes to shop, the database the user belongs to.
    EXPECT_NE(
        sent[1].find(R"({"updateUser": "bob", "roles": [{"role": "readWrite", "db": "shop"}, )"
                     R"({"role": "read", "db": "shop"}], "$db": "shop"})"),
        std::string::npos)
        << sent[1];
    const std::string text =
        "use shop\ndb.updateUser('bob', { roles: [ { role: 'readWrite', db: 'shop' }, { role: "
        "'read', db: 'shop' } ] })";
    // Roles are not secret, so the full statement is logged, once for each attempt.
    EXPECT_EQ(logged(*f.log), (std::vector<std::string>{text, text}));
}

TEST(MongoUsersTabScripted, ChangePasswordSendsItAsTypedAndLogsOnlyAComment) {
    UsersFixture f(R"({"replies": [
      {"command": "usersInfo", "reply": {"ok": 1, "users": [
        {"user": "alice", "db": "admin", "roles": []}, {"user": "PwdReader", "db": "admin", "roles": []}]}},
      {"command": "updateUser", "reply": {"ok": 1}}]})");
    auto& tab = *f.tab;
    // The names are ordered with capitals first, so "PwdReader" is row 0 and alice row 1, although
    // the reply has them the other way round.
    ASSERT_EQ(cell(tab, 1, 0), "alice");
    click_action(tab, 1, UserAction::ChangePassword);
    auto* dialog = f.dialog<ChangePasswordDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->dialog()->title(), "Change User Password");
    EXPECT_EQ(dialog->password_input()->echoMode(), QLineEdit::Password);
    click(dialog, "ok-change-pwd");
    // An empty password is refused in the dialog, and busy() below shows that nothing was started.
    EXPECT_EQ(dialog->error_box()->text(), "Password cannot be empty");
    EXPECT_FALSE(dialog->busy());
    QTest::keyClicks(dialog->password_input(), "  new pass ");
    // Return in the password input submits the dialog, unlike Return in a role input.
    QTest::keyClick(dialog->password_input(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.spy->count() == 1; }, 10000));
    EXPECT_EQ((*f.spy)[0][1].toString(), "Changed password for user alice");
    EXPECT_EQ(open_dialog(&tab), nullptr);

    // A name the secret check flags keeps the comment out of the log; the command still runs.
    click_action(tab, 0, UserAction::ChangePassword);
    // The first dialog has closed, so the pointer has to be fetched again for the second user.
    dialog = f.dialog<ChangePasswordDialog>();
    ASSERT_NE(dialog, nullptr);
    QTest::keyClicks(dialog->password_input(), "x");
    click(dialog, "ok-change-pwd");
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.spy->count() == 2; }, 10000));

    const auto sent = f.server.commands_with("updateUser");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_NE(sent[0].find(R"({"updateUser": "alice", "pwd": "  new pass ", "$db": "admin"})"),
              std::string::npos)
        << sent[0];
    // The second command is checked as well, since the log below gives no sign that it ran.
    EXPECT_NE(sent[1].find(R"({"updateUser": "PwdReader", "pwd": "x", "$db": "admin"})"),
              std::string::npos)
        << sent[1];
    // Two passwords were changed but there is one entry, for alice. An entry naming PwdReader
    // would be left out because of the name itself.
    EXPECT_EQ(logged(*f.log),
              std::vector<std::string>{
                  "use admin\n// Update credentials for user 'alice' (credentials not logged)"});
}

// The new-user dialog, open while the language changes, shows the new one: its title, labels,
// placeholders, buttons and the empty role list.
TEST(MongoUsersTabScripted, TheNewUserDialogFollowsTheLanguage) {
    UsersFixture f(R"({"replies": [{"command": "usersInfo", "reply": {"ok": 1, "users": []}},
      {"command": "rolesInfo", "db": "admin", "reply": {"ok": 1, "roles": []}}]})");
    QTest::mouseClick(f.tab->new_user_button(), Qt::LeftButton);
    auto* dialog = f.dialog<CreateUserDialog>();
    ASSERT_NE(dialog, nullptr);
    // The title and the confirm and cancel buttons belong to the dialog around the content, so
    // they are read from it and the rest from `dialog`.
    auto* frame = open_dialog(f.tab.get());
    ASSERT_NE(frame, nullptr);
    // The label the dialog shows for `key` in the active language; empty without one.
    const auto label_reading = [dialog](const char* key) {
        // Returns a function, not a text, so the search runs anew after each language change. A
        // label left in the old language matches nothing, which gives an empty string and fails
        // the comparison.
        return [dialog, key] {
            for (auto* label : dialog->findChildren<QLabel*>()) {
                if (label->text() == kit::tr(key)) return label->text();
            }
            return QString();
        };
    };
    const auto text_of = [](const char* key) { return [key] { return kit::tr(key); }; };
    velmo::test::expect_texts_follow_language({
        {"title", [&] { return frame->title(); }, text_of("admin.mongo_users_tab.new_mongo_user")},
        {"confirm", [&] { return frame->confirm_button()->text(); },
         text_of("admin.mongo_users_tab.create_user")},
        {"cancel", [&] { return frame->cancel_button()->text(); }, text_of("common.cancel")},
        {"name label", label_reading("admin.mongo_users_tab.user_name"),
         text_of("admin.mongo_users_tab.user_name")},
        {"name placeholder", [&] { return dialog->user_name_input()->placeholderText(); },
         text_of("admin.mongo_users_tab.user_name_label")},
        {"no roles", label_reading("admin.mongo_users_tab.no_roles_added"),
         text_of("admin.mongo_users_tab.no_roles_added")},
        {"add role", [&] { return dialog->findChild<QPushButton*>("add-custom-role")->text(); },
         text_of("admin.mongo_users_tab.add_role")},
    });
    frame->cancel();
}

// The rows are parted by a line at their top and no grid runs between the columns; with no rows
// the table is its header alone.
TEST(MongoUsersTabScripted, RowsArePartedByALineAndAnEmptyListIsTheHeaderAlone) {
    UsersFixture f(R"({"replies": [{"command": "usersInfo", "reply": [
      {"ok": 1, "users": [{"user": "ann", "db": "admin", "roles": []},
                          {"user": "bob", "db": "shop", "roles": []}]},
      {"ok": 1, "users": []}]}]})");
    auto* table = f.tab->table();
    ASSERT_EQ(f.tab->model()->rowCount(), 2);
    QApplication::processEvents();
    // The drawn pixels are read because the line and the missing grid exist only as painting; no
    // property of the table would show them.
    const QImage rows = table->viewport()->grab().toImage();
    const int top = table->rowViewportPosition(1);
    const int x = table->columnViewportPosition(0) + 4;
    // Two points in the same column, at the row's top edge and 3 px lower, are compared with each
    // other, so the check does not depend on the theme's colours.
    EXPECT_NE(rows.pixelColor(x, top), rows.pixelColor(x, top + 3)) << "a line above row 1";
    const int boundary = table->columnViewportPosition(1) - 1;
    // Halfway down row 0, well away from the line between the rows, so that only a vertical grid
    // line could change the colour.
    const int middle = table->rowViewportPosition(0) + table->rowHeight(0) / 2;
    // Qt draws a vertical grid line at a column's last pixel, so that pixel is compared with one 3
    // px to its left.
    EXPECT_EQ(rows.pixelColor(boundary, middle), rows.pixelColor(boundary - 3, middle))
        << "no grid line between the columns";
    EXPECT_GE(table->height(), table->horizontalHeader()->height() + 2 * table->rowHeight(0));

    // Spends the second reply, which has no users, so the same table shrinks from two rows to
    // none.
    QTest::mouseClick(f.tab->refresh_button(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.tab->model()->rowCount() == 0; }, 10000));
    QApplication::processEvents();
    // The header and both frame edges are all that may remain; height kept from the two rows would
    // exceed this.
    EXPECT_LE(table->height(), table->horizontalHeader()->height() + 2 * table->frameWidth());
}

// Each row's icon buttons name their action and the user, so a screen reader tells rows apart,
// also for one name in two authentication databases, and the names follow the language.
TEST(MongoUsersTabScripted, RowButtonsNameTheirActionAndUserForScreenReaders) {
    // The two users share a name, so only the database can tell their buttons apart.
    UsersFixture f(R"({"replies": [{"command": "usersInfo", "reply":
      {"ok": 1, "users": [{"user": "ann", "db": "admin", "roles": []},
                          {"user": "ann", "db": "shop", "roles": []}]}}]})");
    auto& tab = *f.tab;
    ASSERT_EQ(tab.model()->rowCount(), 2);
    QApplication::processEvents();
    const auto name_of = [&](int row, UserAction action) {
        auto* button = tab.row_button(row, action);
        // A missing button gives a text that matches no expected name, so the comparison fails
        // instead of crashing on a null pointer.
        if (!button) return QStringLiteral("<no button>");
        return QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name);
    };
    const struct {
        int row;
        UserAction action;
        const char* name;
    } cases[] = {
        {0, UserAction::EditRoles, "Edit roles of ann (admin)"},
        {0, UserAction::ChangePassword, "Change password of ann (admin)"},
        {0, UserAction::Delete, "Delete user ann (admin)"},
        {1, UserAction::Delete, "Delete user ann (shop)"},
    };
    // Row 0's three buttons show that the action is named, and the last case shows the database:
    // the same action on the other ann must read differently.
    for (const auto& c : cases) EXPECT_EQ(name_of(c.row, c.action).toStdString(), c.name);

    // The name is read through name_of each time, so a button made anew by a language change is
    // looked up again.
    test::expect_texts_follow_language(
        {{"delete button's name", [&] { return name_of(1, UserAction::Delete); },
          [] {
              return kit::tr("admin.mongo_users_tab.delete_user_named",
                             {{"user", "ann"}, {"db", "shop"}});
          }}});
}

// Thousands of rows do not each get three widgets at every load and search: the rows in sight
// have their buttons, and a row scrolled into sight gets its own, for its user and drawn at the
// level now in force.
TEST(MongoUsersTabScripted, RowButtonsArePlacedAsTheirRowsComeIntoSight) {
    std::string users;
    // The number is padded to three digits so that sorting by name keeps the numeric order and row
    // i is user i. The doubled braces are fmt's way of writing a single one.
    for (int i = 0; i < 300; ++i)
        users +=
            fmt::format(R"({}{{"user": "u{:03}", "db": "shop", "roles": []}})", i ? "," : "", i);
    UsersFixture f(R"({"replies": [{"command": "usersInfo", "reply": {"ok": 1, "users": [)" +
                   users + "]}}]}");
    auto& tab = *f.tab;
    ASSERT_EQ(tab.model()->rowCount(), 300);
    QApplication::processEvents();
    ASSERT_NE(tab.row_button(0, UserAction::Delete), nullptr);
    EXPECT_TRUE(tab.row_button(0, UserAction::Delete)->isVisible());
    int placed = 0;
    for (int row = 0; row < 300; ++row) placed += tab.row_button(row, UserAction::Delete) ? 1 : 0;
    EXPECT_LT(placed, 40) << "only the rows near the 700 px in sight";
    // The last row exists in the model, but its buttons have not been made.
    EXPECT_EQ(tab.row_button(299, UserAction::Delete), nullptr);

    // Nothing is redrawn by this; rows placed from now on have to ask for the level themselves.
    f.read_only = true;
    auto* scroll = tab.findChild<QScrollArea*>("mongo-users-scroll");
    ASSERT_NE(scroll, nullptr);
    // Scrolled to the end again while waiting: the list's height may still be growing as its
    // layout settles, so the first end reached need not be the last row's.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
            return tab.row_button(299, UserAction::Delete) != nullptr;
        },
        10000));
    auto* last = tab.row_button(299, UserAction::Delete);
    // The name carries the row's position in the list, not a count of the buttons made so far.
    EXPECT_EQ(last->objectName(), "delete-user-299");
    EXPECT_FALSE(last->isEnabled()) << "placed at the read-only level";
    // Rows placed later, in the middle, come between in Tab's order.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum() / 2);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return tab.row_button(150, UserAction::Delete) != nullptr; }, 10000));
    std::vector<int> tab_rows;
    // Qt's focus chain is a ring, so walking it from the table ends at the table again. Only
    // buttons inside the table are collected.
    for (QWidget* w = tab.table()->nextInFocusChain(); w != tab.table(); w = w->nextInFocusChain())
        if (auto* button = qobject_cast<QPushButton*>(w); button && tab.table()->isAncestorOf(w)) {
            // The row number follows the last dash: "edit-roles-12" gives 12.
            const int row = button->objectName().section('-', -1).toInt();
            // Rows dropped far from sight may wait for their deletion.
            if (tab.row_button(row, UserAction::Delete)) tab_rows.push_back(row);
        }
    // Each row puts its number in up to three times, so more than 60 entries mean more than 20
    // rows. With fewer, the order check below would say little.
    EXPECT_GT(tab_rows.size(), 60u);
    // The last rows got their buttons before the middle ones. If new buttons simply joined the end
    // of the chain, 150 would follow 299 and this would fail. Equal neighbours are fine, as a row
    // has several buttons.
    EXPECT_TRUE(std::is_sorted(tab_rows.begin(), tab_rows.end()));
    f.read_only = false;
    // Matches u290 to u299 and nothing else, since "u029" does not contain "u29". That makes ten
    // rows, with u299 at row 9.
    tab.search()->setText("u29");  // the rows are drawn again at the level now in force
    ASSERT_EQ(tab.model()->rowCount(), 10);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return tab.row_button(9, UserAction::Delete) != nullptr; }, 10000));
    EXPECT_TRUE(tab.row_button(9, UserAction::Delete)->isEnabled());
    // Row 9 used to be u009; the question must name the user who is there now.
    click_action(tab, 9, UserAction::Delete);
    auto* confirm = open_dialog(&tab);
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->title(), "Delete user u299?");
}

// The usersInfo reply of `count` users named u0000, u0001, ...
std::string users_reply(int count) {
    std::string users;
    for (int i = 0; i < count; ++i)
        users +=
            fmt::format(R"({}{{"user": "u{:04}", "db": "shop", "roles": []}})", i ? "," : "", i);
    // Gives one reply object, not a whole script, so callers can join several with commas into the
    // list for usersInfo.
    return R"({"ok": 1, "users": [)" + users + "]}";
}

// The rows partly or wholly in the page's sight that have no buttons.
std::vector<int> bare_rows_in_sight(MongoUsersTab& tab) {
    auto* scroll = tab.findChild<QScrollArea*>("mongo-users-scroll");
    QWidget* port = tab.table()->viewport();
    // The page scrolls and the table inside it is as tall as all its rows, so the table's own
    // viewport says nothing about sight. The page's visible area is mapped into the table's
    // coordinates, where the row positions are.
    const QRect seen(port->mapFrom(scroll->viewport(), QPoint(0, 0)), scroll->viewport()->size());
    std::vector<int> bare;
    for (int row = 0; row < tab.model()->rowCount(); ++row) {
        const QRect rect(0, tab.table()->rowViewportPosition(row), port->width(),
                         tab.table()->rowHeight(row));
        // The Delete button stands for the row's three. A row only partly in sight counts too.
        if (rect.intersects(seen) && !tab.row_button(row, UserAction::Delete)) bare.push_back(row);
    }
    return bare;
}

// The tab made the active window, once its page has laid the rows out; its page's scroll bar.
QScrollBar* activated(MongoUsersTab& tab) {
    // Keyboard focus needs an active window, so the tests that press Tab or read the focus start
    // here.
    QApplication::setActiveWindow(&tab);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&tab));
    auto* bar = tab.findChild<QScrollArea*>("mongo-users-scroll")->verticalScrollBar();
    // The maximum stays 0 until the page is taller than its viewport, so this helper suits only
    // lists too long for the window.
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->maximum() > 0; }, 10000));
    return bar;
}

// However rows come into sight (scrolled, uncovered, moved up as what stands above them shrinks,
// drawn anew), none shows without its buttons, and the table stays as tall as all its rows.
TEST(MongoUsersTabScripted, NoRowComesIntoSightWithoutItsButtons) {
    // Six hundred words wrap onto many lines in a 500 px tab, so showing the error pushes the rows
    // far down and hiding it brings many into sight at once.
    std::string words;
    for (int i = 0; i < 600; ++i) words += "denied ";
    // The usersInfo replies are 300 users, the refusal, 300, 40 and 300. The first load and the
    // four reload steps use them up in that order, so those steps cannot change places.
    UsersFixture f(R"({"replies": [{"command": "usersInfo", "reply": [)" + users_reply(300) +
                   R"(, {"ok": 0, "code": 13, "codeName": "Unauthorized", "errmsg": ")" + words +
                   R"("}, )" + users_reply(300) + ", " + users_reply(40) + ", " + users_reply(300) +
                   "]}]}");
    auto& tab = *f.tab;
    tab.resize(500, 700);
    auto* scroll = tab.findChild<QScrollArea*>("mongo-users-scroll");
    auto* bar = scroll->verticalScrollBar();
    auto* table = tab.table();
    auto& theme = kit::Theme::global();
    const double text_size = theme.font_size();
    const auto set_text_size = [&](double size) {
        // Changes only the text size; the monospace family and size are passed back as they are.
        theme.set_fonts(theme.mono_font_family(), size, theme.mono_font_size());
    };
    const auto reload = [&] {
        QTest::mouseClick(tab.refresh_button(), Qt::LeftButton);
        // A fatal assertion here leaves only this lambda; the step loop still goes on to its own
        // checks.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !tab.loading(); }, 10000));
    };
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"scrolled by the wheel",
         [&] {
             // Wheel angles come in steps of 120 for one notch, so this turns four notches down.
             QWheelEvent wheel(QPointF(50, 50), scroll->viewport()->mapToGlobal(QPointF(50, 50)),
                               QPoint(), QPoint(0, -120 * 4), Qt::NoButton, Qt::NoModifier,
                               Qt::NoScrollPhase, false);
             QApplication::sendEvent(scroll->viewport(), &wheel);
         }},
        {"scrolled a page by the keyboard", [&] { QTest::keyClick(scroll, Qt::Key_PageDown); }},
        {"scroll bar dragged to the end", [&] { bar->setValue(bar->maximum()); }},
        {"scroll bar dragged to the middle", [&] { bar->setValue(bar->maximum() / 2); }},
        {"window made taller", [&] { tab.resize(500, 1000); }},
        {"an error shown above the rows", reload},
        {"the error hidden by a good reload", reload},
        {"a smaller text size", [&] { set_text_size(text_size * 0.6); }},
        {"a larger text size", [&] { set_text_size(text_size * 1.5); }},
        {"the text size back", [&] { set_text_size(text_size); }},
        {"a search typed", [&] { tab.search()->setText("u01"); }},
        {"the search cleared", [&] { tab.search()->clear(); }},
        {"a reload with fewer users", reload},
        {"a reload with more users", reload},
    };
    // The steps share one tab and each starts where the last one ended: "the search cleared", for
    // example, brings back rows the search had removed.
    for (const auto& [name, step] : steps) {
        step();
        // Buttons may be placed a little after the step, so this polls for up to 3 seconds. The
        // list is computed again for the message and gives the number of rows still bare.
        EXPECT_TRUE(QTest::qWaitFor([&] { return bare_rows_in_sight(tab).empty(); }, 3000))
            << name << ": " << bare_rows_in_sight(tab).size() << " rows without buttons";
        // The vertical header's length is the sum of all row heights. The table must equal header,
        // rows and both frame edges exactly: shorter would cut rows off, taller would leave a gap.
        EXPECT_EQ(table->height(), table->horizontalHeader()->sizeHint().height() +
                                       table->verticalHeader()->length() + 2 * table->frameWidth())
            << name;
    }
    // The theme is shared by the whole process, so the size found at the start is put back.
    set_text_size(text_size);
}

// Tab walks the row buttons one by one, into the rows beyond those first in sight, each
// focused button scrolled into sight; Shift+Tab walks back.
TEST(MongoUsersTabScripted, TabWalksTheRowButtonsPastTheRowsInSight) {
    UsersFixture f(R"({"replies": [{"command": "usersInfo", "reply": [)" + users_reply(300) +
                   "]}]}");
    auto& tab = *f.tab;
    activated(tab);
    auto* scroll = tab.findChild<QScrollArea*>("mongo-users-scroll");
    // The walk starts at the first button of row 0, which is step 0 in the reckoning below.
    tab.row_button(0, UserAction::EditRoles)->setFocus(Qt::TabFocusReason);
    const auto focused = [] {
        QWidget* focus = QApplication::focusWidget();
        return focus ? focus->objectName() : QString();
    };
    const auto in_sight = [&](QWidget* w) {
        const QRect seen(QPoint(0, 0), scroll->viewport()->size());
        // The whole button has to lie inside the page's viewport; one cut off at the edge does not
        // count.
        return seen.contains(QRect(w->mapTo(scroll->viewport(), QPoint(0, 0)), w->size()));
    };
    // This is also the Tab order within a row, which the formula below depends on.
    const QStringList kinds = {"edit-roles", "change-pwd", "delete-user"};
    // Three buttons a row for 40 rows: 120 steps, far past the rows first in sight.
    for (int step = 1; step <= 3 * 40; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // Lets the page scroll and the next rows get their buttons before the next Tab has to find
        // them.
        QApplication::processEvents();
        // The remainder picks the button and the quotient the row: step 1 is change-pwd-0, step 3
        // is edit-roles-1, and step 120 ends at edit-roles-40.
        const QString expected = QStringLiteral("%1-%2").arg(kinds[step % 3]).arg(step / 3);
        ASSERT_EQ(focused(), expected) << "Tab " << step;
        ASSERT_TRUE(in_sight(QApplication::focusWidget())) << expected.toStdString();
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    // One step back from edit-roles-40 is the last button of the row before it.
    EXPECT_EQ(focused(), "delete-user-39");
    EXPECT_TRUE(bare_rows_in_sight(tab).empty());
}

// Scrolling through all the users leaves alive only the buttons near sight and the focused
// row's, from which Tab goes on to the next row.
TEST(MongoUsersTabScripted, ScrollingThroughTheUsersKeepsOnlyTheButtonsNearSight) {
    UsersFixture f(R"({"replies": [{"command": "usersInfo", "reply": [)" + users_reply(300) +
                   "]}]}");
    auto& tab = *f.tab;
    auto* bar = activated(tab);
    const auto placed = [&] {
        int rows = 0;
        for (int row = 0; row < tab.model()->rowCount(); ++row)
            rows += tab.row_button(row, UserAction::Delete) ? 1 : 0;
        return rows;
    };
    // How many rows fit depends on the row height, so the limit below is set relative to this
    // count and not as a fixed number.
    const int first_placed = placed();
    // Gives row 0 the focus, which is the one reason for its buttons to outlast the scrolling.
    tab.row_button(0, UserAction::Delete)->setFocus(Qt::TabFocusReason);
    for (int value = 0; value < bar->maximum(); value += bar->pageStep()) {
        bar->setValue(value);
        QApplication::processEvents();
        EXPECT_TRUE(bare_rows_in_sight(tab).empty()) << value;
        // Checked on each page, so buttons that pile up on the way are noticed even if they were
        // dropped at the end. Four times the first count leaves room for rows kept near sight and
        // for the focused one.
        EXPECT_LE(placed(), 4 * first_placed) << value;
    }
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    EXPECT_EQ(tab.row_button(299, UserAction::Delete)->objectName(), "delete-user-299");
    ASSERT_NE(tab.row_button(0, UserAction::Delete), nullptr) << "the focused button stays";
    EXPECT_TRUE(tab.row_button(0, UserAction::Delete)->hasFocus());
    // Focus is on row 0 while the page stands at the end, so row 1 has long lost its buttons. They
    // have to be made again, and in their place in the chain, for Tab to land there.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget()->objectName(), "edit-roles-1");
    EXPECT_TRUE(bare_rows_in_sight(tab).empty());
    // The buttons made again for row 1 must act on that row's user and not on one they served
    // while scrolling.
    click_action(tab, 1, UserAction::Delete);
    auto* confirm = open_dialog(&tab);
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->title(), "Delete user u0001?");
    confirm->cancel();

    // A read-only level set meanwhile reaches the rows already placed as new ones come.
    f.read_only = true;
    // Half a page brings in some new rows and keeps others, so both kinds are there to be checked.
    bar->setValue(bar->value() + bar->pageStep() / 2);
    QApplication::processEvents();
    for (int row = 0; row < tab.model()->rowCount(); ++row) {
        // Rows without buttons are passed over; every button that exists must be at the new level.
        if (auto* button = tab.row_button(row, UserAction::EditRoles)) {
            EXPECT_FALSE(button->isEnabled()) << row;
        }
    }
}

// A focused row button keeps the focus, or its remade twin takes it, whatever redraws the rows
// or drops those far away: Tab goes on from the same row afterwards.
TEST(MongoUsersTabScripted, TheFocusedRowButtonKeepsTheFocus) {
    UsersFixture f(R"({"replies": [{"command": "usersInfo", "reply": [)" + users_reply(300) +
                   "]}]}");
    auto& tab = *f.tab;
    auto* bar = activated(tab);
    auto& theme = kit::Theme::global();
    const double text_size = theme.font_size();
    QWidget other;
    // The size and the language are each changed and then put back by the next case, so the later
    // cases start from the usual state and the shared theme and locale are left as they were.
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"a larger text size",
         [&] {
             theme.set_fonts(theme.mono_font_family(), text_size * 1.25, theme.mono_font_size());
         }},
        {"the text size back",
         [&] { theme.set_fonts(theme.mono_font_family(), text_size, theme.mono_font_size()); }},
        {"the language changed",
         [&] {
             lib::i18n::set_locale("zh-CN");
             kit::announce_language_change();
         }},
        {"the language back",
         [&] {
             lib::i18n::set_locale("en");
             kit::announce_language_change();
         }},
        // The window's remembered focus comes back when it is active again.
        {"scrolled away while another window is active",
         [&] {
             other.show();
             QApplication::setActiveWindow(&other);
             ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
             // Goes down page by page so that row 2 ends up far from sight while its window is
             // inactive. A check of the application's focus would not find it then.
             for (int value = 0; value <= bar->maximum(); value += bar->pageStep())
                 bar->setValue(value);
             QApplication::processEvents();
             // processEvents does not run deletions requested by deleteLater, so they are sent by
             // hand. Without this a dropped button would still exist and the test would not see
             // its focus lost.
             QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
             other.hide();
             QApplication::setActiveWindow(&tab);
             ASSERT_TRUE(QTest::qWaitForWindowActive(&tab));
         }},
    };
    for (const auto& [name, step] : cases) {
        bar->setValue(0);
        QApplication::processEvents();
        // Row 2's middle button: coming back to the right row but to its first button would fail
        // too.
        tab.row_button(2, UserAction::ChangePassword)->setFocus(Qt::TabFocusReason);
        step();
        QApplication::processEvents();
        // The buttons replaced by the step are really deleted here, so the focus read below cannot
        // rest on one about to vanish.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
        QWidget* focus = QApplication::focusWidget();
        EXPECT_EQ(focus ? focus->objectName() : QString(), "change-pwd-2") << name;
        // The name alone could belong to an old button awaiting deletion. This requires the focus
        // on the very button the tab now has for the row.
        EXPECT_EQ(focus, tab.row_button(2, UserAction::ChangePassword)) << name;
    }
}

// The rows listed anew take the focus from the row button that had it: the same button of the
// same row, of the new last row when the list got shorter, or the list itself when none is left.
TEST(MongoUsersTabScripted, TheFocusStaysOnTheRowsWhenTheyAreListedAnew) {
    // `before` and `after` are the numbers of users in the first and second reply, `row` and
    // `action` name the button that has the focus, and `expected` is the object name of the widget
    // that must have it afterwards.
    const struct {
        const char* name;
        int before;
        int after;
        int row;
        UserAction action;
        bool deleted;  // else a reload
        const char* expected;
    } cases[] = {
        {"delete row 5", 10, 9, 5, UserAction::Delete, true, "delete-user-5"},
        {"delete the last row", 10, 9, 9, UserAction::Delete, true, "delete-user-8"},
        {"delete the only user", 1, 0, 0, UserAction::Delete, true, "mongo-users-table"},
        {"reload", 10, 10, 3, UserAction::ChangePassword, false, "change-pwd-3"},
        {"reload to fewer rows", 10, 2, 7, UserAction::EditRoles, false, "edit-roles-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The second list is again named from u0000, so after a delete the names are not those a
        // real server would give. Only the number of rows and the positions count here.
        UsersFixture f(R"({"replies": [{"command": "usersInfo", "reply": [)" +
                       users_reply(c.before) + ", " + users_reply(c.after) +
                       R"(]}, {"command": "dropUser", "reply": {"ok": 1}}]})");
        auto& tab = *f.tab;
        QApplication::setActiveWindow(&tab);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&tab));
        auto* button = tab.row_button(c.row, c.action);
        ASSERT_NE(button, nullptr);
        button->setFocus(Qt::TabFocusReason);
        if (c.deleted) {
            // Both the button and the confirmation are pressed by the keyboard, because a mouse
            // click could move the focus by itself.
            QTest::keyClick(button, Qt::Key_Space);
            auto* confirm = open_dialog(&tab);
            ASSERT_NE(confirm, nullptr);
            QTest::keyClick(confirm->confirm_button(), Qt::Key_Space);
        } else {
            tab.reload();
        }
        // Neither condition is enough alone. Reloading 10 users to 10 has the right count from the
        // start, and after a delete the tab may be idle before its reload begins.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !tab.loading() && tab.model()->rowCount() == c.after; }, 10000));
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
        // Asks the window for its focus widget, which it remembers even while another window is
        // active. The application's focus could be empty at this point.
        QWidget* kept = tab.window()->focusWidget();
        EXPECT_EQ(kept ? kept->objectName().toStdString() : "", c.expected);
        // The window active again, as after the confirmation closed, has it too.
        QApplication::setActiveWindow(&tab);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&tab));
        // Once the window is active, the remembered widget has to be the one that receives the
        // keys.
        EXPECT_EQ(QApplication::focusWidget(), kept);
    }
}

// The search typed and the Refresh pressed from the keyboard keep the focus where it was.
TEST(MongoUsersTabScripted, SearchAndRefreshFromTheKeyboardKeepTheFocus) {
    UsersFixture f(R"({"replies": [{"command": "usersInfo", "reply": [)" + users_reply(10) + ", " +
                   users_reply(10) + "]}]}");
    auto& tab = *f.tab;
    QApplication::setActiveWindow(&tab);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&tab));
    tab.search()->setFocus(Qt::TabFocusReason);
    // All ten users, u0000 to u0009, match each stage of this text, so the rows are redrawn while
    // the typing goes on but none disappears.
    QTest::keyClicks(tab.search(), "u000");
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), tab.search());
    tab.search()->clear();
    tab.refresh_button()->setFocus(Qt::TabFocusReason);
    // Space presses the focused button, so the reload starts without the mouse touching the focus.
    QTest::keyClick(tab.refresh_button(), Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab.loading(); }, 10000));
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    QWidget* focus = QApplication::focusWidget();
    EXPECT_EQ(focus ? focus->objectName().toStdString() : "", "mongo-users-refresh");
}

// A row's Delete asks about its own user and drops that one, though the rows are listed anew
// and scrolled while the question is open.
TEST(MongoUsersTabScripted, DeleteDropsTheUserAskedAboutThoughTheRowsChangedMeanwhile) {
    // The lists are 300 users at first, 40 for the reload while the question is open, and 40 again
    // for the load after the drop.
    UsersFixture f(R"({"replies": [{"command": "usersInfo", "reply": [)" + users_reply(300) + ", " +
                   users_reply(40) + ", " + users_reply(40) +
                   R"(]}, {"command": "dropUser", "reply": {"ok": 1}}]})");
    auto& tab = *f.tab;
    auto* bar = activated(tab);
    bar->setValue(bar->maximum());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return tab.row_button(299, UserAction::Delete) != nullptr; }, 10000));
    click_action(tab, 299, UserAction::Delete);
    auto* confirm = open_dialog(&tab);
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->title(), "Delete user u0299?");
    // After this there is no row 299 and no u0299 in the list, so looking the user up again by row
    // or by name at the confirmation would fail.
    tab.reload();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab.model()->rowCount() == 40; }, 10000));
    bar->setValue(0);
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The rows listed under the open question have their buttons too.
    EXPECT_TRUE(bare_rows_in_sight(tab).empty());
    QTest::mouseClick(confirm->confirm_button(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.spy->count() == 1; }, 10000));
    // The statement names the user from the question, not whoever is in the rows now.
    EXPECT_EQ(logged(*f.log), std::vector<std::string>{"use shop\ndb.dropUser('u0299')"});
}

// The widgets of a wrapping row, line by line, each line from left to right.
// Each redraw replaces the chips by deleteLater, and a layout shows a child added to a shown
// widget by a queued call; outside an event loop neither is certain after one processEvents, so
// the posted work is run out and the layouts are placed before the chips are read.
void settle(QWidget* root) {
    // The order matters: posted calls first, then the deletions they may have asked for, and the
    // layouts only when the old chips are gone. Otherwise the old chips would be counted and
    // placed with the new ones.
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // findChildren does not return the widget it starts from, so the root is added, at the front,
    // to have its own layout placed before the inner ones.
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (auto* widget : widgets)
        if (widget->layout()) widget->layout()->activate();
    QApplication::processEvents();
}

// Groups by top edge; the map's order gives the lines from top to bottom. y() counts from the
// parent, so the widgets must share one, and tops that differ by a single pixel make two lines.
std::vector<std::vector<QWidget*>> lines_of(const QList<QWidget*>& widgets) {
    std::map<int, std::vector<QWidget*>> by_top;
    for (auto* widget : widgets) by_top[widget->y()].push_back(widget);
    std::vector<std::vector<QWidget*>> lines;
    for (auto& [top, line] : by_top) {
        std::ranges::sort(line, {}, &QWidget::x);
        lines.push_back(line);
    }
    return lines;
}

// Chips and quick-add buttons fill a line as far as their own widths go and then wrap, 0.25 rem
// apart: short names share a line, and a long one does not widen the others.
TEST(MongoRoleEditor, ChipsAndQuickAddButtonsWrapAtTheirOwnWidths) {
    lib::i18n::set_locale("en");
    QWidget host;
    auto* column = new QVBoxLayout(&host);
    // Declared before the editor, which is given its address, so that it outlives the editor.
    std::optional<std::string> error;
    RoleEditor editor(
        {"remove-r", "quick", "add-r", "admin.mongo_users_tab.no_roles"},
        {{"a", "x"}, {"b", "x"}, {"c", "x"}, {"d", "x"}, {"e", "x"}},
        [] { return std::string("admin"); }, &error, [] {}, &host);
    column->addWidget(editor.chips());
    column->addWidget(editor.quick_add());
    std::vector<std::string> names = {"a", "b", "c", "d", "e", "f"};
    // The other names are single letters, so this one shows whether a wide button stretches its
    // neighbours.
    names.emplace_back("a_role_name_long_enough_to_need_a_line_of_its_own");
    editor.set_role_names(names);
    host.setFixedWidth(400);
    host.show();
    // The host is placed first because it gives the two wrapping rows their width; only then can
    // they decide where to break.
    host.layout()->activate();
    editor.chips()->layout()->activate();
    editor.quick_add()->layout()->activate();

    const auto chips = editor.chips()->findChildren<QWidget*>("role-entry-chip");
    const auto chip_lines = lines_of({chips.begin(), chips.end()});
    ASSERT_EQ(chip_lines.size(), 1u) << "five short chips share a line";
    QList<QWidget*> buttons;
    for (const auto& name : names)
        buttons.append(
            editor.quick_add()->findChild<QPushButton*>(QString::fromStdString("quick-" + name)));
    // lines_of reads each widget without a null check, so a missing button has to stop the test
    // here.
    ASSERT_FALSE(buttons.contains(nullptr));
    const auto button_lines = lines_of(buttons);
    // Six one-letter buttons share the first line and the long name has the second to itself.
    ASSERT_EQ(button_lines.size(), 2u);
    EXPECT_EQ(button_lines[0].size(), 6u);
    for (const auto& line : {chip_lines[0], button_lines[0]}) {
        for (std::size_t i = 0; i < line.size(); ++i) {
            // Each keeps the width it asks for; a grid or a stretching row would give them equal
            // or larger ones.
            EXPECT_EQ(line[i]->width(), line[i]->sizeHint().width()) << i;
            if (i > 0) {
                // In Qt, right() is x + width - 1, the last pixel inside. Subtracting one more
                // gives the gap: a widget at x 0, 20 wide, has right() 19, and with the next at 24
                // the gap is 24 - 19 - 1 = 4.
                EXPECT_EQ(line[i]->x() - line[i - 1]->geometry().right() - 1, kit::rem_px(0.25));
            }
        }
    }
}

// Chips that wrap onto more lines make the dialog taller rather than squeezing its inputs.
TEST(MongoUsersTabScripted, WrappedChipsGrowTheDialog) {
    UsersFixture f(R"({"replies": [{"command": "usersInfo", "reply": {"ok": 1, "users": []}}]})");
    auto* dialog = open_create_user_dialog(f.tab.get());
    ASSERT_NE(dialog, nullptr);
    QApplication::processEvents();
    for (const char* role : {"read@shop", "readWrite@shop", "dbAdmin@shop", "userAdmin@shop",
                             "clusterMonitor@admin", "backup@admin", "restore@admin"})
        dialog->roles()->add(role);
    settle(dialog->roles()->chips());
    const auto chips = dialog->roles()->chips()->findChildren<QWidget*>("role-entry-chip");
    // Makes sure the chips did wrap; on a single line the height check below would prove nothing.
    ASSERT_GT(lines_of({chips.begin(), chips.end()}).size(), 1u);
    // An input lower than its size hint has been squeezed to make room for the chips.
    for (auto* input : {dialog->auth_db_input(), dialog->user_name_input(),
                        dialog->password_input(), dialog->roles()->role_input()})
        EXPECT_GE(input->height(), input->sizeHint().height()) << input->objectName().toStdString();
}

TEST(MongoUserChecks, RoleEntriesAndInputChecksInTheirOrder) {
    lib::i18n::set_locale("en");
    // A case with a `role` expects that entry in `db`; one without expects a refusal with exactly
    // `message`.
    struct Case {
        const char* text;
        const char* default_db;
        const char* role;  // null: refused with `message`
        const char* db;
        const char* message;
    };
    // The text is split at the first "@", so "a@b@c" is role a in database "b@c". The role is
    // checked before the database: "@" lacks both and is refused for its role. No-break and em
    // spaces count as blanks. A bare role needs a default that is not blank.
    const Case cases[] = {
        {" readWrite @ shop ", "admin", "readWrite", "shop", nullptr},
        {"read", "admin", "read", "admin", nullptr},
        {"read", " \u00a0", nullptr, nullptr, "Default authentication database cannot be empty"},
        {"@shop", "admin", nullptr, nullptr, "Role name cannot be empty"},
        {"read@ ", "admin", nullptr, nullptr, "Authentication database cannot be empty"},
        {"@", "admin", nullptr, nullptr, "Role name cannot be empty"},
        {"a@b@c", "admin", "a", "b@c", nullptr},
        {"\u2003", "admin", nullptr, nullptr, "Role name cannot be empty"},
    };
    for (const auto& c : cases) {
        auto entry = parse_role_entry(c.text, c.default_db);
        if (c.role) {
            ASSERT_TRUE(entry) << c.text;
            EXPECT_EQ(*entry, (RoleEntry{c.role, c.db})) << c.text;
        } else {
            ASSERT_FALSE(entry) << c.text;
            EXPECT_EQ(entry.error(), c.message) << c.text;
        }
    }

    std::vector<RoleEntry> roles = {{"read", "admin"}};
    std::optional<std::string> error;
    // The result says whether anything changed, not whether the role was added: a refusal sets the
    // message and returns true.
    EXPECT_TRUE(add_role_entry(roles, error, "@x", "admin"));
    EXPECT_EQ(error, "Role name cannot be empty");
    // A duplicate changes nothing, not even the message; case matters.
    EXPECT_FALSE(add_role_entry(roles, error, "read@admin", "admin"));
    EXPECT_EQ(error, "Role name cannot be empty");
    // "Read" differs from "read" only in case and is added as a role of its own, and the success
    // clears the message left by the refusal.
    EXPECT_TRUE(add_role_entry(roles, error, "Read", "admin"));
    EXPECT_FALSE(error);
    EXPECT_EQ(roles, (std::vector<RoleEntry>{{"read", "admin"}, {"Read", "admin"}}));

    // The last argument says whether a password was given. All three inputs are wrong here and the
    // database is reported, which fixes the order: database, name, password.
    EXPECT_EQ(check_new_user("", "", false), "Authentication database cannot be empty");
    EXPECT_EQ(check_new_user(" ", "bob", true), "Authentication database cannot be empty");
    EXPECT_EQ(check_new_user("admin", "\t", false), "Username cannot be empty");
    EXPECT_EQ(check_new_user("admin", "bob", false), "Password cannot be empty");
    EXPECT_EQ(check_new_user("admin", "bob", true), std::nullopt);
    EXPECT_EQ(check_new_password(""), "Password cannot be empty");
    // Only a password of no characters is refused. Blanks are accepted, in keeping with the
    // dialogs sending a password untrimmed.
    EXPECT_EQ(check_new_password("   "), std::nullopt);
}

}  // namespace
}  // namespace velmo::ui::content::mongo_admin
