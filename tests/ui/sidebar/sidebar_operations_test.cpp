// The row menus' object operations, driven as a user would: the menu entry, the dialog, typing,
// the confirmation, then the tree, the events for the tabs and the notice.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <fstream>
#include <sstream>

#include "servers/test_servers.h"
#include "sidebar_fixture.h"
#include "support/qt_application.h"
#include "ui/content/mongo_transfer_dialog/mongo_transfer_dialog.h"
#include "ui/export_dialog/export_dialog.h"
#include "ui/kit/card.h"
#include "ui/kit/dialog.h"
#include "ui/kit/toast.h"
#include "ui/object_ops/operation_jobs.h"
#include "ui/object_ops/table_name_form.h"
#include "ui/sidebar/object_tree_model.h"
#include "ui/sidebar/sidebar_view.h"
#include "ui/sql_view/sql_view.h"
#include "ui/statement_dialog/statement_preview.h"

namespace velmo::ui::sidebar {
namespace {

using storage::DbKind;
using workspace::ObjectEvent;
using workspace::ObjectEventKind;

// Supplies the steps that the tests share: opening a view whose events are recorded, reading a
// row's menu, waiting for dialogs and notices, and the whole rename sequence. A step that leads to
// a dialog or a query finishes later, in the event loop, so the helpers wait for a visible result
// instead of assuming it is there when the call returns.
class SidebarOperations : public testing::SidebarFixture {
  protected:
    std::unique_ptr<SidebarView> open(const std::string& id) {
        auto view = sidebar(id);
        // Connected before the view is handed out, so `events` holds what the view reports from
        // then on. The lambda writes to the fixture, which outlives the view because the tests
        // hold it in a local variable.
        QObject::connect(view.get(), &workspace::SidebarPane::object_event,
                         [this](const ObjectEvent& e) { events.push_back(e); });
        return view;
    }
    // Turns a menu into text: "-" for a separator and " (off)" after a disabled entry, so one list
    // comparison covers wording, order and state. The caller owns the menu that `row_menu`
    // returns, hence the `unique_ptr`.
    static QStringList labels(SidebarView& view, const std::string& row) {
        std::unique_ptr<QMenu> menu(view.row_menu(row));
        QStringList out;
        for (QAction* action : menu->actions())
            out << (action->isSeparator() ? "-"
                                          : action->text() + (action->isEnabled() ? "" : " (off)"));
        return out;
    }
    // The newest open dialog once one more than `before` is open.
    static kit::Dialog* next_dialog(SidebarView& view, qsizetype before) {
        // `before` is the number of dialogs already open: 0 for a first dialog, 1 for a preview on
        // top of its form. If no further dialog opens in time the result is null, so callers
        // assert on it before using it.
        kit::Dialog* found = nullptr;
        test::process_events_until([&] {
            const auto open = kit::open_dialogs(view.window());
            if (open.size() > before) found = open.back();
            return found != nullptr;
        });
        return found;
    }
    // The OK of a form that draws its own footer.
    static void click_ok(kit::Dialog& form) {
        auto* ok = form.findChild<QPushButton*>("form-ok");
        // A failed ASSERT leaves this helper, not the test that called it; the caller notices at
        // its next wait.
        ASSERT_TRUE(ok);
        ok->click();
    }
    // Rename… on a row: the new name typed into the form, OK, and the preview confirmed; `title`,
    // where given, is the form's.
    static void rename_from_menu(SidebarView& view, const std::string& row, const QString& to,
                                 const QString& title = {}) {
        run_menu_entry(view, row, "Rename…");
        auto* form = next_dialog(view, 0);
        ASSERT_TRUE(form);
        if (!title.isEmpty()) {
            EXPECT_EQ(form->title(), title);
        }
        auto* input = form->findChild<QLineEdit*>("table-name-input");
        // The form opens with the current name in the field, so it is selected first; otherwise
        // the typed text would be added to it.
        input->selectAll();
        QTest::keyClicks(input, to);
        click_ok(*form);
        // The form stays open beneath its preview, so the dialog to wait for is the second one.
        // Waiting with 0 would return the form again.
        auto* preview = next_dialog(view, 1);
        ASSERT_TRUE(preview);
        preview->confirm();
    }
    static bool toast_shown(SidebarView& view, const QString& text) {
        return test::process_events_until(
            [&] {
                // Looked up on each pass, because there may be no overlay yet when the wait
                // starts.
                auto* overlay = kit::ToastOverlay::find(view.window());
                return overlay && overlay->toast_with_text(text);
            },
            15000);
    }
    // The object events of the opened view in order of arrival. They add up over a test, so a
    // later step looks at `back()` while an early one can check the size.
    std::vector<ObjectEvent> events;
};

TEST_F(SidebarOperations, SqliteRenameCopyAndDropFromTheMenus) {
    auto r = sqlite_record("ops1");
    save({r});
    // The record's file already has a table `orders` with the columns id and total; the value 9.5
    // is looked for again after the copy.
    first_cell(r, "INSERT INTO orders VALUES (1, 9.5)");
    first_cell(r, "CREATE VIEW v_orders AS SELECT id FROM orders");
    auto view = open("ops1");
    const auto orders = tree_row_id("tbl", {"main", "orders"});
    ASSERT_TRUE(wait_for_row(*view, orders));
    // Selected before the rename, so that the selection can be seen to follow the table to its new
    // name.
    view->select_object("main", "orders");

    // Both menus are checked whole. The view's has no rename, copy, import or truncate entry on
    // SQLite.
    EXPECT_EQ(labels(*view, orders),
              (QStringList{"Open", "Copy Name", "New Query", "Show in ER Diagram", "Export…", "-",
                           "Rename…", "Copy Table…", "Import from CSV…", "-", "Truncate Table…",
                           "Drop Table…"}));
    EXPECT_EQ(labels(*view, tree_row_id("view", {"main", "v_orders"})),
              (QStringList{"Open", "Copy Name", "New Query", "Export…", "-", "Drop View…"}));

    // Rename: the form starts with the name; the same name is refused in the form.
    run_menu_entry(*view, orders, "Rename…");
    auto* form = next_dialog(*view, 0);
    ASSERT_TRUE(form);
    EXPECT_EQ(form->title(), "Rename Table \"orders\"");
    auto* input = form->findChild<QLineEdit*>("table-name-input");
    EXPECT_EQ(input->text(), "orders");
    // OK is pressed with the name unchanged: the form shows its error and stays open, so the same
    // form can be used again below.
    click_ok(*form);
    EXPECT_EQ(form->findChild<QLabel*>("form-error")->text(),
              "The new table name is the same as the original");
    // The error sits in the footer row, left of Cancel and OK.
    EXPECT_EQ(form->findChild<QLabel*>("form-error")->parentWidget(),
              form->findChild<QPushButton*>("form-cancel")->parentWidget());
    EXPECT_EQ(form->findChild<QPushButton*>("form-cancel")->text(), "Cancel");
    input->selectAll();
    QTest::keyClicks(input, "sales");
    click_ok(*form);
    auto* preview = next_dialog(*view, 1);
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->title(), "Run the following statements?");
    preview->confirm();
    // The new row is waited for first; once it is there the old one must be gone too, so that is
    // checked without a wait.
    ASSERT_TRUE(wait_for_row(*view, tree_row_id("tbl", {"main", "sales"})));
    EXPECT_FALSE(has_row(*view, orders));
    EXPECT_TRUE(toast_shown(*view, "Renamed to sales"));
    // The form and its preview close in the event loop. The next step waits for a first dialog, so
    // none may be left from this one.
    EXPECT_TRUE(
        test::process_events_until([&] { return kit::open_dialogs(view->window()).empty(); }));
    // Exactly one event: the refused attempt with the old name reported nothing.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, ObjectEventKind::Renamed);
    EXPECT_EQ(events[0].name, "orders");
    EXPECT_EQ(events[0].new_name, "sales");
    EXPECT_EQ(view->model().selected_table, (TableKey{"main", "sales"}));

