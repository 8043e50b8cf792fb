// The backup and restore dialogs over the PostgreSQL test server: the object list grouped by
// schema with its headers, chips and figures, a preferred schema's preselection, the summary per
// schema, the restore's choice of target schema, and a restore whose dialog is closed in a long
// statement.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <fstream>

#include "lib/i18n.h"
#include "servers/test_servers.h"
#include "storage/temp_folder.h"
#include "support/qt_application.h"
#include "support/restore_progress.h"
#include "support/screenshots.h"
#include "support/server_drivers.h"
#include "ui/backup_dialog/backup_view.h"
#include "ui/kit/dialog.h"
#include "ui/restore_dialog/restore_dialog.h"
#include "ui/restore_dialog/restore_view.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui {
namespace {

using test::process_events_until;

// Tests set driver_ first, then call make_schema, then target: both helpers use driver_ as it is
// at the time of the call. A test that keeps its driver in a local variable leaves driver_ null
// and must clean up by itself.
class BackupRestoreServer : public ::testing::Test {
  protected:
    // The tests compare label texts word for word, so the language has to be fixed before a view
    // is built.
    void SetUp() override { lib::i18n::set_locale("en"); }
    // GoogleTest runs this after a failed ASSERT as well, so schemas go away when a test stops
    // halfway. driver_ is still null if the test ended before connecting. The results are dropped
    // on purpose: a schema that was never created must not fail the test here.
    void TearDown() override {
        if (driver_)
            for (const auto& schema : made_)
                (void)driver_->execute(std::nullopt, "DROP SCHEMA " + schema + " CASCADE", 0);
    }
    // A schema of this run's own, holding what `sql` makes in it.
    std::string make_schema(const std::string& stem, const std::vector<std::string>& sql) {
        // The process id keeps test programs running at the same time on one server out of each
        // other's schemas.
        const std::string schema = stem + "_" + std::to_string(::getpid());
        // Noted before anything is created, so that TearDown also drops a schema whose statements
        // failed partway.
        made_.push_back(schema);
        // A process id can come round again, so a schema of the same name may be left from an
        // earlier run. The EXPECT form is needed in this function, because a failing ASSERT
        // returns without a value and this one returns a string.
        EXPECT_TRUE(
            driver_->execute(std::nullopt, "DROP SCHEMA IF EXISTS " + schema + " CASCADE", 0));
        EXPECT_TRUE(driver_->execute(std::nullopt, "CREATE SCHEMA " + schema, 0));
        for (const auto& statement : sql) {
            // Works on a copy and replaces one "$s" per turn until none is left. With process id
            // 123, "SELECT id FROM $s.orders" becomes "SELECT id FROM velmo_shop_123.orders".
            // Statements name the schema themselves, so they do not depend on the session's search
            // path.
            std::string text = statement;
            for (auto at = text.find("$s"); at != std::string::npos; at = text.find("$s"))
                text.replace(at, 2, schema);
            EXPECT_TRUE(driver_->execute(std::nullopt, text, 0)) << text;
        }
        return schema;
    }
    // The opener holds its own copy of the shared pointer, taken now. The view therefore works
    // over the test's connection, and a later reset of driver_ does not take the driver away from
    // a target already made.
    backup_dialog::SqlDatabaseTarget target(const std::string& preferred) {
        return {"pg", "velmo", preferred,
                [driver = driver_]() -> std::expected<storage::DriverHandle, std::string> {
                    return driver;
                },
                storage::DbKind::Postgres};
    }
    template <typename T>
    T* find(QWidget* root, const QString& id) {
        T* found = nullptr;
        // Widgets can appear only after events have run, so the lookup is repeated while events
        // are processed. The lambda stores each result in found, which stays null if the wait runs
        // out; callers check it before use. The widget belongs to its parent, not to the caller.
        process_events_until([&] { return (found = root->findChild<T*>(id)) != nullptr; });
        return found;
    }

