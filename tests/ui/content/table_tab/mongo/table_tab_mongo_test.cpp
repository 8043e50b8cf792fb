// A table tab on a collection of the MongoDB test peer, offscreen: cells typed and committed as
// document writes, Delete Field, new and deleted documents, the commit preview's shell commands,
// the filter preview and a query document that does not parse.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <map>

#include "../filter_bar_testing.h"
#include "db/mongo/driver/mongo_driver.h"
#include "db/mongo/support/peer.h"
#include "lib/i18n.h"
#include "support/qt_application.h"
#include "ui/actions/action.h"
#include "ui/content/editing/cell_editor_dialog.h"
#include "ui/content/editing/grid_editor.h"
#include "ui/content/editing/pending_bar.h"
#include "ui/content/grid/data_grid.h"
#include "ui/content/grid/documents/document_tree_view.h"
#include "ui/content/grid/grid_model.h"
#include "ui/content/grid/grid_view.h"
#include "ui/content/mongo_admin/indexes_page.h"
#include "ui/content/mongo_admin/validation_page.h"
#include "ui/content/status_bar/status_bar.h"
#include "ui/content/table_tab/bottom_bar.h"
#include "ui/content/table_tab/export_request.h"
#include "ui/content/table_tab/filter_bar.h"
#include "ui/content/table_tab/json_cards_view.h"
#include "ui/content/table_tab/tab_probes.h"
#include "ui/content/table_tab/table_tab.h"
#include "ui/content/table_tab/table_view.h"
#include "ui/kit/dialog.h"
#include "ui/kit/icons.h"
#include "ui/kit/theme.h"
#include "ui/kit/toast.h"
#include "ui/statement_dialog/statement_preview.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::content::table_tab {
namespace {

using velmo::test::process_events_until;

class MongoTableTab : public db::mongo::test::PeerTest {
  protected:
    static void SetUpTestSuite() { kit::init_icons(); }
    void SetUp() override {
        PeerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        lib::i18n::set_locale("en");
        driver_ = std::make_shared<db::mongo::MongoDriver>(pool_, false);
        insert(
            "people",
            {R"({"_id": {"$oid": "0000000000000000000000a1"}, "name": "ann", "age": 30, "tag": "x"})",
             R"({"_id": {"$oid": "0000000000000000000000a2"}, "name": "bob", "age": 41, "tag": "y"})",
             R"({"_id": {"$oid": "0000000000000000000000a3"}, "name": "cy", "age": 25})"});
    }
    void TearDown() override {
        delete tab_;
        PeerTest::TearDown();
    }
    void open(const std::string& collection = "people") {
        tab_ = new TableTab(driver_, {database_, "", collection}, 100);
        tab_->resize(900, 600);
        tab_->show();
        wait_shown();
    }
    // The rows and the structure, which come apart: rows shown before it are not yet editable.
    void wait_shown() {
        ASSERT_TRUE(process_events_until(
            [&] {
                return !tab_->loading() &&
                       tab_->model().structure_state() != StructureState::Loading;
            },
            15000));
    }
    int column(const std::string& name) const {
        const auto& columns = tab_->grid()->state().columns();
        for (std::size_t c = 0; c < columns.size(); ++c)
            if (columns[c] == name) return static_cast<int>(c);
        return -1;
    }
    QLineEdit* type_into(int row, const std::string& name, const QString& text) {
        const int c = column(name);
        return c < 0 ? nullptr : testing::type_into_cell(tab_, row, c, text);
    }
    bool action(const char* name) { return testing::grid_action(tab_, name); }
    kit::Dialog* dialog() { return testing::newest_dialog(tab_); }
    // The statements of the commit preview, its dialog closed again; none when it did not open.
    QStringList commit_preview_statements() {
        tab_->editor()->preview();
        kit::Dialog* shown = dialog();
        if (shown == nullptr) return {};
        auto* preview = shown->findChild<statement_dialog::StatementPreview*>();
        QStringList statements = preview ? preview->statements() : QStringList{};
        shown->reject();
        return statements;
    }
    QStringList toasts() const { return testing::toast_texts(tab_); }
    void commit_and_wait() {
        ASSERT_TRUE(action("table_tab::CommitChanges"));
        ASSERT_TRUE(process_events_until(
            [&] { return !tab_->committing() && !tab_->loading() && tab_->pending_count() == 0; },
            15000))
            << tab_->findChild<QLabel*>("page_error")->text().toStdString();
    }

