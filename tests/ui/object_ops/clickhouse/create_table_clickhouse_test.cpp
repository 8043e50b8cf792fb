// ClickHouse tables from the New Table form: a MergeTree table with ORDER BY and PARTITION BY on
// the 18.16 test server, and what that server predates (TTL, skip indexes, comments, settings)
// on the current engine in-process.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "db/clickhouse/engine/chdb_engine.h"
#include "servers/test_servers.h"
#include "support/qt_application.h"
#include "support/server_drivers.h"
#include "ui/kit/button.h"
#include "ui/object_ops/create_table_model.h"
#include "ui/object_ops/form_blocks.h"
#include "ui/object_ops/skip_index_form.h"
#include "ui/object_ops/table_options_form.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::object_ops {
namespace {

namespace ct = create_table_form;

// Starts from the form's own defaults, which already hold the id column, and adds two more. The
// name carries a space, a non-ASCII letter and a backtick, so that every statement built from it
// depends on correct quoting.
ct::CreateTableModel events(const std::string& database) {
    auto model = ct::new_model(database, 4, db::driver::kDefaultCapabilities);
    model.table_name = "events ü`x";
    model.columns.push_back({"at", "Date", "", false, false, false});
    model.columns.push_back({"name", "String", "'n/a'", true, false, false});
    model.partition_by = "toYYYYMM(at)";
    return model;
}

TEST(ClickHouseCreateTable, MergeTreeWithOrderAndPartitionOnTheTestServer) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto driver = test::clickhouse_driver_for(ch);
    ASSERT_TRUE(driver) << driver.error().display();
    auto model = events(ch.database);
    // A table of this process's own: runs side by side never drop and make one table together.
    model.table_name += "_" + std::to_string(::getpid());
    // The same name as in the model, quoted by hand: the backtick inside it is escaped with a
    // backslash. Name and model must change together, or the clean-up drops a different table.
    const std::string table =
        "`" + ch.database + "`.`events ü\\`x_" + std::to_string(::getpid()) + "`";
    (*driver)->execute(ch.database, "DROP TABLE IF EXISTS " + table, 1);
    auto plan = ct::build(model);
    ASSERT_TRUE(plan) << plan.error();
    // Engine, order and partition all belong to the one CREATE TABLE; only the first statement is
    // run below.
    ASSERT_EQ(plan->statements.size(), 1u);
    auto ran = (*driver)->execute(ch.database, plan->statements[0].sql, 1);
    ASSERT_TRUE(ran) << ran.error().display() << "\n" << plan->statements[0].sql;
    // Takes the plain name, without the quoting used in the SQL text.
    auto read = (*driver)->describe_table(ch.database, model.table_name);
    ASSERT_TRUE(read) << read.error().display();
    EXPECT_EQ(read->options.engine, "MergeTree");
    // events() sets no order, so this comes from the form's default.
    EXPECT_EQ(read->options.order_by, "id");
    EXPECT_EQ(read->options.partition_by, "toYYYYMM(at)");
    // The default id column plus the two added ones, which puts "name" at index 2.
    ASSERT_EQ(read->columns.columns.size(), 3u);
    EXPECT_EQ(read->columns.columns[2].name, "name");
    EXPECT_TRUE(read->columns.columns[2].nullable);
    (*driver)->execute(ch.database, "DROP TABLE IF EXISTS " + table, 1);
}

