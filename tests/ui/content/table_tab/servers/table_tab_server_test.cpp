// The table tab against the PostgreSQL, MariaDB, ClickHouse and TDS test servers: paging edges,
// server sorts, filters of each kind with NULLs, counting, a table dropped under an open tab, and
// commits.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <numeric>

#include "../tab_probes.h"
#include "db/mysql/driver.h"
#include "db/postgres/driver.h"
#include "servers/test_servers.h"
#include "support/qt_application.h"
#include "support/server_drivers.h"
#include "ui/content/editing/commit_preview.h"
#include "ui/content/editing/grid_editor.h"
#include "ui/content/editing/result_editing.h"
#include "ui/content/grid/data_grid.h"
#include "ui/content/table_tab/cell_commands.h"
#include "ui/content/table_tab/filter_bar.h"
#include "ui/content/table_tab/table_tab.h"
#include "ui/kit/dialog.h"
#include "ui/statement_dialog/statement_preview.h"

// Drives whole table tabs, with their grid, editor, filter bar and dialogs, against live database
// servers, and checks the outcome in the widgets and by SQL sent past the tab. Shared procedures
// hold the steps and the tests hand them SQL for one engine. A tab works asynchronously, so a step
// that starts a load, a copy or a commit is followed by pumping Qt events until it has ended.
// Edits must wait until the tab is editable. The clipboard belongs to the whole application, so it
// is cleared or given a marker text before a copy is checked.
VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::content::table_tab {
namespace {

using db::driver::FilterOperator;
using velmo::test::process_events_until;

// A driver and the schema its statements run in. For PostgreSQL that is public; for MariaDB and
// ClickHouse it is the database name, as they have no schemas below a database. The driver is
// shared with the tabs opened on it.
struct Engine {
    std::shared_ptr<db::driver::Driver> driver;
    std::string schema;
};

// Gives nullopt when no driver can be made. The driver's error text is not passed on, so callers
// assert on the optional before they use it.
std::optional<Engine> postgres_engine(const test_servers::PostgresServer& pg) {
    auto driver = velmo::test::postgres_driver_for(pg);
    if (!driver) return std::nullopt;
    return Engine{*driver, "public"};
}

std::optional<Engine> mariadb_engine(const test_servers::MariaDbServer& server) {
    auto driver = velmo::test::mariadb_driver_for(server);
    if (!driver) return std::nullopt;
    return Engine{*driver, server.database};
}

// The process id keeps test processes that share a server from dropping each other's tables.
// Within one process the same stem gives the same name again, for example ttab_4711 twice, so the
// procedures drop a leftover table before they create theirs.
std::string unique(std::string_view stem) {
    return std::string(stem) + "_" + std::to_string(::getpid());
}

// ASSERT leaves just this function: the test is marked as failed, but the caller goes on with its
// next statement. Steps that need the data therefore check for it themselves.
void run(const Engine& e, const std::string& sql) {
    const auto done = e.driver->execute(e.schema, sql, 0);
    ASSERT_TRUE(done) << sql << ": " << done.error().display();
}

// Reads the loaded result from the grid's state. Before a result has arrived the list is empty, so
// front() needs a size check or a load known to give rows.
std::vector<std::string> first_column(const TableTab& tab) {
    std::vector<std::string> out;
    const auto& rows = tab.grid()->state().result();
    if (!rows) return out;
    for (std::size_t r = 0; r < rows->row_count(); ++r)
        out.push_back(db::driver::cell_display_text(rows->cell(r, 0)));
    return out;
}

// Pumps events for up to 15 seconds until the tab has stopped loading. It has to come after the
// call that starts the load, and relies on loading() being true from that call on. A timeout fails
// the test without stopping the caller.
void wait(const TableTab& tab) {
    ASSERT_TRUE(process_events_until([&] { return !tab.loading(); }, 15000));
}

// 2,500 rows: id, grp alternating 'a'/'b', note NULL on every tenth row and "50%_off" on row 7.
void exercise(const Engine& e, const std::string& table) {
    run(e, "DROP TABLE IF EXISTS " + table);
    run(e, "CREATE TABLE " + table + " (id INTEGER PRIMARY KEY, grp VARCHAR(4), note VARCHAR(20))");
    // One statement carries the 2,500 rows, which saves a round trip per row. The ids run from 1
    // without gaps, so page ends and filter counts can be worked out by hand.
    std::string insert = "INSERT INTO " + table + " VALUES ";
    for (int i = 1; i <= 2500; ++i) {
        // The NULLs fall on 10, 20 and so on up to 2500, which makes 250 of them and leaves 2,250
        // notes. The note of row 7 holds both LIKE wildcards, % and _, for the contains search
        // below.
        const std::string note =
            i == 7 ? "'50%_off'" : (i % 10 == 0 ? "NULL" : "'n" + std::to_string(i) + "'");
        // Odd ids get 'a' and even ones 'b'. Row 7 becomes (7,'a','50%_off') and row 10 becomes
        // (10,'b',NULL).
        insert += (i > 1 ? "," : "") +
                  ("(" + std::to_string(i) + ",'" + (i % 2 ? "a" : "b") + "'," + note + ")");
    }
    run(e, insert);

    // With 1000 rows a page, the 2,500 rows make pages of 1000, 1000 and 500.
    TableTab tab(e.driver, {"", e.schema, table}, 1000);
    tab.resize(900, 600);
    tab.show();
    wait(tab);
    EXPECT_EQ(first_column(tab).size(), 1000u);
    // Without a sort the server may return rows in whatever order it likes, and the first id of a
    // page would prove nothing.
    tab.set_sort(db::driver::SortSpec{"id", db::driver::SortDirection::Ascending});
    wait(tab);
    tab.next_page();
    wait(tab);
    tab.next_page();
    wait(tab);
    // The third page starts at 2 * 1000 + 1 = 2001. It is checked with ASSERT because front() on
    // an empty list is undefined, and being the last page it must report that no more follow.
    ASSERT_EQ(first_column(tab).size(), 500u);
    EXPECT_EQ(first_column(tab).front(), "2001");
    EXPECT_FALSE(tab.model().paging().has_more());

    // A new sort also goes back to the first page. Had the tab stayed on the third one, the first
    // id in descending order would be 500 instead of 2500.
    tab.set_sort(db::driver::SortSpec{"id", db::driver::SortDirection::Descending});
    wait(tab);
    EXPECT_EQ(first_column(tab).front(), "2500");

    // A raw filter has no column, so the column is optional; its value is a piece of a WHERE
    // clause instead of something to compare with.
    const auto row = [](std::optional<std::string> column, FilterOperator op, std::string value) {
        return FilterRow{0, std::move(column), op, std::move(value), true};
    };
    // The rows of a case must hold together, as if joined by AND. The count is the number of
    // matches in the whole table, which can be more than a page shows.
    struct Case {
        std::vector<FilterRow> rows;
        std::uint64_t count;
    };
    // Between 10 and 19 with grp 'a' leaves 11, 13, 15, 17 and 19. The In list finds n1 and n2;
    // its third entry contains quotes and OR but is compared as text and matches nothing, as does
    // the last case's value. The raw condition must be kept together when joined: grp 'b' with ids
    // below 5 or above 2496 gives 2, 4, 2498 and 2500. Without brackets around it, AND would bind
    // first and 2497 and 2499 would come too, making 6.
    const Case cases[] = {
        {{row("note", FilterOperator::IsNull, "")}, 250},
        {{row("note", FilterOperator::IsNotNull, "")}, 2250},
        // The wildcards of a contains search are the user's text, not patterns.
        {{row("note", FilterOperator::Contains, "%_")}, 1},
        {{row("id", FilterOperator::Between, "10, 19"), row("grp", FilterOperator::Eq, "a")}, 5},
        {{row("note", FilterOperator::In, "n1, n2, x') OR ('1'='1")}, 2},
        {{row("grp", FilterOperator::Eq, "b"),
          row(std::nullopt, FilterOperator::Raw, "id < 5 OR id > 2496")},
         4},
        {{row("grp", FilterOperator::Eq, "x' OR '1'='1")}, 0},
    };
    for (const auto& c : cases) {
        // The tab gives out its model as const. The cast lets the test put the conditions straight
        // into it, and the test then asks for the page itself.
        auto& model = const_cast<TableTabModel&>(tab.model());
        auto conditions = collect_conditions(c.rows);
        ASSERT_TRUE(conditions) << conditions.error();
        model.apply_filter(std::move(*conditions));
        tab.load_page();
        wait(tab);
        // Counting is a request apart from the page load. Its result is an optional that has no
        // value until the answer arrives; on a timeout the tab's load error text is printed.
        tab.count_rows();
        ASSERT_TRUE(
            process_events_until([&] { return tab.model().row_count().has_value(); }, 15000))
            << tab.findChild<QLabel*>("page-load-error-text")->text().toStdString();
        EXPECT_EQ(*tab.model().row_count(), c.count) << c.rows.back().value;
        // A page stops at 1000 rows: the 2,250 notes that are not NULL count as 2250 but fill a
        // page of 1000, while the 250 NULLs fit on one.
        EXPECT_EQ(first_column(tab).size(), std::min<std::uint64_t>(c.count, 1000));
    }

    // A bad raw WHERE shows the server's error.
    const_cast<TableTabModel&>(tab.model())
        .apply_filter(
            {{"", {db::driver::CellValue::from_text("no_such_column = 1")}, FilterOperator::Raw}});
    // A failed load ends the loading state as well, so the same wait serves for the error case.
    tab.load_page();
    wait(tab);
    EXPECT_TRUE(tab.findChild<QLabel*>("page-load-error-text")->isVisible());

    // The table disappears under the tab: both loads say so, and Retry asks again.
    run(e, "DROP TABLE " + table);
    // Removing the filter takes the bad condition away, so the error that shows now comes from the
    // dropped table. The tab reloads without a call to load_page.
    tab.clear_filter();
    wait(tab);
    EXPECT_TRUE(tab.findChild<QLabel*>("page-load-error-text")->isVisible());
    tab.load_structure();
    // Either outcome ends this wait. The structure's error label is expected just when its load
    // has failed.
    ASSERT_TRUE(process_events_until(
        [&] { return tab.model().structure_state() != StructureState::Loading; }, 15000));
    if (tab.model().structure_state() == StructureState::Failed) {
        EXPECT_TRUE(tab.findChild<QLabel*>("structure_error")->isVisible());
    }
}

std::string scalar(const Engine& e, const std::string& sql) {
    const auto rows = e.driver->execute(e.schema, sql, 10);
    if (!rows || !rows->first_rows() || rows->first_rows()->row_count() == 0) return "<none>";
    return db::driver::cell_display_text(rows->first_rows()->cell(0, 0));
}

// Typed edits, an added row left to the server's generated key and default, a delete, then a
// commit whose second row fails: the error shows and nothing of it is written.
void edit_and_commit(const Engine& e, const std::string& table, const std::string& key_column_sql) {
    run(e, "DROP TABLE IF EXISTS " + table);
    // The three starting rows set qty themselves, so a 7 read later shows that the default was
    // applied. The unique name is what makes the second commit fail.
    run(e, "CREATE TABLE " + table + " (id " + key_column_sql +
               ", name VARCHAR(20) NOT NULL UNIQUE, qty INTEGER NOT NULL DEFAULT 7)");
    run(e, "INSERT INTO " + table + " (name, qty) VALUES ('a', 1), ('b', 2), ('c', 3)");
    TableTab tab(e.driver, {"", e.schema, table}, 100);
    tab.resize(900, 600);
    tab.show();
    wait(tab);
    // The rows can be there before the tab may be edited, so this is waited for separately from
    // the page load.
    ASSERT_TRUE(process_events_until([&] { return tab.editable(); }, 15000));
    tab.set_sort(db::driver::SortSpec{"id", db::driver::SortDirection::Ascending});
    wait(tab);
    auto* editor = tab.editor();
    auto& s = tab.grid()->state();
    // In id order row 0 is 'a', and column 1 is its name.
    ASSERT_TRUE(editor->open_editor(0, 1));
    editor->open_editor_widget()->setText("a2");
    // Qt sends textEdited for typing but not for setText, so the signal is emitted by hand to make
    // the change look like the user's.
    emit editor->open_editor_widget()->textEdited("a2");
    // With true the text is kept as a staged edit; nothing has gone to the server at this point.
    editor->close_editor(true);
    emit tab.grid()->row_action_requested(grid::RowMenuCommand::AddRow, grid::CopyFormat::Tsv, 0);
    // The added row follows the three loaded ones, so its index is 3. Its id and qty are left
    // untouched for the server to fill in.
    ASSERT_TRUE(editor->open_editor(3, 1));
    editor->open_editor_widget()->setText("new");
    emit editor->open_editor_widget()->textEdited("new");
    editor->close_editor(true);
    // Row 2 is 'c'. The delete is staged like the others, which makes three pending changes: one
    // update, one insert and one delete.
    emit tab.grid()->row_action_requested(grid::RowMenuCommand::Delete, grid::CopyFormat::Tsv, 2);
    EXPECT_EQ(tab.pending_count(), 3u);
    ASSERT_TRUE(editor->commit());
    // A commit is followed by a reload of the page. Waiting for the commit alone could let the
    // checks below read the page from before it.
    ASSERT_TRUE(process_events_until(
        [&] { return !tab.committing() && !tab.loading() && tab.pending_count() == 0; }, 15000));
    // The renamed row is looked up by qty, which the edit left at 1, and the added one by its
    // name.
    EXPECT_EQ(scalar(e, "SELECT name FROM " + table + " WHERE qty = 1"), "a2");
    EXPECT_EQ(scalar(e, "SELECT qty FROM " + table + " WHERE name = 'new'"), "7");
    EXPECT_EQ(scalar(e, "SELECT count(*) FROM " + table + " WHERE name = 'c'"), "0");
    // The page read back shows the row as the server wrote it: its generated key and default.
    ASSERT_EQ(s.loaded_rows(), 3u);
    // The page now holds a2, b and new in id order, so row 2 is the added one: its generated id is
    // higher than the first three.
    EXPECT_EQ(db::driver::cell_display_text(*s.loaded_value(2, 2)), "7");
    EXPECT_FALSE(s.loaded_value(2, 0)->is_null());

    // Row 0 renamed fine, row 1 renamed onto 'new', which exists: the unique key refuses it.
    ASSERT_TRUE(editor->open_editor(0, 1));
    editor->open_editor_widget()->setText("fine");
    emit editor->open_editor_widget()->textEdited("fine");
    editor->close_editor(true);
    ASSERT_TRUE(editor->open_editor(1, 1));
    editor->open_editor_widget()->setText("new");
    emit editor->open_editor_widget()->textEdited("new");
    editor->close_editor(true);
    // Both updates go out in one commit. The rename to 'fine' would succeed alone, which is what
    // makes a rollback visible afterwards.
    ASSERT_TRUE(editor->commit());
    // This waits just for the end of the commit, as the refused edits stay pending and their count
    // does not fall to 0.
    ASSERT_TRUE(process_events_until([&] { return !tab.committing(); }, 15000));
    const QStringList toasts = testing::toast_texts(&tab);
    // The rest of the toast is a reason that differs between servers, so the fixed beginning is
    // compared and the whole list printed on failure.
    EXPECT_TRUE(std::any_of(toasts.begin(), toasts.end(), [](const QString& text) {
        return text.startsWith("Commit failed, changes rolled back: ");
    })) << toasts.join("|").toStdString();
    EXPECT_EQ(tab.pending_count(), 2u);  // kept, with the reason
    // No 'fine' on the server means that the first update was undone together with the second,
    // which broke the unique key.
    EXPECT_EQ(scalar(e, "SELECT count(*) FROM " + table + " WHERE name = 'fine'"), "0");
    run(e, "DROP TABLE " + table);
}

TEST(TableTabServers, PostgresEditsCommitWithGeneratedKeys) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    const auto engine = postgres_engine(pg);
    ASSERT_TRUE(engine);
    // A SERIAL column is an integer with a default from a sequence and would accept a given
    // number. GENERATED ALWAYS in the second run refuses one, so there the added row has to be
    // sent without an id.
    edit_and_commit(*engine, unique("tedit_serial"), "SERIAL PRIMARY KEY");
    edit_and_commit(*engine, unique("tedit_identity"),
                    "INTEGER GENERATED ALWAYS AS IDENTITY PRIMARY KEY");
}

TEST(TableTabServers, MariaDbEditsCommitWithGeneratedKeys) {
    VELMO_REQUIRE_SERVER(server, test_servers::mariadb());
    const auto engine = mariadb_engine(server);
    ASSERT_TRUE(engine);
    // The CREATE TABLE names no storage engine, so the rollback checks need a server whose default
    // engine has transactions, as InnoDB has.
    edit_and_commit(*engine, unique("tedit"), "INTEGER AUTO_INCREMENT PRIMARY KEY");
}

// A table on an engine without transactions shows its statements before they run, with the
// engine's warning, even where a commit would run at once; InnoDB commits at once.
TEST(TableTabServers, MariaDbEnginesWithoutTransactionsAlwaysConfirmTheirCommit) {
    VELMO_REQUIRE_SERVER(server, test_servers::mariadb());
    const auto e = mariadb_engine(server);
    ASSERT_TRUE(e);
    // InnoDB is the counterpart to the first three: it has transactions and must commit without a
    // dialog.
    for (const std::string engine : {"MyISAM", "MEMORY", "Aria", "InnoDB"}) {
        SCOPED_TRACE(engine);
        const std::string table = unique("tengine_" + engine);
        run(*e, "DROP TABLE IF EXISTS " + table);
        run(*e, "CREATE TABLE " + table +
                    " (id INTEGER AUTO_INCREMENT PRIMARY KEY, name VARCHAR(20)) ENGINE=" + engine);
        run(*e, "INSERT INTO " + table + " (name) VALUES ('a')");
        TableTab tab(e->driver, {"", e->schema, table}, 100);
        // With write protection off a commit needs no confirmation of its own, so a dialog that
        // still appears is due to the storage engine.
        tab.set_write_protection_source(
            [] { return std::optional(storage::WriteProtection::Off); });
        tab.resize(900, 600);
        tab.show();
        wait(tab);
        ASSERT_TRUE(process_events_until([&] { return tab.editable(); }, 15000));
        // Duplicating row 0 stages one insert. Its id comes from AUTO_INCREMENT, so the copy does
        // not collide with the first row.
        emit tab.grid()->row_action_requested(grid::RowMenuCommand::Duplicate,
                                              grid::CopyFormat::Tsv, 0);
        ASSERT_EQ(tab.pending_count(), 1u);
        // commit() gives true when the commit has started at once and false when it has stopped to
        // ask first.
        const bool started = tab.editor()->commit();
        if (engine == "InnoDB") {
            EXPECT_TRUE(started);
            EXPECT_TRUE(kit::open_dialogs(&tab).isEmpty());
        } else {
            EXPECT_FALSE(started);
            kit::Dialog* dialog = testing::newest_dialog(&tab);
            ASSERT_NE(dialog, nullptr);
            // The dialog can carry more than one notice, so they are gathered and the full
            // warning, with this engine's name in it, is looked for among them.
            QStringList notes;
            for (auto* note : dialog->findChildren<QLabel*>("statement-notice"))
                notes << note->text();
            const QString warning = "This table's storage engine (" +
                                    QString::fromStdString(engine) +
                                    ") does not support transactions: if a statement fails "
                                    "midway, the statements already run cannot be rolled back.";
            EXPECT_TRUE(notes.contains(warning)) << notes.join('|').toStdString();
            // While the dialog is open nothing may have been written: the one row is the original.
            // The click on the confirm button then starts the commit.
            EXPECT_EQ(scalar(*e, "SELECT count(*) FROM " + table), "1");
            QTest::mouseClick(dialog->confirm_button(), Qt::LeftButton);
        }
        // Both paths meet here, the immediate commit and the confirmed one, and both must end with
        // the original and its copy in the table.
        ASSERT_TRUE(process_events_until(
            [&] { return !tab.committing() && !tab.loading() && tab.pending_count() == 0; },
            15000));
        EXPECT_EQ(scalar(*e, "SELECT count(*) FROM " + table), "2");
        run(*e, "DROP TABLE " + table);
    }
}

// ClickHouse has no transactions: a refused commit drops the staged rows and reloads what the
// server holds. The reason must stay in sight after that reload, or the rows vanish unexplained.
TEST(TableTabServers, ClickHouseRefusedCommitKeepsItsReasonThroughTheReload) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto driver = velmo::test::clickhouse_driver_for(ch);
    ASSERT_TRUE(driver) << driver.error().display();
    const Engine e{*driver, ch.database};
    const std::string table = unique("tedit_refused");
    run(e, "DROP TABLE IF EXISTS " + table);
    run(e, "CREATE TABLE " + table +
               " (id UInt32, ts DateTime('Europe/Berlin')) ENGINE = MergeTree ORDER BY id");
    // 00:30 UTC is 02:30 summer time, a local text that 01:30 UTC shows too.
    run(e, "INSERT INTO " + table + " VALUES (1, toDateTime('2024-10-27 00:30:00', 'UTC'))");
    TableTab tab(e.driver, {"", e.schema, table}, 100);
    tab.resize(900, 600);
    tab.show();
    wait(tab);
    ASSERT_TRUE(process_events_until([&] { return tab.editable(); }, 15000));
    auto* editor = tab.editor();
    // The copy takes over the local text 02:30:00, which stands for two moments, and that is why
    // its commit is refused.
    emit tab.grid()->row_action_requested(grid::RowMenuCommand::Duplicate, grid::CopyFormat::Tsv,
                                          0);
    ASSERT_EQ(tab.pending_count(), 1u);
    // False means that the commit waits for its confirmation dialog, which the next step accepts.
    ASSERT_FALSE(editor->commit());
    ASSERT_TRUE(testing::confirm_newest_dialog(&tab));
    // The count falls to 0 here although the commit failed. In edit_and_commit, on servers with
    // transactions, refused changes stay pending instead.
    ASSERT_TRUE(process_events_until(
        [&] { return !tab.committing() && !tab.loading() && tab.pending_count() == 0; }, 15000));
    // The reason is an error toast, which the reload after the failure leaves standing.
    const QStringList toasts = testing::toast_texts(&tab);
    // The beginning differs from the message on servers with transactions, which adds that changes
    // were rolled back. The repeated time must be in the text, as it is the reason for the
    // refusal.
    const auto reason = std::find_if(toasts.begin(), toasts.end(), [](const QString& text) {
        return text.startsWith("Commit failed: ") && text.contains("02:30:00");
    });
    EXPECT_NE(reason, toasts.end()) << toasts.join("|").toStdString();
    EXPECT_EQ(scalar(e, "SELECT count() FROM " + table), "1");
    run(e, "DROP TABLE " + table);
}