    // Copy with its rows.
    const auto sales = tree_row_id("tbl", {"main", "sales"});
    run_menu_entry(*view, sales, "Copy Table…");
    form = next_dialog(*view, 0);
    ASSERT_TRUE(form);
    EXPECT_EQ(form->title(), "Duplicate Table \"sales\"");
    EXPECT_EQ(form->findChild<QLineEdit*>("table-name-input")->text(), "sales_copy");
    // Copying the rows is a choice in the form; the query on `sales_copy` below finds 9.5 only if
    // the rows came along.
    form->findChild<QCheckBox*>("copy-with-data")->setChecked(true);
    click_ok(*form);
    preview = next_dialog(*view, 1);
    ASSERT_TRUE(preview);
    preview->confirm();
    ASSERT_TRUE(wait_for_row(*view, tree_row_id("tbl", {"main", "sales_copy"})));
    EXPECT_TRUE(toast_shown(*view, "Copied as sales_copy"));
    EXPECT_EQ(first_cell(r, "SELECT total FROM sales_copy"), "9.5");

    // Drop a view after its confirmation; the tree and the tabs follow.
    const auto v = tree_row_id("view", {"main", "v_orders"});
    run_menu_entry(*view, v, "Drop View…");
    // A drop asks at once with no form in front, so the confirmation is the first dialog and the
    // count starts at 0.
    auto* confirm = next_dialog(*view, 0);
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->title(), "Drop view \"v_orders\"?");
    confirm->confirm();
    ASSERT_TRUE(wait_for_row(*view, v, false));
    EXPECT_TRUE(toast_shown(*view, "Dropped view v_orders"));
    // The last event is read rather than a fixed position, so it does not matter what the copy
    // before it reported.
    ASSERT_EQ(events.back().kind, ObjectEventKind::Dropped);
    EXPECT_EQ(events.back().name, "v_orders");

    // Truncate keeps the tree and asks open tabs to reload.
    run_menu_entry(*view, sales, "Truncate Table…");
    confirm = next_dialog(*view, 0);
    ASSERT_TRUE(confirm);
    confirm->confirm();
    // The tree looks the same after a truncate, so the notice is the sign that the statement has
    // run. The event and the row count are read after it.
    ASSERT_TRUE(toast_shown(*view, "Truncated table sales"));
    EXPECT_EQ(events.back().kind, ObjectEventKind::DataChanged);
    EXPECT_TRUE(has_row(*view, sales));
    EXPECT_EQ(first_cell(r, "SELECT count(*) FROM sales"), "0");

    // Open from the menu marks its row as the tree's current one, as a click on it does.
    std::vector<workspace::ObjectRequest> requests;
    QObject::connect(view.get(), &workspace::SidebarPane::object_requested,
                     [&](const workspace::ObjectRequest& request) { requests.push_back(request); });
    const auto sales_copy = tree_row_id("tbl", {"main", "sales_copy"});
    // Makes sure the row is not the current one beforehand; otherwise the last check would hold
    // without the menu doing anything.
    ASSERT_NE(view->tree_model()->id_of(view->tree()->currentIndex()), sales_copy);
    run_menu_entry(*view, sales_copy, "Open");
    // No wait is needed: the request is emitted while the menu entry runs.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, workspace::ObjectRequestKind::OpenTableTab);
    EXPECT_EQ(requests[0].table, "sales_copy");
    EXPECT_EQ(view->model().selected_table, (TableKey{"main", "sales_copy"}));
    EXPECT_EQ(view->tree_model()->id_of(view->tree()->currentIndex()), sales_copy);
}

