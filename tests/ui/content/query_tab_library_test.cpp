// What a query tab gives the query library: every finished statement goes to the history, the
// save-favourite button opens the form on the selection or the text, and a keyword line expands.

#include <Qsci/qsciscintilla.h>
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "db/explain/explain_format.h"
#include "db/sqlite/sqlite_driver.h"
#include "storage/temp_folder.h"
#include "support/file_drivers.h"
#include "support/qt_application.h"
#include "ui/content/query_tab/keyword_snippets.h"
#include "ui/content/query_tab/query_tab.h"
#include "ui/content/query_tab/toolbar.h"
#include "ui/kit/button.h"
#include "ui/query_library/query_library.h"

namespace velmo::ui::content {
namespace {

using query_library::QueryLibrary;

// Drives a real query tab over SQLite and DuckDB files and checks what reaches the query library,
// and what comes back from it to the editor and its completion. The library is one shared object
// for the suite, so SetUp empties its history and saved queries before it builds a tab. Statements
// run asynchronously: a test starts a run, processes events until the runner is idle, and then
// reads the history, which lists the newest entry first. Clicks on save-favourite end in the
// drafts vector, because SetUp replaces the form opener with a recorder that TearDown must remove.
class QueryTabLibrary : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Static, so that the owner handed to the library outlives each single test.
        static QObject owner;
        QueryLibrary::install(std::nullopt, &owner);
    }
    void SetUp() override {
        library = QueryLibrary::global();
        ASSERT_TRUE(library);
        ASSERT_TRUE(test::process_events_until([&] { return library->loaded(); }));
        library->clear_history();
        // The front is read again on each turn instead of iterating, since every deletion changes
        // the list.
        while (!library->favorites().empty())
            library->delete_favorite(library->favorites().front().id);
        // SQLite takes a zero-length file as an empty database, so creating the file is enough.
        std::ofstream(dir / "db.sqlite").close();
        auto opened = db::sqlite::SqliteDriver::create((dir / "db.sqlite").string());
        ASSERT_TRUE(opened);
        window.resize(1000, 700);
        window.show();
        // The lookup answers nullopt for each connection id, so no guard profile applies to the
        // statements run here.
        tab = new query_tab::QueryTab([](const std::string&) { return std::nullopt; }, &window);
        tab->resize(1000, 700);
        tab->show();
        tab->set_connection("c1", *opened, "main");
        // The opener is shared state and this one captures the fixture, so it must not stay set
        // after the test.
        query_library::set_favorite_form_opener(
            [this](velmo::library::FavoriteDraft draft, QWidget*) {
                drafts.push_back(std::move(draft));
            });
    }
    void TearDown() override {
        query_library::set_favorite_form_opener({});
        // The window is the tab's parent, but a deleted child leaves its parent's list, so it is
        // not deleted twice. After a SetUp that stopped early the pointer is null and the delete
        // does nothing.
        delete tab;
    }

    QueryLibrary* library = nullptr;
    storage::testing::TempFolder scratch;
    // Initialised from scratch, so it has to stay declared after it.
    const std::filesystem::path& dir = scratch.path();
    QWidget window;
    query_tab::QueryTab* tab = nullptr;
    std::vector<velmo::library::FavoriteDraft> drafts;
};

TEST_F(QueryTabLibrary, EveryFinishedStatementIsRecorded) {
    tab->set_sql("SELECT 1; SELECT * FROM missing_table");
    tab->execute(true);
    ASSERT_TRUE(test::process_events_until([&] { return !tab->runner().running(); }, 10000));
    // The failing statement ran last and so stands at index 0, with SELECT 1 behind it at index 1.
    ASSERT_EQ(library->history().size(), 2u);
    const auto& failed = library->history()[0];
    EXPECT_EQ(failed.sql, "SELECT * FROM missing_table");
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.elapsed_ms, 0u);
    const auto& ok = library->history()[1];
    EXPECT_EQ(ok.sql, "SELECT 1");
    EXPECT_TRUE(ok.ok);
    EXPECT_EQ(ok.connection_id, "c1");
    EXPECT_EQ(ok.database, "main");
    EXPECT_GT(ok.executed_at, 0u);
}