// The server's text of every row of a table, as `row_text` writes one, in id order.
std::vector<std::string> row_texts(const Engine& e, const std::string& table,
                                   const std::string& row_text) {
    std::vector<std::string> out;
    const auto rows =
        e.driver->execute(e.schema, "SELECT " + row_text + " FROM " + table + " ORDER BY id", 100);
    // ASSERT cannot be used in a function that returns a value, so EXPECT records the error and
    // the check below returns the empty list. The caller's size check or comparison then fails as
    // well.
    EXPECT_TRUE(rows && rows->first_rows()) << (rows ? "" : rows.error().display());
    if (!rows || !rows->first_rows()) return out;
    for (std::size_t r = 0; r < rows->first_rows()->row_count(); ++r)
        out.push_back(db::driver::cell_display_text(rows->first_rows()->cell(r, 0)));
    return out;
}

// Rows copied as INSERT from a table tab run back on their own server as the rows they were:
// every value written in that engine's SQL (infinities, NaN, minus zero, bytes, backslashes).
void copied_inserts_run_back(const Engine& e, const std::string& columns,
                             const std::vector<std::string>& rows, const std::string& row_text,
                             const std::string& empty_table) {
    const std::string table = unique("tcopy");
    run(e, "DROP TABLE IF EXISTS " + table);
    run(e, "CREATE TABLE " + table + " " + columns);
    for (const auto& row : rows) run(e, "INSERT INTO " + table + " VALUES " + row);
    // Both lists that are compared in the end come from the server through the same expression, so
    // the check does not depend on how the grid shows a value.
    const auto before = row_texts(e, table, row_text);
    // An INSERT that failed in run() does not stop this function, so a missing row is caught here
    // before anything is copied.
    ASSERT_EQ(before.size(), rows.size());
    TableTab tab(e.driver, {"", e.schema, table}, 100);
    tab.resize(900, 600);
    tab.show();
    wait(tab);
    // Sorted by id, grid rows 0 to n - 1 are the test rows in the order in which row_texts lists
    // them.
    tab.set_sort(db::driver::SortSpec{"id", db::driver::SortDirection::Ascending});
    wait(tab);
    ASSERT_TRUE(process_events_until([&] { return tab.editable(); }, 15000));
    // The copy ends at some later time. With the clipboard emptied first, a text found in it shows
    // that the copy has arrived.
    QGuiApplication::clipboard()->clear();
    std::vector<std::size_t> all(rows.size());
    std::iota(all.begin(), all.end(), 0);
    tab.grid()->copy_rows(grid::CopyFormat::Insert, grid::CopyRows::of(all));
    ASSERT_TRUE(process_events_until([] { return !QGuiApplication::clipboard()->text().isEmpty(); },
                                     15000));
    const std::string copied = QGuiApplication::clipboard()->text().toStdString();
    // The rows go but the table stays. DELETE FROM also leaves PostgreSQL's sequences where they
    // are: an identity that started at 5 and gave out 5 and 6 would go on with 7, so getting 5 and
    // 6 back proves that the copied numbers were used.
    run(e, empty_table + " " + table);
    // One statement a line, each ending itself.
    for (std::size_t start = 0; start < copied.size();) {
        // Statements are cut at a semicolon followed by a line break, so no test value may contain
        // that pair. For the last statement find gives npos and min falls back to the closing
        // semicolon. With "A;\nB;" the first end is 1 and "A" runs; start becomes 3, end becomes 4
        // and "B" runs; start is then 6, past the size of 5, and the loop ends.
        const std::size_t end = std::min(copied.find(";\n", start), copied.size() - 1);
        run(e, copied.substr(start, end - start));
        start = end + 2;
    }
    EXPECT_EQ(row_texts(e, table, row_text), before) << copied;
    run(e, "DROP TABLE " + table);
}

