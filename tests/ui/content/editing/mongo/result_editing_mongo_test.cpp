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

    // The grid's result of the statement, editable once its collection's structure is read.
    void show_editable(grid::DataGrid& grid, ResultEditing& editing, const std::string& statement) {
        QSignalSpy editability(&editing, &ResultEditing::editability_changed);
        auto rows = query(statement);
        const auto origins = rows.origins;
        grid.set_result(std::move(rows));
        ASSERT_TRUE(editing.on_result(driver_, statement, origins));
        ASSERT_TRUE(
            velmo::test::process_events_until([&] { return !editability.isEmpty(); }, 10000));
        ASSERT_TRUE(editability.front().front().toBool()) << editing.read_only_reason();
    }

    // Types the text over the cell in the grid's own editor.
    static void type_over(ResultEditing& editing, std::size_t row, std::size_t column,
                          const char* text) {
        ASSERT_TRUE(editing.editor()->open_editor(row, column));
        QLineEdit* line = editing.editor()->open_editor_widget();
        line->selectAll();
        QTest::keyClicks(line, text);
        QTest::keyClick(line, Qt::Key_Return);
    }

    static std::size_t column_of(const grid::DataGrid& grid, const char* name) {
        const auto& columns = grid.state().columns();
        return static_cast<std::size_t>(std::find(columns.begin(), columns.end(), name) -
                                        columns.begin());
    }

    static std::string shown(const db::driver::ResultSet& rows, std::size_t column) {
        auto value = db::mongo::tree::cell_to_bson(rows.cell(0, column));
        return value ? db::mongo::shell::format_value(value->raw()) : "!" + value.error();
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
    ASSERT_NO_FATAL_FAILURE(show_editable(grid, editing, "db.numbers.find({})"));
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.column);
        ASSERT_NO_FATAL_FAILURE(type_over(editing, 0, column_of(grid, c.column), c.typed));
    }
    ASSERT_EQ(change_count(grid.state().pending), std::size(cases));
    QSignalSpy committed(editing.editor(), &GridEditor::committed);
    QSignalSpy warned(editing.editor(), &GridEditor::warned);
    ASSERT_TRUE(editing.editor()->commit())
        << (warned.isEmpty() ? "" : warned.front().front().toString().toStdString());
    ASSERT_TRUE(velmo::test::process_events_until([&] { return !committed.isEmpty(); }, 10000));
    const auto again = query("db.numbers.find({})");
    ASSERT_EQ(again.columns().size(), grid.state().columns().size());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.column);
        EXPECT_EQ(shown(*grid.state().result(), column_of(grid, c.column)), c.shown);
        if (c.read_back) {
            EXPECT_EQ(shown(again, column_of(grid, c.column)), c.shown);
        }
    }
}

// A value the commit refuses (a number no double holds) is refused before anything is written:
// the message says why, and every staged edit stays to be mended.
TEST_F(MongoResultEditing, ARefusedValueWritesNothingAndKeepsTheEdits) {
    insert("refused", {R"({"_id": 1, "i": 5, "d": 2.5})"});
    grid::DataGrid grid;
    ResultEditing editing(&grid);
    ASSERT_NO_FATAL_FAILURE(show_editable(grid, editing, "db.refused.find({})"));
    ASSERT_NO_FATAL_FAILURE(type_over(editing, 0, column_of(grid, "i"), "7"));
    ASSERT_NO_FATAL_FAILURE(type_over(editing, 0, column_of(grid, "d"), "1e400"));
    QSignalSpy messages(editing.editor(), &GridEditor::message);
    ASSERT_TRUE(editing.editor()->commit());
    ASSERT_TRUE(velmo::test::process_events_until([&] { return !messages.isEmpty(); }, 10000));
    const QString said = messages.front().at(0).toString();
    EXPECT_TRUE(messages.front().at(1).toBool());
    EXPECT_TRUE(said.contains("Field 'd': '1e400' is out of range for a double"))
        << said.toStdString();
    EXPECT_EQ(change_count(grid.state().pending), 2u);
    const auto again = query("db.refused.find({})");
    EXPECT_EQ(shown(again, column_of(grid, "i")), "5");
    EXPECT_EQ(shown(again, column_of(grid, "d")), "2.5");
}