// The columns shown under an expanded table go with it when it is renamed or dropped: a table
// renamed to its old name later shows its own columns, never the ones read for the name before.
TEST_F(SidebarOperations, ExpandedColumnsFollowARenameAndGoWithADrop) {
    auto r = sqlite_record("opscols");
    save({r});
    // The two tables have differently named columns, so a column row shows which table's columns
    // were read.
    first_cell(r, "CREATE TABLE a (only_a INTEGER)");
    first_cell(r, "CREATE TABLE b (only_b INTEGER)");
    auto view = open("opscols");
    // Returns once the row has its new name and the dialogs are closed. The next rename starts by
    // waiting for a first dialog and could otherwise pick up one that is still closing.
    const auto rename = [&](const std::string& from, const std::string& to) {
        rename_from_menu(*view, tree_row_id("tbl", {"main", from}), QString::fromStdString(to));
        ASSERT_TRUE(wait_for_row(*view, tree_row_id("tbl", {"main", to})));
        ASSERT_TRUE(
            test::process_events_until([&] { return kit::open_dialogs(view->window()).empty(); }));
    };
    ASSERT_TRUE(wait_for_row(*view, tree_row_id("tbl", {"main", "a"})));
    view->toggle_table_columns("a");
    ASSERT_TRUE(wait_for_row(*view, tree_row_id("col", {"main", "a", "only_a"})));

    rename("a", "tmp");
    // Checked without a wait: the columns read for "a" must already stand under "tmp" when its row
    // appears.
    EXPECT_TRUE(has_row(*view, tree_row_id("col", {"main", "tmp", "only_a"})));
    rename("b", "a");
    // The table called "a" is now the former "b". Showing `only_a` beneath it would mean that
    // columns were kept by name after the rename.
    EXPECT_FALSE(has_row(*view, tree_row_id("col", {"main", "a", "only_a"})));

    run_menu_entry(*view, tree_row_id("tbl", {"main", "tmp"}), "Drop Table…");
    auto* confirm = next_dialog(*view, 0);
    ASSERT_TRUE(confirm);
    confirm->confirm();
    ASSERT_TRUE(wait_for_row(*view, tree_row_id("tbl", {"main", "tmp"}), false));
    // "tmp" is free again after the drop and goes to the former "b". Neither the dropped table's
    // columns nor its expanded state may come back with the name.
    rename("a", "tmp");
    EXPECT_FALSE(has_row(*view, tree_row_id("col", {"main", "tmp", "only_a"})));
    // Expanding reads the columns afresh, so `only_b` appears after a wait.
    view->toggle_table_columns("tmp");
    EXPECT_TRUE(wait_for_row(*view, tree_row_id("col", {"main", "tmp", "only_b"})));
}

TEST_F(SidebarOperations, FailedRenameKeepsTheFormAndShowsTheError) {
    auto r = sqlite_record("ops2");
    save({r});
    // The target name is already in use, so the database itself refuses the rename; the form
    // cannot know that and lets it through to the preview.
    first_cell(r, "CREATE TABLE taken (id INTEGER)");
    auto view = open("ops2");
    const auto orders = tree_row_id("tbl", {"main", "orders"});
    ASSERT_TRUE(wait_for_row(*view, orders));
    rename_from_menu(*view, orders, "taken");
    ASSERT_TRUE(test::process_events_until(
        [&] {
            auto* overlay = kit::ToastOverlay::find(view->window());
            if (!overlay) return false;
            // Just the start of the notice is compared, since the rest is the error text of the
            // engine.
            for (auto* toast : overlay->toasts())
                if (toast->text().startsWith("Execution failed: ")) return true;
            return false;
        },
        15000));
    const auto open_now = kit::open_dialogs(view->window());
    // One dialog is left: the preview has closed and the form stays, still holding the typed name
    // for another try.
    ASSERT_EQ(open_now.size(), 1);
    EXPECT_EQ(open_now.front()->findChild<QLineEdit*>("table-name-input")->text(), "taken");
    EXPECT_TRUE(has_row(*view, orders));
    // Tabs must hear nothing of a rename that did not happen.
    EXPECT_TRUE(events.empty());
}

