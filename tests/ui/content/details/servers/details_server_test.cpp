// The details panel against the PostgreSQL and MariaDB test servers: a new row's defaults commit
// as the server's defaults, a choice column edits through its menu, and two databases holding a
// table of the same name keep their own figures, and an editable query result commits from the
// panel.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <chrono>
#include <functional>

#include "db/mysql/driver.h"
#include "db/postgres/driver.h"
#include "servers/test_servers.h"
#include "support/qt_application.h"
#include "support/server_drivers.h"
#include "ui/actions/action.h"
#include "ui/content/details/details_panel.h"
#include "ui/content/editing/cell_editor_dialog.h"
#include "ui/content/editing/grid_editor.h"
#include "ui/content/editing/result_editing.h"
#include "ui/content/grid/data_grid.h"
#include "ui/content/grid/grid_model.h"
#include "ui/content/grid/grid_view.h"
#include "ui/content/query_tab/data_grid_result.h"
#include "ui/content/query_tab/query_tab.h"
#include "ui/content/table_tab/table_tab.h"

// Drives the real panel and tabs in a shown window against live servers. A test makes its own
// table through a driver, opens a tab on it and gives that tab to the panel as its source. Edits
// are then typed or staged, the commit is dispatched from the panel, and the outcome is read back
// with plain SQL on the driver, so a value merely shown by a widget does not count as written.
// Loading, selection and commits finish on the event loop, so steps that depend on them wait for a
// condition first.
VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::content::details {
namespace {

using table_tab::TableTab;
using velmo::test::process_events_until;

// Takes the database apart from the server's other settings, because a PostgreSQL connection is
// bound to one database and one test needs two. A failed connection is recorded here and comes
// back as nullptr, so callers assert on the driver before they use it.
std::shared_ptr<db::driver::Driver> postgres_on(const test_servers::PostgresServer& pg,
                                                const std::string& database) {
    db::postgres::ConnectSettings settings;
    settings.host = pg.host;
    settings.port = static_cast<std::uint16_t>(pg.port);
    settings.user = pg.user;
    settings.password = pg.password;
    settings.database = database;
    settings.tls.mode = db::postgres::TlsMode::Required;
    auto driver = db::postgres::connect(settings);
    EXPECT_TRUE(driver) << (driver ? "" : driver.error().display());
    return driver ? *driver : nullptr;
}

std::shared_ptr<db::driver::Driver> mariadb_of(const test_servers::MariaDbServer& server) {
    auto driver = velmo::test::mariadb_driver_for(server);
    EXPECT_TRUE(driver);
    return driver ? *driver : nullptr;
}

// The assertion returns from this helper only: after a failed statement the calling test is marked
// failed but carries on with its next line.
void run(const std::shared_ptr<db::driver::Driver>& driver,
         const std::optional<std::string>& schema, const std::string& sql) {
    const auto done = driver->execute(schema, sql, 0);
    ASSERT_TRUE(done) << sql << ": " << done.error().display();
}

std::string scalar(const std::shared_ptr<db::driver::Driver>& driver,
                   const std::optional<std::string>& schema, const std::string& sql) {
    const auto rows = driver->execute(schema, sql, 10);
    // The order matters: first_rows() is looked at only once the call has succeeded, and
    // row_count() only once there is a row set.
    if (!rows || !rows->first_rows() || rows->first_rows()->row_count() == 0) return "<none>";
    return db::driver::cell_display_text(rows->first_rows()->cell(0, 0));
}

// The process id keeps test processes running at the same time on one server apart: in process
// 4711, "details_enum" becomes "details_enum_4711". Within one process the same stem gives the
// same name, so each test uses its own stem.
std::string unique(std::string_view stem) {
    return std::string(stem) + "_" + std::to_string(::getpid());
}

// Holds the window that parents the panel and the tabs a test opens. Whatever a test leaves in it
// goes with the window in TearDown.
class DetailsServers : public ::testing::Test {
  protected:
    void SetUp() override {
        window_ = new QWidget;
        auto* line = new QHBoxLayout(window_);
        panel_ =
            new DetailsPanel(workspace::ChildContext{nullptr, nullptr, "server-conn", window_});
        line->addWidget(panel_);
        window_->resize(1200, 700);
        window_->show();
    }
    void TearDown() override { delete window_; }

    // Returns once both the rows and the table's structure are in, since tests ask for editable()
    // straight away. The tab is a child of the window: a test may delete it earlier or leave it to
    // TearDown. A timeout is recorded but the tab is still returned.
    TableTab* open_tab(std::shared_ptr<db::driver::Driver> driver,
                       table_tab::TableAddress address) {
        auto* tab = new TableTab(std::move(driver), std::move(address), 100, window_);
        window_->layout()->addWidget(tab);
        tab->show();
        EXPECT_TRUE(process_events_until(
            [&] {
                return !tab->loading() &&
                       tab->model().structure_state() != table_tab::StructureState::Loading;
            },
            15000));
        return tab;
    }
    // Finds a field's editor by its zero-based column, so in a table (id, name, note) editor(1) is
    // the one for name. It is looked up afresh on each call and is nullptr when no such editor
    // exists.
    QPlainTextEdit* editor(std::size_t column) {
        return panel_->findChild<QPlainTextEdit*>(QStringLiteral("detail-editor-%1").arg(column));
    }
    // Keyboard focus arrives through the event loop and needs an active window, hence the wait
    // before keys are sent.
    void focus(QWidget* widget) {
        widget->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(process_events_until([&] { return widget->hasFocus(); }));
    }
    // Commits by way of the panel, so the tab must already be its source. Waiting for no pending
    // changes as well as for no running commit means that a commit which leaves an edit staged
    // ends in a timeout instead of passing.
    void commit(TableTab* tab) {
        ASSERT_TRUE(actions::dispatch("table_tab::CommitChanges", panel_));
        ASSERT_TRUE(process_events_until(
            [&] { return !tab->committing() && !tab->loading() && tab->pending_count() == 0; },
            15000));
    }
    // Texts of the figure tiles in the order findChildren gives them. The tests read the first as
    // the data size and the last as the row count.
    std::vector<QString> tiles() const {
        std::vector<QString> out;
        for (auto* label : panel_->findChildren<QLabel*>("detail-stat-value"))
            out.push_back(label->text());
        return out;
    }

    QWidget* window_ = nullptr;
    DetailsPanel* panel_ = nullptr;
};

TEST_F(DetailsServers, PostgresNewRowKeepsItsDefaultsAndCommitsThem) {
    VELMO_REQUIRE_SERVER(pg, velmo::test_servers::postgres());
    auto driver = postgres_on(pg, pg.database);
    ASSERT_TRUE(driver);
    const std::string table = unique("details_defaults");
    run(driver, "public", "DROP TABLE IF EXISTS " + table);
    run(driver, "public",
        "CREATE TABLE " + table +
            " (id serial PRIMARY KEY, name text NOT NULL DEFAULT 'anon', "
            "note text DEFAULT 'dflt', qty integer)");
    // The address is database, schema, table.
    TableTab* tab = open_tab(driver, {pg.database, "public", table});
    ASSERT_TRUE(tab->editable());
    panel_->set_source(tab);
    ASSERT_TRUE(actions::dispatch("table_tab::AddRow", tab->grid()->view()));
    // The added row is selected through the event loop. Without this wait the editors looked up
    // next might not be the new row's.
    ASSERT_TRUE(process_events_until(
        [&] { return panel_->selected_row() && panel_->selected_row()->new_row; }));
    // Typing a character and removing it leaves the field empty again. That must still count as
    // "use the default": an empty string would satisfy NOT NULL and be stored in place of 'anon'.
    focus(editor(1));
    QTest::keyClicks(editor(1), "x");
    QTest::keyClick(editor(1), Qt::Key_Backspace);
    // Escape drops the typed text, so "gone" must not reach the server and note keeps its default.
    focus(editor(2));
    QTest::keyClicks(editor(2), "gone");
    QTest::keyClick(editor(2), Qt::Key_Escape);
    // The one value really given. Return stages it, and the check below finds the row by it, as
    // the serial id is not known.
    focus(editor(3));
    QTest::keyClicks(editor(3), "42");
    QTest::keyClick(editor(3), Qt::Key_Return);
    commit(tab);
    // In PostgreSQL, || with a NULL operand gives NULL, so a NULL sent for either column would
    // fail here too, not only a wrong text.
    EXPECT_EQ(
        scalar(driver, "public", "SELECT name || '|' || note FROM " + table + " WHERE qty = 42"),
        "anon|dflt");
    run(driver, "public", "DROP TABLE " + table);
}

TEST_F(DetailsServers, PostgresDatabasesWithASameNamedTableShowTheirOwnFigures) {
    VELMO_REQUIRE_SERVER(pg, velmo::test_servers::postgres());
    auto main = postgres_on(pg, pg.database);
    ASSERT_TRUE(main);
    const std::string other_name = unique("details_other");
    // The database itself is created and dropped from the main connection, as a session cannot
    // drop the database it is connected to.
    run(main, std::nullopt, "DROP DATABASE IF EXISTS " + other_name);
    run(main, std::nullopt, "CREATE DATABASE " + other_name);
    auto other = postgres_on(pg, other_name);
    ASSERT_TRUE(other);
    const std::string table = unique("details_sizes");
    run(main, "public", "DROP TABLE IF EXISTS " + table);
    run(main, "public", "CREATE TABLE " + table + " (id integer PRIMARY KEY)");
    run(main, "public", "INSERT INTO " + table + " SELECT generate_series(1, 3)");
    // ANALYZE brings the server's row estimate in its catalog up to date with the rows just
    // inserted, without waiting for autovacuum to do so.
    run(main, "public", "ANALYZE " + table);
    run(other, "public", "CREATE TABLE " + table + " (id integer PRIMARY KEY)");
    // A count far from the other table's 3 makes a mix-up visible, and is large enough to show the
    // digit grouping, "5,000".
    run(other, "public", "INSERT INTO " + table + " SELECT generate_series(1, 5000)");
    run(other, "public", "ANALYZE " + table);
    {
        TableTab* first = open_tab(main, {pg.database, "public", table});
        TableTab* second = open_tab(other, {other_name, "public", table});
        panel_->set_source(first);
        // The emptiness test comes first because back() on an empty vector is undefined, and the
        // tiles may not be there yet.
        ASSERT_TRUE(
            process_events_until([&] { return !tiles().empty() && tiles().back() == "3"; }, 15000));
        panel_->set_source(second);
        // The panel has just shown "3" for a table with the same schema and name. Figures kept by
        // those names alone would leave "3" standing, and this wait would time out.
        ASSERT_TRUE(process_events_until(
            [&] { return !tiles().empty() && tiles().back() == "5,000"; }, 15000))
            << (tiles().empty() ? "none" : tiles().back().toStdString());
        EXPECT_NE(tiles()[0], QStringLiteral("\u2014")) << "the data size is read";
        // The panel lets go of its source before the tabs are destroyed, so it is not left
        // pointing at a deleted one.
        panel_->set_source(nullptr);
        delete first;
        delete second;
    }
    // PostgreSQL refuses to drop a database that others are connected to. The test gives up its
    // own hold on the second driver first, and FORCE below ends any session still open.
    other.reset();
    run(main, "public", "DROP TABLE " + table);
    run(main, std::nullopt, "DROP DATABASE IF EXISTS " + other_name + " WITH (FORCE)");
}

TEST_F(DetailsServers, MariaDbChoiceColumnEditsThroughItsMenu) {
    VELMO_REQUIRE_SERVER(server, velmo::test_servers::mariadb());
    auto driver = mariadb_of(server);
    ASSERT_TRUE(driver);
    const std::string table = unique("details_enum");
    run(driver, server.database, "DROP TABLE IF EXISTS " + table);
    run(driver, server.database,
        "CREATE TABLE " + table + " (id int PRIMARY KEY, size ENUM('small','large') NULL)");
    run(driver, server.database, "INSERT INTO " + table + " VALUES (1, 'small')");
    // MariaDB has no schemas inside a database, so the database name fills both places of the
    // address.
    TableTab* tab = open_tab(driver, {server.database, server.database, table});
    ASSERT_TRUE(tab->editable());
    panel_->set_source(tab);
    auto* view = tab->grid()->view();
    const QRect cell = view->visualRect(view->model()->index(0, 1));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_TRUE(process_events_until([&] { return panel_->selected_row().has_value(); }));
    auto* button = panel_->findChild<QPushButton*>("detail-enum1");
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isVisible());
    EXPECT_EQ(button->text(), "small");
    QTest::mouseClick(button, Qt::LeftButton);
    QMenu* menu = nullptr;
    // The menu is searched for again on each turn of the wait, since it may not exist yet when the
    // click returns.
    ASSERT_TRUE(process_events_until([&] {
        menu = panel_->findChild<QMenu*>("detail-enum-menu");
        return menu && menu->isVisible();
    }));
    const auto entries = menu->actions();
    ASSERT_EQ(entries.size(), 4);  // small, large, separator, NULL
    // The check mark stands on the cell's present value, 'small'.
    EXPECT_TRUE(entries[0]->isChecked());
    EXPECT_TRUE(entries[2]->isSeparator());
    EXPECT_EQ(entries[3]->text(), "NULL");
    // Triggering an action from code does not close the popup, so the menu is closed by hand.
    entries[1]->trigger();
    menu->close();
    // The button already shows the new choice while it is only staged. The server is asked after
    // the commit.
    EXPECT_EQ(button->text(), "large");
    commit(tab);
    EXPECT_EQ(scalar(driver, server.database, "SELECT size FROM " + table + " WHERE id = 1"),
              "large");
    run(driver, server.database, "DROP TABLE " + table);
}

// A carriage return, CR LF or a paragraph separator in a text value, which a text editor reads as
// a line feed, goes back as it came when another character of the value is typed, in a field of
// the panel and in the cell editor dialog.
TEST_F(DetailsServers, LineBreaksOtherThanLineFeedsGoBackAsTheyCame) {
    VELMO_REQUIRE_SERVER(pg, velmo::test_servers::postgres());
    VELMO_REQUIRE_SERVER(maria, velmo::test_servers::mariadb());
    // What differs between the two servers, so that one test body serves both: where the table
    // lives, its text type, and the SQL that writes and reads exact bytes.
    struct Engine {
        const char* name;
        std::shared_ptr<db::driver::Driver> driver;
        std::optional<std::string> schema;
        std::string database;
        const char* type;
        // SQL for 'a', the UTF-8 bytes `hex`, then 'b'.
        std::function<std::string(const char* hex)> around;
        // SQL for the stored bytes of note as upper-case hex. Comparing hex keeps a changed line
        // break from hiding behind the way a text is displayed.
        const char* hex_of;
    };
    const Engine engines[] = {
        {"PostgreSQL", postgres_on(pg, pg.database), "public", pg.database, "text",
         [](const char* hex) {
             // For "0D0A" this gives 'a' || convert_from('\x0D0A', 'UTF8') || 'b', stored as
             // 610D0A62.
             return "'a' || convert_from('\\x" + std::string(hex) + "', 'UTF8') || 'b'";
         },
         "upper(encode(convert_to(note, 'UTF8'), 'hex'))"},
        {"MariaDB", mariadb_of(maria), maria.database, maria.database, "text CHARACTER SET utf8mb4",
         [](const char* hex) {
             // A 0x literal is a binary string in MariaDB. CONVERT ... USING makes it text, so
             // CONCAT does not yield a binary value.
             return "CONCAT('a', CONVERT(0x" + std::string(hex) + " USING utf8mb4), 'b')";
         },
         "hex(note)"},
    };
    // Each break, and the value's bytes once '!' is typed at its end.
    const std::pair<const char*, const char*> breaks[] = {
        {"0D0A", "610D0A6221"}, {"0D", "610D6221"}, {"E280A9", "61E280A96221"}};
    for (const auto& engine : engines) {
        SCOPED_TRACE(engine.name);
        ASSERT_TRUE(engine.driver);
        const std::string table = unique("details_breaks");
        run(engine.driver, engine.schema, "DROP TABLE IF EXISTS " + table);
        run(engine.driver, engine.schema,
            "CREATE TABLE " + table + " (id int PRIMARY KEY, note " + engine.type + ")");
        // Ids count from 1, so breaks[0] is the row with id 1; shown_row and stored add the same
        // 1.
        for (std::size_t i = 0; i < std::size(breaks); ++i)
            run(engine.driver, engine.schema,
                "INSERT INTO " + table + " VALUES (" + std::to_string(i + 1) + ", " +
                    engine.around(breaks[i].first) + ")");
        TableTab* tab =
            open_tab(engine.driver, {engine.database, engine.schema.value_or(""), table});
        ASSERT_TRUE(tab->editable());
        panel_->set_source(tab);
        // The last engine's dialogs took the window's activation with them.
        window_->activateWindow();
        ASSERT_TRUE(process_events_until([&] { return window_->isActiveWindow(); }));
        auto* view = tab->grid()->view();
        // The grid's row of id `row + 1`: an updated row may come back at another place.
        const auto shown_row = [&](std::size_t row) {
            const auto& state = tab->grid()->state();
            for (std::size_t r = 0; r < state.loaded_rows(); ++r)
                if (db::driver::cell_display_text(*state.shown_value(r, 0)) ==
                    std::to_string(row + 1))
                    return r;
            // Row 0 is returned after the failure is recorded, which gives the caller a valid
            // index to go on with.
            ADD_FAILURE() << "no row " << row + 1;
            return std::size_t{0};
        };
        // Read through the driver, not from the grid, so this is what the server holds.
        const auto stored = [&](std::size_t row) {
            return scalar(engine.driver, engine.schema,
                          std::string("SELECT ") + engine.hex_of + " FROM " + table +
                              " WHERE id = " + std::to_string(row + 1));
        };
        for (std::size_t row = 0; row < std::size(breaks); ++row) {
            SCOPED_TRACE(breaks[row].first);
            // Looked up anew for each break, because the commit of the one before may have moved
            // the rows.
            const std::size_t at = shown_row(row);
            const QRect cell = view->visualRect(
                view->model()->index(static_cast<int>(at), tab->grid()->model()->model_column(1)));
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
            // From the second break on, a row is already selected. Waiting for this very row keeps
            // the keys from going into the previous one's editor.
            ASSERT_TRUE(process_events_until(
                [&] { return panel_->selected_row() && panel_->selected_row()->row == at; }));
            QPlainTextEdit* note = editor(1);
            ASSERT_NE(note, nullptr);
            focus(note);
            // Ctrl+End goes to the end of the whole text. End alone would stop at the end of the
            // current line, which may be before the break.
            QTest::keyClick(note, Qt::Key_End, Qt::ControlModifier);
            QTest::keyClick(note, Qt::Key_Exclam);
            // Return stages the field here and adds no line break: the expected bytes end in 21.
            QTest::keyClick(note, Qt::Key_Return);
            commit(tab);
            EXPECT_EQ(stored(row), breaks[row].second) << "typed in the panel";
        }
        // The cell editor dialog over the values as they are now: one more '!'.
        for (std::size_t row = 0; row < std::size(breaks); ++row) {
            SCOPED_TRACE(breaks[row].first);
            auto* dialog = tab->editor()->open_dialog(shown_row(row), 1);
            ASSERT_NE(dialog, nullptr);
            dialog->editor()->moveCursor(QTextCursor::End);
            QTest::keyClick(dialog->editor(), Qt::Key_Exclam);
            dialog->stage_button()->click();
            // Exactly one staged change shows that the dialog's value arrived, before the commit
            // empties the count again.
            ASSERT_TRUE(process_events_until([&] { return tab->pending_count() == 1; }));
            commit(tab);
            // The panel's '!' is already stored, so the first row goes from 610D0A6221 to
            // 610D0A622121.
            EXPECT_EQ(stored(row), std::string(breaks[row].second) + "21") << "in the dialog";
        }
        panel_->set_source(nullptr);
        delete tab;
        run(engine.driver, engine.schema, "DROP TABLE " + table);
    }
}

// The panel's commit and discard keys act on an editable query result's staged edits as the
// result grid's own buttons do.
TEST_F(DetailsServers, PostgresQueryResultsStagedEditsCommitAndDiscardFromThePanel) {
    VELMO_REQUIRE_SERVER(pg, velmo::test_servers::postgres());
    const auto driver = postgres_on(pg, pg.database);
    const std::optional<std::string> schema = "public";
    ASSERT_TRUE(driver);
    const std::string table = unique("details_result");
    run(driver, schema, "DROP TABLE IF EXISTS " + table);
    run(driver, schema, "CREATE TABLE " + table + " (id int PRIMARY KEY, name varchar(20))");
    run(driver, schema, "INSERT INTO " + table + " VALUES (1, 'one'), (2, 'two')");
    auto* query = new query_tab::QueryTab(
        [](const std::string&) { return query_tab::GuardProfile{}; }, window_);
    window_->layout()->addWidget(query);
    query->show();
    query->set_connection("server-conn", driver, pg.database);
    panel_->set_source(query);
    // grid() gives a more general type. The cast yields nullptr, caught below, if the tab shows
    // another kind of result.
    auto* result = dynamic_cast<query_tab::DataGridResult*>(&query->grid());
    ASSERT_NE(result, nullptr);
    // The spy is in place before the query runs, so a signal sent as soon as the result arrives is
    // not missed.
    QSignalSpy editability(result->editing(), &editing::ResultEditing::editability_changed);
    // ORDER BY fixes the positions used below: row 0 is id 1 and row 1 is id 2.
    query->set_sql(QString::fromStdString("SELECT id, name FROM " + table + " ORDER BY id"));
    query->execute(true);
    ASSERT_TRUE(process_events_until([&] { return !editability.isEmpty(); }, 15000));
    ASSERT_TRUE(editability.front().front().toBool()) << result->read_only_reason();
    auto* view = result->grid()->view();
    // The cursor is set from code and the signal emitted by hand, so the panel learns of the
    // selection without a mouse click.
    view->set_cursor_cell({1, 1});
    emit view->selection_changed();
    ASSERT_TRUE(process_events_until(
        [&] { return panel_->selected_row() && panel_->selected_row()->row == 1; }));

    editing::GridEditor* editor = result->editing()->editor();
    // Row 1, column 1: the name of id 2, 'two' before the edit.
    editor->stage_cells(1, {{1, db::driver::CellValue::from_text("deux")}});
    ASSERT_EQ(result->staged_change_count(), 1u);
    // Focus sits in the panel's search field, away from the grid and its editor, so the action has
    // to find its way through the panel.
    focus(panel_->search_input());
    EXPECT_TRUE(actions::dispatch("table_tab::CommitChanges", panel_));
    ASSERT_TRUE(process_events_until(
        [&] { return !result->committing() && result->staged_change_count() == 0; }, 15000));
    EXPECT_EQ(scalar(driver, schema, "SELECT name FROM " + table + " WHERE id = 2"), "deux");
    // The panel shows the row as written, not as it was before the commit.
    auto* name = panel_->findChild<QLabel*>("detail-value1");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), "deux");

    editor->stage_cells(0, {{1, db::driver::CellValue::from_text("kept out")}});
    ASSERT_EQ(result->staged_change_count(), 1u);
    EXPECT_TRUE(actions::dispatch("table_tab::DiscardChanges", panel_));
    // Discarding needs no server, so the count is checked at once, without a wait.
    EXPECT_EQ(result->staged_change_count(), 0u);
    EXPECT_EQ(scalar(driver, schema, "SELECT name FROM " + table + " WHERE id = 1"), "one");
    // The source is cleared before the query tab is deleted, as with the table tabs.
    panel_->set_source(nullptr);
    delete query;
    run(driver, schema, "DROP TABLE " + table);
}

}  // namespace
}  // namespace velmo::ui::content::details