    std::shared_ptr<db::mongo::MongoDriver> driver_;
    TableTab* tab_ = nullptr;
};

TEST_F(MongoTableTab, TypedCellsAreWrittenToTheDocuments) {
    open();
    ASSERT_TRUE(tab_->editable());
    // The _id locates the document: it is never edited in place.
    EXPECT_EQ(type_into(0, "_id", "9"), nullptr);
    QLineEdit* line = type_into(0, "name", "anna");
    ASSERT_NE(line, nullptr);
    QTest::keyClick(line, Qt::Key_Return);
    line = type_into(1, "age", "42");
    ASSERT_NE(line, nullptr);
    QTest::keyClick(line, Qt::Key_Return);
    EXPECT_EQ(tab_->pending_count(), 2u);
    commit_and_wait();
    const auto docs = stored("people");
    ASSERT_EQ(docs.size(), 3u);
    EXPECT_EQ(
        docs[0],
        R"({ "_id" : { "$oid" : "0000000000000000000000a1" }, "name" : "anna", "age" : 30, "tag" : "x" })");
    // The number stays a number.
    EXPECT_EQ(
        docs[1],
        R"({ "_id" : { "$oid" : "0000000000000000000000a2" }, "name" : "bob", "age" : 42, "tag" : "y" })");
}

// A document pasted over a whole sub-document through the details panel keeps the types the
// grid's own edit of the same text keeps: a bare number where the sub-document held a Decimal128
// keeps every digit, nested arrays, hex and a negative zero included.
TEST_F(MongoTableTab, ADocumentPastedOverASubDocumentKeepsTheTypesTheGridEditKeeps) {
    const std::string held =
        R"("n": {"m": {"$numberDecimal": "5.5"}, "a": [{"$numberDecimal": "1"}, {"$numberInt": "2"},
           [{"$numberDecimal": "3"}]], "l": {"$numberLong": "5"}, "i": {"$numberInt": "1"},
           "d": {"$numberDouble": "2.5"}, "z": {"$numberDecimal": "0"}, "h": {"$numberDecimal": "0"}})";
    insert("pasted", {R"({"_id": {"$oid": "0000000000000000000000b1"}, )" + held + "}",
                      R"({"_id": {"$oid": "0000000000000000000000b2"}, )" + held + "}"});
    open("pasted");
    ASSERT_TRUE(tab_->editable());
    const std::string pasted =
        "{ m: 1.10, a: [ 12345678901234567.5, 2, [ 7.25 ] ], l: 7, i: 8, d: 9, z: -0, h: 0x1F }";
    const auto n = static_cast<std::size_t>(column("n"));
    // The panel's field, on the selected document.
    auto* view = tab_->grid()->view();
    view->set_cursor_cell({0, n});
    emit view->selection_changed();
    ASSERT_TRUE(
        process_events_until([&] { return tab_->row_detail() && tab_->row_detail()->row == 0; }));
    tab_->stage_text_from_details(0, n, pasted);
    ASSERT_EQ(tab_->pending_count(), 1u);
    // The grid's edit: the cell editor dialog its double click opens.
    auto* dialog = tab_->editor()->open_dialog(1, n);
    ASSERT_NE(dialog, nullptr);
    dialog->editor()->selectAll();
    dialog->editor()->insertPlainText(QString::fromStdString(pasted));
    dialog->stage_button()->click();
    ASSERT_TRUE(process_events_until([&] { return tab_->pending_count() == 2; }));
    // The commands say what is written: the peer turns a Decimal128 an update writes into a
    // document of its bytes.
    const QStringList statements = commit_preview_statements();
    ASSERT_EQ(statements.size(), 2);
    const auto written = [&](int i) {
        const std::string update = statements[i].toStdString();
        return update.substr(std::min(update.find("$set"), update.size()));
    };
    EXPECT_EQ(written(0), written(1)) << "pasted in the panel, then in the grid's dialog";
    for (const char* kept :
         {"m: Decimal128('1.10')", "Decimal128('12345678901234567.5'),", "Decimal128('7.25')",
          "l: 7,", "i: 8,", "d: 9,", "z: Decimal128('-0')", "h: Decimal128('31')"})
        EXPECT_NE(written(0).find(kept), std::string::npos) << kept << " in " << written(0);
    commit_and_wait();
    const auto docs = stored("pasted");
    ASSERT_EQ(docs.size(), 2u);
    EXPECT_EQ(docs[0].substr(docs[0].find("\"n\"")), docs[1].substr(docs[1].find("\"n\"")));
}

TEST_F(MongoTableTab, DeleteFieldRemovesTheFieldAndSkipsIdAndMissingFields) {
    open();
    auto& s = tab_->grid()->state();
    ASSERT_TRUE(s.document_fields);
    const std::size_t last = s.column_count() - 1;
    // Every cell of every document: the fields that hold a value are removed, "_id" stays and
    // the third document's missing tag is not staged.
    s.range = grid::CellRange{0, 0, 2, last};
    emit tab_->grid()->cell_action_requested(
        static_cast<std::uint8_t>(grid::CellMenuAction::DeleteField), 0, last);
    QApplication::processEvents();
    EXPECT_EQ(tab_->pending_count(), 8u);
    // Asked again, nothing more is staged.
    emit tab_->grid()->cell_action_requested(
        static_cast<std::uint8_t>(grid::CellMenuAction::DeleteField), 0, last);
    EXPECT_EQ(tab_->pending_count(), 8u);
    commit_and_wait();
    const auto docs = stored("people");
    ASSERT_EQ(docs.size(), 3u);
    EXPECT_EQ(docs[0], R"({ "_id" : { "$oid" : "0000000000000000000000a1" } })");
    EXPECT_EQ(docs[2], R"({ "_id" : { "$oid" : "0000000000000000000000a3" } })");
}

TEST_F(MongoTableTab, NewAndDeletedDocuments) {
    open();
    tab_->grid()->view()->set_cursor_cell({2, 0});
    ASSERT_TRUE(action("table_tab::DeleteRow"));
    ASSERT_TRUE(action("table_tab::AddRow"));
    QLineEdit* line = type_into(3, "name", "dee");
    ASSERT_NE(line, nullptr);
    QTest::keyClick(line, Qt::Key_Return);
    line = type_into(3, "age", "7");
    ASSERT_NE(line, nullptr);
    QTest::keyClick(line, Qt::Key_Return);
    commit_and_wait();
    EXPECT_TRUE(stored("people", R"({"name": "cy"})").empty());
    const auto added = stored("people", R"({"name": "dee"})");
    ASSERT_EQ(added.size(), 1u);
    // The server gave it an ObjectId; the unset tag is left out, not stored as null.
    EXPECT_NE(added[0].find(R"("$oid")"), std::string::npos);
    EXPECT_NE(added[0].find(R"("age" : 7)"), std::string::npos);
    EXPECT_EQ(added[0].find("tag"), std::string::npos);
}

// A duplicated document takes its fields but not its "_id": the server gives it a new one.
TEST_F(MongoTableTab, ADuplicateIsANewDocumentWithTheSameFields) {
    open();
    tab_->grid()->view()->set_cursor_cell({1, 0});
    ASSERT_TRUE(action("table_tab::DuplicateRow"));
    commit_and_wait();
    const auto copies = stored("people", R"({"name": "bob"})");
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_NE(copies[0], copies[1]);
    for (const auto& copy : copies) EXPECT_NE(copy.find(R"("age" : 41)"), std::string::npos);
}

TEST_F(MongoTableTab, TheCommitPreviewShowsShellCommands) {
    open();
    QLineEdit* line = type_into(0, "name", "anna");
    ASSERT_NE(line, nullptr);
    QTest::keyClick(line, Qt::Key_Return);
    const QStringList statements = commit_preview_statements();
    ASSERT_EQ(statements.size(), 1);
    EXPECT_EQ(statements.front().toStdString(),
              "db.people.updateOne({\n  _id: ObjectId('0000000000000000000000a1')\n}, {\n  $set: "
              "{\n    name: 'anna'\n  }\n})");
}

