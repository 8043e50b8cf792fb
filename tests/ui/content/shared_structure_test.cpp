// The workspace's shared table structures on the offscreen platform: what a table tab read serves
// a query tab's completion, and a refresh, a rename or a schema change makes the next read ask the
// server again.

#include <Qsci/qsciscintilla.h>
#include <gtest/gtest.h>

#include <QTest>
#include <algorithm>

#include "db/sqlite/sqlite_test_file.h"
#include "lib/i18n.h"
#include "support/qt_application.h"
#include "ui/content/content_view.h"
#include "ui/content/query_split.h"
#include "ui/content/query_tab/query_tab.h"
#include "ui/content/table_tab/table_view.h"
#include "ui/sql_editor/completion_controller.h"
#include "ui/sql_editor/completion_popup.h"

namespace velmo::ui::content {
namespace {

class SharedStructure : public db::sqlite::testing::SqliteTestFile {
  protected:
    void SetUp() override {
        SqliteTestFile::SetUp();
        lib::i18n::set_locale("en");
        setup_sql("CREATE TABLE orders (id INTEGER PRIMARY KEY, customer_id INTEGER)");
        driver_ = open_driver();
        ASSERT_TRUE(driver_);
        workspace::ChildContext context;
        context.connection_id = "c1";
        view_ = std::make_unique<ContentView>(context);
        view_->resize(1000, 700);
        view_->show();
        view_->use_session({driver_, "main", "main"});
    }
    void TearDown() override {
        view_.reset();
        SqliteTestFile::TearDown();
    }

    void run(const std::string& sql) { setup_sql(sql); }

    TableView* open_orders() {
        view_->open_table_tab(driver_,
                              {workspace::ObjectRequestKind::OpenTableTab, "main", "", "orders"});
        // The tab enters the strip with its first page.
        if (!test::process_events_until([&] { return !view_->pending_view(); })) return nullptr;
        return qobject_cast<TableView*>(view_->tabs()[*view_->active_index()].view);
    }
    bool cached() const {
        return view_->schema_cache()->get({"c1", "main", "main", "orders"}) != nullptr;
    }

    // The column labels completion offers after "orders." in a new query tab.
    std::vector<std::string> columns_offered() {
        view_->new_query_tab();
        auto* split = view_->query_split(view_->tabs()[*view_->active_index()].tab_id);
        auto* editor = split->panes()[0]->editor();
        auto* controller = editor->findChild<sql_editor::CompletionController*>();
        EXPECT_NE(controller, nullptr);
        if (!controller) return {};
        editor->setFocus();
        QTest::keyClicks(editor->viewport(), "SELECT * FROM orders WHERE orders.");
        // The first answer may come before the columns are read; the popup opens with them.
        EXPECT_TRUE(
            test::process_events_until([&] { return controller->popup()->isVisible(); }, 10000));
        std::vector<std::string> labels;
        for (const auto& item : controller->popup()->items()) labels.push_back(item.label);
        return labels;
    }
    static bool has(const std::vector<std::string>& labels, const std::string& label) {
        return std::ranges::find(labels, label) != labels.end();
    }