TEST(TableTabServers, PostgresRowsCopiedAsInsertRunBack) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    const auto e = postgres_engine(pg);
    ASSERT_TRUE(e);
    // The bytes are read as hex to make them comparable as text, so row 1 reads
    // 1:Infinity:-Infinity:00ff27:a'b\c. concat_ws leaves NULLs out, which shortens row 3 to
    // 3:-0:-0 with the minus signs still there.
    copied_inserts_run_back(*e, "(id integer PRIMARY KEY, f float8, r float4, b bytea, t text)",
                            {"(1, 'Infinity', '-Infinity', '\\x00ff27', 'a''b\\c')",
                             "(2, 'NaN', 'NaN', '\\x', 'x')", "(3, '-0', '-0', NULL, NULL)"},
                            "concat_ws(':', id, f, r, encode(b, 'hex'), t)", "DELETE FROM");
}

// Generated columns are left out of the copied INSERTs (the server computes them again), and
// identity columns keep their numbers.
TEST(TableTabServers, PostgresRowsCopiedAsInsertRunBackWithGeneratedAndIdentityColumns) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    const auto e = postgres_engine(pg);
    ASSERT_TRUE(e);
    // DEFAULT is the one value PostgreSQL accepts for g in an INSERT. Row 1 reads 1:2:4:x once g
    // is computed; row 2 has NULLs after its id and reads 2.
    copied_inserts_run_back(
        *e, "(id integer PRIMARY KEY, a int, g int GENERATED ALWAYS AS (a * 2) STORED, t text)",
        {"(1, 2, DEFAULT, 'x')", "(2, NULL, DEFAULT, NULL)"}, "concat_ws(':', id, a, g, t)",
        "DELETE FROM");
    // An identity column generated always keeps the copied numbers, not new ones.
    copied_inserts_run_back(
        *e, "(id integer GENERATED ALWAYS AS IDENTITY (START WITH 5) PRIMARY KEY, t text)",
        {"(DEFAULT, 'x')", "(DEFAULT, NULL)"}, "concat_ws(':', id, t)", "DELETE FROM");
    // BY DEFAULT lets the INSERT give the id 7 itself. The serial column is no identity but a
    // plain default: it gave out 1, and a copy that left it out would get 2 after the delete.
    copied_inserts_run_back(
        *e, "(id integer GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, s serial, t text)",
        {"(7, DEFAULT, 'x')"}, "concat_ws(':', id, s, t)", "DELETE FROM");
}

TEST(TableTabServers, MariaDbRowsCopiedAsInsertRunBack) {
    VELMO_REQUIRE_SERVER(server, test_servers::mariadb());
    const auto e = mariadb_engine(server);
    ASSERT_TRUE(e);
    // MariaDB reads a backslash in a string as an escape by default, so 'a\\b' in the SQL stores
    // a\b and the copy has to double it again. X'' is an empty value and not NULL. Row 1 reads
    // 1:2.5:00FF27:a\b.
    copied_inserts_run_back(*e, "(id INT PRIMARY KEY, f DOUBLE, b VARBINARY(10), t VARCHAR(10))",
                            {"(1, 2.5, X'00FF27', 'a\\\\b')", "(2, -1e300, X'', 'it''s')"},
                            "CONCAT_WS(':', id, f, HEX(b), t)", "DELETE FROM");
}

TEST(TableTabServers, MariaDbRowsCopiedAsInsertRunBackWithoutGeneratedColumns) {
    VELMO_REQUIRE_SERVER(server, test_servers::mariadb());
    const auto e = mariadb_engine(server);
    ASSERT_TRUE(e);
    // g is stored and v is computed on reading, and neither takes a value from an INSERT. With a =
    // 2 the first row reads 1:2:4:3:x; in the second the NULL in a makes both computed values
    // NULL, and CONCAT_WS leaves them out.
    copied_inserts_run_back(*e,
                            "(id INT PRIMARY KEY, a INT, g INT AS (a * 2) STORED, v INT AS (a + 1) "
                            "VIRTUAL, t VARCHAR(10))",
                            {"(1, 2, DEFAULT, DEFAULT, 'x')", "(2, NULL, DEFAULT, DEFAULT, NULL)"},
                            "CONCAT_WS(':', id, a, g, v, t)", "DELETE FROM");
}

// A duplicated row leaves to the server the columns it computes or numbers itself, which refuse a
// given value: the commit writes the copy, and the server fills them in.
void duplicate_leaves_computed_columns(const Engine& e, const std::string& columns,
                                       const std::string& row_text) {
    const std::string table = unique("tdup_generated");
    run(e, "DROP TABLE IF EXISTS " + table);
    run(e, "CREATE TABLE " + table + " " + columns);
    // Just a and t are named, since the server fills in the id and g. With a = 3, g becomes 6.
    run(e, "INSERT INTO " + table + " (a, t) VALUES (3, 'x')");
    TableTab tab(e.driver, {"", e.schema, table}, 100);
    // Protection has to be off for commit() to start without a dialog, which the ASSERT_TRUE on it
    // below counts on.
    tab.set_write_protection_source([] { return std::optional(storage::WriteProtection::Off); });
    tab.resize(900, 600);
    tab.show();
    wait(tab);
    ASSERT_TRUE(process_events_until([&] { return tab.editable(); }, 15000));
    emit tab.grid()->row_action_requested(grid::RowMenuCommand::Duplicate, grid::CopyFormat::Tsv,
                                          0);
    ASSERT_EQ(tab.pending_count(), 1u);
    ASSERT_TRUE(tab.editor()->commit());
    ASSERT_TRUE(process_events_until(
        [&] { return !tab.committing() && !tab.loading() && tab.pending_count() == 0; }, 15000));
    // The expression leaves out the id, in which the two rows differ. The same text twice shows
    // that the copy has its a and t and that g was computed for it as well.
    EXPECT_EQ(row_texts(e, table, row_text), (std::vector<std::string>{"3:6:x", "3:6:x"}))
        << testing::toast_texts(&tab).join("|").toStdString();
    run(e, "DROP TABLE " + table);
}

TEST(TableTabServers, DuplicatedRowsLeaveGeneratedColumnsToTheServer) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    const auto p = postgres_engine(pg);
    ASSERT_TRUE(p);
    // Both the identity column and g refuse a given value here, so the commit works just when the
    // copy is sent with neither.
    duplicate_leaves_computed_columns(
        *p,
        "(id integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY, a int, "
        "g int GENERATED ALWAYS AS (a * 2) STORED, t text)",
        "concat_ws(':', a, g, t)");
    VELMO_REQUIRE_SERVER(server, test_servers::mariadb());
    const auto m = mariadb_engine(server);
    ASSERT_TRUE(m);
    // AUTO_INCREMENT would accept the copied id and then fail on the duplicate key, while g
    // refuses a value outright. The copy has to leave out both.
    duplicate_leaves_computed_columns(*m,
                                      "(id INT AUTO_INCREMENT PRIMARY KEY, a INT, g INT AS (a * 2) "
                                      "STORED, t VARCHAR(10))",
                                      "CONCAT_WS(':', a, g, t)");
}

// Shows the tab with writes allowed, once its rows can be edited.
void show_writable(TableTab& tab) {
    // An ASSERT in here ends just this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE;
    // otherwise they would carry on with a tab that cannot be edited.
    tab.set_write_protection_source([] { return std::optional(storage::WriteProtection::Off); });
    tab.resize(900, 600);
    tab.show();
    wait(tab);
    ASSERT_TRUE(process_events_until([&] { return tab.editable(); }, 15000));
}