TEST_F(SidebarOperations, ReadOnlyConnectionDisablesChangesAndRefusesThem) {
    auto r = sqlite_record("ops3");
    // Set before the record is saved, because the view is opened by id and reads the saved one.
    r.write_protection = storage::WriteProtection::ReadOnly;
    save({r});
    auto view = open("ops3");
    const auto orders = tree_row_id("tbl", {"main", "orders"});
    ASSERT_TRUE(wait_for_row(*view, orders));
    // The same twelve items as on a writable connection. What changes data is disabled rather than
    // hidden, while export and the ER diagram remain available.
    EXPECT_EQ(labels(*view, orders),
              (QStringList{"Open", "Copy Name", "New Query", "Show in ER Diagram", "Export…", "-",
                           "Rename… (off)", "Copy Table… (off)", "Import from CSV… (off)", "-",
                           "Truncate Table… (off)", "Drop Table… (off)"}));
    // Reached anyway (the protection changed while the menu was open): refused with a warning.
    view->confirm_table_action(object_ops::TableActionKind::DropTable, "main", "orders");
    // No wait here: the refusal comes within the call, before a dialog is made.
    EXPECT_TRUE(kit::open_dialogs(view->window()).isEmpty());
    EXPECT_TRUE(toast_shown(*view, "Read-only connection; cannot modify table"));
    view->open_table_name_dialog(object_ops::kRenameTable, "main", "orders");
    EXPECT_TRUE(kit::open_dialogs(view->window()).isEmpty());
    // The sequence "s" does not exist and need not, because the refusal comes before any
    // statement. This path has its own wording, with "database" in place of "table".
    view->start_object_op("main", object_ops::ResetSequence{"s", 1});
    EXPECT_TRUE(toast_shown(*view, "Read-only connection; cannot modify database"));
    // Also shows that `orders` still exists, since the query would fail on a dropped table.
    EXPECT_EQ(first_cell(r, "SELECT count(*) FROM orders"), "0");
}

TEST_F(SidebarOperations, ExportStreamsTheWholeTableAndTransfersOpenTheirDialogs) {
    auto r = sqlite_record("ops4");
    save({r});
    // `total` is left unset, so the exported file also shows how a NULL is written.
    first_cell(r, "INSERT INTO orders (id) VALUES (1), (2), (3)");
    auto view = open("ops4");
    const auto orders = tree_row_id("tbl", {"main", "orders"});
    ASSERT_TRUE(wait_for_row(*view, orders));
    run_menu_entry(*view, orders, "Export…");
    auto* exporting = next_dialog(*view, 0);
    ASSERT_TRUE(exporting);
    EXPECT_EQ(exporting->title(), "Export \"orders\"");
    auto* dialog = qobject_cast<export_dialog::ExportDialog*>(exporting);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->scope_label()->text(), "main.orders \u00b7 All Rows");
    EXPECT_EQ(dialog->default_file_name(), "orders.csv");
    // A table's script can start with its definition; a query result's cannot.
    QTest::mouseClick(dialog->findChild<QWidget*>("export-format2"), Qt::LeftButton);
    // The condition is never true, so this simply runs the event loop for 50 ms and gives the
    // dialog time to rebuild for the chosen format.
    test::process_events_until([] { return false; }, 50);
    ASSERT_NE(dialog->findChild<QCheckBox*>("export-create"), nullptr);
    EXPECT_TRUE(dialog->include_create_table());
    // The suggested file name follows the format, from orders.csv to orders.sql; the step after
    // this goes back to CSV for the export itself.
    EXPECT_EQ(dialog->default_file_name(), "orders.sql");
    QTest::mouseClick(dialog->findChild<QWidget*>("export-format0"), Qt::LeftButton);
    test::process_events_until([] { return false; }, 50);
    // Rows added after the dialog opened are in the file: the table is read when the export runs.
    first_cell(r, "INSERT INTO orders (id) VALUES (4)");
    const auto target = folder / "orders-export.csv";
    // Turns null when the dialog is deleted, which is how the end of the export is seen. From then
    // on `dialog` must not be used.
    QPointer<export_dialog::ExportDialog> guard(dialog);
    dialog->start_export(target.string());
    ASSERT_TRUE(test::process_events_until([&] { return guard.isNull(); }, 15000));
    EXPECT_TRUE(toast_shown(*view, "Exported 4 rows to orders-export.csv"));
    std::ifstream written(target);
    std::stringstream text;
    text << written.rdbuf();
    // One header line, then four rows with nothing after the comma: a NULL becomes an empty field.
    // Row 4 was added after the dialog opened.
    EXPECT_EQ(text.str(), "id,total\n1,\n2,\n3,\n4,\n");
    // Import opens its dialog once the file is chosen, and so does Back Up.
    run_menu_entry(*view, orders, "Import from CSV…");
    QFileDialog* prompt = nullptr;
    // The prompt is a child of the view's window and appears later, so the search is repeated
    // until it is visible.
    ASSERT_TRUE(test::process_events_until([&] {
        prompt = view->window()->findChild<QFileDialog*>();
        return prompt && prompt->isVisible();
    }));
    const auto csv = folder / "orders.csv";
    // The temporary stream closes at the end of this statement, so the file is complete on disk
    // before the prompt is accepted.
    std::ofstream(csv) << "id\n";
    prompt->selectFile(QString::fromStdString(csv.string()));
    // `QFileDialog` declares `accept` as protected. Called through `QDialog` it is reachable, and
    // being virtual it still runs the file dialog's own version.
    static_cast<QDialog*>(prompt)->accept();
    // The import dialog opens on the chosen file.
    QDialog* import = nullptr;
    ASSERT_TRUE(test::process_events_until([&] {
        import = view->window()->findChild<QDialog*>("import-dialog");
        return import && import->isVisible();
    }));
    import->close();
    // Back Up opens its dialog on the tree's database.
    view->start_backup();
    // Found by its object name like the import dialog, and closed right away: opening is all that
    // is checked here.
    QDialog* backup = nullptr;
    ASSERT_TRUE(test::process_events_until([&] {
        backup = view->window()->findChild<QDialog*>("backup-dialog");
        return backup && backup->isVisible();
    }));
    backup->close();
}