    std::shared_ptr<db::driver::Driver> driver_;
    std::vector<std::string> made_;
};

TEST_F(BackupRestoreServer, TheBackupListGroupsSchemasWithHeadersChipsAndFigures) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    driver_ = test::postgres_driver(pg);
    ASSERT_TRUE(driver_);
    // Three tables and one view, the four objects counted below. ANALYZE gives the server row
    // statistics for orders, which it would otherwise gather only at a time of its own choosing.
    const auto shop =
        make_schema("velmo_shop",
                    {"CREATE TABLE $s.orders (id int)", "INSERT INTO $s.orders SELECT 1",
                     "CREATE TABLE $s.order_items (id int)", "CREATE TABLE $s.customers (id int)",
                     "CREATE VIEW $s.order_view AS SELECT id FROM $s.orders", "ANALYZE $s.orders"});
    const auto empty = make_schema("velmo_empty", {});

    backup_dialog::BackupView view(target(shop));
    view.resize(700, 600);
    view.show();
    // The figures are checked further down, so the test waits for the sizes and not just for the
    // object list.
    ASSERT_TRUE(process_events_until([&] { return view.table_sizes().has_value(); }, 20000));
    const auto group = std::ranges::find(view.groups(), shop, &backup_dialog::SchemaGroup::schema);
    ASSERT_NE(group, view.groups().end());
    ASSERT_EQ(group->objects.size(), 4u);
    EXPECT_TRUE(group->objects.back().is_view) << "tables first, then views";
    EXPECT_EQ(std::ranges::count(view.groups(), empty, &backup_dialog::SchemaGroup::schema), 0)
        << "a schema with nothing to back up has no group";
    // The server may hold schemas of other tests, so the number of groups is left open. What must
    // hold is that an object is ticked exactly when its group is the preferred schema.
    for (const auto& other : view.groups())
        for (const auto& object : other.objects)
            EXPECT_EQ(object.selected, other.schema == shop) << other.schema << "." << object.name;

    // Widget names are built from the schema, and for a single object from schema, slash and
    // object name, as in "backup-rows-velmo_shop_123/order_view".
    const QString key = QString::fromStdString(shop);
    auto* header = find<QWidget>(&view, "backup-group-" + key);
    ASSERT_TRUE(header);
    auto* check = find<QCheckBox>(&view, "backup-group-check-" + key);
    ASSERT_TRUE(check);
    EXPECT_EQ(check->checkState(), Qt::Checked);
    QStringList texts;
    // The header may hold several labels, so all texts are gathered and searched; joined, they
    // show in the failure message what was there.
    for (auto* label : header->findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains("4 of 4 selected")) << texts.join('|').toStdString();
    auto* chip = find<QWidget>(&view, "backup-kind-" + key + "/order_view");
    ASSERT_TRUE(chip);
    QStringList chip_texts;
    for (auto* label : chip->findChildren<QLabel*>()) chip_texts << label->text();
    EXPECT_TRUE(chip_texts.contains("View")) << chip_texts.join('|').toStdString();
    auto* view_rows = find<QLabel>(&view, "backup-rows-" + key + "/order_view");
    ASSERT_TRUE(view_rows);
    EXPECT_EQ(view_rows->text(), "View");
    auto* size = find<QLabel>(&view, "backup-size-" + key + "/orders");
    ASSERT_TRUE(size);
    // The exact size depends on the server, so only the unit's last letter is checked; B, kB and
    // MB would all pass.
    EXPECT_TRUE(size->text().endsWith("B")) << size->text().toStdString();
    auto* summary = find<QLabel>(&view, "backup-summary");
    ASSERT_TRUE(summary);
    test::save_screenshot(&view, "backup-grouped-list");
    // Only the start is compared, as the size after "about" varies. Three tables and one view are
    // the same four objects the header counts.
    EXPECT_TRUE(summary->text().startsWith("3 tables and 1 views selected in 1 schemas · about "))
        << summary->text().toStdString();