// The preview shows the values the commit writes: typed text in a number's or a date's field
// goes as that number or date, in an edit and in a new document, as it is then stored.
TEST_F(MongoTableTab, TheCommitPreviewShowsTheTypesTheCommitWrites) {
    insert("typed", {R"({"f": 1.5, "n": 30, "d": {"$date": "2024-01-02T03:04:05Z"}, "s": "x"})"});
    open("typed");
    for (const auto& [name, text] : std::vector<std::pair<std::string, QString>>{
             {"f", "2.25"}, {"n", "42"}, {"d", "2025-02-03 04:05:06"}, {"s", "7"}}) {
        QLineEdit* line = type_into(0, name, text);
        ASSERT_NE(line, nullptr) << name;
        QTest::keyClick(line, Qt::Key_Return);
    }
    ASSERT_TRUE(action("table_tab::AddRow"));
    for (const auto& [name, text] :
         std::vector<std::pair<std::string, QString>>{{"f", "3.5"}, {"n", "8"}}) {
        QLineEdit* line = type_into(1, name, text);
        ASSERT_NE(line, nullptr) << name;
        QTest::keyClick(line, Qt::Key_Return);
    }
    const QStringList statements = commit_preview_statements();
    ASSERT_EQ(statements.size(), 2);
    const std::string update = statements[0].toStdString();
    const std::string insert_text = statements[1].toStdString();
    for (const char* part : {"f: 2.25", "n: 42", "d: ISODate('2025-02-03T04:05:06Z')", "s: '7'"})
        EXPECT_NE(update.find(part), std::string::npos) << part << " in " << update;
    for (const char* part : {"f: 3.5", "n: 8"})
        EXPECT_NE(insert_text.find(part), std::string::npos) << part << " in " << insert_text;
    commit_and_wait();
    const auto edited = stored("typed", R"({"s": "7"})");
    ASSERT_EQ(edited.size(), 1u);
    EXPECT_NE(
        edited[0].find(
            R"("f" : 2.25, "n" : 42, "d" : { "$date" : "2025-02-03T04:05:06Z" }, "s" : "7" })"),
        std::string::npos)
        << edited[0];
    const auto added = stored("typed", R"({"n": 8})");
    ASSERT_EQ(added.size(), 1u);
    EXPECT_NE(added[0].find(R"("f" : 3.5, "n" : 8 })"), std::string::npos) << added[0];
}

// "Preview SQL…" stages the document open in the JSON view first, as a commit does.
TEST_F(MongoTableTab, ThePreviewTakesInTheDocumentOpenInTheJsonView) {
    open();
    QLineEdit* line = type_into(1, "age", "42");
    ASSERT_NE(line, nullptr);
    QTest::keyClick(line, Qt::Key_Return);
    ASSERT_TRUE(tab_->switch_view_mode(ViewMode::Json));
    tab_->open_json_card(0, true);
    JsonCardsView* cards = tab_->cards();
    ASSERT_EQ(cards->editing_row(), std::optional<std::size_t>(0));
    cards->editor()->selectAll();
    QTest::keyClicks(cards->editor(),
                     "{ _id: ObjectId('0000000000000000000000a1'), name: 'anna', age: 30, "
                     "tag: 'x' }");
    // Pressed without taking the focus from the editor, which would apply the document itself.
    tab_->editor()->bar()->preview_button()->click();
    kit::Dialog* shown = dialog();
    ASSERT_NE(shown, nullptr);
    auto* preview = shown->findChild<statement_dialog::StatementPreview*>();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->statements().size(), 2) << preview->statements().join("\n").toStdString();
    EXPECT_TRUE(preview->statements().join("\n").contains("name: 'anna'"));
    shown->reject();
}

TEST_F(MongoTableTab, TheFilterPreviewIsTheFindAndABadQueryDocumentIsRefused) {
    open();
    tab_->toggle_filter_bar();
    // In a collection a raw row takes a query document.
    auto* raw = testing::fill_row(tab_->filter_bar(), 0, std::nullopt,
                                  db::driver::FilterOperator::Raw, "{ age: { $gt: 26 } }");
    EXPECT_EQ(raw->placeholderText().toStdString(), "{ age: { $gt: 30 }, status: 'A' }");
    EXPECT_EQ(tab_->filter_bar()
                  ->findChild<QPushButton*>(
                      QStringLiteral("filter-col-%1").arg(tab_->filter_bar()->rows()[0].id))
                  ->text(),
              "Query Document");
    tab_->preview_filter();
    auto* shown = dialog();
    ASSERT_NE(shown, nullptr);
    auto* preview = shown->findChild<statement_dialog::StatementPreview*>();
    ASSERT_NE(preview, nullptr);
    ASSERT_EQ(preview->statements().size(), 1);
    EXPECT_EQ(preview->statements().front().toStdString(),
              "db.people.find({\n  age: {\n    $gt: 26\n  }\n}).limit(100)");
    shown->reject();
    QTest::keyClick(raw, Qt::Key_Return);
    ASSERT_TRUE(process_events_until([&] { return !tab_->loading(); }, 15000));
    EXPECT_EQ(tab_->grid()->state().row_count(), 2u);

    raw->clear();
    QTest::keyClicks(raw, "{ age: ");
    tab_->preview_filter();
    ASSERT_TRUE(process_events_until([&] { return toasts().contains("Invalid document query"); }));
}

TEST_F(MongoTableTab, ExportTakesTheFilterAndRefusesOneThatMakesNoDocument) {
    std::vector<ExportRequest> opened;
    set_export_opener(
        [&](QWidget*, ExportRequest request) { opened.push_back(std::move(request)); });
    open();
    auto* button = tab_->findChild<QPushButton*>("btn-export");
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].mongo_filter, "");  // all documents

    tab_->toggle_filter_bar();
    auto* raw = testing::fill_row(tab_->filter_bar(), 0, std::nullopt,
                                  db::driver::FilterOperator::Raw, "{ age: { $gt: 26 } }");
    QTest::keyClick(raw, Qt::Key_Return);
    ASSERT_TRUE(process_events_until([&] { return !tab_->loading(); }, 15000));
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[1].mongo_filter, "{ age: { $gt: 26 } }");

    // A query document that does not parse: the page shows the error, and the export is
    // refused rather than opened for the whole collection.
    raw->clear();
    QTest::keyClicks(raw, "{ age: ");
    QTest::keyClick(raw, Qt::Key_Return);
    ASSERT_TRUE(process_events_until([&] { return !tab_->loading(); }, 15000));
    EXPECT_TRUE(tab_->findChild<QLabel*>("page-load-error-text")->isVisible());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(opened.size(), 2u);
    ASSERT_TRUE(process_events_until([&] {
        for (const auto& text : toasts())
            if (text.startsWith("Invalid document query, nothing exported")) return true;
        return false;
    }));
    set_export_opener({});
}

