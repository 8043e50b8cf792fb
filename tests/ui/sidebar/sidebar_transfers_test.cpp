// The tree's transfer entry points, driven from the menus as a user would: the file prompt, what
// each entry hands its dialog (seen through a stand-in for the dialogs' openers), and what the tree
// and the tabs do when the dialog reports back.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QFileDialog>
#include <QMenu>
#include <fstream>

#include "servers/test_servers.h"
#include "sidebar_fixture.h"
#include "support/qt_application.h"
#include "ui/actions/action.h"
#include "ui/app_state/connection_list.h"
#include "ui/export_dialog/export_dialog.h"
#include "ui/kit/dialog.h"
#include "ui/kit/toast.h"
#include "ui/object_ops/operation_jobs.h"
#include "ui/sidebar/sidebar_view.h"
#include "ui/workspace/workspace.h"

namespace velmo::ui::sidebar {
namespace {

using storage::DbKind;
using workspace::ObjectEvent;
using workspace::ObjectEventKind;
namespace mongo_transfer = content::mongo_transfer_dialog;

// Stands in for every dialog opener and keeps what it was handed.
struct OpenerDouble {
    // Names are appended in the order the openers run and are not cleared within a test, so back()
    // is the latest call and size() the running total that later steps compare against.
    std::vector<std::string> calls;
    // Each target field keeps only the last value handed over. The two SQL openers share `sql` and
    // the five Mongo openers share `mongo`, so a test checks `calls` first to know which call a
    // target came from.
    std::optional<import_dialog::CsvImportTarget> csv;
    // The completion callbacks are stored, not run. The test decides when a dialog reports back
    // and can first change the database to match what a real import or restore would have done.
    import_dialog::CsvImportDone csv_done;
    std::optional<backup_dialog::SqlDatabaseTarget> sql;
    restore_dialog::RestoreDone restore_done;
    std::optional<mongo_transfer::MongoTransferTarget> mongo;
    mongo_transfer::NewCollectionDone new_collection_done;
    mongo_transfer::TransferDone mongo_restore_done;
    std::optional<transfer::mongo::DumpHeader> header;
    // Written only by the openers that take a file. After an export or a backup it still holds the
    // path of an earlier call.
    std::string path;