TEST(ClickHouseCreateTable, TtlSkipIndexesCommentsAndSettingsOnTheCurrentEngine) {
    VELMO_REQUIRE_ENGINE(e);
    // Clears what an earlier run that stopped halfway may have left behind.
    ASSERT_TRUE(e->run("DROP DATABASE IF EXISTS ct_form"));
    ASSERT_TRUE(e->run("CREATE DATABASE ct_form"));
    auto model = events("ct_form");
    // Written the way the engine prints it back, because the query below searches engine_full for
    // exactly this text.
    model.ttl = "at + toIntervalDay(30)";
    // The quote and the non-ASCII letter test the escaping of the comment.
    model.comment = "it's ü";
    model.primary_key = "id";
    // The granularity is text from an input field; "+2" must be accepted and reach the engine as
    // 2.
    model.skip_indexes.push_back({"ix_name", "lower(name)", "bloom_filter(0.01)", "+2"});
    auto plan = ct::build(model);
    ASSERT_TRUE(plan) << plan.error();
    auto ran = e->run(plan->statements[0].sql);
    ASSERT_TRUE(ran) << ran.error() << "\n" << plan->statements[0].sql;
    auto meta = e->run(
        "SELECT engine, sorting_key, partition_key, primary_key, comment, "
        "position(engine_full, 'TTL at + toIntervalDay(30)') > 0 FROM system.tables "
        "WHERE database = 'ct_form' AND name = 'events ü`x'");
    ASSERT_TRUE(meta) << meta.error();
    // Tab-separated output, in which the engine escapes the quote in the comment with a backslash.
    // The last field is 1 because the TTL text was found.
    EXPECT_EQ(*meta, "MergeTree\tid\ttoYYYYMM(at)\tid\tit\\'s ü\t1\n");
    auto index = e->run(
        "SELECT name, expr, type_full, granularity FROM system.data_skipping_indices "
        "WHERE database = 'ct_form'");
    ASSERT_TRUE(index) << index.error();
    EXPECT_EQ(*index, "ix_name\tlower(name)\tbloom_filter(0.01)\t2\n");

    // The New Skip Index form's statement, typed and submitted, runs on the engine.
    std::vector<std::string> sent;
    // The form does not run anything itself: it hands the statement to this callback, and the test
    // runs it on the engine later.
    SkipIndexForm form("ct_form", "events ü`x", [&](std::string sql) { sent.push_back(sql); });
    form.show();
    QTest::keyClicks(form.name_input(), "ix_at");
    QTest::keyClicks(form.expression_input(), "at");
    // Zero is a number but not a positive one, so the form must stop before the callback.
    QTest::keyClicks(form.granularity_input(), "0");
    QTest::mouseClick(form.footer()->ok_button(), Qt::LeftButton);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(form.footer()->error_line()->text(), "GRANULARITY must be a positive integer");
    // An empty granularity is allowed, unlike 0: the field stays empty through the successful
    // submission below. The missing type is then the only thing to refuse.
    form.granularity_input()->clear();
    form.type_input()->clear();
    QTest::mouseClick(form.footer()->ok_button(), Qt::LeftButton);
    EXPECT_EQ(form.footer()->error_line()->text(),
              "Invalid data format: Skip index ix_at is missing a type");
    QTest::keyClicks(form.type_input(), "minmax");
    QTest::mouseClick(form.footer()->ok_button(), Qt::LeftButton);
    // Three clicks, one statement: the two refused submissions sent nothing.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(form.footer()->error_line()->text().isEmpty());
    auto added = e->run(sent[0]);
    ASSERT_TRUE(added) << added.error() << "\n" << sent[0];
    auto count =
        e->run("SELECT count() FROM system.data_skipping_indices WHERE database = 'ct_form'");
    // ix_name from the table's creation plus ix_at from the form. A failed query gives the empty
    // text and so fails here too.
    EXPECT_EQ(count.value_or(""), "2\n");
    ASSERT_TRUE(e->run("DROP DATABASE ct_form"));
}

// The GRANULARITY header shows the whole word and stands above its input, as wide as it.
TEST(SkipIndexFormTest, TheGranularityHeaderFitsAboveItsInput) {
    // The callback is empty because this form is never submitted.
    SkipIndexForm form("db", "events", {});
    form.resize(760, 200);
    form.show();
    // Positions and widths are measured below, so pending layout events have to run first.
    QApplication::processEvents();
    const QLabel* header = nullptr;
    for (const QLabel* label : form.findChildren<QLabel*>())
        if (label->text() == "GRANULARITY") header = label;
    ASSERT_NE(header, nullptr);
    // At least the width the label asks for, so the word is not cut off.
    EXPECT_GE(header->width(), header->sizeHint().width());
    EXPECT_EQ(header->x(), form.granularity_input()->x());
    EXPECT_EQ(header->width(), form.granularity_input()->width());
}