    // A search for "order" and one object unticked: the header is partly checked; ticking it
    // chooses the three shown and leaves customers, hidden by the search, as it was.
    auto* search = find<QLineEdit>(&view, "backup-search");
    ASSERT_TRUE(search);
    // Typed in capitals to show that the search ignores case: orders, order_items and order_view
    // stay, customers goes. The wait ends when the customers row no longer exists, so the clicks
    // below act on the filtered list.
    QTest::keyClicks(search, "ORDER");
    ASSERT_TRUE(process_events_until(
        [&] { return !view.findChild<QWidget*>("backup-row-" + key + "/customers"); }));
    auto* items = find<QCheckBox>(&view, "backup-item-" + key + "/order_items");
    ASSERT_TRUE(items);
    items->click();
    // The box is looked up again on each poll, because a redraw of the list may replace the
    // header; the pointer in check from above is not used any more.
    ASSERT_TRUE(process_events_until([&] {
        auto* box = view.findChild<QCheckBox*>("backup-group-check-" + key);
        return box && box->checkState() == Qt::PartiallyChecked;
    }));
    view.findChild<QCheckBox*>("backup-group-check-" + key)->click();
    ASSERT_TRUE(process_events_until([&] {
        auto* box = view.findChild<QCheckBox*>("backup-group-check-" + key);
        return box && box->checkState() == Qt::Checked;
    }));
    // With the search still on, this clears the three rows shown. The header then reads unchecked
    // although customers is still chosen, which is why the objects themselves are examined next.
    auto* select_none = find<QPushButton>(&view, "backup-select-none");
    ASSERT_TRUE(select_none);
    select_none->click();
    ASSERT_TRUE(process_events_until([&] {
        auto* box = view.findChild<QCheckBox*>("backup-group-check-" + key);
        return box && box->checkState() == Qt::Unchecked;
    }));
    // Searched for afresh, as an iterator from before the clicks would dangle if the groups had
    // been rebuilt.
    const auto after = std::ranges::find(view.groups(), shop, &backup_dialog::SchemaGroup::schema);
    ASSERT_NE(after, view.groups().end());
    EXPECT_TRUE(std::ranges::find(after->objects, "customers", &backup_dialog::ObjectEntry::name)
                    ->selected);
    EXPECT_TRUE(view.has_selection());
}

// MariaDB: one group named after the database, no headers, the plain summary, and the routines
// box only once the driver has said it writes routines.
TEST_F(BackupRestoreServer, AMariaDbListShowsTheRoutinesBoxOnceTheDriverIsKnown) {
    VELMO_REQUIRE_SERVER(server, test_servers::mariadb());
    auto driver = test::mariadb_driver(server);
    ASSERT_TRUE(driver);
    // A table of the test's own makes sure the database has something to back up, so that there is
    // a group even on an otherwise empty server.
    const std::string table = "velmo_backup_" + std::to_string(::getpid());
    ASSERT_TRUE(
        driver->execute(std::nullopt, "CREATE TABLE IF NOT EXISTS " + table + " (id int)", 0));
    backup_dialog::BackupView view(
        {"maria", server.database, server.database,
         [driver]() -> std::expected<storage::DriverHandle, std::string> { return driver; },
         storage::DbKind::MariaDb});
    // No event has been processed since the view was built, so this sees the state before the load
    // has finished.
    EXPECT_TRUE(view.loading());
    EXPECT_FALSE(view.findChild<QWidget*>("backup-routines")) << "capabilities not known yet";
    ASSERT_TRUE(process_events_until([&] { return view.table_sizes().has_value(); }, 20000));
    ASSERT_EQ(view.groups().size(), 1u);
    EXPECT_EQ(view.groups()[0].schema, server.database);
    auto* routines = find<QCheckBox>(&view, "backup-routines");
    ASSERT_TRUE(routines);
    EXPECT_EQ(routines->text(), "Include stored procedures, functions, and events");
    // Tested only once the list is in. Earlier the header would be missing anyway, and the check
    // would prove nothing.
    EXPECT_FALSE(
        view.findChild<QWidget*>(QString::fromStdString("backup-group-" + server.database)));
    auto* summary = find<QLabel>(&view, "backup-summary");
    ASSERT_TRUE(summary);
    // In the grouped form "in 1 schemas" stands between "selected" and the dot. The text looked
    // for next has the dot directly after "selected", so it matches the plain form alone.
    EXPECT_FALSE(summary->text().contains(" schemas")) << summary->text().toStdString();
    EXPECT_TRUE(summary->text().contains(" views selected · about "))
        << summary->text().toStdString();
    (void)driver->execute(std::nullopt, "DROP TABLE " + table, 0);
}