TEST_F(MongoTableTab, TheJsonViewEditsWholeDocuments) {
    open();
    auto* json = tab_->findChild<QPushButton*>("btn-view-json");
    ASSERT_TRUE(json && json->isVisible());
    QTest::mouseClick(json, Qt::LeftButton);
    ASSERT_EQ(tab_->view_mode(), ViewMode::Json);
    JsonCardsView* cards = tab_->cards();
    ASSERT_EQ(cards->cards().size(), 3u);
    const auto card_center = [&](int i) {
        return cards->visualRect(cards->model()->index(i, 0)).center();
    };

    QTest::mouseClick(cards->viewport(), Qt::LeftButton, {}, card_center(0));
    ASSERT_EQ(cards->editing_row(), std::optional<std::size_t>(0));
    QPlainTextEdit* editor = cards->editor();
    ASSERT_TRUE(editor->hasFocus());
    editor->selectAll();
    QTest::keyClicks(editor,
                     "{ _id: ObjectId('0000000000000000000000a1'), name: 'anna', age: 31 }");
    // Clicking the next card applies the first document and opens the second.
    QTest::mouseClick(cards->viewport(), Qt::LeftButton, {}, card_center(1));
    EXPECT_EQ(cards->editing_row(), std::optional<std::size_t>(1));
    EXPECT_EQ(tab_->pending_count(), 3u);  // name, age and the removed tag
    EXPECT_EQ(card_tone(cards->cards()[0]), CardTone::Warning);

    // A document that does not parse keeps its editor and its error, and refuses the commit.
    editor->selectAll();
    QTest::keyClicks(editor, "{ name: ");
    QTest::mouseClick(cards->viewport(), Qt::LeftButton, {}, card_center(2));
    EXPECT_EQ(cards->editing_row(), std::optional<std::size_t>(1));
    auto* error = cards->findChild<QLabel*>("json-edit-error");
    EXPECT_TRUE(error->isVisible());
    // At three quarters of the text size.
    EXPECT_NEAR(QFontInfo(error->font()).pixelSize(), 0.75 * QFontInfo(cards->font()).pixelSize(),
                1.0);
    EXPECT_TRUE(toasts().contains("Fix the errors in the document first"));
    EXPECT_FALSE(action("table_tab::CommitChanges") && tab_->committing());
    EXPECT_TRUE(toasts().contains("Fix the errors in the document before committing"));

    // Back to the grid: the broken document is dropped with a notice, the applied one stays.
    QTest::mouseClick(tab_->findChild<QPushButton*>("btn-view-data"), Qt::LeftButton);
    EXPECT_EQ(tab_->view_mode(), ViewMode::Data);
    EXPECT_TRUE(toasts().contains("The document has errors, so unsaved changes were discarded"));
    EXPECT_EQ(tab_->pending_count(), 3u);
    commit_and_wait();
    EXPECT_EQ(
        stored("people")[0],
        R"({ "_id" : { "$oid" : "0000000000000000000000a1" }, "name" : "anna", "age" : 31 })");
}

// A refresh counts the document open in the JSON view as a change and asks before it goes: a
// sound one is staged first, a broken one keeps its error. Cancel keeps the change, Discard drops
// it; while the rows load, another card says only that they are loading.
TEST_F(MongoTableTab, ARefreshAsksBeforeDroppingTheOpenDocument) {
    struct Case {
        const char* name;
        const char* text;
        std::size_t staged;  // once the question is asked
    };
    const Case cases[] = {
        {"sound", "{ _id: ObjectId('0000000000000000000000a1'), name: 'anna', age: 30, tag: 'x' }",
         1},
        {"broken", "{ _id: ObjectId('0000000000000000000000a1'), name: ", 0},
    };
    open();
    ASSERT_TRUE(tab_->switch_view_mode(ViewMode::Json));
    JsonCardsView* cards = tab_->cards();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tab_->open_json_card(0, true);
        ASSERT_EQ(cards->editing_row(), std::optional<std::size_t>(0));
        cards->editor()->selectAll();
        QTest::keyClicks(cards->editor(), c.text);

        tab_->refresh();
        kit::Dialog* asked = dialog();
        ASSERT_NE(asked, nullptr);
        EXPECT_EQ(asked->title(), "Discard 1 uncommitted change?");
        EXPECT_FALSE(tab_->loading());
        EXPECT_EQ(tab_->pending_count(), c.staged);
        asked->cancel();
        QApplication::processEvents();
        EXPECT_FALSE(tab_->loading());
        EXPECT_EQ(tab_->pending_count(), c.staged) << "Cancel keeps the change";
        EXPECT_EQ(cards->editing_row(), c.staged ? std::nullopt : std::optional<std::size_t>(0));

        tab_->refresh();
        asked = dialog();
        ASSERT_NE(asked, nullptr);
        asked->confirm_button()->click();
        ASSERT_TRUE(tab_->loading());
        EXPECT_EQ(tab_->pending_count(), 0u);
        EXPECT_EQ(cards->editing_row(), std::nullopt);
        tab_->open_json_card(1, true);
        EXPECT_EQ(cards->editing_row(), std::nullopt);
        const auto said = toasts();
        EXPECT_TRUE(said.contains("The rows are still loading; try again once they are shown"))
            << said.join("|").toStdString();
        wait_shown();
        EXPECT_EQ(tab_->pending_count(), 0u);
        EXPECT_EQ(
            stored("people")[0],
            R"({ "_id" : { "$oid" : "0000000000000000000000a1" }, "name" : "ann", "age" : 30, "tag" : "x" })")
            << "nothing was written";
    }
}

// A connection turned read-only while a document is open does not keep the user in the JSON
// view: the switch goes through, drops the document and says why, and nothing is staged.
TEST_F(MongoTableTab, ADocumentOpenWhenTheConnectionTurnsReadOnlyLetsTheViewGo) {
    open();
    ASSERT_TRUE(tab_->switch_view_mode(ViewMode::Json));
    JsonCardsView* cards = tab_->cards();
    tab_->open_json_card(0, true);
    ASSERT_EQ(cards->editing_row(), std::optional<std::size_t>(0));
    cards->editor()->selectAll();
    QTest::keyClicks(
        cards->editor(),
        "{ _id: ObjectId('0000000000000000000000a1'), name: 'anna', age: 30, tag: 'x' }");
    std::optional<storage::WriteProtection> level = storage::WriteProtection::ReadOnly;
    tab_->set_write_protection_source([&] { return level; });

    EXPECT_TRUE(tab_->switch_view_mode(ViewMode::Data));
    EXPECT_EQ(tab_->view_mode(), ViewMode::Data);
    EXPECT_EQ(cards->editing_row(), std::nullopt);
    EXPECT_EQ(tab_->pending_count(), 0u);
    const auto said = toasts();
    EXPECT_TRUE(said.contains("Read-only connection, data cannot be changed"))
        << said.join("|").toStdString();
    EXPECT_TRUE(said.contains("The document cannot be applied, so unsaved changes were discarded"))
        << said.join("|").toStdString();
    EXPECT_FALSE(said.contains("The document has errors, so unsaved changes were discarded"));
    EXPECT_TRUE(tab_->switch_view_mode(ViewMode::Tree));
    tab_->set_write_protection_source({});
}

