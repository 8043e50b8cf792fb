// The import dialog on ClickHouse, which keeps no transactions and no existing-row handling: every
// line of the form says so, the write confirmation warns of it, and the rows still arrive, into an
// existing table and into a new one.

#include <fmt/core.h>
#include <unistd.h>

#include <QCheckBox>
#include <QLineEdit>

#include "db/clickhouse/value_check.h"
#include "ui/danger_dialog/danger_dialog.h"
#include "ui/import_dialog/import_dialog_fixture.h"
#include "ui/kit/button.h"
#include "ui/kit/dialog.h"

namespace velmo::ui::import_dialog {
namespace {

using storage::DbKind;

class ImportDialogClickHouse : public testing::ImportDialogTest {
  protected:
    // A label that is not there comes back as "<no id>" with the id filled in, so the comparison
    // fails with the name of the missing label instead of following a null pointer.
    static QString label_text(QWidget* dialog, const char* id) {
        auto* label = dialog->findChild<QLabel*>(id);
        return label ? label->text() : QStringLiteral("<no %1>").arg(id);
    }
};

TEST_F(ImportDialogClickHouse, EveryLineSaysWhatCannotBeUndoneAndTheRowsArrive) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto r = clickhouse_record(ch, "ch");
    const std::string table = "imp_ch_" + std::to_string(::getpid());
    first_cell(r, "DROP TABLE IF EXISTS " + table);
    // first_cell answers "no rows" for a statement that returns nothing. Asserting that text stops
    // the case here if the table could not be created.
    ASSERT_EQ(first_cell(r, "CREATE TABLE " + table +
                                " (id UInt32, name String, note Nullable(String)) ENGINE = "
                                "MergeTree ORDER BY id"),
              "no rows");
    // The last argument makes the connection ask before it writes, so the fixture's run(), which
    // expects the click on Import to start the import, is not used here.
    auto* dialog = open(r, ch.database, table,
                        write_file("ch.csv", "id,name,note\n1,ann,NULL\n2,bo,x\n"), true);
    // The structure can also still be loading or have failed. The checks below need the column
    // list itself.
    ASSERT_TRUE(
        std::holds_alternative<std::vector<db::driver::ColumnDescription>>(dialog->structure()));
    EXPECT_FALSE(dialog->transactional());
    // Each table column holds the index of its field in the file; the headings match the column
    // names, giving 0, 1, 2.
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
    // The confirmation is looked up under the window, not under the import dialog.
    auto* confirm = window->findChild<kit::Dialog*>("import-write-confirm");
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->title(), QString::fromStdString("Import data into \"" + table + "\"?"));
    EXPECT_EQ(confirm->description(),
              "Write confirmation is enabled for this connection. ClickHouse does not support "
              "transactions: imports commit in blocks, and written data cannot be reverted upon "
              "failure or cancellation.");
    // The click on Import has so far only opened the confirmation. The run starts with the
    // confirming click below.
    EXPECT_FALSE(dialog->running());
    QTest::mouseClick(confirm->confirm_button(), Qt::LeftButton);
    ASSERT_TRUE(test::process_events_until([dialog] { return !dialog->running(); }, 60000));
    // There is an outcome only when the run succeeded; otherwise the message shows the error the
    // dialog holds.
    ASSERT_TRUE(dialog->outcome()) << dialog->error_text().value_or("");
    EXPECT_EQ(dialog->outcome()->rows, 2u);
    // Total rows and rows with a null note in one cell. The unquoted NULL of the first row arrived
    // as a real null and "x" did not, hence "2/1".
    EXPECT_EQ(first_cell(r,
                         "SELECT concat(toString(count()), '/', toString(countIf(isNull(note))))"
                         " FROM " +
                             table),
              "2/1");
    first_cell(r, "DROP TABLE " + table);
}