TEST_F(BackupRestoreServer, TheRestoreTakesThePreferredSchemaOnlyWhenListedElsePublic) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    driver_ = test::postgres_driver(pg);
    ASSERT_TRUE(driver_);
    // An empty schema is enough here: unlike the backup list, the restore's list has to offer
    // schemas that hold nothing.
    const auto shop = make_schema("velmo_target", {});
    const struct {
        std::string preferred;
        std::string chosen;
    } cases[] = {{shop, shop}, {"no_such_schema", "public"}, {"", "public"}};
    for (const auto& c : cases) {
        restore_dialog::RestoreView view(target(c.preferred), {}, true);
        // The file need not exist, since no restore is started. Setting it leaves the schema list
        // as the one thing the form still waits for, so the change of selection_ready() below is
        // due to that list.
        view.set_backup_file("/nonexistent/backup.sql");
        EXPECT_FALSE(view.selection_ready()) << "the list is loading";
        auto* start = find<QPushButton>(&view, "restore-ok");
        ASSERT_TRUE(start);
        EXPECT_FALSE(start->isEnabled());
        ASSERT_TRUE(process_events_until(
            [&] { return view.schema_state() == restore_dialog::SchemaListState::Ready; }, 20000));
        EXPECT_EQ(view.chosen_schema(), c.chosen) << c.preferred;
        EXPECT_TRUE(view.selection_ready());
        auto* select = find<QComboBox>(&view, "restore-schema");
        ASSERT_TRUE(select);
        // The view's own choice and the entry shown in the box are checked separately, so that one
        // cannot drift from the other unnoticed.
        EXPECT_EQ(select->currentText().toStdString(), c.chosen);
        view.resize(560, 520);
        view.show();
        test::save_screenshot(&view, "restore-form");
    }
}

// A database whose sessions start in another schema than "public": the restore takes that one
// unless the preferred schema is listed.
TEST_F(BackupRestoreServer, TheRestoreTakesTheSessionsDefaultSchemaBeforePublic) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    // A second connection, to the server's usual database, is needed because PostgreSQL does not
    // drop the database a session is connected to.
    auto admin = test::postgres_driver(pg);
    ASSERT_TRUE(admin);
    const std::string database = "velmo_restore_default_" + std::to_string(::getpid());
    (void)admin->execute(std::nullopt, "DROP DATABASE IF EXISTS " + database + " WITH (FORCE)", 0);
    ASSERT_TRUE(admin->execute(std::nullopt, "CREATE DATABASE " + database, 0));
    // PostgreSQL applies a database's settings when a session starts, so this has to come before
    // the driver below connects. The shop schema may be created later: names in the path that do
    // not exist are passed over until they do.
    ASSERT_TRUE(admin->execute(
        std::nullopt, "ALTER DATABASE " + database + " SET search_path = shop, public", 0));
    {
        auto server = pg;
        server.database = database;
        driver_ = test::postgres_driver(server);
        ASSERT_TRUE(driver_);
        ASSERT_TRUE(driver_->execute(std::nullopt, "CREATE SCHEMA shop", 0));
        ASSERT_TRUE(driver_->execute(std::nullopt, "CREATE SCHEMA other", 0));
        const struct {
            std::string preferred;
            // Here public comes last: "no_such_schema" is not listed and gives way to the
            // session's shop, while "other" is listed and wins over it.
            std::string chosen;
        } cases[] = {{"", "shop"}, {"no_such_schema", "shop"}, {"other", "other"}};
        for (const auto& c : cases) {
            restore_dialog::RestoreView view(target(c.preferred), {}, true);
            view.set_backup_file("/nonexistent/backup.sql");
            ASSERT_TRUE(process_events_until(
                [&] { return view.schema_state() == restore_dialog::SchemaListState::Ready; },
                20000));
            EXPECT_EQ(view.chosen_schema(), c.chosen) << c.preferred;
        }
        // Lets go of the fixture's hold on the database before it is dropped; FORCE ends sessions
        // that may still be open.
        driver_.reset();
    }
    EXPECT_TRUE(admin->execute(std::nullopt, "DROP DATABASE " + database + " WITH (FORCE)", 0));
}