// A document typed in the JSON view and not applied yet is work a close would lose: the tab asks
// first. One opened and left as it was is none.
TEST_F(MongoTableTab, ClosingWithATypedDocumentAsksFirst) {
    session_state::tab::Table record;
    record.database = database_;
    record.table = "people";
    TableView view(driver_, record, {"", database_, "", "people"});
    view.resize(900, 600);
    view.show();
    TableTab* tab = view.table_tab();
    ASSERT_TRUE(process_events_until(
        [&] {
            return !tab->loading() && tab->model().structure_state() != StructureState::Loading;
        },
        15000));
    ASSERT_TRUE(tab->switch_view_mode(ViewMode::Json));
    tab->open_json_card(0, true);
    ASSERT_EQ(tab->cards()->editing_row(), std::optional<std::size_t>(0));
    EXPECT_FALSE(view.has_pending_work()) << "opened, not changed";
    bool closed = false;
    tab->cards()->editor()->selectAll();
    QTest::keyClicks(
        tab->cards()->editor(),
        "{ _id: ObjectId('0000000000000000000000a1'), name: 'anna', age: 30, tag: 'x' }");
    EXPECT_TRUE(view.has_pending_work());
    EXPECT_FALSE(view.confirm_close([&] { closed = true; }));
    kit::Dialog* asked = testing::newest_dialog(&view);
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(asked->title(), "Discard 1 uncommitted change?");
    asked->confirm_button()->click();
    EXPECT_TRUE(closed);
}

// On a connection turned read-only, only a document really changed is asked about before the
// rows go or the tab closes: one opened and left as it was closes without a word, one typed asks
// as before and stays until answered.
TEST_F(MongoTableTab, OnlyAChangedDocumentAsksOnAConnectionTurnedReadOnly) {
    struct Operation {
        const char* name;
        std::function<bool(TableView&)> run;  // false: the tab stayed open
    };
    const auto reload = [](void (*step)(TableTab&)) {
        return [step](TableView& view) {
            step(*view.table_tab());
            return true;
        };
    };
    const Operation operations[] = {
        {"refresh", reload([](TableTab& tab) { tab.refresh(); })},
        {"page", reload([](TableTab& tab) { tab.set_limit(2); })},
        {"sort", reload([](TableTab& tab) {
             tab.set_sort(db::driver::SortSpec{"name", db::driver::SortDirection::Descending});
         })},
        {"filter", reload([](TableTab& tab) {
             tab.apply_filter({{"name",
                                {db::driver::CellValue::from_text("bob")},
                                db::driver::FilterOperator::Eq}});
         })},
        {"close", [](TableView& view) { return view.confirm_close([] {}); }},
    };
    session_state::tab::Table record;
    record.database = database_;
    record.table = "people";
    std::optional<storage::WriteProtection> level;
    for (const auto& operation : operations) {
        for (const bool typed : {false, true}) {
            SCOPED_TRACE(std::string(operation.name) + (typed ? ", typed" : ", unchanged"));
            TableView view(driver_, record, {"", database_, "", "people"});
            view.resize(900, 600);
            view.show();
            TableTab* tab = view.table_tab();
            const auto loaded = [&] {
                return !tab->loading() && tab->model().structure_state() != StructureState::Loading;
            };
            ASSERT_TRUE(process_events_until(loaded, 15000));
            level.reset();
            tab->set_write_protection_source([&] { return level; });
            ASSERT_TRUE(tab->switch_view_mode(ViewMode::Json));
            tab->open_json_card(0, true);
            ASSERT_EQ(tab->cards()->editing_row(), std::optional<std::size_t>(0));
            if (typed) {
                tab->cards()->editor()->selectAll();
                QTest::keyClicks(tab->cards()->editor(),
                                 "{ _id: ObjectId('0000000000000000000000a1'), name: 'anna', "
                                 "age: 30, tag: 'x' }");
            }
            level = storage::WriteProtection::ReadOnly;

            const bool closed = operation.run(view);
            // The question comes after the current event.
            QApplication::processEvents();
            const auto asked = kit::open_dialogs(&view);
            const bool closing = std::string(operation.name) == "close";
            if (typed) {
                ASSERT_EQ(asked.size(), 1);
                EXPECT_EQ(asked.back()->title(), "Discard 1 uncommitted change?");
                EXPECT_EQ(tab->cards()->editing_row(), std::optional<std::size_t>(0));
                asked.back()->cancel();
            } else {
                EXPECT_TRUE(asked.isEmpty()) << asked.back()->title().toStdString();
                if (!closing) {
                    EXPECT_EQ(tab->cards()->editing_row(), std::nullopt);
                }
            }
            EXPECT_EQ(closed, !closing || !typed);
            EXPECT_EQ(tab->pending_count(), 0u);
            ASSERT_TRUE(process_events_until(loaded, 15000));
            tab->set_write_protection_source({});
        }
    }
}

// A card's menu copies its document as the card shows it.
TEST_F(MongoTableTab, AJsonCardsMenuCopiesItsDocument) {
    open();
    ASSERT_TRUE(tab_->switch_view_mode(ViewMode::Json));
    JsonCardsView* cards = tab_->cards();
    ASSERT_EQ(cards->cards().size(), 3u);
    QMenu* menu = cards->open_card_menu(1, QPoint(0, 0));
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), "Copy Document");
    menu->actions()[0]->trigger();
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), cards->cards()[1].text);
    EXPECT_TRUE(toasts().contains("Copied document")) << toasts().join("|").toStdString();
    menu->close();
    EXPECT_EQ(cards->open_card_menu(3, QPoint(0, 0)), nullptr) << "no card there";
}

