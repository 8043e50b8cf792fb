// Whether a query result of the MongoDB test peer may be edited in place: the document rules
// decide from the result's origins, whatever the statement text says.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include "db/mongo/driver/mongo_driver.h"
#include "db/mongo/shell/text_writer.h"
#include "db/mongo/support/peer.h"
#include "db/mongo/tree/cells.h"
#include "lib/i18n.h"
#include "support/qt_application.h"
#include "ui/content/editing/grid_editor.h"
#include "ui/content/editing/result_editing.h"
#include "ui/content/grid/data_grid.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::content::editing {
namespace {

class MongoResultEditing : public db::mongo::test::PeerTest {
  protected:
    void SetUp() override {
        PeerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        lib::i18n::set_locale("en");
        driver_ = std::make_shared<db::mongo::MongoDriver>(pool_, false);
        insert("people", {R"({"_id": 1, "name": "ann"})", R"({"_id": 2, "name": "bob"})"});
    }

    // The rows of a shell statement, as a query tab receives them.
    db::driver::ResultSet query(const std::string& statement) {
        db::driver::SessionOptions options;
        options.database = database_;
        auto session = driver_->open_session(options);
        EXPECT_TRUE(session) << session.error().display();
        if (!session) return {};
        auto answer = (*session)->execute(statement, {});
        EXPECT_TRUE(answer) << answer.error().display();
        if (!answer || answer->statements.empty()) return {};
        auto* rows = std::get_if<db::driver::ResultSet>(&answer->statements.front());
        EXPECT_NE(rows, nullptr);
        return rows ? std::move(*rows) : db::driver::ResultSet{};
    }

    std::shared_ptr<db::mongo::MongoDriver> driver_;
};

TEST_F(MongoResultEditing, TheDocumentRulesDecideWhateverTheStatementText) {
    grid::DataGrid grid;
    ResultEditing editing(&grid);
    QSignalSpy editability(&editing, &ResultEditing::editability_changed);
    auto rows = query("db.people.find({})");
    const auto origins = rows.origins;
    ASSERT_FALSE(origins.empty());
    grid.set_result(std::move(rows));
    // Read as SQL this text names no table at all; the documents' origins still name one.
    ASSERT_TRUE(editing.on_result(driver_, "db.people.find({})", origins));
    ASSERT_TRUE(velmo::test::process_events_until([&] { return !editability.isEmpty(); }, 10000));
    EXPECT_TRUE(editability.front().front().toBool()) << editing.read_only_reason();
    ASSERT_TRUE(editing.editor()->target().has_value());
    EXPECT_EQ(editing.editor()->target()->table, "people");

    // A result without document origins is refused with the document rules' reason.
    editability.clear();
    ASSERT_TRUE(editing.on_result(
        driver_, "SELECT name FROM people",
        result_edit::Origins(origins.size(), std::optional<db::driver::ColumnOrigin>{})));
    ASSERT_FALSE(editability.isEmpty());
    EXPECT_FALSE(editability.front().front().toBool());
    EXPECT_EQ(editing.read_only_reason(),
              lib::i18n::t("query.result_edit.aggregation_no_document_origins"));
}

// After a commit the result's rows are shown on without being read again: each edited number
// shows as the value it was stored as, not as the text or the plain number it was staged as.
TEST_F(MongoResultEditing, CommittedNumbersShowAsStored) {
    insert("numbers", {R"({"_id": 1, "i": 5, "l": {"$numberLong": "9007199254740993"},)"
                       R"( "m": {"$numberDecimal": "1"}, "s": "x"})"});
    grid::DataGrid grid;
    ResultEditing editing(&grid);
    QSignalSpy editability(&editing, &ResultEditing::editability_changed);
    auto rows = query("db.numbers.find({})");
    const auto origins = rows.origins;
    grid.set_result(std::move(rows));
    ASSERT_TRUE(editing.on_result(driver_, "db.numbers.find({})", origins));
    ASSERT_TRUE(velmo::test::process_events_until([&] { return !editability.isEmpty(); }, 10000));
    ASSERT_TRUE(editability.front().front().toBool()) << editing.read_only_reason();
    const struct {
        const char* column;
        const char* typed;
        const char* shown;  // the cell's value as shell text after the commit
        bool read_back;     // as the query run again reads it (the test peer rewrites a decimal)
    } cases[] = {
        {"i", "2.5", "2.5", true},
        {"l", "NumberInt(7)", "7", true},
        {"m", "5.5", "Decimal128('5.5')", false},
        {"s", "6", "'6'", true},
    };
    const auto& columns = grid.state().columns();
    const auto column_of = [&](const char* name) {
        return static_cast<std::size_t>(std::find(columns.begin(), columns.end(), name) -
                                        columns.begin());
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.column);
        ASSERT_TRUE(editing.editor()->open_editor(0, column_of(c.column)));
        QLineEdit* line = editing.editor()->open_editor_widget();
        line->selectAll();
        QTest::keyClicks(line, c.typed);
        QTest::keyClick(line, Qt::Key_Return);
    }
    ASSERT_EQ(change_count(grid.state().pending), std::size(cases));
    QSignalSpy committed(editing.editor(), &GridEditor::committed);
    QSignalSpy warned(editing.editor(), &GridEditor::warned);
    ASSERT_TRUE(editing.editor()->commit())
        << (warned.isEmpty() ? "" : warned.front().front().toString().toStdString());
    ASSERT_TRUE(velmo::test::process_events_until([&] { return !committed.isEmpty(); }, 10000));
    const auto shown = [&](const db::driver::ResultSet& rows, const char* column) {
        auto value = db::mongo::tree::cell_to_bson(rows.cell(0, column_of(column)));
        return value ? db::mongo::shell::format_value(value->raw()) : "!" + value.error();
    };
    const auto again = query("db.numbers.find({})");
    ASSERT_EQ(again.columns().size(), columns.size());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.column);
        EXPECT_EQ(shown(*grid.state().result(), c.column), c.shown);
        if (c.read_back) {
            EXPECT_EQ(shown(again, c.column), c.shown);
        }
    }
}

}  // namespace
}  // namespace velmo::ui::content::editing