    // Every lambda captures this object's address, so the double has to stay in place and outlive
    // the view that was given the openers.
    object_ops::TransferOpeners openers() {
        object_ops::TransferOpeners o;
        // The auto parameters take their types from the TransferOpeners member being assigned, so
        // the double need not repeat the target and callback types.
        o.csv_import = [this](auto target, const std::string& p, auto done, QWidget*) {
            calls.push_back("csv_import");
            csv = std::move(target);
            path = p;
            csv_done = std::move(done);
        };
        o.sql_backup = [this](auto target, QWidget*) {
            calls.push_back("sql_backup");
            sql = std::move(target);
        };
        o.sql_restore = [this](auto target, const std::string& p, auto done, QWidget*) {
            calls.push_back("sql_restore");
            sql = std::move(target);
            path = p;
            restore_done = std::move(done);
        };
        o.mongo_import = [this](auto target, const std::string& p, QWidget*) {
            calls.push_back("mongo_import");
            mongo = std::move(target);
            path = p;
        };
        o.mongo_import_new = [this](auto target, const std::string& p, auto done,
                                    QWidget*) -> mongo_transfer::MongoTransferDialog* {
            calls.push_back("mongo_import_new");
            mongo = std::move(target);
            path = p;
            new_collection_done = std::move(done);
            // No real dialog exists to hand back, so whoever calls this opener has to cope with a
            // null result; the export and backup openers below return null as well.
            return nullptr;
        };
        // The QString argument is left unnamed and unrecorded, so no test here can check it.
        o.mongo_export = [this](auto target, const QString&,
                                QWidget*) -> mongo_transfer::MongoTransferDialog* {
            calls.push_back("mongo_export");
            mongo = std::move(target);
            return nullptr;
        };
        o.mongo_backup = [this](auto target, QWidget*) -> mongo_transfer::MongoTransferDialog* {
            calls.push_back("mongo_backup");
            mongo = std::move(target);
            return nullptr;
        };
        o.mongo_restore = [this](auto target, const std::string& p, auto h, auto done, QWidget*) {
            calls.push_back("mongo_restore");
            mongo = std::move(target);
            path = p;
            header = std::move(h);
            mongo_restore_done = std::move(done);
        };
        return o;
    }
};

class SidebarTransfers : public testing::SidebarFixture {
  protected:
    // Builds the tree for a saved record and swaps in the double before a test can start a
    // transfer. The tests save the record under the same id first.
    std::unique_ptr<SidebarView> open(const std::string& id) {
        auto view = sidebar(id);
        view->set_transfer_openers(double_.openers());
        // Both connections capture the fixture and end with the view that sends the signals. Tests
        // hold the view as a local, so it is destroyed before the fixture's vectors.
        QObject::connect(view.get(), &workspace::SidebarPane::object_event,
                         [this](const ObjectEvent& e) { events.push_back(e); });
        QObject::connect(view.get(), &workspace::SidebarPane::object_requested,
                         [this](const workspace::ObjectRequest& r) { requests.push_back(r); });
        return view;
    }
    // Pumps events until a file dialog under the view's window is visible, searching again on each
    // pass because the dialog may not exist yet. On a timeout it returns whatever the last pass
    // found: null, or a dialog that is still hidden.
    static QFileDialog* prompt(SidebarView& view) {
        QFileDialog* found = nullptr;
        test::process_events_until([&] {
            found = view.window()->findChild<QFileDialog*>();
            return found && found->isVisible();
        });
        return found;
    }
    // Answers the open prompt with `path`, checking its button first.
    static void choose(SidebarView& view, const std::filesystem::path& path,
                       const QString& button) {
        auto* dialog = prompt(view);
        // An ASSERT in a helper leaves only the helper, not the test that called it. Callers
        // therefore check `calls` afterwards, which fails if no prompt was answered.
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->labelText(QFileDialog::Accept), button);
        dialog->selectFile(QString::fromStdString(path.string()));
        // QFileDialog declares accept() protected while QDialog has it public. The cast makes the
        // call compile, and virtual dispatch still runs the file dialog's own version.
        static_cast<QDialog*>(dialog)->accept();
        // Waits up to two seconds for the dialog object to be gone, not just hidden. findChild
        // returns a single match, so a leftover dialog could be found in place of the next prompt.
        // The wait's result is ignored, so running out of time does not fail the test here.
        test::process_events_until([&] { return !view.window()->findChild<QFileDialog*>(); }, 2000);
    }
    // Matches the whole text, including the single-character ellipsis, and returns null when no
    // entry has it. The entry is not triggered, so the caller can check whether it is enabled
    // first.
    static QAction* panel_entry(QMenu& menu, const QString& text) {
        for (QAction* action : menu.actions())
            if (action->text() == text) return action;
        return nullptr;
    }
    // Polls for up to 15 seconds and looks the overlay up on every pass, since it may not exist
    // before the first notice.
    static bool toast_shown(SidebarView& view, const QString& text) {
        return test::process_events_until(
            [&] {
                auto* overlay = kit::ToastOverlay::find(view.window());
                return overlay && overlay->toast_with_text(text);
            },
            15000);
    }
    std::filesystem::path file(const std::string& name, const std::string& first_line) {
        const auto path = folder / name;
        // The temporary stream closes at the end of this statement, so the line is on disk before
        // the path is returned.
        std::ofstream(path) << first_line << "\n";
        return path;
    }