TEST_F(MongoTableTab, JsonCardKeysWalkTheDocumentsAndEscapeDropsAnEdit) {
    open();
    ASSERT_TRUE(tab_->switch_view_mode(ViewMode::Json));
    JsonCardsView* cards = tab_->cards();
    const auto selected = [&] {
        const auto& rows = tab_->grid()->state().selected_rows;
        return rows.size() == 1 ? std::optional(*rows.begin()) : std::nullopt;
    };
    cards->setFocus();
    QTest::keyClick(cards, Qt::Key_Down);
    EXPECT_EQ(selected(), std::optional<std::size_t>(0));
    QTest::keyClick(cards, Qt::Key_Down);
    QTest::keyClick(cards, Qt::Key_Down);
    QTest::keyClick(cards, Qt::Key_Down);
    EXPECT_EQ(selected(), std::optional<std::size_t>(2)) << "the last document stays selected";
    QTest::keyClick(cards, Qt::Key_Up);
    EXPECT_EQ(selected(), std::optional<std::size_t>(1));

    tab_->open_json_card(1, true);
    ASSERT_EQ(cards->editing_row(), std::optional<std::size_t>(1));
    cards->editor()->selectAll();
    QTest::keyClicks(cards->editor(), "{ name: ");
    QTest::keyClick(cards->editor(), Qt::Key_Escape);
    EXPECT_FALSE(cards->editing_row()) << "Escape drops the open document unapplied";
    EXPECT_EQ(tab_->pending_count(), 0u);
    EXPECT_TRUE(tab_->switch_view_mode(ViewMode::Data)) << "nothing left to apply on the way out";
}

TEST_F(MongoTableTab, AnEmptyPageSaysWhyInEveryView) {
    open();
    EXPECT_TRUE(tab_->grid()->state().table_empty_state);
    ASSERT_TRUE(tab_->switch_view_mode(ViewMode::Json));
    tab_->toggle_filter_bar();
    auto* raw = testing::fill_row(tab_->filter_bar(), 0, std::nullopt,
                                  db::driver::FilterOperator::Raw, "{ age: { $gt: 99 } }");
    QTest::keyClick(raw, Qt::Key_Return);
    ASSERT_TRUE(process_events_until([&] { return !tab_->loading(); }, 15000));
    EXPECT_TRUE(tab_->cards()->cards().empty());
    EXPECT_EQ(tab_->cards()->empty_text(), "No rows match the filters");
    // The document views show the inbox and the text in their place; the grid says it itself.
    auto* empty = tab_->findChild<status_bar::EmptyState*>("no_documents");
    auto* past = tab_->findChild<status_bar::EmptyState*>("past_last_page");
    ASSERT_TRUE(empty && past);
    for (const ViewMode mode : {ViewMode::Json, ViewMode::Tree, ViewMode::Data}) {
        SCOPED_TRACE(static_cast<int>(mode));
        ASSERT_TRUE(tab_->switch_view_mode(mode));
        EXPECT_EQ(empty->isVisible(), mode != ViewMode::Data);
        EXPECT_EQ(tab_->grid()->isVisible(), mode == ViewMode::Data);
    }
    EXPECT_EQ(empty->title_label()->text(), "No rows match the filters");
    EXPECT_EQ(empty->icon()->path(), "icons/inbox.svg");
    EXPECT_EQ(tab_->grid()->view()->empty_text(), "No rows match the filters");

    // Past the last page, every rows view offers the way back instead.
    tab_->clear_filter();
    ASSERT_TRUE(process_events_until([&] { return !tab_->loading(); }, 15000));
    tab_->change_page({100, 10});
    ASSERT_TRUE(process_events_until([&] { return !tab_->loading(); }, 15000));
    for (const ViewMode mode : {ViewMode::Json, ViewMode::Tree, ViewMode::Data}) {
        SCOPED_TRACE(static_cast<int>(mode));
        ASSERT_TRUE(tab_->switch_view_mode(mode));
        EXPECT_TRUE(past->isVisible());
        EXPECT_FALSE(empty->isVisible());
    }
}

TEST_F(MongoTableTab, AReadOnlyConnectionsCardsOnlySelect) {
    open();
    tab_->set_write_protection_source(
        [] { return std::optional(storage::WriteProtection::ReadOnly); });
    ASSERT_TRUE(tab_->switch_view_mode(ViewMode::Json));
    JsonCardsView* cards = tab_->cards();
    QTest::mouseClick(cards->viewport(), Qt::LeftButton, {},
                      cards->visualRect(cards->model()->index(1, 0)).center());
    EXPECT_FALSE(cards->editing_row());
    EXPECT_EQ(tab_->grid()->state().selected_rows, std::set<std::size_t>{1});
}

TEST_F(MongoTableTab, TheTreeViewEditsValuesInPlace) {
    open();
    auto* tree_button = tab_->findChild<QPushButton*>("btn-view-tree");
    ASSERT_TRUE(tree_button && tree_button->isVisible());
    QTest::mouseClick(tree_button, Qt::LeftButton);
    ASSERT_EQ(tab_->view_mode(), ViewMode::Tree);
    auto* tree = tab_->tree();
    ASSERT_TRUE(tree->isVisible());
    const std::size_t name = static_cast<std::size_t>(column("name"));
    const auto rect = tree->node_rect({{}, 1, name});
    ASSERT_TRUE(rect);
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, rect->center());
    QApplication::processEvents();
    QLineEdit* input = tree->value_input();
    ASSERT_TRUE(input->isVisible());
    EXPECT_EQ(input->text(), "bob");
    input->selectAll();
    QTest::keyClicks(input, "bobby");
    QTest::keyClick(input, Qt::Key_Return);
    EXPECT_EQ(tab_->pending_count(), 1u);
    commit_and_wait();
    EXPECT_EQ(
        stored("people")[1],
        R"({ "_id" : { "$oid" : "0000000000000000000000a2" }, "name" : "bobby", "age" : 41, "tag" : "y" })");
}