// The rows copied as INSERT, as the clipboard holds them.
void copy_as_insert(TableTab& tab, const grid::CopyRows& rows, std::string& copied) {
    // The text goes back through a reference because ASSERT needs a function that returns void.
    // This is for copies that should succeed: a refused one leaves the clipboard empty until the
    // wait times out, and copied keeps its old value.
    QGuiApplication::clipboard()->clear();
    tab.grid()->copy_rows(grid::CopyFormat::Insert, rows);
    ASSERT_TRUE(process_events_until([] { return !QGuiApplication::clipboard()->text().isEmpty(); },
                                     15000));
    copied = QGuiApplication::clipboard()->text().toStdString();
}

// Both rows show 02:30 summer and winter time, which reads back as the first: the cell's SQL
// literal is refused as its row's INSERT copy is; a time outside the repeated hour copies.
TEST(TableTabServers, ClickHouseLiteralOfARepeatedLocalTimeIsRefusedAsItsInsertIs) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto driver = velmo::test::clickhouse_driver_for(ch);
    ASSERT_TRUE(driver) << driver.error().display();
    const Engine e{*driver, ch.database};
    const std::string table = unique("tedit_repeated_literal");
    run(e, "DROP TABLE IF EXISTS " + table);
    run(e, "CREATE TABLE " + table +
               " (id UInt32, ts DateTime('Europe/Berlin')) ENGINE = MergeTree ORDER BY id");
    // The first two rows are one hour apart and both read 02:30 local time. The third, 11:00 UTC,
    // is 12:00 in winter time and stands for one moment only.
    run(e, "INSERT INTO " + table +
               " VALUES (1, toDateTime('2024-10-27 00:30:00', 'UTC')), (2, "
               "toDateTime('2024-10-27 01:30:00', 'UTC')), (3, toDateTime('2024-10-27 11:00:00', "
               "'UTC'))");
    TableTab tab(e.driver, {"", e.schema, table}, 100);
    ASSERT_NO_FATAL_FAILURE(show_writable(tab));
    // Counts the toasts that name the repeated time, so a refusal can be waited for and a second
    // toast would be noticed.
    const auto refusals = [&] {
        const QStringList toasts = testing::toast_texts(&tab);
        return std::ranges::count_if(toasts,
                                     [](const QString& text) { return text.contains("02:30:00"); });
    };
    // A marker text, unlike an empty clipboard, shows that a refused copy leaves alone what the
    // user had there.
    QGuiApplication::clipboard()->setText("before");
    // Row indexes start at 0, so index 1 is the row with id 2, the later of the two moments.
    tab.grid()->copy_rows(grid::CopyFormat::Insert, grid::CopyRows::of({1}));
    ASSERT_TRUE(process_events_until([&] { return refusals() == 1; }, 15000))
        << testing::toast_texts(&tab).join("|").toStdString();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "before");
    tab.grid()->copy_cell_literal(1, 1);
    // A refused literal puts nothing on the clipboard that could be waited for, so the end of the
    // grid's work is the signal.
    ASSERT_TRUE(process_events_until([&] { return !tab.grid()->busy(); }, 15000));
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "before")
        << testing::toast_texts(&tab).join("|").toStdString();
    QGuiApplication::clipboard()->clear();
    tab.grid()->copy_cell_literal(2, 1);
    ASSERT_TRUE(process_events_until([] { return !QGuiApplication::clipboard()->text().isEmpty(); },
                                     15000));
    // Just the local time is looked for, which leaves open how the literal is written around it.
    EXPECT_NE(QGuiApplication::clipboard()->text().toStdString().find("2024-10-27 12:00:00"),
              std::string::npos)
        << QGuiApplication::clipboard()->text().toStdString();
    run(e, "DROP TABLE " + table);
}

// The row's spatial values in their stored form, their SRID with their points, as hex.
std::vector<std::string> stored_shapes(const Engine& e, const std::string& table, int id) {
    // The cast to varbinary gives the bytes of the type's own format, in which the SRID is a part.
    // Two points with the same text but different SRIDs therefore come out different, which a
    // comparison of their texts would miss.
    const auto rows =
        e.driver->execute(e.schema,
                          "SELECT [id], CAST([shape] AS varbinary(max)) AS [shape], CAST([area] AS "
                          "varbinary(max)) AS [area] FROM [gauges].[" +
                              table + "] WHERE [id] = " + std::to_string(id),
                          10);
    EXPECT_TRUE(rows && rows->first_rows()) << (rows ? "" : rows.error().display());
    // The id must match exactly one row. A missing or doubled row gives an empty list, and the
    // comparison with the original's two values fails.
    if (!rows || !rows->first_rows() || rows->first_rows()->row_count() != 1) return {};
    std::vector<std::string> out;
    // The id comes first in the SELECT and is skipped, so the list is shape, then area. The word
    // NULL cannot be mistaken for a value, as N is no hex digit.
    for (const auto& cell : rows->first_rows()->row(0).subspan(1))
        out.push_back(
            cell.is_null()
                ? "NULL"
                : QByteArray::fromStdString(std::string(cell.payload())).toHex().toStdString());
    return out;
}

// Columns only the grid cannot edit in place (geometry, geography) take a value on the server:
// rows copied as INSERT or duplicated keep theirs, each under its own SRID (a bare text would
// take its type's default), while the grid shows the text.
TEST(TableTabServers, SqlServerRowsCopiedOrDuplicatedKeepTheValuesTheGridCannotEdit) {
    VELMO_REQUIRE_SERVER(tds, test_servers::tds());
    // The name passed on has the process id in it, which keeps runs side by side apart. The test
    // creates no tables and relies on shapes and srids being there in gauges.
    auto driver = velmo::test::sqlserver_driver_for(tds, unique("velmo_srid_copy"));
    ASSERT_TRUE(driver) << driver.error().display();
    const Engine e{*driver, "gauges"};
    struct Case {
        std::string table;
        std::size_t row;
        std::string values;  // of the copied INSERT, after its id
    };
    // A bare text would become a geometry with SRID 0 or a geography with SRID 4326. The first row
    // of srids has just these and would survive that; the first row of shapes, with 3857, and the
    // second of srids, with 3857 and 4269, would not.
    const Case cases[] = {
        {"shapes", 0,
         "geometry::STGeomFromText(N'POINT (1 2)', 3857), "
         "geography::STGeomFromText(N'POINT (2 1)', 4326)"},
        {"srids", 0,
         "geometry::STGeomFromText(N'POINT (1 2)', 0), "
         "geography::STGeomFromText(N'POINT (2 1)', 4326)"},
        {"srids", 1,
         "geometry::STGeomFromText(N'POINT (1 2)', 3857), "
         "geography::STGeomFromText(N'POINT (2 1)', 4269)"},
        {"srids", 2, "NULL, NULL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table + " " + std::to_string(c.row));
        // The ids start at 1, one above the row index. The three ways of writing a row get their
        // own ranges: row 1 is id 2, its INSERT copy 102, its duplicate 202 and its preview 302.
        // As these are higher, ids 1 to 3 keep their places at the front for the next case.
        const int id = static_cast<int>(c.row) + 1;
        TableTab tab(*driver, {"", "gauges", c.table}, 100);
        ASSERT_NO_FATAL_FAILURE(show_writable(tab));
        const auto& state = tab.grid()->state();
        // The grid shows the point without its SRID. Row 2 occurs just in the srids case, where
        // both spatial values are NULL.
        EXPECT_EQ(db::driver::cell_display_text(*state.shown_value(c.row, 1)),
                  c.row == 2 ? "NULL" : "POINT (1 2)");
        std::string copied;
        ASSERT_NO_FATAL_FAILURE(copy_as_insert(tab, grid::CopyRows::of({c.row}), copied));
        const std::string insert =
            "INSERT INTO \"gauges\".\"" + c.table + "\" (\"id\", \"shape\", \"area\") VALUES (";
        // The whole statement is compared, which allows the next step to run the same text with
        // another id in place of the taken one.
        EXPECT_EQ(QString::fromStdString(copied).trimmed().toStdString(),
                  insert + std::to_string(id) + ", " + c.values + ");");
        run(e, insert + std::to_string(100 + id) + ", " + c.values + ")");

        emit tab.grid()->row_action_requested(grid::RowMenuCommand::Duplicate,
                                              grid::CopyFormat::Tsv, c.row);
        ASSERT_EQ(tab.grid()->state().pending.inserted.size(), 1u);
        // The staged row must hold the same values as the row it came from, the id included. An
        // optional without a value would fail this comparison.
        for (std::size_t column = 0; column < state.column_count(); ++column) {
            const db::driver::CellValue* shown = state.shown_value(c.row, column);
            ASSERT_NE(shown, nullptr) << column;
            EXPECT_EQ(state.pending.inserted[0][column], std::optional(*shown)) << column;
        }
        // The commit's preview writes the staged row as the commit does.
        std::vector<db::driver::ColumnValue> staged;
        for (std::size_t column = 0; column < state.column_count(); ++column)
            staged.push_back({state.columns()[column], *state.pending.inserted[0][column]});
        // The preview's row gets an id of its own, since its statement is really run and must not
        // meet the original's key.
        staged[0].value = db::driver::CellValue::from_int(300 + id);
        // The column types go along so that the preview can tell the spatial columns from plain
        // text ones. The key is the id column.
        const auto preview = editing::commit_preview_lines(
            **driver, "gauges", c.table, {db::driver::RowEdit::insert(std::move(staged))},
            {{"id"}, false, std::nullopt}, {{"shape", "geometry"}, {"area", "geography"}});
        ASSERT_EQ(preview.size(), 1u);
        // Running the line shows that the preview is SQL the server accepts, and the stored bytes
        // compared below show that it writes the same values.
        run(e, preview[0]);

        // The copied id would collide with the original's, so it is replaced in the staged row
        // before the commit.
        tab.grid()->state().pending.inserted[0][0] = db::driver::CellValue::from_int(200 + id);
        ASSERT_TRUE(tab.editor()->commit());
        ASSERT_TRUE(process_events_until(
            [&] { return !tab.committing() && !tab.loading() && tab.pending_count() == 0; }, 15000))
            << testing::toast_texts(&tab).join("|").toStdString();

        // The three written rows are compared with the original by their stored bytes. The label
        // after each check tells which way of writing went wrong.
        const auto original = stored_shapes(e, c.table, id);
        ASSERT_EQ(original.size(), 2u);
        EXPECT_EQ(stored_shapes(e, c.table, 100 + id), original) << "copied as INSERT";
        EXPECT_EQ(stored_shapes(e, c.table, 200 + id), original) << "duplicated";
        EXPECT_EQ(stored_shapes(e, c.table, 300 + id), original) << "the commit's preview";
    }
}

// A loaded cell of a column the grid never changes says why when it is opened, whatever makes it
// so: the server computes or numbers its values, or it is read as text the server converts.
TEST(TableTabServers, CellsOfReadOnlyColumnsSayWhyTheyCannotBeEdited) {
    VELMO_REQUIRE_SERVER(tds, test_servers::tds());
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    auto sqlserver = velmo::test::sqlserver_driver_for(tds, unique("velmo_read_only_cells"));
    ASSERT_TRUE(sqlserver) << sqlserver.error().display();
    const Engine mssql{*sqlserver, "dbo"};
    // A cell can be opened only in a loaded row, so totals needs one. Just the amount is given;
    // the identity numbers itself.
    run(mssql, "INSERT INTO [reports].[totals] ([amount]) VALUES (1.5)");
    const auto postgres = postgres_engine(pg);
    const auto mariadb = mariadb_engine(maria);
    ASSERT_TRUE(postgres && mariadb);
    const std::string table = unique("computed_cells");
    run(*postgres, "DROP TABLE IF EXISTS " + table);
    run(*postgres,
        "CREATE TABLE " + table +
            " (id int PRIMARY KEY, a int, twice int GENERATED ALWAYS AS (a * 2) STORED)");
    run(*postgres, "INSERT INTO " + table + " (id, a) VALUES (1, 4)");
    run(*mariadb, "DROP TABLE IF EXISTS " + table);
    run(*mariadb,
        "CREATE TABLE " + table + " (id int PRIMARY KEY, a int, twice int AS (a * 2) VIRTUAL)");
    run(*mariadb, "INSERT INTO " + table + " (id, a) VALUES (1, 4)");

    const QString computed = "The server computes this column's values, so it can't be edited";
    struct Case {
        // Points to an engine that lives in the test function, in two cases inside an optional, so
        // those must outlive the list of cases.
        const Engine* engine;
        std::string schema;
        std::string table;
        std::size_t column;
        QString reason;  // empty: the cell opens
    };
    // The writable columns, amount in totals and a in the two-step table, are the counterparts
    // with no reason. The others cover an identity column, computed ones on three servers, and
    // three SQL Server types that are read as converted text.
    const Case cases[] = {
        {&mssql, "reports", "totals", 0,
         "The server numbers this identity column, so it can't be edited"},
        {&mssql, "reports", "totals", 1, ""},
        {&mssql, "reports", "totals", 2, computed},
        {&mssql, "reports", "totals", 3, computed},
        {&mssql, "gauges", "amounts", 1,
         "This money column is read as text the server converts, so it can't be edited here"},
        {&mssql, "gauges", "amounts", 2,
         "This smallmoney column is read as text the server converts, so it can't be edited here"},
        {&mssql, "gauges", "amounts", 3,
         "This hierarchyid column is read as text the server converts, so it can't be edited "
         "here"},
        {&*postgres, "public", table, 2, computed},
        {&*postgres, "public", table, 1, ""},
        {&*mariadb, maria.database, table, 2, computed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table + " column " + std::to_string(c.column));
        TableTab tab(c.engine->driver, {"", c.schema, c.table}, 100);
        ASSERT_NO_FATAL_FAILURE(show_writable(tab));
        // What kind of column a cell belongs to comes with the table's structure, which loads
        // apart from the rows, so the reason can be tested only once that is there.
        ASSERT_TRUE(process_events_until(
            [&] { return tab.model().structure_state() == StructureState::Loaded; }, 15000));
        const bool opened = tab.editor()->open_editor(0, c.column);
        // The editor is closed without keeping its text, so nothing is staged. This is called in
        // both outcomes, opened or refused.
        tab.editor()->close_editor(false);
        EXPECT_EQ(opened, c.reason.isEmpty());
        // One comparison covers both outcomes: a refused cell shows its reason and nothing else,
        // and an opened one shows no toast. The new tab per case keeps toasts of earlier cases
        // out.
        EXPECT_EQ(testing::toast_texts(&tab).join("|").toStdString(), c.reason.toStdString());
    }
    run(*postgres, "DROP TABLE " + table);
    run(*mariadb, "DROP TABLE " + table);
}

// A query result that cannot be edited (a read-only connection) refuses the sql_variant cell's
// literal as an editable one does; a NULL one copies.
TEST(TableTabServers, SqlServerVariantLiteralsOfAResultThatCannotBeEditedAreRefused) {
    VELMO_REQUIRE_SERVER(tds, test_servers::tds());
    auto driver = velmo::test::sqlserver_driver_for(tds, unique("velmo_variant_result"));
    ASSERT_TRUE(driver) << driver.error().display();
    const std::string statement = "SELECT [id], [v] FROM [gauges].[variants] ORDER BY [id]";
    auto result = (*driver)->execute("gauges", statement, 100);
    ASSERT_TRUE(result && result->first_rows()) << (result ? "" : result.error().display());
    grid::DataGrid grid;
    editing::ResultEditing editing(&grid);
    grid::GridOptions options;
    // There is no table tab here to tell the grid which server it shows, so the dialect is set in
    // its options.
    options.dialect = db::driver::kDialectSqlServer;
    grid.set_result(db::driver::ResultSet(*result->first_rows()), options);
    // Tells the editing which table and column each result column comes from. The result still
    // stays read-only, which the reason checked next confirms.
    ASSERT_TRUE(editing.on_result(*driver, statement,
                                  {db::driver::ColumnOrigin{"gauges", "variants", "id", {}},
                                   db::driver::ColumnOrigin{"gauges", "variants", "v", {}}},
                                  true));
    ASSERT_FALSE(editing.read_only_reason().empty());
    QGuiApplication::clipboard()->setText("before");
    // Row 1 holds a value in v and row 0 a NULL, so the first copy must leave the marker in place
    // and the second must replace it.
    grid.copy_cell_literal(1, 1);
    ASSERT_TRUE(process_events_until([&] { return !grid.busy(); }, 15000));
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "before");
    QGuiApplication::clipboard()->clear();
    grid.copy_cell_literal(0, 1);
    ASSERT_TRUE(process_events_until([] { return !QGuiApplication::clipboard()->text().isEmpty(); },
                                     15000));
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "NULL");
}

