// The MongoDB server status and users tabs follow a change of the interface language: their fixed
// texts and what they draw from their state.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTableWidget>
#include <QTest>

#include "db/mongo/driver/mongo_driver.h"
#include "db/mongo/support/peer.h"
#include "support/follows_language.h"
#include "ui/content/mongo_admin/server_status_tab.h"
#include "ui/content/mongo_admin/users_tab.h"
#include "ui/kit/button.h"
#include "ui/kit/card.h"
#include "ui/kit/text.h"

namespace velmo::ui::content::mongo_admin {
namespace {

using db::mongo::test::ScriptedServer;

// A scripted server answers serverStatus and usersInfo with fixed replies, and one driver on it
// feeds both tabs in turn. Each tab is shown and waited for until its data has arrived, because
// the cards and the user count are drawn from that data. Then a table of rows goes to
// expect_texts_follow_language: a name, a closure that reads the text on screen, and a closure
// that gives the text expected. Both are closures so that they can be evaluated again after the
// language changes.
constexpr int kWait = 10000;

// Returns a closure rather than a string, so kit::tr runs at each call and gives the text of the
// language set at that moment. Only the pointer is captured, so the key must outlive the closure,
// as a string literal does.
std::function<QString()> text_of(const char* key) {
    return [key] { return kit::tr(key); };
}

// EXPECT_TRUE records a failed connection but lets the function go on, since the ASSERT macros
// need a void function. The null result then makes the caller's ASSERT_TRUE(driver) end the test.
std::shared_ptr<db::driver::Driver> scripted_driver(const ScriptedServer& server) {
    auto pool = db::mongo::ClientPool::connect(db::mongo::test::options_for(server.uri()));
    EXPECT_TRUE(pool);
    return pool ? std::make_shared<db::mongo::MongoDriver>(*pool, false) : nullptr;
}

TEST(MongoAdminLanguage, TheServerAndUsersTabsFollowTheLanguage) {
    lib::i18n::set_locale("en");
    // The expected values below come from these numbers: 51200 available connections become
    // "51,200" on the connections card, and the single user bob becomes a count of 1.
    ScriptedServer server(R"({"replies": [{"command": "serverStatus", "reply":
      {"ok": 1, "host": "db1", "version": "7.0.2", "uptime": 3725, "storageEngine": {"name": "wiredTiger"},
       "connections": {"current": 3, "available": 51200}, "mem": {"resident": 1024, "virtual": 2048},
       "opcounters": {"insert": 10}}},
      {"command": "usersInfo", "reply": {"ok": 1, "users": [
        {"user": "bob", "db": "shop", "roles": [], "mechanisms": ["SCRAM-SHA-256"]}]}}]})");
    ASSERT_TRUE(server.running());
    auto driver = scripted_driver(server);
    ASSERT_TRUE(driver);

    MongoServerTab status(driver, "m1");
    status.resize(1000, 800);
    status.show();
    // The cards are filled from the serverStatus reply, so reading them before the status has a
    // value would not test the loaded texts.
    ASSERT_TRUE(QTest::qWaitFor([&] { return status.status().has_value(); }, kWait));
    velmo::test::expect_texts_follow_language({
        {"refresh", [&] { return status.refresh_button()->text(); },
         text_of("admin.mongo_server_tab.refresh")},
        {"copy", [&] { return status.copy_button()->text(); },
         text_of("admin.mongo_server_tab.copy")},
        {"counters' header", [&] { return status.counters()->horizontalHeaderItem(0)->text(); },
         text_of("admin.mongo_server_tab.operations")},
        {"version card", [&] { return status.cards()[0]->label()->text(); },
         text_of("admin.mongo_server_tab.server_version")},
        {"connections' detail", [&] { return status.cards()[4]->detail()->full_text(); },
         [] {
             return kit::tr("admin.mongo_server_tab.connections_available_detail",
                            {{"count", "51,200"}});
         }},
        {"raw toggle", [&] { return status.toggle_button()->text(); },
         text_of("admin.mongo_server_tab.expand_section")},
    });

    MongoUsersTab users(driver, "m1", [] { return false; });
    users.resize(1100, 700);
    users.show();
    // The scripted reply lists one user, so a size of 1 means the reply has been taken in.
    ASSERT_TRUE(QTest::qWaitFor([&] { return users.users().size() == 1; }, kWait));
    velmo::test::expect_texts_follow_language({
        {"new user", [&] { return users.new_user_button()->text(); },
         text_of("admin.mongo_users_tab.new_user")},
        {"refresh", [&] { return users.refresh_button()->text(); },
         text_of("admin.mongo_users_tab.refresh")},
        {"search", [&] { return users.search()->placeholderText(); },
         text_of("admin.mongo_users_tab.search_mongo_users")},
        {"count", [&] { return users.count()->text(); },
         [] {
             // The count is passed in as a parameter, so this row covers a text that joins a
             // translation with loaded data.
             return kit::tr("admin.mongo_users_tab.total_users_count", {{"p0", "1"}});
         }},
    });
}

}  // namespace
}  // namespace velmo::ui::content::mongo_admin