// Closing the restore dialog while the server runs a long statement cancels it on the server: the
// run ends at once, and the statements after it never run.
TEST_F(BackupRestoreServer, ClosingTheRestoreDialogCancelsTheStatementOnTheServer) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    driver_ = test::postgres_driver(pg);
    ASSERT_TRUE(driver_);
    const auto schema = make_schema("velmo_closed", {});
    storage::testing::TempFolder dir;
    const auto script = dir.path() / "closed.sql";
    // The temporary stream closes at the end of this statement, so the whole script is on disk
    // before the dialog opens. The ten-minute sleep is there to outlast the waits below, so the
    // run ends in time only if it is cancelled. Table a carries no schema name and goes to the
    // target schema.
    std::ofstream(script) << "CREATE TABLE a (x int);\nSELECT pg_sleep(600);\n"
                             "INSERT INTO a VALUES (1);\n";
    QWidget window;
    window.resize(900, 700);
    window.show();
    bool restored = false;
    // QPointer becomes null when the dialog is destroyed, which is how the test later sees that it
    // is really gone.
    QPointer<kit::Dialog> dialog = restore_dialog::open_restore_dialog(
        target(schema), script.string(), [&] { restored = true; }, &window);
    // The footer is drawn again once the schema list is in.
    QPushButton* start = nullptr;
    ASSERT_TRUE(process_events_until(
        [&] {
            start = dialog->findChild<QPushButton*>("restore-ok");
            return start && start->isEnabled();
        },
        20000));
    QTest::mouseClick(start, Qt::LeftButton);
    // One finished statement means that table a exists and the sleep is next. Closing earlier
    // could leave no table for the count at the end.
    ASSERT_TRUE(process_events_until(
        [&] { return test::restore_progress_says(dialog, "Executed 1 statements"); }, 20000));
    QTest::keyClick(dialog, Qt::Key_Escape);
    ASSERT_TRUE(process_events_until([&] {
        // Outside a running event loop Qt does not carry out deleteLater during ordinary event
        // processing, so the pending deletions are sent by hand. Without this the dialog could
        // stay alive and the wait would run out.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return dialog.isNull();
    }));
    ASSERT_TRUE(process_events_until([&] { return restored; }, 30000))
        << "the sleep was not cancelled";
    // Asked over the very driver the restore used, so it must still answer after the cancel. The
    // query succeeds only if the first statement took effect, and zero rows show that the INSERT
    // after the sleep did not run.
    auto rows = driver_->execute(std::nullopt, "SELECT count(*) FROM " + schema + ".a", 10);
    ASSERT_TRUE(rows && rows->first_cell());
    EXPECT_EQ(rows->first_cell()->as_int(), 0);
}

}  // namespace
}  // namespace velmo::ui