// A sql_variant is read as its base type's value, which written back would lose that type (the
// int 42 as a bigint, a datetime as an nvarchar): the row's copy as INSERT, the cell's as SQL
// literal and the commit of its duplicate are refused, naming the column, and nothing is written. A
// NULL one copies.
TEST(TableTabServers, SqlServerVariantValuesAreRefusedByCopiesAndDuplicates) {
    VELMO_REQUIRE_SERVER(tds, test_servers::tds());
    auto driver = velmo::test::sqlserver_driver_for(tds, unique("velmo_variant_copy"));
    ASSERT_TRUE(driver) << driver.error().display();
    TableTab tab(*driver, {"", "gauges", "variants"}, 100);
    ASSERT_NO_FATAL_FAILURE(show_writable(tab));
    const QString refusal = QStringLiteral(
        "Column [v] holds sql_variant values, which cannot be written back with their base types");
    // Counts the toasts that hold the refusal. The counts below rest on each kind of refusal
    // adding one toast or none.
    const auto refusals = [&] {
        const QStringList toasts = testing::toast_texts(&tab);
        return std::ranges::count_if(toasts,
                                     [&](const QString& text) { return text.contains(refusal); });
    };
    QGuiApplication::clipboard()->setText("before");
    tab.grid()->copy_rows(grid::CopyFormat::Insert, grid::CopyRows::of({1}));
    ASSERT_TRUE(process_events_until([&] { return refusals() == 1; }, 15000))
        << testing::toast_texts(&tab).join("|").toStdString();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "before");
    std::string copied;
    // Row 0 has a NULL in v, which has no base type to lose, so its INSERT copy must go through.
    ASSERT_NO_FATAL_FAILURE(copy_as_insert(tab, grid::CopyRows::of({0}), copied));
    EXPECT_EQ(QString::fromStdString(copied).trimmed().toStdString(),
              "INSERT INTO \"gauges\".\"variants\" (\"id\", \"v\") VALUES (1, NULL);");
    // Its Copy as SQL Literal too: the literal 42 would go back as an int whatever the base type
    // was. A NULL one copies.
    QGuiApplication::clipboard()->setText("before");
    tab.grid()->copy_cell_literal(1, 1);
    // Its toast is the INSERT copy's, shown once.
    ASSERT_TRUE(process_events_until([&] { return !tab.grid()->busy(); }, 15000));
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "before");
    QGuiApplication::clipboard()->clear();
    tab.grid()->copy_cell_literal(0, 1);
    ASSERT_TRUE(process_events_until([] { return !QGuiApplication::clipboard()->text().isEmpty(); },
                                     15000));
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "NULL");

    emit tab.grid()->row_action_requested(grid::RowMenuCommand::Duplicate, grid::CopyFormat::Tsv,
                                          1);
    ASSERT_EQ(tab.pending_count(), 1u);
    // The copy gets an id that is still free, so that its commit can be refused for v and not for
    // a duplicate key.
    tab.grid()->state().pending.inserted[0][0] = db::driver::CellValue::from_int(3);
    ASSERT_TRUE(tab.editor()->commit());
    // The wait is for the commit alone: the refused row stays pending, so a wait for a count of 0
    // would time out.
    ASSERT_TRUE(process_events_until([&] { return !tab.committing(); }, 15000));
    // One toast is from the INSERT copy and one from this commit; the refused literal in between
    // added none.
    EXPECT_EQ(refusals(), 2) << testing::toast_texts(&tab).join("|").toStdString();
    EXPECT_EQ(tab.pending_count(), 1u);
    const Engine e{*driver, "gauges"};
    // The two rows are the ones that were there from the start, so the refused commit has written
    // nothing.
    EXPECT_EQ(scalar(e, "SELECT COUNT(*) FROM [gauges].[variants]"), "2");
}

// A row of a table without key holding a geometry or geography cannot be matched by it (the server
// has no = for them): the commit's preview says so, naming the column, as the commit refuses it
// (data_test.cpp); a row whose spatial values are NULL previews its IS NULL match.
TEST(TableTabServers, SqlServerKeylessSpatialEditsPreviewAsTheyCommit) {
    VELMO_REQUIRE_SERVER(tds, test_servers::tds());
    auto driver = velmo::test::sqlserver_driver_for(tds, unique("velmo_spatial_keyless"));
    ASSERT_TRUE(driver) << driver.error().display();
    TableTab tab(*driver, {"", "gauges", "loose_shapes"}, 100);
    ASSERT_NO_FATAL_FAILURE(show_writable(tab));
    const auto& state = tab.grid()->state();
    ASSERT_EQ(state.row_count(), 6u);
    // The types as the grid hands them to the preview.
    editing::PreviewColumnTypes types;
    for (std::size_t c = 0; c < state.column_count(); ++c)
        types.emplace_back(state.columns()[c], state.column_type(c));
    // Without a key a row can be found only by its values, so the whole row as shown, column by
    // column, takes the place of the key.
    const auto whole_row = [&](std::size_t row) {
        std::vector<db::driver::ColumnValue> key;
        for (std::size_t c = 0; c < state.column_count(); ++c)
            key.push_back({state.columns()[c], *state.shown_value(row, c)});
        return key;
    };
    const std::string refusal =
        "Column [shape] holds a geometry value, which SQL Server cannot compare with =: a row of a "
        "table without key cannot be told apart by it, so it is not changed";
    // Row 0 holds a geometry and row 4 has NULL in both spatial columns. The empty list of key
    // columns tells the preview that the table has no key and that the row given is what to match.
    const auto preview = editing::commit_preview_lines(
        **driver, "gauges", "loose_shapes",
        {db::driver::RowEdit::update(whole_row(0),
                                     {{"label", db::driver::CellValue::from_text("A")}}),
         db::driver::RowEdit::update(whole_row(4),
                                     {{"label", db::driver::CellValue::from_text("D")}})},
        {{}, true, std::nullopt}, types);
    ASSERT_EQ(preview.size(), 2u);
    // A refused edit becomes an SQL comment that gives the reason, so running the preview's text
    // would change nothing for it. The second edit still gets its own line.
    EXPECT_EQ(preview[0], "-- Invalid data format: " + refusal);
    // Both spatial columns matched as NULL, the label by its value.
    EXPECT_TRUE(preview[1].starts_with("UPDATE ")) << preview[1];
    // The quote after the name is part of the search, so it matches the end of the quoted column
    // name.
    EXPECT_NE(preview[1].find("shape\" IS NULL"), std::string::npos) << preview[1];
    EXPECT_NE(preview[1].find("area\" IS NULL"), std::string::npos) << preview[1];
}