// A long script's entries reach the listeners a batch at a time, every one kept in its order.
TEST_F(QueryTabLibrary, ALongRunAllNotifiesTheHistoryPerBatchInOrder) {
    const std::vector<std::pair<const char*, storage::DriverHandle>> engines = {
        {"sqlite", testing::sqlite_file_driver(dir / "db.sqlite")},
        {"duckdb", testing::duckdb_file_driver(dir / "duck.db")}};
    constexpr int kCount = 1000;
    std::string script;
    // Each statement has its own number because the history folds a repeated statement into its
    // earlier entry; equal texts would not add up to kCount entries.
    for (int i = 0; i < kCount; ++i) script += "SELECT " + std::to_string(i) + " AS n;\n";
    for (const auto& [name, driver] : engines) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(driver);
        library->clear_history();
        // Lets notices still queued from the clearing go out before the spy starts counting.
        QCoreApplication::processEvents();
        tab->set_connection("c1", driver, "main");
        QSignalSpy changes(library, &QueryLibrary::changed);
        tab->set_sql(QString::fromStdString(script));
        tab->execute(true);
        ASSERT_TRUE(test::process_events_until([&] { return !tab->runner().running(); }, 60000));
        // The runner can be idle before the library has sent a notice, so this is waited for
        // separately.
        ASSERT_TRUE(test::process_events_until([&] { return changes.count() > 0; }));
        ASSERT_EQ(library->history().size(), static_cast<std::size_t>(kCount));
        for (int i = 0; i < kCount; ++i) {
            // Newest first: statement 0 is at index 999 and statement 999 at index 0.
            const auto& entry = library->history()[static_cast<std::size_t>(kCount - 1 - i)];
            ASSERT_EQ(entry.sql, "SELECT " + std::to_string(i) + " AS n");
            ASSERT_TRUE(entry.ok);
        }
        // Answers are taken many to a turn; one notice per entry would be one per statement.
        EXPECT_LT(changes.count(), kCount);
    }
}

TEST_F(QueryTabLibrary, CancelledStatementsAndExplainHelpersStayOutOfTheHistory) {
    auto history = [&] {
        std::vector<std::string> sql;
        for (const auto& entry : library->history()) sql.push_back(entry.sql);
        return sql;
    };
    auto finish = [&] {
        return test::process_events_until([&] { return !tab->runner().running(); }, 10000);
    };
    // Stopped while the session opens: shown as cancelled, never recorded.
    tab->set_sql("SELECT 1");
    tab->execute(true);
    tab->stop();
    ASSERT_TRUE(finish());
    ASSERT_EQ(tab->results().size(), 1u);
    EXPECT_TRUE(std::holds_alternative<query_tab::InterruptedOutcome>(tab->results()[0].outcome));
    EXPECT_TRUE(history().empty());

    // The setting statements around a SQL Server plan are not history, and the run ends on the
    // explained statement's entry.
    tab->execute_statements({"SELECT 0", "SELECT 1 AS x", "SELECT 2"},
                            db::explain::ExplainFormat::SqlServerShowplan);
    ASSERT_TRUE(finish());
    // The format argument alone makes the first and third statements helpers; here they are plain
    // SELECTs run on SQLite.
    ASSERT_EQ(tab->results().size(), 3u);
    EXPECT_EQ(tab->active_result(), 1u);
    EXPECT_TRUE(tab->results()[1].plan.has_value());
    EXPECT_FALSE(tab->results()[2].plan.has_value());
    EXPECT_EQ(history(), std::vector<std::string>{"SELECT 1 AS x"});

    // A helper statement that fails is recorded (the repeated explained statement is folded
    // into its earlier entry by the history).
    tab->execute_statements({"SELECT 0", "SELECT 1 AS x", "SELECT * FROM missing_table"},
                            db::explain::ExplainFormat::SqlServerShowplan);
    ASSERT_TRUE(finish());
    // Newest first. SELECT 0 succeeded as a helper and is left out, while SELECT 1 AS x appears
    // once although it ran in both calls.
    EXPECT_EQ(history(),
              (std::vector<std::string>{"SELECT * FROM missing_table", "SELECT 1 AS x"}));
}

