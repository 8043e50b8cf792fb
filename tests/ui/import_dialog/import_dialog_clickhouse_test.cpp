// The import dialog on ClickHouse, which keeps no transactions and no existing-row handling: every
// line of the form says so, the write confirmation warns of it, and the rows still arrive, into an
// existing table and into a new one.

#include <unistd.h>

#include <QLineEdit>

#include "ui/danger_dialog/danger_dialog.h"
#include "ui/import_dialog/import_dialog_fixture.h"
#include "ui/kit/button.h"
#include "ui/kit/dialog.h"

namespace velmo::ui::import_dialog {
namespace {

using storage::DbKind;

class ImportDialogClickHouse : public testing::ImportDialogTest {
  protected:
    storage::StoredConnectionConfig clickhouse_record(const test_servers::ClickHouseServer& ch) {
        auto r = record("ch", DbKind::ClickHouse);
        r.host = ch.host;
        r.port = static_cast<std::uint16_t>(ch.port);
        r.user = ch.user;
        r.database = ch.database;
        store_password(r, ch.password);
        return r;
    }

    static QString label_text(QWidget* dialog, const char* id) {
        auto* label = dialog->findChild<QLabel*>(id);
        return label ? label->text() : QStringLiteral("<no %1>").arg(id);
    }
};

TEST_F(ImportDialogClickHouse, EveryLineSaysWhatCannotBeUndoneAndTheRowsArrive) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto r = clickhouse_record(ch);
    const std::string table = "imp_ch_" + std::to_string(::getpid());
    first_cell(r, "DROP TABLE IF EXISTS " + table);
    ASSERT_EQ(first_cell(r, "CREATE TABLE " + table +
                                " (id UInt32, name String, note Nullable(String)) ENGINE = "
                                "MergeTree ORDER BY id"),
              "no rows");
    auto* dialog = open(r, ch.database, table,
                        write_file("ch.csv", "id,name,note\n1,ann,NULL\n2,bo,x\n"), true);
    ASSERT_TRUE(
        std::holds_alternative<std::vector<db::driver::ColumnDescription>>(dialog->structure()));
    EXPECT_FALSE(dialog->transactional());
    EXPECT_EQ(dialog->mapping(), (ColumnMapping{0, 1, 2}));
    EXPECT_EQ(label_text(dialog, "import-note"),
              "ClickHouse does not support transactions: imports commit in blocks, and written "
              "data cannot be reverted upon failure or cancellation.");
    EXPECT_EQ(label_text(dialog, "import-conflict-desc"),
              "This database cannot handle existing rows");
    EXPECT_EQ(label_text(dialog, "import-on-error-desc"),
              "Stops at the first row that cannot be written. Rows already written are not rolled "
              "back.");
    EXPECT_EQ(label_text(dialog, "import-clear-desc"),
              "Deletes all existing rows first. This cannot be undone.");

    // The connection confirms writes: the confirmation names the table and warns of the blocks.
    QTest::mouseClick(button(dialog, "import-ok"), Qt::LeftButton);
    auto* confirm = window->findChild<kit::Dialog*>("import-write-confirm");
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->title(), QString::fromStdString("Import data into \"" + table + "\"?"));
    EXPECT_EQ(confirm->description(),
              "Write confirmation is enabled for this connection. ClickHouse does not support "
              "transactions: imports commit in blocks, and written data cannot be reverted upon "
              "failure or cancellation.");
    EXPECT_FALSE(dialog->running());
    QTest::mouseClick(confirm->confirm_button(), Qt::LeftButton);
    ASSERT_TRUE(test::process_events_until([dialog] { return !dialog->running(); }, 60000));
    ASSERT_TRUE(dialog->outcome()) << dialog->error_text().value_or("");
    EXPECT_EQ(dialog->outcome()->rows, 2u);
    EXPECT_EQ(first_cell(r,
                         "SELECT concat(toString(count()), '/', toString(countIf(isNull(note))))"
                         " FROM " +
                             table),
              "2/1");
    first_cell(r, "DROP TABLE " + table);
}

TEST_F(ImportDialogClickHouse, ANewTableIsCreatedFromTheInferredTypes) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto r = clickhouse_record(ch);
    const std::string table = "imp_ch_new_" + std::to_string(::getpid());
    first_cell(r, "DROP TABLE IF EXISTS " + table);
    auto* dialog = open(r, ch.database, "",
                        write_file(table + ".csv", "id,name,at\n1,ann,2024-01-31\n2,bo,\n"));
    auto* state = dialog->new_table();
    ASSERT_NE(state, nullptr);
    ASSERT_EQ(state->status, NewTableState::Status::Ready) << state->failure;
    EXPECT_EQ(kit::to_utf8(state->table_name_input->text()), table);
    EXPECT_FALSE(dialog->transactional());
    state->columns[0].primary_key = true;
    // The empty cell is NULL, so `at` is guessed a date. The proposal for it, Date32, is a type
    // the test server (ClickHouse 18) does not know: the column is typed by hand, as a user of such
    // a server would, so the rest of the guess is still what runs.
    ASSERT_EQ(state->columns.size(), 3u);
    state->columns[2].type_input->setText(QStringLiteral("Date"));
    run(dialog);
    ASSERT_TRUE(dialog->outcome()) << dialog->error_text().value_or("");
    EXPECT_EQ(dialog->outcome()->rows, 2u);
    EXPECT_EQ(first_cell(r, "SELECT count() FROM " + table), "2");
    EXPECT_EQ(first_cell(r, "SELECT concat(toString(at), '/', toString(isNull(at))) FROM " + table +
                                " WHERE id = 1"),
              "2024-01-31/0");
    EXPECT_EQ(first_cell(r, "SELECT toString(isNull(at)) FROM " + table + " WHERE id = 2"), "1");
    EXPECT_EQ(done_tables, (std::vector<std::string>{table}));
    first_cell(r, "DROP TABLE " + table);
}

}  // namespace
}  // namespace velmo::ui::import_dialog