    OpenerDouble double_;
    std::vector<ObjectEvent> events;
    std::vector<workspace::ObjectRequest> requests;
};

TEST_F(SidebarTransfers, CsvImportIntoATableAndAsANewTable) {
    auto r = sqlite_record("tr1");
    save({r});
    auto view = open("tr1");
    const auto orders = tree_row_id("tbl", {"main", "orders"});
    ASSERT_TRUE(wait_for_row(*view, orders));
    const auto csv = file("orders.csv", "id,total");

    // Into the table: the file prompt, then the dialog gets the table and the file.
    run_menu_entry(*view, orders, "Import from CSV…");
    choose(*view, csv, "Import");
    // No extra wait is needed: choose() pumps events until the prompt is gone, and the opener is
    // expected to have run by then.
    ASSERT_EQ(double_.calls, std::vector<std::string>{"csv_import"});
    EXPECT_EQ(double_.csv->connection_name, "Shop tr1");
    EXPECT_EQ(double_.csv->schema, "main");
    EXPECT_EQ(double_.csv->table, "orders");
    EXPECT_FALSE(double_.csv->new_table);
    // The record keeps the protection it was created with; the Postgres test below sets Confirm
    // and expects true here.
    EXPECT_FALSE(double_.csv->confirm_writes);
    EXPECT_EQ(double_.csv->kind, DbKind::Sqlite);
    EXPECT_EQ(std::filesystem::path(double_.path), csv);
    // The opener reaches the connection's driver.
    auto driver = double_.csv->opener();
    // The message after << is evaluated only when the assertion fails, so error() is not asked of
    // a driver that opened.
    ASSERT_TRUE(driver) << driver.error();
    EXPECT_EQ((*driver)->dialect(), 2);
    // A finished import asks the table's tabs to reload.
    double_.csv_done("orders");
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().kind, ObjectEventKind::DataChanged);
    EXPECT_EQ(events.back().name, "orders");

    // As a new table, from the database menu (and below from the Tables folder's).
    const auto import_as_new_table = [&](QMenu& menu, std::size_t calls) {
        // `calls` is the expected total after this import, not an increment: the import into
        // orders made it 1, the database menu makes it 2 and the Tables folder makes it 3.
        auto* entry = panel_entry(menu, "Import CSV as New Table…");
        ASSERT_TRUE(entry);
        EXPECT_TRUE(entry->isEnabled());
        entry->trigger();
        choose(*view, csv, "Import");
        ASSERT_EQ(double_.calls.size(), calls);
        EXPECT_TRUE(double_.csv->new_table);
        EXPECT_EQ(double_.csv->schema, "main");
        // The target carries no name for a new table. The tree first learns it from the argument
        // of csv_done, "fresh" below.
        EXPECT_EQ(double_.csv->table, "");
    };
    // The empty row id asks for the database's own menu. The test owns the menu that row_menu
    // returns, hence the unique_ptr.
    std::unique_ptr<QMenu> menu(view->row_menu(""));
    import_as_new_table(*menu, 2);
    // The double imports nothing, so the test creates the table itself. This has to come before
    // csv_done, or the reload it causes could find no "fresh" row to show.
    first_cell(r, "CREATE TABLE fresh (id INTEGER)");
    double_.csv_done("fresh");
    // The tree reloads, the new table becomes the selected object and opens.
    ASSERT_TRUE(wait_for_row(*view, tree_row_id("tbl", {"main", "fresh"})));
    EXPECT_EQ(view->model().selected_table, (TableKey{"main", "fresh"}));
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().kind, workspace::ObjectRequestKind::OpenTableTab);
    EXPECT_EQ(requests.back().table, "fresh");
    EXPECT_EQ(events.back().kind, ObjectEventKind::DataChanged);
    EXPECT_EQ(events.back().name, "fresh");

    // The Tables folder's menu offers the same import beside New Table….
    std::unique_ptr<QMenu> folder_menu(view->row_menu(tree_row_id("folder", {"tables"})));
    QStringList folder_entries;
    for (const auto* action : folder_menu->actions()) folder_entries << action->text();
    EXPECT_EQ(folder_entries, (QStringList{"New Table…", "Import CSV as New Table…"}));
    import_as_new_table(*folder_menu, 3);

    // Cancelling the prompt leaves everything as it was, without a notice.
    run_menu_entry(*view, orders, "Import from CSV…");
    auto* dialog = prompt(*view);
    ASSERT_TRUE(dialog);
    dialog->reject();
    // Lets anything queued by the rejection run before the checks that nothing happened.
    QCoreApplication::processEvents();
    EXPECT_EQ(double_.calls.size(), 3u);
    auto* overlay = kit::ToastOverlay::find(view->window());
    // The overlay may never have been created, so having none counts the same as having an empty
    // one.
    EXPECT_TRUE(!overlay || overlay->toasts().empty());
}