TEST_F(QueryTabLibrary, SaveFavouriteTakesTheSelectionOrTheText) {
    auto* button = tab->toolbar()->save_favorite_button();
    ASSERT_TRUE(button);
    tab->set_sql("   ");
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(drafts.empty()) << "blank text opens nothing";
    tab->set_sql("SELECT a\nFROM t;\nSELECT b FROM u");
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(drafts.size(), 1u);
    // The default name is the text with its line breaks turned into spaces.
    EXPECT_EQ(drafts[0].name, "SELECT a FROM t; SELECT b FROM u");
    EXPECT_EQ(drafts[0].connection_id, "c1");
    // Lines and columns count from zero: columns 0 to 8 of the third line cover "SELECT b".
    tab->editor()->setSelection(2, 0, 2, 8);
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(drafts.size(), 2u);
    EXPECT_EQ(drafts[1].sql, "SELECT b");
}

TEST_F(QueryTabLibrary, EnterAfterAKeywordLineExpandsIt) {
    // Despite its name the call also stores the query. The fields used here are the name, the SQL,
    // the keyword and, last, the connection id, where nullopt offers the query on every
    // connection.
    ASSERT_TRUE(library->validate_favorite(
        std::nullopt,
        {"Actives", "SELECT * FROM users WHERE active", "actives", "", std::nullopt}));
    ASSERT_TRUE(library->validate_favorite(
        std::nullopt, {"Elsewhere", "SELECT 2", "other", "", std::string("c2")}));
    tab->set_sql("");
    tab->editor()->setFocus();
    QTest::keyClicks(tab->editor(), "other");
    QTest::keyClick(tab->editor(), Qt::Key_Return);
    // Gives an expansion queued by the Enter key its chance to run, so that the unchanged text
    // below means something.
    QCoreApplication::processEvents();
    EXPECT_EQ(tab->sql(), "other\n") << "a keyword of another connection stays";
    tab->set_sql("");
    QTest::keyClicks(tab->editor(), "actives");
    QTest::keyClick(tab->editor(), Qt::Key_Return);
    // Enter may first leave "actives" and a line break in the editor, so the wait lasts until that
    // text is gone.
    ASSERT_TRUE(test::process_events_until([&] { return tab->sql() != "actives\n"; }, 2000));
    EXPECT_EQ(tab->sql(), "SELECT * FROM users WHERE active");
}

TEST_F(QueryTabLibrary, KeywordedSavedQueriesOfTheConnectionAreCompletionSnippets) {
    ASSERT_TRUE(library->validate_favorite(
        std::nullopt,
        {"Actives", "SELECT * FROM users WHERE active", "actives", "", std::nullopt}));
    ASSERT_TRUE(library->validate_favorite(std::nullopt,
                                           {"Mine", "SELECT 1", "mine", "", std::string("c1")}));
    ASSERT_TRUE(library->validate_favorite(
        std::nullopt, {"Elsewhere", "SELECT 2", "other", "", std::string("c2")}));
    // With no keyword there is nothing to type, so this query must not become a snippet.
    ASSERT_TRUE(
        library->validate_favorite(std::nullopt, {"Plain", "SELECT 3", "", "", std::nullopt}));
    const auto described = [this] {
        std::vector<std::string> out;
        for (const auto& snippet : tab->completion()->snippets())
            out.push_back(snippet.label + "|" + snippet.detail + "|" + snippet.body);
        return out;
    };
    std::vector<std::string> expected{"actives|Actives|SELECT * FROM users WHERE active",
                                      "mine|Mine|SELECT 1"};
    std::vector<std::string> got = described();
    // Sorted because the order of the snippets is not what is checked; expected is already in that
    // order.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);

    // A deleted saved query leaves the list at once.
    for (const auto& saved : library->favorites())
        if (saved.name == "Mine") {
            library->delete_favorite(saved.id);
            // The deletion changes the list this loop walks, so the loop must end here.
            break;
        }
    // No events are processed after the deletion, so the list has to be up to date when the call
    // returns.
    EXPECT_EQ(described(), std::vector<std::string>{expected.front()});

    // A tab without a connection takes the global ones only.
    std::vector<velmo::library::SavedQuery> saved(2);
    saved[0].keyword = "g";
    saved[1].keyword = "c";
    saved[1].connection_id = "c1";
    // Only "g" is left, because "c" belongs to c1 and an empty id matches no connection.
    EXPECT_EQ(query_tab::keyword_snippets(saved, "").size(), 1u);
    EXPECT_EQ(query_tab::keyword_snippets(saved, "c1").size(), 2u);
}

}  // namespace
}  // namespace velmo::ui::content