// A collection known to be a view has no Validation button; the Indexes button stays. The
// Indexes page's knowledge comes first, the Validation page's while the Indexes page has none.
// (The test peer has no views: the pages are told the kind as their loads would tell it.)
TEST_F(MongoTableTab, AViewHasNoValidationButton) {
    using mongo_admin::CollectionKind;
    open();
    auto* validation = tab_->findChild<QPushButton*>("btn-view-validation");
    ASSERT_TRUE(validation && validation->isVisible());  // while nobody knows
    ASSERT_TRUE(tab_->switch_view_mode(ViewMode::Indexes));
    ASSERT_TRUE(process_events_until(
        [&] { return tab_->indexes_page()->state().kind() != CollectionKind::NotLoaded; }, 15000));
    EXPECT_EQ(tab_->indexes_page()->state().kind(), CollectionKind::Collection);
    EXPECT_TRUE(validation->isVisible());
    struct Case {
        CollectionKind indexes, validation;
        bool shown;
    };
    const Case cases[] = {
        {CollectionKind::View, CollectionKind::NotLoaded, false},
        {CollectionKind::NotLoaded, CollectionKind::View, false},
        {CollectionKind::Collection, CollectionKind::View, true},
        {CollectionKind::TimeSeries, CollectionKind::NotLoaded, true},
        {CollectionKind::NotLoaded, CollectionKind::NotLoaded, true},
    };
    for (const auto& c : cases) {
        tab_->indexes_page()->state().set_kind(c.indexes);
        tab_->validation_page()->state().set_kind(c.validation);
        emit tab_->validation_page()->repainted();
        EXPECT_EQ(validation->isVisible(), c.shown)
            << static_cast<int>(c.indexes) << "/" << static_cast<int>(c.validation);
        EXPECT_TRUE(tab_->findChild<QPushButton*>("btn-view-indexes")->isVisible());
    }
}

// At every text size and down to a narrow tab, the bar's buttons and texts read whole inside it:
// the views past Data fold into one button with a menu rather than run off the bar's end.
TEST_F(MongoTableTab, TheBottomBarReadsWholeAtEveryTextSize) {
    open();
    auto& theme = kit::Theme::global();
    const double root = theme.font_size();
    auto* bar = tab_->findChild<BottomBar*>();
    auto* pick = tab_->findChild<QPushButton*>("btn-view-section");
    auto* elapsed = tab_->findChild<QLabel*>("load_time");
    ASSERT_TRUE(bar && pick && elapsed);
    struct Case {
        double size;
        int width;
        ViewMode mode;
        bool folded;
    };
    const Case cases[] = {{13, 1400, ViewMode::Data, false}, {13, 700, ViewMode::Data, false},
                          {13, 420, ViewMode::Json, false},  {13, 340, ViewMode::Data, true},
                          {16, 1100, ViewMode::Data, false}, {16, 600, ViewMode::Tree, false},
                          {16, 420, ViewMode::Data, true},   {20, 1400, ViewMode::Data, false},
                          {20, 1060, ViewMode::Json, false}, {20, 760, ViewMode::Data, false},
                          {20, 600, ViewMode::Json, false},  {20, 460, ViewMode::Data, true},
                          {20, 460, ViewMode::Json, true},   {20, 400, ViewMode::Indexes, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " px, " + std::to_string(c.width));
        theme.set_fonts(theme.mono_font_family(), c.size, theme.mono_font_size());
        ASSERT_TRUE(tab_->switch_view_mode(c.mode));
        tab_->resize(c.width, 500);
        const bool settled = process_events_until([&] {
            return bar->width() == c.width && !tab_->loading() &&
                   testing::cut_bar_parts(bar, true).isEmpty();
        });
        EXPECT_TRUE(settled) << testing::cut_bar_parts(bar, true).join(", ").toStdString();
        EXPECT_EQ(pick->isVisible(), c.folded);
        EXPECT_EQ(tab_->findChild<QPushButton*>("btn-view-tree")->isVisible(), !c.folded);
        if (c.mode != ViewMode::Indexes) {
            EXPECT_TRUE(elapsed->isVisible() && !elapsed->text().isEmpty());
        }
    }
    // Folded, the picker names the last collection view and the menu offers them all.
    EXPECT_EQ(pick->text(), "Indexes");
    EXPECT_TRUE(pick->isChecked());
    std::unique_ptr<QMenu> menu(bar->section_menu());
    QStringList items;
    for (QAction* item : menu->actions()) items << item->text() + (item->isChecked() ? "*" : "");
    EXPECT_EQ(items.join('|').toStdString(), "JSON|Tree|Indexes*|Validation");
    menu->actions().at(1)->trigger();
    EXPECT_EQ(tab_->view_mode(), ViewMode::Tree);
    EXPECT_EQ(pick->text(), "Tree");
    QTest::mouseClick(tab_->findChild<QPushButton*>("btn-view-data"), Qt::LeftButton);
    EXPECT_EQ(tab_->view_mode(), ViewMode::Data);
    EXPECT_FALSE(pick->isChecked());
    QTest::mouseClick(pick, Qt::LeftButton);
    EXPECT_EQ(tab_->view_mode(), ViewMode::Tree);
    theme.set_fonts(theme.mono_font_family(), root, theme.mono_font_size());
}

// The grid's copy and selection keys act in the JSON and Tree views too, on the grid's selection.
TEST_F(MongoTableTab, CopyAndSelectionKeysActInEveryRowView) {
    open();
    auto& s = tab_->grid()->state();
    const std::size_t name = static_cast<std::size_t>(column("name"));
    for (const ViewMode mode : {ViewMode::Json, ViewMode::Tree}) {
        ASSERT_TRUE(tab_->switch_view_mode(mode));
        QWidget* view = mode == ViewMode::Json ? static_cast<QWidget*>(tab_->cards())
                                               : static_cast<QWidget*>(tab_->tree());
        s.range = grid::CellRange{0, name, 0, name};
        ASSERT_TRUE(actions::dispatch("data_grid::ExtendCellDown", view));
        ASSERT_TRUE(s.range);
        EXPECT_EQ(s.range->focus_row, 1u);
        QGuiApplication::clipboard()->clear();
        ASSERT_TRUE(actions::dispatch("data_grid::CopySelection", view));
        ASSERT_TRUE(
            process_events_until([] { return !QGuiApplication::clipboard()->text().isEmpty(); }));
        EXPECT_EQ(QGuiApplication::clipboard()->text(), "ann\nbob");
    }
}