// A result is written back only where each row is its collection's document, every field shown
// as stored: a projection that reaches into a field, slices it or computes it, a pipeline and a
// document already deleted leave the result read-only, with the reason.
TEST_F(MongoResultEditing, OnlyRowsThatAreTheStoredDocumentsAreEditable) {
    insert("docs", {R"({"a": 10, "sub": {"x": 1, "y": 2}, "arr": [1, 2, 3], "ref": 2})",
                    R"({"a": 20, "sub": {"x": 3, "y": 4}, "arr": [5, 6, 7], "ref": 1})"});
    insert("other", {R"({"a": 10, "o": "one"})"});
    const std::string calculated = lib::i18n::t("query.result_edit.calculated_columns_readonly");
    const std::string pipeline = lib::i18n::t("query.result_edit.aggregation_no_document_origins");
    const struct {
        const char* statement;
        std::string refusal;  // empty: editable
    } cases[] = {
        {"db.docs.find({})", ""},
        {"db.docs.find({}, {a: 1, sub: true})", ""},
        {"db.docs.find({}, {arr: 0, ref: false})", ""},
        {"db.docs.find({}).projection({a: 1})", ""},
        {"db.getCollection('docs').find({a: 10})", ""},
        {"db.docs.findOneAndUpdate({a: 10}, {$set: {q: 1}}, {returnDocument: 'after'})", ""},
        {"db.docs.find({}, {'sub.x': 1})", calculated},
        {"db.docs.find({}, {'sub.y': 0})", calculated},
        {"db.docs.find({arr: 2}, {'arr.$': 1})", calculated},
        {"db.docs.find({}, {arr: {$slice: 2}})", calculated},
        {"db.docs.find({}, {arr: {$elemMatch: {$gt: 5}}})", calculated},
        {"db.docs.find({}, {sub: '$a'})", calculated},
        {"db.docs.find({}, {a: {$add: ['$a', 1]}})", calculated},
        {"db.docs.find({}, {_id: '$ref', a: 1})", calculated},
        {"db.docs.find({}).projection({a: 1, 'sub.x': 1})", calculated},
        {"db.docs.findOne({a: 10}, {'sub.x': 1})", calculated},
        {"db.docs.findOneAndUpdate({a: 10}, {$set: {q: 2}}, {projection: {'sub.x': 1}})",
         calculated},
        {"db.docs.findOneAndDelete({a: 20})", pipeline},
        {"db.docs.aggregate([{$group: {_id: '$a'}}])", pipeline},
        {"db.docs.aggregate([{$project: {b: '$a'}}])", pipeline},
        {"db.docs.aggregate([{$lookup: {from: 'other', localField: 'a', foreignField: 'a', "
         "as: 'o'}}, {$unwind: '$o'}])",
         pipeline},
        {"db.docs.aggregate([{$replaceRoot: {newRoot: '$sub'}}])", pipeline},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statement);
        grid::DataGrid grid;
        ResultEditing editing(&grid);
        QSignalSpy editability(&editing, &ResultEditing::editability_changed);
        auto rows = query(c.statement);
        ASSERT_GT(rows.row_count(), 0u);
        const auto origins = rows.origins;
        grid.set_result(std::move(rows));
        ASSERT_TRUE(editing.on_result(driver_, c.statement, origins));
        ASSERT_TRUE(
            velmo::test::process_events_until([&] { return !editability.isEmpty(); }, 10000));
        EXPECT_EQ(editability.front().front().toBool(), c.refusal.empty());
        EXPECT_EQ(editing.read_only_reason(), c.refusal);
    }
}

// A result of some fields writes the edited one alone, in the collection the statement names:
// the fields it leaves out keep their stored values.
TEST_F(MongoResultEditing, AnEditOfAProjectedResultSetsOnlyTheEditedField) {
    insert("kept one.x", {R"({"_id": {"$oid": "0000000000000000000000c1"}, "a": 1, "b": [1, 2],)"
                          R"( "sub": {"x": 1, "y": 2}})"});
    grid::DataGrid grid;
    ResultEditing editing(&grid);
    ASSERT_NO_FATAL_FAILURE(
        show_editable(grid, editing, "db.getCollection('kept one.x').find({}, {a: 1})"));
    ASSERT_NO_FATAL_FAILURE(type_over(editing, 0, column_of(grid, "a"), "7"));
    QSignalSpy committed(editing.editor(), &GridEditor::committed);
    QSignalSpy warned(editing.editor(), &GridEditor::warned);
    ASSERT_TRUE(editing.editor()->commit())
        << (warned.isEmpty() ? "" : warned.front().front().toString().toStdString());
    ASSERT_TRUE(velmo::test::process_events_until([&] { return !committed.isEmpty(); }, 10000));
    EXPECT_EQ(
        stored("kept one.x"),
        std::vector<std::string>{R"({ "_id" : { "$oid" : "0000000000000000000000c1" }, )"
                                 R"("a" : 7, "b" : [ 1, 2 ], "sub" : { "x" : 1, "y" : 2 } })"});
}

}  // namespace
}  // namespace velmo::ui::content::editing