// Nor has it = for xml, text, ntext or image: a row holding one previews the commit's refusal,
// naming the column; a row holding none of them previews its IS NULL match.
TEST(TableTabServers, SqlServerKeylessEditsOfValuesWithoutEqualityPreviewAsTheyCommit) {
    VELMO_REQUIRE_SERVER(tds, test_servers::tds());
    auto driver = velmo::test::sqlserver_driver_for(tds, unique("velmo_docs_keyless"));
    ASSERT_TRUE(driver) << driver.error().display();
    TableTab tab(*driver, {"", "gauges", "loose_docs"}, 100);
    ASSERT_NO_FATAL_FAILURE(show_writable(tab));
    const auto& state = tab.grid()->state();
    ASSERT_EQ(state.row_count(), 5u);
    editing::PreviewColumnTypes types;
    for (std::size_t c = 0; c < state.column_count(); ++c)
        types.emplace_back(state.columns()[c], state.column_type(c));
    // Builds the same change of label for a given row, with the whole row as its match because the
    // table has no key.
    const auto edit_of = [&](std::size_t row) {
        std::vector<db::driver::ColumnValue> key;
        for (std::size_t c = 0; c < state.column_count(); ++c)
            key.push_back({state.columns()[c], *state.shown_value(row, c)});
        return db::driver::RowEdit::update(std::move(key),
                                           {{"label", db::driver::CellValue::from_text("Q")}});
    };
    const auto preview =
        editing::commit_preview_lines(**driver, "gauges", "loose_docs",
                                      {edit_of(0), edit_of(1), edit_of(2), edit_of(3), edit_of(4)},
                                      {{}, true, std::nullopt}, types);
    ASSERT_EQ(preview.size(), 5u);
    // The position in this list is the row's index: rows 0 to 3 each hold a value of one of the
    // four types. The article belongs to the message, which is compared word for word.
    const std::pair<const char*, const char*> refused[] = {
        {"doc", "an xml"}, {"note", "a text"}, {"memo", "an ntext"}, {"pic", "an image"}};
    for (std::size_t row = 0; row < std::size(refused); ++row)
        EXPECT_EQ(preview[row], std::string("-- Invalid data format: Column [") +
                                    refused[row].first + "] holds " + refused[row].second +
                                    " value, which SQL Server cannot compare with =: a row of a "
                                    "table without key cannot be told apart by it, so it is not "
                                    "changed");
    // Row 4 has none of the four values, so it gives a real UPDATE, and its NULL is matched with
    // IS NULL because = is not true for a NULL.
    EXPECT_TRUE(preview[4].starts_with("UPDATE ")) << preview[4];
    EXPECT_NE(preview[4].find("doc\" IS NULL"), std::string::npos) << preview[4];
}

// Every row of a SQL Server table as the server holds it, its cells joined, in id order.
std::vector<std::string> whole_rows(const Engine& e, const std::string& table) {
    // Joins the cells as the driver shows them with a bar between them, a NULL as the word NULL.
    // The second row of totals thus starts with 2|2.5. Sorting by id puts the newest identity
    // number last.
    std::vector<std::string> out;
    const auto rows = e.driver->execute(e.schema, "SELECT * FROM " + table + " ORDER BY [id]", 100);
    EXPECT_TRUE(rows && rows->first_rows()) << (rows ? "" : rows.error().display());
    if (!rows || !rows->first_rows()) return out;
    const auto& result = *rows->first_rows();
    for (std::size_t r = 0; r < result.row_count(); ++r) {
        std::string row;
        for (std::size_t c = 0; c < result.column_count(); ++c)
            row += (c ? "|" : "") + db::driver::cell_display_text(result.cell(r, c));
        out.push_back(std::move(row));
    }
    return out;
}

// Rows of a SQL Server table with an identity column copy as INSERTs that keep their numbers (the
// server takes them only inside IDENTITY_INSERT) and leave out the computed column and the row
// version; a duplicated row gets the next number from the server.
TEST(TableTabServers, SqlServerIdentityRowsCopyWithTheirNumbersAndDuplicateWithNewOnes) {
    VELMO_REQUIRE_SERVER(tds, test_servers::tds());
    auto driver = velmo::test::sqlserver_driver_for(tds, unique("velmo_identity_copy"));
    ASSERT_TRUE(driver) << driver.error().display();
    const Engine e{*driver, "dbo"};
    // These two rows take the numbers 1 and 2, so the row duplicated below must become 3.
    run(e, "INSERT INTO [reports].[totals] ([amount]) VALUES (1.5), (2.5)");
    struct Case {
        std::string schema;
        std::string table;
        std::string duplicated;  // the new row, as the server numbers it
    };
    // The number at the front is the next one after those in the table: deleting the rows does not
    // set the identity back, and writing them again with their own numbers does not raise it past
    // the highest.
    const Case cases[] = {
        {"dbo", "customers", "4|Ada|ada@example.com|2024-01-05 10:00:00"},
        {"reports", "totals", "3|1.5|NULL|NULL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        const std::string name = "[" + c.schema + "].[" + c.table + "]";
        const std::string identity_insert = "SET IDENTITY_INSERT " + name;
        const auto before = whole_rows(e, name);
        ASSERT_FALSE(before.empty());
        TableTab tab(e.driver, {"", c.schema, c.table}, 100);
        ASSERT_NO_FATAL_FAILURE(show_writable(tab));
        std::string copied;
        ASSERT_NO_FATAL_FAILURE(copy_as_insert(tab, grid::CopyRows::run(0, before.size()), copied));
        // The first line has to switch IDENTITY_INSERT on for this very table before a row with
        // its own number is accepted.
        EXPECT_TRUE(copied.starts_with(identity_insert + " ON;\nINSERT")) << copied;
        // The script must also switch it off again: SQL Server allows it for one table per
        // session, so a copy from another table in the same session would fail otherwise.
        EXPECT_TRUE(copied.ends_with(");\n" + identity_insert + " OFF;")) << copied;
        // The copy runs back as one script in one session, as a query tab runs it.
        run(e, "DELETE FROM " + name);
        // Sent whole, unlike in copied_inserts_run_back, which cuts the copy into statements. The
        // switch holds just for the session that set it.
        run(e, copied);
        EXPECT_EQ(whole_rows(e, name), before) << copied;

        // The grid's rows are the rows written back.
        emit tab.grid()->row_action_requested(grid::RowMenuCommand::Duplicate,
                                              grid::CopyFormat::Tsv, 0);
        ASSERT_EQ(tab.pending_count(), 1u) << testing::toast_texts(&tab).join("|").toStdString();
        ASSERT_TRUE(tab.editor()->commit());
        ASSERT_TRUE(process_events_until(
            [&] { return !tab.committing() && !tab.loading() && tab.pending_count() == 0; },
            15000));
        auto after = whole_rows(e, name);
        ASSERT_EQ(after.size(), before.size() + 1)
            << testing::toast_texts(&tab).join("|").toStdString();
        // The last row in id order is the new one. For totals it repeats the amount 1.5 of row 0
        // under the number 3.
        EXPECT_EQ(after.back(), c.duplicated);
    }
}

TEST(TableTabServers, ClickHouseRowsCopiedAsInsertRunBack) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto driver = velmo::test::clickhouse_driver_for(ch);
    ASSERT_TRUE(driver) << driver.error().display();
    // ClickHouse writes these numbers as the bare words inf and nan, and -0. needs its sign kept.
    // Row 1 reads 1:inf:-inf:a\b, as the doubled backslash stores one. The engine and its sorting
    // key are part of the column text, because they follow the column list directly.
    copied_inserts_run_back(
        Engine{*driver, ch.database},
        "(id Int32, f Float64, r Float32, t String) ENGINE = MergeTree ORDER BY id",
        {"(1, inf, -inf, 'a\\\\b')", "(2, nan, -0., 'x')", "(3, -0., nan, '')"},
        "concat(toString(id), ':', toString(f), ':', toString(r), ':', t)", "TRUNCATE TABLE");
}

// An enumeration column edits through its members; picking one stages it, closing the list
// stages nothing.
TEST(TableTabServers, MariaDbEnumerationsEditThroughTheirMembers) {
    VELMO_REQUIRE_SERVER(server, test_servers::mariadb());
    const auto e = mariadb_engine(server);
    ASSERT_TRUE(e);
    const std::string table = unique("tenum");
    run(*e, "DROP TABLE IF EXISTS " + table);
    run(*e, "CREATE TABLE " + table + " (id INT PRIMARY KEY, size ENUM('small','medium','large'))");
    run(*e, "INSERT INTO " + table + " VALUES (1, 'small')");
    TableTab tab(e->driver, {"", e->schema, table}, 100);
    tab.resize(900, 600);
    tab.show();
    wait(tab);
    ASSERT_TRUE(process_events_until([&] { return tab.editable(); }, 15000));
    const auto& choices = tab.grid()->state().choice_lists;
    ASSERT_TRUE(choices.contains("size"));
    // The members must come in the order of their declaration, since the index used below counts
    // on it.
    EXPECT_EQ(choices.at("size"), (std::vector<std::string>{"small", "medium", "large"}));
    ASSERT_TRUE(tab.editor()->open_editor(0, 1));
    auto* box = tab.grid()->findChild<QComboBox*>("grid-cell-choices");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->currentText(), "small");
    // Qt sends activated for a pick by the user and not for a change made by code, so the test
    // emits it. Index 2 is 'large', and the pick alone stages the edit, with no call to close the
    // editor.
    emit box->activated(2);
    EXPECT_EQ(tab.pending_count(), 1u);
    ASSERT_TRUE(tab.editor()->commit());
    ASSERT_TRUE(process_events_until(
        [&] { return !tab.committing() && !tab.loading() && tab.pending_count() == 0; }, 15000));
    EXPECT_EQ(scalar(*e, "SELECT size FROM " + table + " WHERE id = 1"), "large");
    run(*e, "DROP TABLE " + table);
}

// The grid names each column by the table's declared type, which a page's own result may give
// without its scale or length; a decimal then shows its fixed scale.
void declared_types(const Engine& e, const std::string& table, const std::string& price_type,
                    const std::string& name_type) {
    run(e, "DROP TABLE IF EXISTS " + table);
    run(e, "CREATE TABLE " + table + " (id INTEGER PRIMARY KEY, price NUMERIC(10,2), " +
               "name VARCHAR(20))");
    run(e, "INSERT INTO " + table + " VALUES (1, 12.5, 'a'), (2, 3, 'b')");
    // A page size of 1 puts the second row on a second page, so there is a later page to move to.
    TableTab tab(e.driver, {"", e.schema, table}, 1);
    tab.resize(900, 600);
    tab.show();
    wait(tab);
    // The declared types are known only when the structure has loaded, which is separate from the
    // first page.
    ASSERT_TRUE(process_events_until(
        [&] { return tab.model().structure_state() == StructureState::Loaded; }, 15000));
    // A later page keeps the declared types.
    tab.next_page();
    wait(tab);
    const auto& s = tab.grid()->state();
    EXPECT_EQ(s.column_type(1), price_type);
    EXPECT_EQ(s.column_type(2), name_type);
    run(e, "DROP TABLE " + table);
}

