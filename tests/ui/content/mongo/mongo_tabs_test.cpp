// The content view of a MongoDB connection on the wire-protocol peer: the server status and
// users tabs, and the tab row's own controls, follow a change of the interface language; a
// document typed in a preview collection tab is kept like a staged edit.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>

#include "db/mongo/driver/mongo_driver.h"
#include "db/mongo/support/peer.h"
#include "support/follows_language.h"
#include "support/qt_application.h"
#include "ui/content/content_view.h"
#include "ui/content/table_tab/json_cards_view.h"
#include "ui/content/table_tab/table_tab.h"
#include "ui/content/table_tab/table_view.h"
#include "ui/kit/dialog.h"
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

// A document typed in the JSON view of a preview tab and not applied yet keeps the tab, as a
// staged edit does: the next collection opened from the tree comes beside it, and every close
// that would lose it (the tab, Close Others, the workspace or the program) asks first. A document
// opened and left as it was keeps nothing.
TEST_F(MongoContentTabs, ATypedDocumentKeepsAPreviewTab) {
    lib::i18n::set_locale("en");
    insert("people",
           {R"({"_id": {"$oid": "0000000000000000000000a1"}, "name": "ann", "age": 30})"});
    insert("pets", {R"({"_id": 1, "kind": "cat"})"});
    insert("plants", {R"({"_id": 1, "kind": "fern"})"});
    workspace::ChildContext context;
    context.connection_id = "m1";
    ContentView view(context);
    view.resize(1000, 700);
    view.show();
    auto driver = std::make_shared<db::mongo::MongoDriver>(pool_, false);
    view.use_session({driver, database_, database_});
    const auto open = [&](const std::string& collection) {
        view.open_table_tab(
            driver, {workspace::ObjectRequestKind::OpenTableTab, database_, "", collection});
        return velmo::test::process_events_until([&] { return !view.pending_view(); });
    };
    const auto titles = [&] {
        std::vector<QString> out;
        for (const auto& tab : view.tabs()) out.push_back(tab.title);
        return out;
    };
    ASSERT_TRUE(open("people"));
    auto* table = qobject_cast<TableView*>(view.tabs()[0].view);
    ASSERT_NE(table, nullptr);
    table_tab::TableTab* tab = table->table_tab();
    ASSERT_TRUE(velmo::test::process_events_until([&] {
        return !tab->loading() &&
               tab->model().structure_state() == table_tab::StructureState::Loaded;
    }));
    ASSERT_TRUE(tab->switch_view_mode(grid::documents::ViewMode::Json));
    tab->open_json_card(0, true);
    ASSERT_EQ(tab->cards()->editing_row(), std::optional<std::size_t>(0));
    EXPECT_FALSE(view.tabs()[0].pinned) << "opened, not changed";

    QPlainTextEdit* editor = tab->cards()->editor();
    editor->selectAll();
    const QString typed = "{ _id: ObjectId('0000000000000000000000a1'), name: 'anna', age: 30 }";
    QTest::keyClicks(editor, typed);
    EXPECT_TRUE(view.tabs()[0].pinned);

    ASSERT_TRUE(open("pets"));
    ASSERT_EQ(titles(), (std::vector<QString>{"people", "pets"}));
    EXPECT_EQ(editor->toPlainText(), typed) << "the typed document stays in its tab";
    EXPECT_EQ(view.pending_change_count(), 1u) << "the workspace's and the program's close ask";

    // Close Others, from the preview: the typed tab asks and stays until answered.
    const auto pets = view.tabs()[1].tab_id;
    view.close_tabs({view.tabs()[0].tab_id});
    QApplication::processEvents();  // the question comes after the current event
    ASSERT_FALSE(kit::open_dialogs(&view).isEmpty());
    EXPECT_EQ(kit::open_dialogs(&view).back()->title(), "Discard 1 uncommitted change?");
    EXPECT_EQ(titles(), (std::vector<QString>{"people", "pets"}));
    kit::open_dialogs(&view).back()->cancel();
    QApplication::processEvents();

    // The preview beside it is still the one the next open replaces.
    ASSERT_TRUE(open("plants"));
    EXPECT_EQ(titles(), (std::vector<QString>{"people", "plants"}));
    EXPECT_NE(view.tabs()[1].tab_id, pets);
}

}  // namespace
}  // namespace velmo::ui::content