TEST_F(SidebarOperations, NewTableFromTheTablesFolderCreatesSelectsAndOpensIt) {
    auto r = sqlite_record("ops5");
    save({r});
    auto view = open("ops5");
    ASSERT_TRUE(wait_for_row(*view, tree_row_id("tbl", {"main", "orders"})));
    // Connected before the menu entry runs, so the request to open the new table cannot be missed.
    std::optional<workspace::ObjectRequest> opened;
    QObject::connect(view.get(), &workspace::SidebarPane::object_requested,
                     [&](const workspace::ObjectRequest& request) { opened = request; });
    run_menu_entry(*view, tree_row_id("folder", {"tables"}), "New Table…");
    auto* form = next_dialog(*view, 0);
    ASSERT_TRUE(form);
    EXPECT_EQ(form->title(), "New Table");
    QTest::keyClicks(form->findChild<QLineEdit*>("create-table-name"), "notes");
    // Even at write protection "off" the statements are shown first and run once confirmed.
    QTest::mouseClick(form->findChild<QPushButton*>("create-table-submit"), Qt::LeftButton);
    auto* preview = next_dialog(*view, 1);
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->title(), "Run the following statements?");
    // With the preview open the table does not exist yet; the same query gives 1 at the end, after
    // the confirmation.
    EXPECT_EQ(first_cell(r, "SELECT count(*) FROM sqlite_master WHERE name = 'notes'"), "0");
    preview->confirm();
    ASSERT_TRUE(wait_for_row(*view, tree_row_id("tbl", {"main", "notes"})));
    EXPECT_TRUE(toast_shown(*view, "Table notes created"));
    // The request arrives through the signal. By now the row and the notice have been waited for,
    // so it is checked without a further wait.
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->kind, workspace::ObjectRequestKind::OpenTableTab);
    EXPECT_EQ(opened->table, "notes");
    EXPECT_EQ(view->model().selected_table, (TableKey{"main", "notes"}));
    EXPECT_EQ(first_cell(r, "SELECT count(*) FROM sqlite_master WHERE name = 'notes'"), "1");
}

TEST_F(SidebarOperations, DuckDbDropsASequenceAndRenamesAView) {
    // Starts from an empty DuckDB file in the test folder, so the table, view and sequence below
    // are all it contains.
    auto r = duckdb_record("duck1", "ops.duckdb");
    save({r});
    first_cell(r, "CREATE TABLE t (v INTEGER)");
    first_cell(r, "CREATE VIEW v AS SELECT v FROM t");
    first_cell(r, "CREATE SEQUENCE seq");
    auto view = open("duck1");
    // The middle part is the kind of object and the last one its name; they happen to be the same
    // word here.
    const auto seq = tree_row_id("object", {"main", "seq", "seq"});
    ASSERT_TRUE(wait_for_row(*view, seq));
    // DuckDB sequences have no Reset….
    EXPECT_EQ(labels(*view, seq), (QStringList{"Open", "Copy Name", "-", "Drop Sequence…"}));
    run_menu_entry(*view, seq, "Drop Sequence…");
    auto* confirm = next_dialog(*view, 0);
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->title(), "Drop Sequence \"seq\"?");
    EXPECT_EQ(confirm->description(), "This action cannot be undone.");
    confirm->confirm();
    ASSERT_TRUE(wait_for_row(*view, seq, false));
    EXPECT_TRUE(toast_shown(*view, "Deleted Sequence seq"));

    const auto v = tree_row_id("view", {"main", "v"});
    // A view goes through the same name form as a table. The title is passed along to check that
    // the form speaks of a view.
    rename_from_menu(*view, v, "w", "Rename View \"v\"");
    ASSERT_TRUE(wait_for_row(*view, tree_row_id("view", {"main", "w"})));
    EXPECT_TRUE(toast_shown(*view, "Renamed view w"));
}