TEST_F(SidebarTransfers, ReadOnlyConnectionsImportAndRestoreNothing) {
    auto r = sqlite_record("tr2");
    save({r});
    auto view = open("tr2");
    const auto orders = tree_row_id("tbl", {"main", "orders"});
    ASSERT_TRUE(wait_for_row(*view, orders));
    const auto csv = file("in.csv", "id");

    // The protection is raised while the prompt is open: the chosen file is dropped.
    run_menu_entry(*view, orders, "Import from CSV…");
    // The prompt has to be up before the protection changes; this shows that the entry was started
    // while writes were still allowed.
    ASSERT_TRUE(prompt(*view));
    auto read_only = r;
    read_only.write_protection = storage::WriteProtection::ReadOnly;
    // The change goes both to the stored record and, on the next line, to the open view, whose
    // prompt is still waiting for an answer.
    save({read_only});
    view->apply_connection_update(read_only);
    choose(*view, csv, "Import");
    EXPECT_TRUE(toast_shown(*view, "Read-only connection; cannot import data"));
    EXPECT_TRUE(double_.calls.empty());
    ASSERT_TRUE(list_loaded(*view));

    // Now read-only: the new-table import is off in the database and the Tables folder's menus,
    // a restore asks for nothing, a backup still runs.
    ASSERT_TRUE(wait_for_row(*view, tree_row_id("folder", {"tables"})));
    // The empty string stands for the database menu, the other id for the Tables folder.
    for (const auto& row : {std::string(), tree_row_id("folder", {"tables"})}) {
        std::unique_ptr<QMenu> menu(view->row_menu(row));
        ASSERT_TRUE(menu) << row;
        auto* entry = panel_entry(*menu, "Import CSV as New Table…");
        ASSERT_TRUE(entry) << row;
        EXPECT_FALSE(entry->isEnabled()) << row;
    }
    view->start_restore();
    // Gives a prompt that was opened through a queued event the chance to appear, so its absence
    // below means something.
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->window()->findChild<QFileDialog*>());
    view->start_backup();
    // Comparing the whole list also shows that neither the dropped import nor the refused restore
    // reached an opener.
    EXPECT_EQ(double_.calls, std::vector<std::string>{"sql_backup"});
}

TEST_F(SidebarTransfers, RestoreAsksForTheFileAndTheTreeFollows) {
    auto r = sqlite_record("tr3");
    save({r});
    auto view = open("tr3");
    ASSERT_TRUE(wait_for_row(*view, tree_row_id("tbl", {"main", "orders"})));
    ASSERT_TRUE(list_loaded(*view));
    const auto backup = file("shop.sql", "CREATE TABLE restored (id INTEGER);");

    view->start_backup();
    ASSERT_EQ(double_.calls, std::vector<std::string>{"sql_backup"});
    // SQLite has no level above the schema, so both names are "main". The Postgres test covers the
    // case where they differ.
    EXPECT_EQ(double_.sql->schema, "main");
    EXPECT_EQ(double_.sql->database, "main");
    EXPECT_EQ(double_.sql->kind, DbKind::Sqlite);

    view->start_restore();
    choose(*view, backup, "Restore");
    ASSERT_EQ(double_.calls.back(), "sql_restore");
    EXPECT_EQ(std::filesystem::path(double_.path), backup);
    // What the restore made shows once it reports back; the tabs of the schema hear of it.
    first_cell(r, "CREATE TABLE restored (id INTEGER)");
    double_.restore_done();
    ASSERT_TRUE(wait_for_row(*view, tree_row_id("tbl", {"main", "restored"})));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().kind, ObjectEventKind::DatabaseRestored);
    EXPECT_EQ(events.back().schema, "main");

    // A restore finished after the tree closed does nothing.
    auto done = double_.restore_done;
    view.reset();
    done();
}

