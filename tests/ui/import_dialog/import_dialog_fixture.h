#pragma once

// The import dialog's test fixture: stored connections to the real engines, files written into
// the test's folder, and a dialog opened, clicked and run as a user does it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <fstream>

#include "lib/i18n.h"
#include "servers/test_servers.h"
#include "storage/driver_opening.h"
#include "support/qt_application.h"
#include "ui/import_dialog/import_dialog.h"
#include "ui/kit/background_task.h"
#include "ui/kit/text.h"
#include "ui/workspace/workspace_fixture.h"

namespace velmo::ui::import_dialog::testing {

class ImportDialogTest : public workspace::testing::StoredConnections {
  protected:
    void SetUp() override {
        lib::i18n::set_locale("en");
        window = std::make_unique<QWidget>();
        window->resize(1200, 900);
        window->show();
    }
    void TearDown() override {
        window.reset();
        kit::wait_for_background_jobs();
    }

    std::string write_file(const std::string& name, const std::string& bytes) {
        const auto path = (folder / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // A table name of the run's own: on a shared server, runs at once would otherwise write
    // into each other's table.
    static std::string own_table(const std::string& stem) {
        return stem + "_" + std::to_string(::getpid());
    }

    // Drops the table and its source now and however the case ends: their names carry the
    // process id, which a later run's clean start does not reach.
    auto dropped_now_and_at_end(const storage::StoredConnectionConfig& r,
                                const std::string& table) {
        const auto drop = [this, &r, table] {
            first_cell(r, "DROP TABLE IF EXISTS " + table);
            first_cell(r, "DROP TABLE IF EXISTS " + table + "_src");
        };
        drop();
        return qScopeGuard(drop);
    }

    // Opens the dialog and waits until it can be used; the database is the schema's unless given.
    ImportDialog* open(const storage::StoredConnectionConfig& r, const std::string& schema,
                       const std::string& table, const std::string& path, bool confirm = false,
                       const std::string& database = {}) {
        CsvImportTarget target{
            r.name,        schema,  table,  storage::make_driver_opener(shared_manager(), r),
            table.empty(), confirm, r.kind, database.empty() ? schema : database};
        auto* dialog = new ImportDialog(
            std::move(target), path, [this](const std::string& t) { done_tables.push_back(t); },
            window.get());
        dialog->open();
        const bool ready = test::process_events_until([dialog] {
            if (std::holds_alternative<ImportDialog::Loading>(dialog->preview())) return false;
            if (auto* state = dialog->new_table())
                return state->status != NewTableState::Status::Preparing;
            return !std::holds_alternative<ImportDialog::Loading>(dialog->structure());
        });
        EXPECT_TRUE(ready);
        settle();
        return dialog;
    }

    QPushButton* button(ImportDialog* dialog, const char* id) {
        test::process_events_until([&] { return dialog->findChild<QPushButton*>(id) != nullptr; },
                                   1000);
        return dialog->findChild<QPushButton*>(id);
    }

    // Clicks Import and waits for the run to end.
    void run(ImportDialog* dialog) {
        settle();
        auto* ok = button(dialog, "import-ok");
        ASSERT_NE(ok, nullptr);
        auto* note = dialog->findChild<QLabel*>("import-note");
        ASSERT_TRUE(ok->isEnabled())
            << (note ? kit::to_utf8(note->text()) : std::string("no note"));
        QTest::mouseClick(ok, Qt::LeftButton);
        ASSERT_TRUE(test::process_events_until([dialog] { return !dialog->running(); }, 60000));
        test::process_events_until([] { return false; }, 50);
    }

    // Lets the queued redraw run.
    static void settle() {
        test::process_events_until([] { return false; }, 100);
    }

    std::unique_ptr<QWidget> window;
    std::vector<std::string> done_tables;
};

}  // namespace velmo::ui::import_dialog::testing