TEST_F(SidebarOperations, PostgresRoutineMaterializedViewAndTypeEntries) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    const auto r = postgres_record(pg, "pgops");
    save({r});
    const std::string s = "sidebar_ops";
    // Clears what an interrupted earlier run may have left, as the server outlives the test;
    // otherwise CREATE SCHEMA would fail.
    first_cell(r, "DROP SCHEMA IF EXISTS sidebar_ops CASCADE");
    first_cell(r, "CREATE SCHEMA sidebar_ops");
    first_cell(r, "CREATE TABLE sidebar_ops.items (id int)");
    // Created while `items` is empty, so the stored count is 0. The later insert does not change
    // it; that takes a refresh.
    first_cell(
        r,
        "CREATE MATERIALIZED VIEW sidebar_ops.mv AS SELECT count(*) AS n FROM sidebar_ops.items");
    // Two overloads of `f` that differ only in the parameter type, so that dropping one can be
    // seen to leave the other.
    first_cell(
        r, "CREATE FUNCTION sidebar_ops.f(x integer) RETURNS integer LANGUAGE sql AS 'SELECT x'");
    first_cell(r, "CREATE FUNCTION sidebar_ops.f(x text) RETURNS text LANGUAGE sql AS 'SELECT x'");
    first_cell(r, "CREATE DOMAIN sidebar_ops.posint AS integer CHECK (VALUE > 0)");
    auto view = open("pgops");
    // The schema is chosen through the switcher, so the view has to be connected first.
    ASSERT_TRUE(test::process_events_until([&] { return view->connected(); }, 15000));
    view->database_switcher_model()->on_select(1, s, nullptr);
    const auto mv = tree_row_id("view", {s, "mv"});
    ASSERT_TRUE(wait_for_row(*view, mv));

    // Refresh runs at once at write protection "off", and says so.
    EXPECT_EQ(
        labels(*view, mv),
        (QStringList{"Open", "Copy Name", "New Query", "Export…", "-", "Refresh Materialized View",
                     "Refresh Concurrently (CONCURRENTLY)", "-", "Rename…", "-", "Drop View…"}));
    first_cell(r, "INSERT INTO sidebar_ops.items VALUES (1)");
    run_menu_entry(*view, mv, "Refresh Materialized View");
    // Checked straight after the entry runs: a refresh puts no confirmation in between at this
    // protection level.
    EXPECT_TRUE(kit::open_dialogs(view->window()).isEmpty());
    ASSERT_TRUE(toast_shown(*view, "Materialized view mv refreshed"));
    // The stored count moved from 0 to 1, so the refresh really ran on the server.
    EXPECT_EQ(first_cell(r, "SELECT n FROM sidebar_ops.mv"), "1");

    // Opening a function gives its editable script in a new query titled with its name.
    QString opened;
    QString title;
    QObject::connect(view.get(), &workspace::SidebarPane::titled_sql_requested,
                     [&](const QString& t, const QString& sql) {
                         title = t;
                         opened = sql;
                     });
    // The argument text includes the parameter's name, "x integer", which keeps the rows of the
    // two overloads apart.
    const auto f_int = tree_row_id("routine", {s, "FUNCTION", "f", "x integer"});
    const auto f_text = tree_row_id("routine", {s, "FUNCTION", "f", "x text"});
    ASSERT_TRUE(has_row(*view, f_int));
    run_menu_entry(*view, f_int, "Open");
    // The script comes back from the server, so the signal arrives after the menu entry has
    // returned.
    ASSERT_TRUE(test::process_events_until([&] { return !opened.isEmpty(); }, 15000));
    EXPECT_TRUE(opened.contains("CREATE OR REPLACE FUNCTION")) << opened.toStdString();
    EXPECT_EQ(title, "f");

    // Dropping one overload previews its argument list and leaves the other.
    run_menu_entry(*view, f_int, "Drop Function…");
    auto* confirm = next_dialog(*view, 0);
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->title(), "Drop Function \"f\"?");
    confirm->confirm();
    ASSERT_TRUE(wait_for_row(*view, f_int, false));
    // Once the integer overload is gone the text one must still be listed; a drop by name alone
    // could not tell them apart.
    EXPECT_TRUE(has_row(*view, f_text));
    EXPECT_TRUE(toast_shown(*view, "Dropped Function f"));

    // A domain drops as a domain; the schema's objects are read again.
    const auto domain = tree_row_id("object", {s, "type", "posint"});
    ASSERT_TRUE(has_row(*view, domain));
    run_menu_entry(*view, domain, "Drop Type…");
    confirm = next_dialog(*view, 0);
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->title(), "Drop Type \"posint\"?");
    confirm->confirm();
    ASSERT_TRUE(wait_for_row(*view, domain, false));

    // Dropping the materialized view removes its row and tells the tabs.
    run_menu_entry(*view, mv, "Drop View…");
    confirm = next_dialog(*view, 0);
    ASSERT_TRUE(confirm);
    confirm->confirm();
    // The wait for the row ends the drop. The event must have been reported by then, and the
    // server is asked as well.
    ASSERT_TRUE(wait_for_row(*view, mv, false));
    EXPECT_EQ(events.back().kind, ObjectEventKind::Dropped);
    EXPECT_EQ(events.back().schema, s);
    EXPECT_EQ(first_cell(r, "SELECT count(*) FROM pg_matviews WHERE schemaname = 'sidebar_ops'"),
              "0");
    // Removes the whole schema, since the server is not reset by the end of the test.
    first_cell(r, "DROP SCHEMA IF EXISTS sidebar_ops CASCADE");
}

// A renamed materialized view keeps its refresh entries and still drops as one.
TEST_F(SidebarOperations, PostgresRenamedMaterializedViewStaysMaterialized) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    const auto r = postgres_record(pg, "pgmv");
    save({r});
    // The process id in the schema name keeps test runs that share one server from dropping each
    // other's objects.
    const std::string s = "sidebar_mv_" + std::to_string(::getpid());
    first_cell(r, "DROP SCHEMA IF EXISTS " + s + " CASCADE");
    first_cell(r, "CREATE SCHEMA " + s);
    first_cell(r, "CREATE MATERIALIZED VIEW " + s + ".mv AS SELECT 1 AS n");
    auto view = open("pgmv");
    ASSERT_TRUE(test::process_events_until([&] { return view->connected(); }, 15000));
    view->database_switcher_model()->on_select(1, s, nullptr);
    const auto mv = tree_row_id("view", {s, "mv"});
    ASSERT_TRUE(wait_for_row(*view, mv));
    // The menu before the rename is the yardstick: the renamed view must offer the same entries.
    const auto entries = labels(*view, mv);

    // The new name contains a space and double quotes, so it works only if the statements quote it
    // properly.
    rename_from_menu(*view, mv, "mv \"2\"");
    const auto renamed = tree_row_id("view", {s, "mv \"2\""});
    ASSERT_TRUE(wait_for_row(*view, renamed));
    // Joined to one string each, so a failure shows both menus on one line.
    EXPECT_EQ(labels(*view, renamed).join(", "), entries.join(", "));

    run_menu_entry(*view, renamed, "Drop View…");
    auto* confirm = next_dialog(*view, 0);
    ASSERT_TRUE(confirm);
    auto* statements = confirm->findChild<statement_dialog::StatementPreview*>();
    ASSERT_TRUE(statements);
    // The name mv "2" is written as "mv ""2""", with the inner quotes doubled. MATERIALIZED shows
    // that the tree still knows the kind of view after the rename.
    EXPECT_EQ(statements->statements().join("\n"),
              QString::fromStdString("DROP MATERIALIZED VIEW \"" + s + "\".\"mv \"\"2\"\"\""));
    confirm->confirm();
    ASSERT_TRUE(wait_for_row(*view, renamed, false));
    EXPECT_TRUE(toast_shown(*view, "Dropped view mv \"2\""));
    EXPECT_EQ(first_cell(r, "SELECT count(*) FROM pg_matviews WHERE schemaname = '" + s + "'"),
              "0");
    first_cell(r, "DROP SCHEMA IF EXISTS " + s + " CASCADE");
}