// A DuckDB file is backed up as a folder from the backup and restore window: its tree starts
// neither a backup nor a restore.
TEST_F(SidebarTransfers, DuckDbOffersNoBackupOrRestoreFromTheTree) {
    auto r = duckdb_record("tr4", "tr4.duckdb");
    save({r});
    auto view = open("tr4");
    ASSERT_TRUE(list_loaded(*view));
    view->start_backup();
    view->start_restore();
    // A prompt or dialog opened from a queued event would show up here, before the two checks for
    // absence.
    QCoreApplication::processEvents();
    EXPECT_TRUE(double_.calls.empty());
    EXPECT_FALSE(view->window()->findChild<QFileDialog*>());
}

// Nor does its workspace: the More menu's Back Up and Restore are disabled once the tree shows
// its database, and the workspace handles neither command.
TEST_F(SidebarTransfers, ADuckDbWorkspaceOffersNoBackupOrRestore) {
    auto r = duckdb_record("tr5", "tr5.duckdb");
    save({r});
    app_state::ConnectionList list({r.clone()}, nullptr);
    install_sidebar();
    QWidget window;
    window.resize(1200, 800);
    // The window owns the workspace through Qt's parent link. The list is declared before the
    // window, so it is still alive when the window destroys the workspace that points to it.
    auto* ws = new workspace::Workspace(shared_manager(), &list, "tr5", &window);
    ws->resize(window.size());
    auto* tree = dynamic_cast<SidebarView*>(ws->sidebar());
    // The cast yields null if the workspace's pane is of another type, and the test stops before
    // using it.
    ASSERT_TRUE(tree);
    tree->set_transfer_openers(double_.openers());
    window.show();
    ASSERT_TRUE(list_loaded(*tree));
    {
        std::unique_ptr<QMenu> menu(ws->more_menu(nullptr));
        for (const char* action : {"workspace::BackupDatabase", "workspace::RestoreDatabase"}) {
            // The entries are looked up by object name, which is the same string that names the
            // command in the dispatch calls below.
            auto* entry = menu->findChild<QAction*>(action);
            ASSERT_TRUE(entry) << action;
            EXPECT_FALSE(entry->isEnabled()) << action;
        }
    }
    // Dispatching goes around the menu, so a disabled entry alone would not satisfy this check:
    // the command itself must find no handler from the workspace's focus handle.
    EXPECT_FALSE(actions::dispatch("workspace::BackupDatabase", ws->focus_handle()));
    EXPECT_FALSE(actions::dispatch("workspace::RestoreDatabase", ws->focus_handle()));
    QCoreApplication::processEvents();
    EXPECT_TRUE(double_.calls.empty());
    EXPECT_FALSE(tree->window()->findChild<QFileDialog*>());
}

TEST_F(SidebarTransfers, PostgresTargetsNameTheDatabaseAboveTheSchema) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    auto r = postgres_record(pg, "trpg");
    r.write_protection = storage::WriteProtection::Confirm;
    save({r});
    // Clears what an interrupted earlier run may have left, because CREATE SCHEMA fails on an
    // existing name. CASCADE is needed since the schema holds a table.
    first_cell(r, "DROP SCHEMA IF EXISTS sidebar_tr CASCADE");
    first_cell(r, "CREATE SCHEMA sidebar_tr");
    first_cell(r, "CREATE TABLE sidebar_tr.items (id int)");
    auto view = open("trpg");
    ASSERT_TRUE(test::process_events_until([&] { return view->connected(); }, 15000));
    // Picks the schema through the switcher's model. The items row waited for below belongs to
    // this schema, and so do the targets checked later.
    view->database_switcher_model()->on_select(1, "sidebar_tr", nullptr);
    const auto items = tree_row_id("tbl", {"sidebar_tr", "items"});
    ASSERT_TRUE(wait_for_row(*view, items));

    view->start_restore();
    choose(*view, file("pg.sql", "SELECT 1;"), "Restore");
    ASSERT_EQ(double_.calls, std::vector<std::string>{"sql_restore"});
    // The database comes from the server's settings and the schema from the switcher, so a target
    // that mixed up the two would fail one of these checks.
    EXPECT_EQ(double_.sql->database, pg.database);
    EXPECT_EQ(double_.sql->schema, "sidebar_tr");
    EXPECT_EQ(double_.sql->kind, DbKind::Postgres);

    // At "confirm" the import confirms its writes.
    run_menu_entry(*view, items, "Import from CSV…");
    choose(*view, file("items.csv", "id"), "Import");
    ASSERT_EQ(double_.calls.back(), "csv_import");
    EXPECT_TRUE(double_.csv->confirm_writes);
    EXPECT_EQ(double_.csv->schema, "sidebar_tr");
    first_cell(r, "DROP SCHEMA IF EXISTS sidebar_tr CASCADE");
}