TEST_F(ImportDialogClickHouse, ANewTableIsCreatedFromTheInferredTypes) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto r = clickhouse_record(ch, "ch");
    const std::string table = "imp_ch_new_" + std::to_string(::getpid());
    first_cell(r, "DROP TABLE IF EXISTS " + table);
    // An empty table name makes the fixture ask for a new table, and open() then waits until its
    // preparation is over. The file is named after the table because the form takes its proposal
    // from there.
    auto* dialog = open(r, ch.database, "",
                        write_file(table + ".csv", "id,name,at\n1,ann,2024-01-31\n2,bo,\n"));
    auto* state = dialog->new_table();
    ASSERT_NE(state, nullptr);
    ASSERT_EQ(state->status, NewTableState::Status::Ready) << state->failure;
    // The name was not passed to the dialog: it is the file's name without ".csv".
    EXPECT_EQ(kit::to_utf8(state->table_name_input->text()), table);
    EXPECT_FALSE(dialog->transactional());
    // Set on the form's state directly, before run() starts the import that creates the table with
    // it.
    state->columns[0].primary_key = true;
    // The empty cell is NULL, so `at` is guessed a date: a Date on the test server (ClickHouse
    // 18), which knows no Date32.
    ASSERT_EQ(state->columns.size(), 3u);
    EXPECT_EQ(kit::to_utf8(state->columns[2].type_input->text()), "Date");
    // No confirmation was asked for in open(), so the click inside run() starts the import at
    // once.
    run(dialog);
    ASSERT_TRUE(dialog->outcome()) << dialog->error_text().value_or("");
    EXPECT_EQ(dialog->outcome()->rows, 2u);
    EXPECT_EQ(first_cell(r, "SELECT count() FROM " + table), "2");
    // The null flag is read along with the date, so "2024-01-31/0" shows a stored day that is not
    // null. The second row's empty cell must give "1" below.
    EXPECT_EQ(first_cell(r, "SELECT concat(toString(at), '/', toString(isNull(at))) FROM " + table +
                                " WHERE id = 1"),
              "2024-01-31/0");
    EXPECT_EQ(first_cell(r, "SELECT toString(isNull(at)) FROM " + table + " WHERE id = 2"), "1");
    // Filled by the callback that open() hands to the dialog: one successful run reports its table
    // once.
    EXPECT_EQ(done_tables, (std::vector<std::string>{table}));
    first_cell(r, "DROP TABLE " + table);
}

// The test server (ClickHouse 18) knows no Bool: a column of true and false is proposed as a
// String, which the server creates and which keeps the texts as they came.
TEST_F(ImportDialogClickHouse, ABooleanColumnIsATextBeforeTheServerKnowsBool) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto r = clickhouse_record(ch, "ch");
    const std::string table = "imp_ch_bool_" + std::to_string(::getpid());
    first_cell(r, "DROP TABLE IF EXISTS " + table);
    auto* dialog = open(r, ch.database, "", write_file(table + ".csv", "id,ok\n1,true\n2,false\n"));
    auto* state = dialog->new_table();
    ASSERT_NE(state, nullptr);
    ASSERT_EQ(state->status, NewTableState::Status::Ready) << state->failure;
    ASSERT_EQ(state->columns.size(), 2u);
    state->columns[0].primary_key = true;
    EXPECT_EQ(kit::to_utf8(state->columns[1].type_input->text()), "String");
    run(dialog);
    ASSERT_TRUE(dialog->outcome()) << dialog->error_text().value_or("");
    // The rows are sorted in the inner query because the server promises no order without it, and
    // groupArray collects them as they come.
    EXPECT_EQ(first_cell(r, "SELECT arrayStringConcat(groupArray(ok), ',') FROM (SELECT ok FROM " +
                                table + " ORDER BY id)"),
              "true,false");
    first_cell(r, "DROP TABLE " + table);
}