// The 18.16 server knows no DROP VIEW: a plain and a materialized view drop from their menus, and
// only they go.
TEST_F(SidebarOperations, ClickHouseViewsDropFromTheirMenus) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    const auto r = clickhouse_record(ch, "chops");
    save({r});
    const std::string pid = std::to_string(::getpid());
    // The plain name, with spaces and backticks, as the tree and the `system.tables` query use it.
    const std::string db = "sidebar ops `v` " + pid;
    // The same name quoted for a statement, its backticks escaped by a backslash. With process id
    // 42 it reads `sidebar ops \`v\` 42`.
    const std::string q = "`sidebar ops \\`v\\` " + pid + "`";
    first_cell(r, "DROP DATABASE IF EXISTS " + q);
    first_cell(r, "CREATE DATABASE " + q);
    first_cell(r, "CREATE TABLE " + q + ".t (a UInt8) ENGINE = MergeTree ORDER BY a");
    first_cell(r, "CREATE VIEW " + q + ".`v'1` AS SELECT a FROM " + q + ".t");
    // With its own ENGINE and no TO table, ClickHouse keeps this view's rows in an inner table,
    // which has to go when the view is dropped.
    first_cell(r, "CREATE MATERIALIZED VIEW " + q +
                      ".mv ENGINE = MergeTree ORDER BY a AS SELECT a FROM " + q + ".t");
    auto view = open("chops");
    // The schema can be chosen only after the list of databases has arrived; on failure the
    // message says how far the tree got.
    ASSERT_TRUE(list_loaded(*view));
    view->select_schema(db);
    for (const std::string name : {"v'1", "mv"}) {
        SCOPED_TRACE(name);
        const auto row = tree_row_id("view", {db, name});
        ASSERT_TRUE(wait_for_row(*view, row));
        run_menu_entry(*view, row, "Drop View…");
        auto* confirm = next_dialog(*view, 0);
        ASSERT_TRUE(confirm);
        // The preview colours the names as the server reads them: the escaped backtick and the
        // quote stay inside the quoted names, and no string opens.
        auto* preview = confirm->findChild<statement_dialog::StatementPreview*>()->view();
        const auto sql = preview->text().toStdString();
        // Gives the style at the last place where the text occurs in the statement.
        const auto at = [&](std::string_view piece) { return preview->style_at(sql.rfind(piece)); };
        // "ops" lies in the database name and `name` in the view's name. Equal styles mean that
        // both are coloured as quoted names, even where `v'1` contains a single quote.
        EXPECT_EQ(at("ops"), at(name)) << sql;
        // The last character must have the style of a name too, so no string has been opened by
        // the quote and left running to the end.
        EXPECT_EQ(at("ops"), preview->style_at(sql.size() - 1)) << sql;
        confirm->confirm();
        ASSERT_TRUE(wait_for_row(*view, row, false));
        EXPECT_TRUE(toast_shown(*view, QString::fromStdString("Dropped view " + name)));
    }
    // `t` alone remains: both views are gone, the inner table with them, and the table they read
    // from was not touched.
    EXPECT_EQ(
        first_cell(r, "SELECT groupArray(name) FROM system.tables WHERE database = '" + db + "'"),
        "['t']");
    first_cell(r, "DROP DATABASE IF EXISTS " + q);
}

TEST_F(SidebarOperations, MariaDbEventDisableAndTableDrop) {
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    auto r = mariadb_record(maria, "mops");
    r.write_protection = storage::WriteProtection::Confirm;
    save({r});
    first_cell(r, "DROP TABLE IF EXISTS side_ops");
    first_cell(r, "DROP EVENT IF EXISTS side_ev");
    first_cell(r, "CREATE TABLE side_ops (id int)");
    // The result is kept because creating the event can fail; the text then starts with "query
    // failed", and the test takes the other branch below.
    const auto made =
        first_cell(r, "CREATE EVENT side_ev ON SCHEDULE EVERY 1 DAY ENABLE DO SELECT 1");
    auto view = open("mops");
    const auto table = tree_row_id("tbl", {maria.database, "side_ops"});
    ASSERT_TRUE(wait_for_row(*view, table));
    if (!made.starts_with("query failed")) {
        const auto ev = tree_row_id("object", {maria.database, "event", "side_ev"});
        ASSERT_TRUE(wait_for_row(*view, ev));
        // At "confirm" even a disable asks, with the primary button and no warning.
        run_menu_entry(*view, ev, "Disable");
        auto* confirm = next_dialog(*view, 0);
        ASSERT_TRUE(confirm);
        EXPECT_EQ(confirm->title(), "Disable event \"side_ev\"?");
        // No description means no warning, unlike a drop, which cannot be undone.
        EXPECT_TRUE(confirm->description().isEmpty());
        confirm->confirm();
        ASSERT_TRUE(toast_shown(*view, "Event side_ev disabled"));
        EXPECT_EQ(
            first_cell(r,
                       "SELECT STATUS FROM information_schema.EVENTS WHERE EVENT_NAME = 'side_ev'"),
            "DISABLED");
        // The re-read objects offer Enable now.
        ASSERT_TRUE(test::process_events_until([&] { return labels(*view, ev).contains("Enable"); },
                                               15000));
        // Removed directly in the database; the menu's own drop is tried on the table below.
        first_cell(r, "DROP EVENT IF EXISTS side_ev");
    } else {
        // Records the failure with the server's answer but goes on, so the table drop is still
        // tested.
        ADD_FAILURE() << made;
    }
    // Runs whichever branch was taken, since dropping the table does not depend on the event.
    run_menu_entry(*view, table, "Drop Table…");
    auto* confirm = next_dialog(*view, 0);
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->title(), "Drop table \"side_ops\"?");
    confirm->confirm();
    ASSERT_TRUE(wait_for_row(*view, table, false));
    EXPECT_TRUE(toast_shown(*view, "Dropped table side_ops"));
}

}  // namespace
}  // namespace velmo::ui::sidebar