TEST_F(SidebarTransfers, MariaDbBackupNamesTheDatabaseTwice) {
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    auto r = mariadb_record(maria, "trmy");
    save({r});
    auto view = open("trmy");
    ASSERT_TRUE(list_loaded(*view));
    view->select_schema(maria.database);
    // The selection takes effect through the event loop. Starting the backup before
    // current_schema() has followed could name another database in the target.
    ASSERT_TRUE(
        test::process_events_until([&] { return view->current_schema() == maria.database; }));
    view->start_backup();
    ASSERT_EQ(double_.calls, std::vector<std::string>{"sql_backup"});
    EXPECT_EQ(double_.sql->database, maria.database);
    EXPECT_EQ(double_.sql->schema, maria.database);
}

TEST_F(SidebarTransfers, MongoImportsExportBackupAndRestore) {
    VELMO_REQUIRE_SERVER(server, test_servers::mongo());
    auto r = record("trmg", DbKind::MongoDb);
    r.host = server.host;
    r.port = static_cast<std::uint16_t>(server.port);
    save({r});
    // The process id keeps test processes that share one server from working in the same database.
    const std::string db = "velmo_tr_" + std::to_string(::getpid());
    // Holds the record as it is now, with writes allowed. The jobs run through it prepare
    // collections behind the tree's back, and the last one drops the database after the stored
    // record has become read-only.
    const object_ops::JobContext context{shared_manager(), r};
    // MongoDB creates a database along with its first collection, so this one statement makes
    // both.
    ASSERT_TRUE(object_ops::run_job(
        context, object_ops::jobs::MongoStatements{db, {"db.createCollection(\"orders\")"}}));
    auto view = open("trmg");
    ASSERT_TRUE(list_loaded(*view));
    view->select_schema(db);
    const auto orders = tree_row_id("tbl", {db, "orders"});
    ASSERT_TRUE(wait_for_row(*view, orders));

    // Import… into the collection.
    const auto lines = file("sales.jsonl", R"({"_id": 1})");
    run_menu_entry(*view, orders, "Import…");
    choose(*view, lines, "Import");
    ASSERT_EQ(double_.calls, std::vector<std::string>{"mongo_import"});
    EXPECT_EQ(double_.mongo->database, db);
    EXPECT_EQ(double_.mongo->connection_name, "trmg");
    // The collection is optional in the target: set for an import into a collection or an export,
    // empty for a new collection or a whole-database backup.
    EXPECT_EQ(double_.mongo->collection, "orders");
    auto driver = double_.mongo->opener();
    EXPECT_TRUE(driver) << driver.error();

    // The New button offers the collection entries, then New Query.
    std::unique_ptr<QMenu> news(view->new_menu());
    QStringList labels;
    for (QAction* action : news->actions()) labels << action->text();
    // The empty label is an entry without text, as a separator has.
    EXPECT_EQ(labels,
              (QStringList{"New Collection…", "Import into New Collection…", "", "New Query"}));

    // Into a new collection, from the database menu; a finished import selects and opens it.
    std::unique_ptr<QMenu> menu(view->row_menu(""));
    auto* entry = panel_entry(*menu, "Import into New Collection…");
    ASSERT_TRUE(entry);
    entry->trigger();
    choose(*view, lines, "Import");
    ASSERT_EQ(double_.calls.back(), "mongo_import_new");
    EXPECT_FALSE(double_.mongo->collection);
    // As with the CSV import, the collection must exist before the callback reports it, because
    // the double creates nothing.
    ASSERT_TRUE(object_ops::run_job(
        context, object_ops::jobs::MongoStatements{db, {"db.createCollection(\"sales\")"}}));
    double_.new_collection_done("sales", true);
    ASSERT_TRUE(wait_for_row(*view, tree_row_id("tbl", {db, "sales"})));
    EXPECT_EQ(view->model().selected_table, (TableKey{db, "sales"}));
    // A failed one still reloads, since it may have made the collection, and selects nothing.
    ASSERT_TRUE(object_ops::run_job(
        context, object_ops::jobs::MongoStatements{db, {"db.createCollection(\"partial\")"}}));
    double_.new_collection_done("partial", false);
    ASSERT_TRUE(wait_for_row(*view, tree_row_id("tbl", {db, "partial"})));
    // The selection stays on "sales" from the successful import, although the "partial" row has
    // appeared.
    EXPECT_EQ(view->model().selected_table, (TableKey{db, "sales"}));
    // The collections folder's menu offers it beside New Collection….
    std::unique_ptr<QMenu> folder_menu(view->row_menu(tree_row_id("folder", {"tables"})));
    QStringList folder_entries;
    for (const auto* action : folder_menu->actions()) folder_entries << action->text();
    EXPECT_EQ(folder_entries, (QStringList{"New Collection…", "Import into New Collection…"}));
    const auto calls = double_.calls.size();
    // If the entry were not found, the block would be skipped and the count check after it would
    // fail.
    if (auto* from_folder = panel_entry(*folder_menu, "Import into New Collection…")) {
        from_folder->trigger();
        choose(*view, lines, "Import");
    }
    ASSERT_EQ(double_.calls.size(), calls + 1);
    EXPECT_EQ(double_.calls.back(), "mongo_import_new");
    EXPECT_EQ(double_.mongo->database, db);

    // Export… hands the collection to the transfer dialog, and only to it.
    run_menu_entry(*view, orders, "Export…");
    ASSERT_EQ(double_.calls.back(), "mongo_export");
    EXPECT_EQ(double_.mongo->collection, "orders");
    // The condition is never true, so this just pumps events for 300 ms, long enough for a second
    // dialog to show itself.
    test::process_events_until([] { return false; }, 300);
    EXPECT_TRUE(kit::open_dialogs(view->window()).empty()) << "no rows export besides";

    view->start_backup();
    ASSERT_EQ(double_.calls.back(), "mongo_backup");
    EXPECT_EQ(double_.mongo->database, db);
    // The export just before left "orders" in the shared field, so an empty collection here comes
    // from the backup's own target.
    EXPECT_FALSE(double_.mongo->collection);

    // Restore: the header is read first, then the dialog gets the file and its header.
    view->start_restore();
    choose(*view,
           file("backup.jsonl", R"({"format":"velmo-mongo-dump","version":1,"database":"x"})"),
           "Restore");
    // Reading the header finishes after the prompt has closed, so unlike the imports this opener
    // call has to be waited for.
    ASSERT_TRUE(
        test::process_events_until([&] { return double_.calls.back() == "mongo_restore"; }));
    ASSERT_TRUE(double_.header);
    // The dump names "x" while the tree is on another database: the header keeps the file's own
    // name and the target keeps the selected database.
    EXPECT_EQ(double_.header->database, "x");
    EXPECT_EQ(double_.mongo->database, db);
    double_.mongo_restore_done();
    EXPECT_EQ(events.back().kind, ObjectEventKind::DatabaseRestored);
    EXPECT_EQ(events.back().schema, db);

    // The protection raised while a collection's prompt is open drops the chosen file.
    const auto before = double_.calls.size();
    ASSERT_TRUE(wait_for_row(*view, orders));
    run_menu_entry(*view, orders, "Import…");
    ASSERT_TRUE(prompt(*view));
    auto read_only = r;
    read_only.write_protection = storage::WriteProtection::ReadOnly;
    save({read_only});
    view->apply_connection_update(read_only);
    choose(*view, lines, "Import");
    EXPECT_TRUE(toast_shown(*view, "Read-only connection; cannot import data"));
    EXPECT_EQ(double_.calls.size(), before);

    ASSERT_TRUE(
        object_ops::run_job(context, object_ops::jobs::MongoStatements{db, {"db.dropDatabase()"}}));
}

}  // namespace
}  // namespace velmo::ui::sidebar