TEST(TableTabServers, PostgresColumnsCarryTheTablesDeclaredTypes) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    const auto engine = postgres_engine(pg);
    ASSERT_TRUE(engine);
    // These are PostgreSQL's own names for the types that the table was declared with,
    // NUMERIC(10,2) and VARCHAR(20).
    declared_types(*engine, unique("ttypes"), "numeric(10,2)", "character varying(20)");
}

TEST(TableTabServers, MariaDbColumnsCarryTheTablesDeclaredTypes) {
    VELMO_REQUIRE_SERVER(server, test_servers::mariadb());
    const auto engine = mariadb_engine(server);
    ASSERT_TRUE(engine);
    // MariaDB treats NUMERIC as DECIMAL and reports it under that name.
    declared_types(*engine, unique("ttypes"), "decimal(10,2)", "varchar(20)");
}

TEST(TableTabServers, PostgresPagesSortsFiltersAndCounts) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    const auto engine = postgres_engine(pg);
    ASSERT_TRUE(engine);
    exercise(*engine, unique("ttab"));
}

TEST(TableTabServers, MariaDbPagesSortsFiltersAndCounts) {
    VELMO_REQUIRE_SERVER(server, test_servers::mariadb());
    const auto engine = mariadb_engine(server);
    ASSERT_TRUE(engine);
    exercise(*engine, unique("ttab"));
}

// The filter bar's SQL preview is text the server itself takes: run as written, it gives the
// first page in the tab's order.
TEST(TableTabServers, FilterPreviewRunsOnEachServer) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    VELMO_REQUIRE_SERVER(tds, test_servers::tds());
    const auto postgres = postgres_engine(pg);
    const auto mariadb = mariadb_engine(maria);
    auto sqlserver = velmo::test::sqlserver_driver_for(
        tds, tds.database + "_preview_" + std::to_string(::getpid()));
    ASSERT_TRUE(postgres && mariadb && sqlserver);
    const std::string table = unique("tpreview");
    // The loop goes over pointers to the two engines, so neither is copied. SQL Server is not
    // among them, as its case uses the customers table.
    for (const auto* e : {&*postgres, &*mariadb}) {
        run(*e, "DROP TABLE IF EXISTS " + table);
        run(*e, "CREATE TABLE " + table + " (id INTEGER PRIMARY KEY, name VARCHAR(20))");
        run(*e, "INSERT INTO " + table + " VALUES (1, 'Ada'), (2, 'Grace'), (3, 'Linus')");
    }
    struct Case {
        Engine engine;
        std::string table;
    };
    // One query and one expected name serve the three servers, so customers must also have Linus
    // as its last name in order.
    const Case cases[] = {
        {*postgres, table}, {*mariadb, table}, {{*sqlserver, "dbo"}, "customers"}};
    db::driver::GridQuery query;
    query.sort = db::driver::SortSpec{"name", db::driver::SortDirection::Descending};
    for (const auto& c : cases) {
        // The page size of 1 must end up in the statement itself, in whatever form the dialect has
        // for it; one row out of three shows that it did.
        const auto text =
            filter_statement(c.engine.driver->dialect(), c.engine.schema, c.table, query, 1);
        ASSERT_TRUE(text) << text.error().display();
        const auto rows = c.engine.driver->execute(c.engine.schema, *text, 10);
        ASSERT_TRUE(rows) << *text << ": " << rows.error().display();
        ASSERT_TRUE(rows->first_rows()) << *text;
        ASSERT_EQ(rows->first_rows()->row_count(), 1u) << *text;
        // Linus comes first in descending order. Ada here would mean that the sort had been lost
        // or turned round.
        EXPECT_EQ(db::driver::cell_display_text(rows->first_rows()->cell(0, 1)), "Linus") << *text;
    }
    for (const auto* e : {&*postgres, &*mariadb}) run(*e, "DROP TABLE " + table);
}

}  // namespace
}  // namespace velmo::ui::content::table_tab

namespace velmo::ui::content::table_tab {
namespace {

// A table (v PRIMARY KEY, note) of two rows, v of a type the server compares by another form than
// its shown value (a single-precision float, a BIT): the cell menu's filters of row 0's v find
// their rows, and the previewed statement of an edit of row 0, run as shown, changes that row.
struct KeyedByCompared {
    std::string type;
    std::string rows;  // SQL of the two rows, row 0's v the smaller
    // Whether the filter bar and its chips show the value as the cell does (a float's own
    // digits); a BIT shows its number there.
    bool filter_shows_cell = false;
};

// Applies the cell menu's filters to row 0's v, then stages an edit of that row and runs the
// previewed statement by hand. The two rows must carry the notes 'a' and 'b', with v in the same
// order, because the checks go by note: the text of v differs from type to type.
void compared_key_finds_its_row(const Engine& e, const KeyedByCompared& c) {
    SCOPED_TRACE(c.type);
    const std::string table = unique("tcmp");
    run(e, "DROP TABLE IF EXISTS " + table);
    run(e, "CREATE TABLE " + table + " (v " + c.type + " PRIMARY KEY, note VARCHAR(20))");
    run(e, "INSERT INTO " + table + " VALUES " + c.rows);
    TableTab tab(e.driver, {"", e.schema, table}, 100);
    tab.resize(900, 600);
    tab.show();
    wait(tab);
    ASSERT_TRUE(process_events_until(
        [&] { return tab.editable() && tab.grid()->state().row_count() == 2; }, 15000));
    // The filtered page has no sort of its own here, so the notes are sorted before they are
    // compared.
    const auto notes_shown = [&] {
        std::vector<std::string> out;
        const auto& s = tab.grid()->state();
        for (std::size_t r = 0; r < s.row_count(); ++r)
            out.push_back(db::driver::cell_display_text(*s.shown_value(r, 1)));
        std::ranges::sort(out);
        return out;
    };
    // With row 0's v the smaller, Eq, In, Le and Between find 'a', while Ne and Gt find 'b'. The
    // order operators matter for floats: a single-precision 0.1 is about 0.1000000015, so against
    // the double 0.1 Eq would find nothing and Gt would find row 0 too.
    const std::vector<std::pair<FilterOperator, std::vector<std::string>>> filters{
        {FilterOperator::Eq, {"a"}}, {FilterOperator::Ne, {"b"}}, {FilterOperator::In, {"a"}},
        {FilterOperator::Le, {"a"}}, {FilterOperator::Gt, {"b"}}, {FilterOperator::Between, {"a"}}};
    for (const auto& [op, expected] : filters) {
        SCOPED_TRACE(static_cast<int>(op));
        // An empty filter brings both rows back, so that row 0 is a loaded cell again before its
        // value is taken for the next operator.
        tab.open_filtered({});
        wait(tab);
        ASSERT_EQ(tab.grid()->state().row_count(), 2u);
        const std::string cell =
            db::driver::cell_display_text(*tab.grid()->state().shown_value(0, 0));
        // The menu's request carries the operator as a number, followed by the row and the column
        // of the cell.
        emit tab.grid()->cell_action_requested(static_cast<std::uint8_t>(op), 0, 0);
        wait(tab);
        EXPECT_EQ(notes_shown(), expected);
        ASSERT_EQ(tab.model().query().conditions.size(), 1u);
        if (c.filter_shows_cell) {
            // Between gets the cell's value as both bounds, so a cell that shows 0.1 gives the
            // text "0.1, 0.1".
            const std::string shown = op == FilterOperator::Between ? cell + ", " + cell : cell;
            EXPECT_EQ(values_text(tab.model().query().conditions.front()), shown);
            const auto bar = tab.filter_bar()->rows();
            ASSERT_EQ(bar.size(), 1u);
            EXPECT_EQ(bar.front().value, shown);
        }
    }
    tab.open_filtered({});
    wait(tab);
    // The edit is meant for the row with the smaller v; this makes sure that row 0 is still that
    // one.
    ASSERT_EQ(db::driver::cell_display_text(*tab.grid()->state().shown_value(0, 1)), "a");
    auto* line = testing::type_into_cell(&tab, 0, 1, "changed");
    ASSERT_NE(line, nullptr);
    // Return ends the cell's editor and stages the new text, as the pending count of 1 then
    // confirms.
    QTest::keyClick(line, Qt::Key_Return);
    ASSERT_EQ(tab.pending_count(), 1u);
    tab.editor()->preview();
    kit::Dialog* shown = testing::newest_dialog(&tab);
    ASSERT_NE(shown, nullptr);
    auto* preview = shown->findChild<statement_dialog::StatementPreview*>();
    ASSERT_NE(preview, nullptr);
    // The statements are read out before the dialog is closed. Rejecting it writes nothing, so a
    // change found on the server later comes from the statement run by hand.
    const QStringList statements = preview->statements();
    shown->reject();
    ASSERT_EQ(statements.size(), 1);
    std::string statement = statements.front().toStdString();
    // The statement is sent without its closing semicolon, if the preview wrote one.
    if (statement.ends_with(';')) statement.pop_back();
    run(e, statement);
    // An UPDATE whose WHERE matches no row is no error to the server, so run() would let it pass.
    // The count shows that the key in the statement really found the row.
    EXPECT_EQ(scalar(e, "SELECT COUNT(*) FROM " + table + " WHERE note = 'changed'"), "1")
        << statement;
    run(e, "DROP TABLE " + table);
}

TEST(TableTabServers, PostgresRealKeyFindsItsRowByFilterAndPreview) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    const auto engine = postgres_engine(pg);
    ASSERT_TRUE(engine);
    // real and float4 are two names for the same type. The second pair covers the ends of its
    // range: the lowest finite value, and 1e-40, which is below the smallest normal one and held
    // with fewer digits.
    for (const KeyedByCompared& c :
         std::vector<KeyedByCompared>{{"real", "(0.1, 'a'), (0.3, 'b')", true},
                                      {"float4", "(-3.4028235e38, 'a'), (1e-40, 'b')", true}})
        compared_key_finds_its_row(*engine, c);
}

TEST(TableTabServers, MariaDbFloatAndBitKeysFindTheirRowsByFilterAndPreview) {
    VELMO_REQUIRE_SERVER(server, test_servers::mariadb());
    const auto engine = mariadb_engine(server);
    ASSERT_TRUE(engine);
    // FLOAT(10) is still single precision in MariaDB and keeps 123456.789 as 123456.7890625. The
    // BIT cases leave the last member false, so the text in the filter bar is not compared with
    // the cell for them.
    for (const KeyedByCompared& c :
         std::vector<KeyedByCompared>{{"FLOAT", "(0.1, 'a'), (0.3, 'b')", true},
                                      {"FLOAT(10)", "(-1e38, 'a'), (123456.789, 'b')", true},
                                      {"BIT(8)", "(65, 'a'), (66, 'b')"},
                                      {"BIT(64)", "(0, 'a'), (x'2700000000005C00', 'b')"}})
        compared_key_finds_its_row(*engine, c);
}

}  // namespace
}  // namespace velmo::ui::content::table_tab