namespace velmo::ui::sidebar {
namespace {

// Restore Database… on MongoDB asks for the file and checks its backup header before anything.
TEST_F(SidebarOperations, MongoRestoreChecksTheBackupFileFirst) {
    VELMO_REQUIRE_SERVER(server, test_servers::mongo());
    auto r = record("mgops", DbKind::MongoDb);
    r.host = server.host;
    r.port = static_cast<std::uint16_t>(server.port);
    save({r});
    // A fresh peer lists no database, and the tree chooses none: make one to choose.
    const object_ops::JobContext context{shared_manager(), r};
    // The process id gives each run a database of its own, and creating a collection makes it
    // appear in the server's list.
    ASSERT_TRUE(object_ops::run_job(
        context, object_ops::jobs::MongoStatements{"velmo_ops_" + std::to_string(::getpid()),
                                                   {"db.createCollection(\"orders\")"}}));
    auto view = open("mgops");
    ASSERT_TRUE(list_loaded(*view));
    const auto file = folder / "backup.jsonl";
    struct Case {
        std::string first_line;
        QString toast;
    };
    // The first text is taken from `check_dump_header` itself, so the test does not repeat its
    // wording. The second is written out, as it names the version found (2) and the one supported
    // (1).
    const Case cases[] = {
        {"not json",
         QString::fromStdString("Failed to restore: " +
                                transfer::mongo::check_dump_header("not json").error())},
        {R"({"format":"velmo-mongo-dump","version":2})",
         "Failed to restore: Unsupported backup version: 2 (supported: 1)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first_line);
        // Opening the stream replaces the content of the case before, and the temporary closes at
        // once, so the header is on disk when the prompt is accepted.
        std::ofstream(file) << c.first_line << "\n";
        view->start_restore();
        QFileDialog* prompt = nullptr;
        ASSERT_TRUE(test::process_events_until([&] {
            prompt = view->window()->findChild<QFileDialog*>();
            return prompt && prompt->isVisible();
        }));
        EXPECT_EQ(prompt->labelText(QFileDialog::Accept), "Restore");
        prompt->selectFile(QString::fromStdString(file.string()));
        static_cast<QDialog*>(prompt)->accept();
        // The notice is the whole result for a bad header: the file is refused as soon as it is
        // chosen.
        EXPECT_TRUE(toast_shown(*view, c.toast));
        // Waits until the old prompt is deleted; otherwise the next search for a file dialog could
        // find it instead of the new one.
        test::process_events_until([&] { return !view->window()->findChild<QFileDialog*>(); },
                                   2000);
    }

    // A good header opens the restore with the file, its source database named.
    std::ofstream(file) << R"({"format":"velmo-mongo-dump","version":1,"database":"x"})"
                        << "\n";
    view->start_restore();
    QFileDialog* chosen = nullptr;
    ASSERT_TRUE(test::process_events_until([&] {
        chosen = view->window()->findChild<QFileDialog*>();
        return chosen && chosen->isVisible();
    }));
    chosen->selectFile(QString::fromStdString(file.string()));
    static_cast<QDialog*>(chosen)->accept();
    content::mongo_transfer_dialog::MongoTransferDialog* dialog = nullptr;
    ASSERT_TRUE(test::process_events_until([&] {
        dialog = view->window()->findChild<content::mongo_transfer_dialog::MongoTransferDialog*>();
        return dialog != nullptr;
    }));
    // `std::get` throws if the dialog was opened in another mode, which would fail the test.
    const auto& restore =
        std::get<content::mongo_transfer_dialog::MongoTransferMode::Restore>(dialog->mode().value);
    ASSERT_TRUE(restore.file);
    // "x" is the database named in the file's header, not the one chosen in the tree.
    EXPECT_EQ(restore.file->header.database, "x");
    EXPECT_EQ(restore.file->path, file.string());
    // Closes the restore dialog and waits for it to go, so that the last check below sees what the
    // cancelled prompt leaves open and nothing older.
    for (auto* open : kit::open_dialogs(view->window())) open->cancel();
    test::process_events_until([&] { return kit::open_dialogs(view->window()).isEmpty(); }, 2000);

    // Cancelling the prompt shows nothing.
    view->start_restore();
    QFileDialog* prompt = nullptr;
    ASSERT_TRUE(test::process_events_until([&] {
        prompt = view->window()->findChild<QFileDialog*>();
        return prompt != nullptr;
    }));
    // Rejecting the prompt ends the restore with no file chosen, so no dialog may follow.
    prompt->reject();
    EXPECT_TRUE(kit::open_dialogs(view->window()).isEmpty());
}

}  // namespace
}  // namespace velmo::ui::sidebar
