// The MongoDB users tab on scripted replies: the list and its search, and a delete that is
// announced only once the server dropped the user.

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

#include "db/mongo/driver/mongo_driver.h"
#include "db/mongo/support/peer.h"
#include "lib/i18n.h"
#include "support/qt_application.h"
#include "ui/content/mongo_admin/users_tab.h"
#include "ui/kit/button.h"
#include "ui/kit/dialog.h"
#include "ui/kit/toast.h"

namespace velmo::ui::content::mongo_admin {
namespace {

using db::mongo::test::ScriptedServer;

kit::Dialog* open_dialog(QWidget* window) {
    kit::Dialog* found = nullptr;
    for (auto* dialog : window->findChildren<kit::Dialog*>()) {
        if (dialog->isVisible()) found = dialog;
    }
    return found;
}

TEST(MongoUsersTabScripted, DeletedIsToldOnlyWhenDropUserSucceeds) {
    lib::i18n::set_locale("en");
    ScriptedServer server(R"({"replies": [
      {"command": "usersInfo", "reply": {"ok": 1, "users": [
        {"user": "bob", "db": "shop", "roles": [{"role": "readWrite", "db": "shop"}], "mechanisms": ["SCRAM-SHA-256"]},
        {"user": "ann", "db": "admin", "roles": []}]}},
      {"command": "dropUser", "reply": [
        {"ok": 0, "code": 13, "codeName": "Unauthorized", "errmsg": "not authorized on shop"}, {"ok": 1}]}]})");
    ASSERT_TRUE(server.running());
    auto pool = db::mongo::ClientPool::connect(db::mongo::test::options_for(server.uri()));
    ASSERT_TRUE(pool);
    bool read_only = false;
    MongoUsersTab tab(std::make_shared<db::mongo::MongoDriver>(*pool, false), "m1", [&] { return read_only; });
    tab.resize(1000, 700);
    tab.show();
    QSignalSpy notified(&tab, &MongoUsersTab::notified);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab.loading(); }, 10000));
    EXPECT_EQ(tab.count()->text(), "2 users total");
    ASSERT_EQ(tab.table()->rowCount(), 2);
    EXPECT_EQ(tab.table()->item(0, 0)->text(), "ann");
    EXPECT_EQ(tab.table()->item(0, 2)->text(), "\u2014");
    QTest::keyClicks(tab.search(), "SCRAM");
    ASSERT_EQ(tab.table()->rowCount(), 1);
    EXPECT_EQ(tab.table()->item(0, 2)->text(), "readWrite@shop");

    auto* remove = tab.table()->cellWidget(0, 4);
    ASSERT_NE(remove, nullptr);
    QTest::mouseClick(static_cast<QPushButton*>(remove), Qt::LeftButton);
    auto* confirm = open_dialog(&tab);
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->confirm_button()->text(), "Delete User");
    QTest::mouseClick(confirm->confirm_button(), Qt::LeftButton);
    // Nothing is announced at the confirmation; the refusal shows as the tab's error.
    EXPECT_EQ(notified.count(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab.error().has_value(); }, 10000));
    EXPECT_EQ(*tab.error(), "Query failed: not authorized on shop (Unauthorized)");
    EXPECT_EQ(notified.count(), 0);

    QTest::mouseClick(static_cast<QPushButton*>(tab.table()->cellWidget(0, 4)), Qt::LeftButton);
    QTest::mouseClick(open_dialog(&tab)->confirm_button(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return notified.count() == 1; }, 10000));
    EXPECT_EQ(notified[0][1].toString(), "Deleted user bob");
    EXPECT_EQ(server.commands_with("dropUser").size(), 2u);

    // Read-only: refused with a warning, no confirmation, no command.
    read_only = true;
    tab.delete_user(tab.users().front());
    EXPECT_EQ(open_dialog(&tab), nullptr);
    ASSERT_EQ(notified.count(), 2);
    EXPECT_EQ(notified[1][0].toInt(), static_cast<int>(kit::ToastKind::Warning));
    EXPECT_EQ(server.commands_with("dropUser").size(), 2u);
}

}  // namespace
}  // namespace velmo::ui::content::mongo_admin