namespace velmo::ui::content::table_tab {
namespace {

// "Go to referenced row" from a single-precision or BIT foreign key opens the row it points at,
// also where the referenced column is a double, which holds the float widened.
struct ReferenceCase {
    std::string name;
    Engine engine;
    // Type of the referenced column. It differs from the child's type just in the case that goes
    // from real to float8, where the values must be equal after widening.
    std::string parent_type;
    std::string child_type;
    std::string values;  // SQL of the parent's (v, note) rows
};

void reference_opens_its_row(const ReferenceCase& c) {
    SCOPED_TRACE(c.name);
    const Engine& e = c.engine;
    const std::string parent = unique("tref_parent");
    const std::string child = unique("tref_child");
    // The child goes first, here and at the end, because a table that a foreign key points at
    // cannot be dropped before the table that holds the key.
    run(e, "DROP TABLE IF EXISTS " + child);
    run(e, "DROP TABLE IF EXISTS " + parent);
    run(e, "CREATE TABLE " + parent + " (v " + c.parent_type + " PRIMARY KEY, note VARCHAR(20))");
    run(e, "CREATE TABLE " + child + " (id INT PRIMARY KEY, v " + c.child_type +
               ", FOREIGN KEY (v) REFERENCES " + parent + " (v))");
    run(e, "INSERT INTO " + parent + " VALUES " + c.values);
    // The child takes v from the parent's row 'a' through the server, so a difference in type is
    // converted there and no literal is written twice.
    run(e, "INSERT INTO " + child + " SELECT 1, v FROM " + parent + " WHERE note = 'a'");
    TableTab from(e.driver, {"", e.schema, child}, 100);
    from.show();
    wait(from);
    // The foreign keys reach the grid's state after the rows, and without them there is no
    // reference to follow.
    ASSERT_TRUE(
        process_events_until([&] { return !from.grid()->state().foreign_keys.empty(); }, 15000));
    // Row 0, column 1 is the child's v. The result names the rows it points at and is turned into
    // a filter for the parent's tab below.
    const auto target = referenced_rows(from.grid()->state(), 0, 1);
    ASSERT_TRUE(target);
    TableTab to(e.driver, {"", e.schema, parent}, 100);
    to.show();
    wait(to);
    // The target's own column type then decides how the value compares.
    ASSERT_TRUE(process_events_until(
        [&] { return to.model().structure_state() == StructureState::Loaded; }, 15000));
    to.open_filtered(referenced_filter(*target));
    wait(to);
    // The parent has two rows, so exactly one proves that the filter was applied and that it
    // matched. A value compared in the wrong precision would leave none.
    ASSERT_EQ(to.grid()->state().row_count(), 1u);
    EXPECT_EQ(db::driver::cell_display_text(*to.grid()->state().shown_value(0, 1)), "a");
    run(e, "DROP TABLE " + child);
    run(e, "DROP TABLE " + parent);
}

TEST(TableTabServers, SingleFloatAndBitReferencesOpenTheirRow) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    const auto postgres = postgres_engine(pg);
    const auto mariadb = mariadb_engine(maria);
    ASSERT_TRUE(postgres && mariadb);
    // The parent's double must be the widened single-precision 0.1, about 0.1000000015. A plain
    // double 0.1 equals no real, and the server would refuse the child's row as a broken
    // reference. No child points at 0.3, so it can stay a plain double.
    const std::string widened = "(CAST(REAL '0.1' AS float8), 'a'), (0.3, 'b')";
    for (const ReferenceCase& c : std::vector<ReferenceCase>{
             {"mariadb float", *mariadb, "FLOAT", "FLOAT", "(0.1, 'a'), (0.3, 'b')"},
             {"mariadb bit", *mariadb, "BIT(8)", "BIT(8)", "(65, 'a'), (66, 'b')"},
             {"postgres real", *postgres, "real", "real", "(0.1, 'a'), (0.3, 'b')"},
             {"postgres real to float8", *postgres, "float8", "real", widened}})
        reference_opens_its_row(c);
}

}  // namespace
}  // namespace velmo::ui::content::table_tab

namespace velmo::ui::content::table_tab {
namespace {

// A value typed into the filter bar compares as a value of its column's type: a single-precision
// float as that float (a double literal never equals it), a MariaDB BIT as its bits, typed as a
// number or a bit literal.
struct TypedFilterCase {
    std::string name;
    Engine engine;
    std::string type;
    std::string rows;           // SQL of (id, v) rows
    std::string table_options;  // after the column list, where the engine wants them
    std::vector<std::pair<FilterRow, std::vector<std::string>>> filters;  // the ids found
};

// A filter on column v, which the tables of these cases share, with the value as the text typed
// into the bar.
FilterRow typed_row(FilterOperator op, std::string value) {
    return FilterRow{0, "v", op, std::move(value), true};
}

void typed_values_find_their_rows(const TypedFilterCase& c) {
    SCOPED_TRACE(c.name);
    const Engine& e = c.engine;
    const std::string table = unique("ttyped");
    // Options after the column list are given just for ClickHouse. Without them id is an INTEGER
    // primary key; with them it is a plain Int32.
    const bool keyed = c.table_options.empty();
    run(e, "DROP TABLE IF EXISTS " + table);
    run(e, "CREATE TABLE " + table + " (id " + (keyed ? "INTEGER PRIMARY KEY" : "Int32") + ", v " +
               c.type + ")" + c.table_options);
    run(e, "INSERT INTO " + table + " VALUES " + c.rows);
    TableTab tab(e.driver, {"", e.schema, table}, 100);
    tab.resize(900, 600);
    tab.show();
    wait(tab);
    // How a typed value is compared depends on the column's type, which comes with the structure,
    // so no filter is applied before it has loaded.
    ASSERT_TRUE(process_events_until(
        [&] { return tab.model().structure_state() == StructureState::Loaded; }, 15000));
    // The expected ids are lists in ascending order, and the sort stays in place while the filters
    // change.
    tab.set_sort(db::driver::SortSpec{"id", db::driver::SortDirection::Ascending});
    wait(tab);
    for (const auto& [row, ids] : c.filters) {
        SCOPED_TRACE(operator_label(row.op) + " " + row.value);
        const auto conditions = collect_conditions({row});
        ASSERT_TRUE(conditions) << conditions.error();
        tab.apply_filter(*conditions);
        wait(tab);
        // Some cases expect no rows, and a failed load might look the same. The error label tells
        // the two apart.
        EXPECT_FALSE(tab.findChild<QLabel*>("page-load-error-text")->isVisible())
            << tab.findChild<QLabel*>("page-load-error-text")->text().toStdString();
        EXPECT_EQ(first_column(tab), ids);
        tab.count_rows();
        ASSERT_TRUE(
            process_events_until([&] { return tab.model().row_count().has_value(); }, 15000));
        // The count is a query of its own and has to read the typed value in the same way as the
        // page did.
        EXPECT_EQ(*tab.model().row_count(), ids.size());
    }
    run(e, "DROP TABLE " + table);
}

// 0.1, -0.3, 123456.789 and 1.5 as single-precision floats, found by the digits they show.
std::vector<std::pair<FilterRow, std::vector<std::string>>> single_filters() {
    // 123456.79 and the stored 123456.789 round to the same single-precision number,
    // 123456.7890625, so Eq finds row 3. Compared as a double, 0.1 would miss row 1 with Eq, Le
    // and In and wrongly include it with Ne and Gt.
    return {{typed_row(FilterOperator::Eq, "0.1"), {"1"}},
            {typed_row(FilterOperator::Eq, "123456.79"), {"3"}},
            {typed_row(FilterOperator::Ne, "0.1"), {"2", "3", "4"}},
            {typed_row(FilterOperator::Lt, "0.1"), {"2"}},
            {typed_row(FilterOperator::Le, "0.1"), {"1", "2"}},
            {typed_row(FilterOperator::Gt, "0.1"), {"3", "4"}},
            {typed_row(FilterOperator::Ge, "1.5"), {"3", "4"}},
            {typed_row(FilterOperator::In, "0.1, 1.5"), {"1", "4"}},
            {typed_row(FilterOperator::Between, "-0.3, 0.1"), {"1", "2"}}};
}

// The ids 1 to 4 are what single_filters() expects, so the rows and the filters have to change
// together.
const std::string kSingleRows = "(1, 0.1), (2, -0.3), (3, 123456.789), (4, 1.5)";

TEST(TableTabServers, TypedSingleFloatsFindTheirRows) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    const auto postgres = postgres_engine(pg);
    const auto mariadb = mariadb_engine(maria);
    auto clickhouse = velmo::test::clickhouse_driver_for(ch);
    ASSERT_TRUE(postgres && mariadb && clickhouse);
    const Engine on_clickhouse{*clickhouse, ch.database};
    // The largest single-precision number is about 3.4e38 and the smallest above zero about
    // 1.4e-45, so 1e39 and 1e-50 fit neither end. Rounded to a float, 1e-50 would become 0 and Eq
    // would wrongly find the row that holds 0.
    for (const TypedFilterCase& c : std::vector<TypedFilterCase>{
             {"postgres real", *postgres, "real", kSingleRows, "", single_filters()},
             {"mariadb float", *mariadb, "FLOAT", kSingleRows, "", single_filters()},
             // A number no float holds stays that number: 0 is less than 1e-50, not equal.
             {"mariadb float out of range",
              *mariadb,
              "FLOAT",
              "(1, 0), (2, 1.5)",
              "",
              {{typed_row(FilterOperator::Eq, "1e-50"), {}},
               {typed_row(FilterOperator::Lt, "1e-50"), {"1"}},
               {typed_row(FilterOperator::Gt, "-1e-50"), {"1", "2"}},
               {typed_row(FilterOperator::Eq, "1e39"), {}},
               {typed_row(FilterOperator::Lt, "1e39"), {"1", "2"}}}},
             {"clickhouse", on_clickhouse, "Float32", kSingleRows, " ENGINE = Memory",
              single_filters()}})
        typed_values_find_their_rows(c);
}

TEST(TableTabServers, TypedMariaDbBitsFindTheirRows) {
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    const auto mariadb = mariadb_engine(maria);
    ASSERT_TRUE(mariadb);
    // The literals are numbers in another notation: b'101' is 5, and 0b1000001, x'41' and 0x41 are
    // 65. Spaces around one are ignored, and B and X may be capitals. Lt b'1000001' asks for less
    // than 65 and finds 5 and 0, ids 1 and 3; Between b'1' and 0x41 runs from 1 to 65 and finds
    // ids 1 and 2, leaving out 0. An In list may mix both notations.
    typed_values_find_their_rows(
        {"bit(8)",
         *mariadb,
         "BIT(8)",
         "(1, 5), (2, 65), (3, 0)",
         "",
         {{typed_row(FilterOperator::Eq, "5"), {"1"}},
          {typed_row(FilterOperator::Eq, "b'101'"), {"1"}},
          {typed_row(FilterOperator::Eq, " 0b1000001 "), {"2"}},
          {typed_row(FilterOperator::Eq, "x'41'"), {"2"}},
          {typed_row(FilterOperator::Eq, "0x41"), {"2"}},
          {typed_row(FilterOperator::Ne, "B'0'"), {"1", "2"}},
          {typed_row(FilterOperator::Lt, "b'1000001'"), {"1", "3"}},
          {typed_row(FilterOperator::Ge, "X'05'"), {"1", "2"}},
          {typed_row(FilterOperator::In, "b'101', 0"), {"1", "3"}},
          {typed_row(FilterOperator::Between, "b'1', 0x41"), {"1", "2"}}}});
}

}  // namespace
}  // namespace velmo::ui::content::table_tab
