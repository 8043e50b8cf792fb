// The import dialog on the TDS test server: an IDENTITY column is the engine's to fill, so it
// neither blocks Import nor is written.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <fstream>

#include "db/sqlserver/driver.h"
#include "lib/i18n.h"
#include "servers/test_servers.h"
#include "storage/temp_folder.h"
#include "support/qt_application.h"
#include "ui/import_dialog/import_dialog.h"
#include "ui/kit/background_task.h"

namespace velmo::ui::import_dialog {
namespace {

// Drives the dialog as a user would, over a live connection: it writes a one-column CSV, waits for
// the table structure and the file preview to load, checks the mapping, then clicks Import and
// waits for the result. The waits keep the Qt event loop turning, and the ASSERT checks guard the
// values that later lines dereference.
TEST(ImportDialogSqlServer, AnIdentityColumnIsNotRequired) {
    VELMO_REQUIRE_SERVER(server, test_servers::tds());
    lib::i18n::set_locale("en");
    db::sqlserver::ConnectParams params;
    params.host = server.host;
    params.port = static_cast<std::uint16_t>(server.tls_port);
    // The process id keeps the names of test processes running at the same time apart.
    params.database = server.database + "_import_identity_" + std::to_string(::getpid());
    params.credential = db::sqlserver::SqlLogin{server.user, server.password};
    params.tls = db::sqlserver::TlsMode::Preferred;
    params.time_limit = std::chrono::seconds(5);
    // Holds its own copy of the parameters and connects anew on each call; a failed connection
    // comes back as display text.
    const storage::DriverOpener opener =
        [params]() -> std::expected<storage::DriverHandle, std::string> {
        auto driver = db::sqlserver::SqlServerDriver::connect(params);
        if (!driver) return std::unexpected(driver.error().display());
        return storage::DriverHandle(std::move(*driver));
    };
    storage::testing::TempFolder folder;
    const auto path = (folder / "customers.csv").string();
    // The temporary stream closes at the end of this statement, so the whole file is written
    // before the dialog reads it.
    std::ofstream(path) << "name\nAnn\n";

    QWidget window;
    window.show();
    auto* dialog = new ImportDialog(
        {"tds", "dbo", "customers", opener, false, false, storage::DbKind::SqlServer, "master"},
        path, {}, &window);
    dialog->open();
    // A failed load also leaves Loading, so the structure's type is checked separately below.
    ASSERT_TRUE(test::process_events_until([dialog] {
        return !std::holds_alternative<ImportDialog::Loading>(dialog->structure()) &&
               !std::holds_alternative<ImportDialog::Loading>(dialog->preview());
    }));
    // The condition is never true, so this just processes events for 100 ms.
    test::process_events_until([] { return false; }, 100);
    ASSERT_TRUE(
        std::holds_alternative<std::vector<db::driver::ColumnDescription>>(dialog->structure()));
    EXPECT_TRUE(dialog->required_unmapped().empty());
    auto* ok = dialog->findChild<QPushButton*>("import-ok");
    ASSERT_NE(ok, nullptr);
    auto* note = dialog->findChild<QLabel*>("import-note");
    ASSERT_TRUE(ok->isEnabled()) << (note ? note->text().toStdString() : "");
    const auto mapped = dialog->mapped_columns();
    ASSERT_EQ(mapped.size(), 1u);
    EXPECT_EQ(mapped[0].name, "name");
    QTest::mouseClick(ok, Qt::LeftButton);
    // Not running means finished, whether it succeeded or failed; the outcome tells which.
    ASSERT_TRUE(test::process_events_until([dialog] { return !dialog->running(); }, 30000));
    ASSERT_TRUE(dialog->outcome()) << dialog->error_text().value_or("");
    EXPECT_EQ(dialog->outcome()->rows, 1u);
    dialog->close();
    kit::wait_for_background_jobs();
}

}  // namespace
}  // namespace velmo::ui::import_dialog