// A day a Date cannot hold would be stored as 0000-00-00 without an error: the import stops at
// it, naming the value and the range of the server connected (older servers end in 2105), and
// writes nothing of it; the range's own bounds go in.
TEST_F(ImportDialogClickHouse, ADayADateCannotHoldIsRefused) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto r = clickhouse_record(ch, "ch");
    const std::string_view last = db::clickhouse::last_date_day(first_cell(r, "SELECT version()"));
    // The day right after the last one the connected server can hold, so the limit is tested from
    // both sides: `last` must go in and `after` must not.
    const std::string after = last == db::clickhouse::kLastDateDay ? "2149-06-07" : "2106-01-01";
    const std::string range = fmt::format("(1970-01-01 to {})", last);
    struct Case {
        std::string day;
        bool goes_in;
    };
    // The lowest day that goes in is 1970-01-02, day number 1. Day number 0 is 1970-01-01, the
    // value the check for refused days looks for.
    const Case cases[] = {
        {"1960-05-01", false}, {"1970-01-02", true}, {std::string(last), true}, {after, false}};
    const std::string table = "imp_ch_day_" + std::to_string(::getpid());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.day);
        // The table is made anew for each day, so no case can read a row that an earlier one left.
        first_cell(r, "DROP TABLE IF EXISTS " + table);
        ASSERT_EQ(first_cell(r, "CREATE TABLE " + table +
                                    " (id UInt32, at Date) ENGINE = MergeTree ORDER BY id"),
                  "no rows");
        // The day under test comes first and a valid row follows it, so a refusal has to end the
        // run before the file does.
        auto* dialog = open(r, ch.database, table,
                            write_file(table + ".csv", "id,at\n1," + c.day + "\n2,2024-01-31\n"));
        run(dialog);
        if (c.goes_in) {
            ASSERT_TRUE(dialog->outcome()) << dialog->error_text().value_or("");
            EXPECT_EQ(first_cell(r, "SELECT toString(at) FROM " + table + " WHERE id = 1"), c.day);
        } else {
            EXPECT_FALSE(dialog->outcome());
            // The message must quote the value as it stood in the file and then give the range, as
            // in "'1960-05-01' is out of range for Date (1970-01-01 to ...)".
            EXPECT_NE(dialog->error_text().value_or("").find("'" + c.day +
                                                             "' is out of range for Date " + range),
                      std::string::npos)
                << dialog->error_text().value_or("");
            // toDate(0) is the zero day that an unchecked value would have turned into. None may
            // be found.
            EXPECT_EQ(first_cell(r, "SELECT count() FROM " + table + " WHERE at = toDate(0)"), "0");
        }
    }
    first_cell(r, "DROP TABLE " + table);
}

// With "Treat empty fields as NULL" unticked an empty field, quoted or not, reaches a number
// column as an empty text, which the server would store as 0: the row is refused, naming the
// column.
TEST_F(ImportDialogClickHouse, AnEmptyFieldOfANumberColumnIsRefusedNotStoredAsZero) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto r = clickhouse_record(ch, "ch");
    struct Case {
        std::string type;
        std::string field;
        std::string message;
    };
    const std::string whole = "Column v: '' is not a whole number";
    const std::string number = "Column v: '' is not a number";
    // The field is tried both bare and as a quoted pair. Nullable types are refused as well, since
    // with the box unticked an empty field is a text and not a null. Integers ask for a "whole
    // number", floats and decimals for a "number".
    const Case cases[] = {
        {"Int32", "", whole},
        {"Nullable(Int32)", "\"\"", whole},
        {"Float32", "", number},
        {"Float64", "\"\"", number},
        {"Nullable(Float64)", "", number},
        {"Nullable(Float64)", "\"\"", number},
        {"Decimal(10,2)", "", number},
        {"Nullable(Decimal(10,2))", "\"\"", number},
    };
    const std::string table = "imp_ch_empty_" + std::to_string(::getpid());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type + " " + c.field);
        first_cell(r, "DROP TABLE IF EXISTS " + table);
        ASSERT_EQ(first_cell(r, "CREATE TABLE " + table + " (id UInt32, v " + c.type +
                                    ") ENGINE = MergeTree ORDER BY id"),
                  "no rows");
        auto* dialog =
            open(r, ch.database, table, write_file(table + ".csv", "id,v\n1," + c.field + "\n"));
        auto* empty_as_null = dialog->findChild<QCheckBox*>("import-empty-null");
        ASSERT_NE(empty_as_null, nullptr);
        // Clicked only when ticked, so the box ends up unticked whichever way the dialog opened.
        if (empty_as_null->isChecked()) empty_as_null->click();
        // run() first checks that Import is enabled, so the refusal comes from the import itself
        // and not from the form.
        run(dialog);
        EXPECT_FALSE(dialog->outcome());
        EXPECT_NE(dialog->error_text().value_or("").find(c.message), std::string::npos)
            << dialog->error_text().value_or("");
        // The file has a single row, so an empty table proves that no 0 was stored for it.
        EXPECT_EQ(first_cell(r, "SELECT count() FROM " + table), "0");
    }
    first_cell(r, "DROP TABLE " + table);
}

}  // namespace
}  // namespace velmo::ui::import_dialog
