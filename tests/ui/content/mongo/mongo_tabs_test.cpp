// The content view of a MongoDB connection on the wire-protocol peer: the server status and
// users tabs, and the tab row's own controls, follow a change of the interface language.

#include <gtest/gtest.h>

#include <QLabel>

#include "db/mongo/driver/mongo_driver.h"
#include "db/mongo/support/peer.h"
#include "support/follows_language.h"
#include "ui/content/content_view.h"
#include "ui/kit/text.h"

namespace velmo::ui::content {
namespace {

class MongoContentTabs : public db::mongo::test::PeerTest {};

TEST_F(MongoContentTabs, TheServerAndUsersTabsFollowTheInterfaceLanguage) {
    lib::i18n::set_locale("en");
    workspace::ChildContext context;
    context.connection_id = "m1";
    ContentView view(context);
    view.resize(1000, 700);
    view.show();
    view.use_session(
        {std::make_shared<db::mongo::MongoDriver>(pool_, false), database_, database_});
    view.open_mongo_server_status();
    view.open_mongo_users();
    ASSERT_EQ(view.tabs().size(), 2u);
    const auto text_of = [](const char* key) { return [key] { return kit::tr(key); }; };
    // The title the tab row shows for `key` in the active language; empty without one.
    const auto row_title = [&](const char* key) {
        return [&view, key] {
            for (auto* label : view.findChild<QWidget*>("content-tabs")->findChildren<QLabel*>()) {
                if (label->isVisibleTo(&view) && label->text() == kit::tr(key))
                    return label->text();
            }
            return QString();
        };
    };
    velmo::test::expect_texts_follow_language({
        {"server tab", [&] { return view.tabs()[0].title; }, text_of("table.tab.server_status")},
        {"users tab", [&] { return view.tabs()[1].title; }, text_of("table.tab.users")},
        {"server tab in the row", row_title("table.tab.server_status"),
         text_of("table.tab.server_status")},
        {"new query tooltip",
         [&] { return view.findChild<QWidget*>("new-query-tab")->toolTip().section(" (", 0, 0); },
         text_of("table.tab.new_query")},
    });
}

}  // namespace
}  // namespace velmo::ui::content