    std::shared_ptr<db::driver::Driver> driver_;
    std::unique_ptr<ContentView> view_;
};

TEST_F(SharedStructure, ATableTabsReadServesCompletionUntilTheTabRefreshes) {
    auto* table = open_orders();
    ASSERT_NE(table, nullptr);
    ASSERT_TRUE(test::process_events_until([&] { return cached(); }, 10000));
    // The server changes behind the cache: completion still offers what the tab read.
    run("ALTER TABLE orders ADD COLUMN late_note TEXT");
    auto labels = columns_offered();
    EXPECT_TRUE(has(labels, "customer_id"));
    EXPECT_FALSE(has(labels, "late_note"))
        << "completion read the server, not the shared structure";

    // A refresh drops the entry and reads it again, with the new column.
    view_->activate_tab(view_->tabs()[0].tab_id);
    table->refresh();
    ASSERT_TRUE(test::process_events_until(
        [&] {
            const auto entry = view_->schema_cache()->get({"c1", "main", "main", "orders"});
            return entry && entry->columns.columns.size() == 3;
        },
        10000));
    EXPECT_TRUE(has(columns_offered(), "late_note"));
}

TEST_F(SharedStructure, ASecondTabOfTheTableIsShownFromTheSharedStructure) {
    ASSERT_NE(open_orders(), nullptr);
    ASSERT_TRUE(test::process_events_until([&] { return cached(); }, 10000));
    run("ALTER TABLE orders ADD COLUMN late_note TEXT");
    // The first tab is closed; a new one of the same table takes the kept structure, while its
    // rows (read anew) carry the new column, which the shared structure does not name.
    view_->close_object_tabs({"c1", "main", "", "orders"});
    view_->open_table_tab(driver_,
                          {workspace::ObjectRequestKind::OpenTableTab, "main", "", "orders"});
    // Heard from while the tab waits for its first page to enter the strip.
    auto* again = qobject_cast<TableView*>(view_->pending_view());
    ASSERT_NE(again, nullptr);
    bool shown = false;
    QObject::connect(again->table_tab(), &table_tab::TableTab::structure_shown,
                     [&] { shown = true; });
    ASSERT_TRUE(test::process_events_until([&] { return shown; }, 10000))
        << "a cached structure is still announced";
    EXPECT_EQ(again->table_tab()->model().column_names(),
              (std::vector<std::string>{"id", "customer_id"}));
}

TEST_F(SharedStructure, RenameDropAndSchemaChangesForgetTheKeptStructure) {
    ASSERT_NE(open_orders(), nullptr);
    ASSERT_TRUE(test::process_events_until([&] { return cached(); }, 10000));
    view_->apply_object_event({workspace::ObjectEventKind::DataChanged, "main", "", "orders", {}});
    EXPECT_TRUE(cached()) << "new rows do not change the structure";
    view_->apply_object_event({workspace::ObjectEventKind::Renamed, "main", "", "orders", "sales"});
    EXPECT_FALSE(cached());

    const SchemaKey other_db{"c1", "aux", "aux", "t"};
    const SchemaKey same_db{"c1", "main", "main", "t"};
    const SchemaKey other_connection{"c2", "main", "main", "t"};
    auto cache = view_->schema_cache();
    for (const auto& key : {other_db, same_db, other_connection})
        ASSERT_TRUE(
            cache->insert(key, cache->begin_read(key), std::make_shared<const TableSchema>()));
    const auto read_before = cache->begin_read(same_db);
    cache->retain("c1", "main");
    EXPECT_FALSE(cache->get(same_db));
    EXPECT_TRUE(cache->get(other_db));
    EXPECT_TRUE(cache->get(other_connection));
    EXPECT_FALSE(cache->insert(same_db, read_before, std::make_shared<const TableSchema>()))
        << "a read begun before the change does not put the old structure back";
}

// A restored database may have changed anything in it: the kept structures go and its open
// tables read their rows again.
TEST_F(SharedStructure, ARestoredDatabaseForgetsItsStructuresAndReloadsItsTabs) {
    auto* table = open_orders();
    ASSERT_NE(table, nullptr);
    ASSERT_TRUE(test::process_events_until([&] { return cached(); }, 10000));
    int pages = 0;
    QObject::connect(table->table_tab(), &table_tab::TableTab::page_shown, [&] { ++pages; });
    // The tab's refresh reads the structure again at once: the new column shows it was dropped.
    run("ALTER TABLE orders ADD COLUMN late_note TEXT");
    view_->apply_object_event(
        {workspace::ObjectEventKind::DatabaseRestored, "main", "main", {}, {}});
    EXPECT_TRUE(test::process_events_until(
        [&] {
            const auto entry = view_->schema_cache()->get({"c1", "main", "main", "orders"});
            return entry && entry->columns.columns.size() == 3;
        },
        10000));
    EXPECT_TRUE(test::process_events_until([&] { return pages == 1; }, 10000));
    // Another database's restore leaves the tab alone.
    view_->apply_object_event({workspace::ObjectEventKind::DatabaseRestored, "aux", "aux", {}, {}});
    test::process_events_until([] { return false; }, 300);
    EXPECT_EQ(pages, 1);
}

}  // namespace
}  // namespace velmo::ui::content