TEST(TableOptionsFormTest, SettingsRowsCountChangesAndStaging) {
    std::vector<std::array<std::string, 3>> staged;
    // What the staging callback returns: nullopt accepts the change, a text refuses it and is
    // shown in the form.
    std::optional<std::string> answer;
    TableOptionsForm form("db.t", "MergeTree", "rows", "",
                          "storage_policy = 'a,b', index_granularity=8192", {{"ORDER BY", "id"}},
                          [&](const std::string& c, const std::string& t, const std::string& s) {
                              staged.push_back({c, t, s});
                              return answer;
                          });
    form.show();
    // The focus check further down only holds in an active window.
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    // The comma inside the quotes does not split the setting: the text gives storage_policy with
    // 'a,b' and index_granularity with 8192. Values keep their quotes.
    ASSERT_EQ(form.rows().size(), 2u);
    EXPECT_EQ(form.rows()[0].value->text(), "'a,b'");
    // The name of a setting the table already has is fixed; only its value can be edited.
    EXPECT_FALSE(form.rows()[0].name->isEnabled());
    EXPECT_EQ(form.footer()->error_line()->text(), "No changes");
    EXPECT_FALSE(form.footer()->ok_button()->isEnabled());

    QTest::keyClicks(form.comment_input(), "  ");  // blanks at the end are no change
    EXPECT_EQ(form.change_count(), 0u);
    QTest::keyClicks(form.ttl_input(), "at + toIntervalDay(1)");
    EXPECT_EQ(form.change_count(), 1u);
    EXPECT_TRUE(form.footer()->ok_button()->isEnabled());

    // A hyphen name is refused; the rows stay as typed.
    form.add_setting("");
    // Index 2 is the row just added, after the two existing ones.
    QTest::keyClicks(form.rows()[2].name, "max-parts");
    QTest::keyClicks(form.rows()[2].value, "3");
    QTest::mouseClick(form.footer()->ok_button(), Qt::LeftButton);
    EXPECT_TRUE(staged.empty());
    EXPECT_EQ(form.footer()->error_line()->text(),
              "Setting name \"max-parts\" is invalid: can only contain letters, numbers, and "
              "underscores");
    // This leaves "max-part", which is still invalid. The message goes because of the typing, and
    // the count of changes takes its place until the next submission.
    QTest::keyClick(form.rows()[2].name, Qt::Key_Backspace);  // any typing clears the message
    EXPECT_NE(form.footer()->error_line()->text().toStdString().find("changes"), std::string::npos);
    // Remove buttons follow the rows' positions; existing rows have none.
    form.add_setting("storage_policy");
    // Two existing rows, then "max-part", then the new storage_policy row.
    ASSERT_EQ(form.rows().size(), 4u);
    EXPECT_FALSE(form.findChild<QPushButton*>("setting-remove-0"));
    EXPECT_FALSE(form.findChild<QPushButton*>("setting-remove-1"));
    ASSERT_TRUE(form.findChild<QPushButton*>("setting-remove-3"));
    // Removing row 2 moves storage_policy from index 3 to 2, and its button has to be renumbered
    // with it. A button that kept its old number would remove the wrong row.
    form.findChild<QPushButton*>("setting-remove-2")->click();
    ASSERT_EQ(form.rows().size(), 3u);
    EXPECT_EQ(form.rows()[2].name->text(), "storage_policy");
    EXPECT_FALSE(form.findChild<QPushButton*>("setting-remove-3"));
    form.findChild<QPushButton*>("setting-remove-2")->click();
    ASSERT_EQ(form.rows().size(), 2u);
    form.add_setting("ttl_only_drop_parts");
    // The name is already given, so the cursor goes straight to the value.
    EXPECT_TRUE(form.rows()[2].value->hasFocus());
    QTest::keyClicks(form.rows()[2].value, "1");

    // Set before the click, so the callback still receives the values but refuses them.
    answer = "Table structure view closed";
    QTest::mouseClick(form.footer()->ok_button(), Qt::LeftButton);
    ASSERT_EQ(staged.size(), 1u);
    // The two blanks typed at the end of the comment are trimmed from what is staged.
    EXPECT_EQ(staged[0][0], "rows");
    EXPECT_EQ(staged[0][1], "at + toIntervalDay(1)");
    // The settings are rebuilt from the rows in their order, not copied from the original text:
    // "index_granularity=8192" comes back with spaces around the equals sign.
    EXPECT_EQ(staged[0][2],
              "storage_policy = 'a,b', index_granularity = 8192, ttl_only_drop_parts = 1");
    EXPECT_EQ(form.footer()->error_line()->text(), "Table structure view closed");
    // After a refusal the edits stay in the form: the TTL and the added setting still count as two
    // changes.
    EXPECT_EQ(form.change_count(), 2u);
}

}  // namespace
}  // namespace velmo::ui::object_ops