// The tree's open and selected nodes belong to documents: a reload that keeps the view moves
// them with their documents, another page closes them.
TEST_F(MongoTableTab, TheTreeStateFollowsItsDocuments) {
    insert("nested", {R"({"n": 1, "o": {"a": 1}})", R"({"n": 2, "o": {"a": 2}})",
                      R"({"n": 3, "o": {"a": 3}})", R"({"n": 4, "o": {"a": 4}})"});
    tab_ = new TableTab(driver_, {database_, "", "nested"}, 3);
    tab_->resize(900, 600);
    tab_->show();
    const auto settled = [&] {
        return process_events_until(
            [&] {
                return !tab_->loading() &&
                       tab_->model().structure_state() != StructureState::Loading;
            },
            15000);
    };
    ASSERT_TRUE(settled());
    tab_->set_sort(db::driver::SortSpec{"n", db::driver::SortDirection::Ascending});
    ASSERT_TRUE(settled());
    ASSERT_TRUE(tab_->switch_view_mode(ViewMode::Tree));
    auto& tree = tab_->tree()->model();
    const std::size_t o = static_cast<std::size_t>(column("o"));
    std::optional<grid::documents::TreeNode> node;
    for (auto& line : tree.document_nodes(1))
        if (line.column == o && line.path.empty()) node = line;
    ASSERT_TRUE(node);
    tree.toggle_node(node->ref());
    tree.select_node(*node, false);
    ASSERT_EQ(tree.expanded().size(), 1u);

    // A document sorted before them: the node's document is now the third row.
    insert("nested", {R"({"n": 0, "o": {"a": 0}})"});
    tab_->load_page(true);
    ASSERT_TRUE(settled());
    ASSERT_EQ(tree.expanded().size(), 1u);
    EXPECT_EQ(tree.expanded()[0].row, 2u);
    ASSERT_TRUE(tree.selected());
    EXPECT_EQ(tree.selected()->row, 2u);

    tab_->next_page();
    ASSERT_TRUE(settled());
    EXPECT_TRUE(tree.expanded().empty());
    EXPECT_FALSE(tree.selected());
}

// A number typed over a number field is staged as the number the commit writes, so the grid and
// the tree show it with its type before the commit; a string field keeps the text.
TEST_F(MongoTableTab, StagedNumbersShowWithTheirTypes) {
    insert("typed_numbers",
           {R"({"n": {"$numberLong": "5"}, "b": {"$numberLong": "9007199254740993"}, "i": 3,)"
            R"( "f": 1.5, "s": "x"})"});
    open("typed_numbers");
    const auto& state = tab_->grid()->state();
    const auto types = [&] {
        std::map<std::string, std::string> out;
        EXPECT_TRUE(tab_->switch_view_mode(ViewMode::Tree));
        for (const auto& line : tab_->tree()->model().document_nodes(0))
            out[line.key_label] = std::string(line.type_name);
        EXPECT_TRUE(tab_->switch_view_mode(ViewMode::Data));
        return out;
    };
    const auto loaded = types();
    struct Case {
        std::string field;
        QString text;
        db::driver::CellValue staged;
    };
    const std::vector<Case> cases = {
        {"n", "7", db::driver::CellValue::from_int(7)},
        {"b", "9007199254740995", db::driver::CellValue::from_int(9007199254740995)},
        {"i", "-4", db::driver::CellValue::from_int(-4)},
        {"f", "2.25", db::driver::CellValue::from_float(2.25)},
        {"s", "8", db::driver::CellValue::from_text("8")},
    };
    for (const Case& c : cases) {
        QLineEdit* line = type_into(0, c.field, c.text);
        ASSERT_NE(line, nullptr) << c.field;
        QTest::keyClick(line, Qt::Key_Return);
        const auto* shown = state.shown_value(0, static_cast<std::size_t>(column(c.field)));
        ASSERT_NE(shown, nullptr) << c.field;
        EXPECT_EQ(*shown, c.staged)
            << c.field << " staged as " << db::driver::cell_display_text(*shown) << " of kind "
            << static_cast<int>(shown->kind());
    }
    EXPECT_EQ(types(), loaded);
    // The test peer keeps a 64-bit integer it is sent as an object of its own: only the others
    // are read back.
    commit_and_wait();
    const auto stored_doc = stored("typed_numbers");
    ASSERT_EQ(stored_doc.size(), 1u);
    EXPECT_NE(stored_doc[0].find(R"("i" : -4, "f" : 2.25, "s" : "8")"), std::string::npos)
        << stored_doc[0];
}

TEST_F(MongoTableTab, ANewFieldTypedInTheJsonViewIsWritten) {
    open();
    ASSERT_TRUE(tab_->switch_view_mode(ViewMode::Json));
    JsonCardsView* cards = tab_->cards();
    QTest::mouseClick(cards->viewport(), Qt::LeftButton, {},
                      cards->visualRect(cards->model()->index(2, 0)).center());
    ASSERT_EQ(cards->editing_row(), std::optional<std::size_t>(2));
    cards->editor()->selectAll();
    QTest::keyClicks(
        cards->editor(),
        "{ _id: ObjectId('0000000000000000000000a3'), name: 'cy', age: 25, city: 'Oslo' }");
    ASSERT_EQ(tab_->apply_json_edit(), grid::documents::DocumentApply::Applied);
    EXPECT_NE(column("city"), -1);
    commit_and_wait();
    EXPECT_EQ(
        stored("people")[2],
        R"({ "_id" : { "$oid" : "0000000000000000000000a3" }, "name" : "cy", "age" : 25, "city" : "Oslo" })");
}

}  // namespace
}  // namespace velmo::ui::content::table_tab

namespace velmo::ui::content::table_tab {
namespace {

// Where the commit's commands cannot be worked out (a value it refuses, a document gone behind
// the tab), the preview says so and why, and shows no staged value as a command that would run.
TEST_F(MongoTableTab, ThePreviewSaysWhyTheCommitsCommandsAreUnknown) {
    insert("gone", {R"({"n": 30, "s": "x"})", R"({"n": 31, "s": "y"})"});
    open("gone");
    QTest::keyClick(type_into(0, "n", "42"), Qt::Key_Return);
    QTest::keyClick(type_into(1, "n", "abc"), Qt::Key_Return);
    const auto expect_reason = [](const QStringList& statements, const char* reason) {
        ASSERT_FALSE(statements.isEmpty());
        const std::string first = statements.front().toStdString();
        EXPECT_TRUE(first.starts_with("// The commit's commands could not be worked out: "))
            << first;
        EXPECT_NE(first.find(reason), std::string::npos) << first;
        for (const QString& line : statements)
            EXPECT_TRUE(line.startsWith("// ")) << line.toStdString();
    };
    expect_reason(commit_preview_statements(), "'abc' is not a valid int");
    {
        auto lease = pool_->lease();
        mongoc_collection_t* c =
            mongoc_client_get_collection(lease.get(), database_.c_str(), "gone");
        auto filter = db::mongo::test::json(R"({"s": "x"})");
        EXPECT_TRUE(mongoc_collection_delete_one(c, filter.get(), nullptr, nullptr, nullptr));
        mongoc_collection_destroy(c);
    }
    QTest::keyClick(type_into(1, "n", "43"), Qt::Key_Return);
    expect_reason(commit_preview_statements(), "Document no longer exists");
}

}  // namespace
}  // namespace velmo::ui::content::table_tab
