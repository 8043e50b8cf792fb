// Rows read from a real server, changed in the tree and JSON views, and written back through the
// driver's own row edits: what the server holds afterwards is what the views showed.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include "../document_fixture.h"
#include "db/mongo/driver/mongo_driver.h"
#include "db/mongo/support/peer.h"
#include "db/postgres/driver_fixture.h"
#include "db/sqlite/sqlite_test_file.h"
#include "support/qt_application.h"
#include "ui/content/editing/pending_changes.h"
#include "ui/content/grid/documents/document_tree_view.h"
#include "ui/content/grid/documents/json_model.h"
#include "ui/content/grid/documents/tree_model.h"

// DocumentTreeView below is a widget, and Qt needs an application object before a widget is built.
VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::content::grid::documents {
namespace {

using db::driver::CellValue;
using db::driver::ResultSet;
using testing::GridHost;

// Finds a column by name, so the tests need not rely on the field order of a loaded page. A
// missing name fails the test without stopping it, and the result is then the column count, one
// past the last valid index.
std::size_t column_of(const GridState& grid, const std::string& name) {
    const auto& columns = grid.columns();
    const auto found = std::find(columns.begin(), columns.end(), name);
    EXPECT_NE(found, columns.end()) << name;
    return static_cast<std::size_t>(found - columns.begin());
}

// Uses EXPECT because the ASSERT macros of GoogleTest need a function that returns void. When the
// line is missing, the test is marked as failed and goes on with an empty node.
TreeNode node(const TreeModel& model, NodeRef ref) {
    auto found = model.find_node(ref);
    EXPECT_TRUE(found) << ref.row << "/" << ref.column;
    return found ? *found : TreeNode{};
}

// The staged edits of the host's grid as the driver's row edits, keyed by `key`.
std::vector<db::driver::RowEdit> row_edits(const GridHost& host, const std::string& key) {
    const GridState& grid = host.grid();
    const std::vector<std::string> keys{key};
    // The column list also holds fields that were added while editing, such as score, so their
    // values can be written under the right name. The loaded result goes in beside the pending
    // edits.
    auto edits = editing::build_row_edits(grid.pending, grid.columns(), *grid.result(), keys);
    EXPECT_TRUE(edits);
    return edits ? *edits : std::vector<db::driver::RowEdit>{};
}

// The first page of a table, sorted by `key`, installed in the host's grid.
template <typename Driver>
void load_page(Driver& driver, const std::string& schema, const std::string& table,
               const std::string& key, GridHost& host) {
    // Sorting by the key fixes which document is row 0 and which row 1, and the page of 50 holds
    // all the rows these tests insert. A failed fetch returns from this helper alone, which is why
    // callers wrap it in ASSERT_NO_FATAL_FAILURE.
    db::driver::PageRequest request;
    request.page_size = 50;
    request.query.sort = db::driver::SortSpec{key, db::driver::SortDirection::Ascending};
    auto page = driver.fetch_rows(schema, table, request);
    ASSERT_TRUE(page) << page.error().display();
    host.data_grid.set_result(ResultSet(*page->first_rows()));
}

class MongoDocuments : public db::mongo::test::PeerTest {};

TEST_F(MongoDocuments, TreeAndJsonEditsReachTheCollection) {
    // The ids sort ann to row 0 and bob to row 1. bob has neither address nor tags, so those cells
    // start out absent in row 1.
    insert(
        "people",
        {R"({"_id": {"$oid": "0000000000000000000000a1"}, "name": "ann", "address": {"city": "Oslo", "zip": 1}, "tags": ["a", "b"]})",
         R"({"_id": {"$oid": "0000000000000000000000a2"}, "name": "bob"})"});
    auto driver = std::make_shared<db::mongo::MongoDriver>(pool_, false);
    GridHost host;
    ASSERT_NO_FATAL_FAILURE(load_page(*driver, database_, "people", "_id", host));
    const GridState& grid = host.grid();
    const std::size_t name = column_of(grid, "name");
    const std::size_t address = column_of(grid, "address");
    const std::size_t tags = column_of(grid, "tags");

    TreeModel tree(host);
    tree.toggle_node({{}, 0, address});
    tree.toggle_node({{}, 0, tags});
    // zip goes from 1 to 7 inside the staged address. The country added next must build on that
    // staged value, or the 7 would be lost.
    tree.begin_value_edit(node(tree, {{PathKey{"zip"}}, 0, address}));
    ASSERT_TRUE(tree.commit_value_edit("7"));
    // Add on an object puts the new field inside it. On an element of an array, as with tags
    // below, it adds to the array that holds the element. commit_edit takes the value first and
    // the name second, and an element passes an empty name.
    tree.node_action(NodeCommand::Add, node(tree, {{}, 0, address}));
    tree.commit_edit("NO", "country");
    tree.node_action(NodeCommand::Add, node(tree, {{PathIndex{1}}, 0, tags}));
    tree.commit_edit("true", "");
    tree.node_action(NodeCommand::Delete, node(tree, {{}, 0, name}));
    // The second document gets a field another document has and one no document had.
    tree.begin_new_child(1, std::nullopt, true);
    tree.commit_edit("{ city: 'Rome' }", "address");
    tree.begin_new_child(1, std::nullopt, true);
    tree.commit_edit("5", "score");
    // The input stays open when a commit fails, so this also shows that the last one went through.
    ASSERT_FALSE(tree.new_child());
    // The JSON view renames on the same staged record.
    JsonModel json(host);
    std::string text;
    json.on_begin_editor = [&](const std::string& t) { text = t; };
    json.open_row(1, true);
    ASSERT_NE(text.find("score: 5"), std::string::npos) << text;
    // The 5 is the length of 'bob' with its quotes. The quotes keep the match on the value.
    text.replace(text.find("'bob'"), 5, "'robert'");
    ASSERT_EQ(json.apply_document_edit(text), DocumentApply::Applied)
        << json.document_edit()->error.value_or("");

    // Seven changes, four to the first document and three to the second, go out in one call. The
    // count that comes back is of documents, hence 2.
    auto applied = driver->apply_row_edits(database_, "people", row_edits(host, "_id"), {});
    ASSERT_TRUE(applied) << applied.error().display();
    EXPECT_EQ(*applied, 2u);
    EXPECT_EQ(
        stored("people"),
        (std::vector<std::string>{
            R"({ "_id" : { "$oid" : "0000000000000000000000a1" }, "address" : { "city" : "Oslo", "zip" : 7, "country" : "NO" }, "tags" : [ "a", "b", true ] })",
            R"({ "_id" : { "$oid" : "0000000000000000000000a2" }, "name" : "robert", "address" : { "city" : "Rome" }, "score" : 5 })"}));
}

// The server keeps a double zero's sign: a JSON edit that changes only the sign reaches the
// collection, and one of another field leaves the sign as it was.
TEST_F(MongoDocuments, AZerosSignGoesBackAsEdited) {
    // Both documents hold a negative zero. The first has a note to edit beside it, the second
    // nothing but the zero itself.
    insert("zeros", {R"({"_id": {"$oid": "0000000000000000000000b1"}, "v": -0.0, "note": "n"})",
                     R"({"_id": {"$oid": "0000000000000000000000b2"}, "v": -0.0})"});
    auto driver = std::make_shared<db::mongo::MongoDriver>(pool_, false);
    GridHost host;
    ASSERT_NO_FATAL_FAILURE(load_page(*driver, database_, "zeros", "_id", host));
    JsonModel json(host);
    struct Case {
        std::size_t row;
        std::string from;
        std::string to;
    };
    // Row 0 changes n to e and must leave the sign alone; row 1 changes nothing but the sign,
    // which a plain comparison of the numbers would miss because -0.0 == 0.0.
    const Case cases[] = {{0, "'n'", "'e'"}, {1, "v: -0.0", "v: 0.0"}};
    for (const auto& c : cases) {
        std::string text;
        // Set again in each round, because the lambda holds a reference to a text that ends with
        // its round.
        json.on_begin_editor = [&](const std::string& t) { text = t; };
        json.open_row(c.row, true);
        const auto at = text.find(c.from);
        ASSERT_NE(at, std::string::npos) << text;
        text.replace(at, c.from.size(), c.to);
        ASSERT_EQ(json.apply_document_edit(text), DocumentApply::Applied)
            << json.document_edit()->error.value_or("");
    }
    auto applied = driver->apply_row_edits(database_, "zeros", row_edits(host, "_id"), {});
    ASSERT_TRUE(applied) << applied.error().display();
    // Both are written. The test server takes 0.0 for the -0.0 it holds and keeps it, so only
    // the first document shows what it stores.
    EXPECT_EQ(*applied, 2u);
    EXPECT_EQ(stored("zeros").front(),
              R"({ "_id" : { "$oid" : "0000000000000000000000b1" }, "v" : -0.0, "note" : "e" })");
}

// The same through the window: double click, typing, Enter and the node menu.
TEST_F(MongoDocuments, TypedEditsInTheTreeWindowReachTheCollection) {
    insert(
        "items",
        {R"({"_id": {"$oid": "0000000000000000000000c1"}, "spec": {"size": 3, "tags": ["x"]}})"});
    auto driver = std::make_shared<db::mongo::MongoDriver>(pool_, false);
    GridHost host;
    ASSERT_NO_FATAL_FAILURE(load_page(*driver, database_, "items", "_id", host));
    const std::size_t spec = column_of(host.grid(), "spec");
    DocumentTreeView view(host);
    view.resize(600, 400);
    view.show();
    // The clicks aim at rectangles taken from the shown view, so the window has to be exposed
    // first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Opens spec with its toggle, so that size has a line to double-click.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {},
                      view.toggle_rect({{}, 0, spec})->center());
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {},
                       view.node_rect({{PathKey{"size"}}, 0, spec})->center());
    QApplication::processEvents();
    ASSERT_TRUE(view.value_input()->isVisible());
    // The input starts with the old value. Selecting it makes the typed 4 replace the 3 instead of
    // joining it.
    view.value_input()->selectAll();
    QTest::keyClicks(view.value_input(), "4");
    QTest::keyClick(view.value_input(), Qt::Key_Return);
    ASSERT_FALSE(view.model().value_edit());
    // Down reaches the tags array; its menu adds an element.
    QTest::keyClick(&view, Qt::Key_Down);
    // The double click left size selected, and tags is the next line under spec.
    const auto tags = view.model().selected();
    ASSERT_EQ(tags, (NodeRef{{PathKey{"tags"}}, 0, spec}));
    QMenu* menu = view.open_node_menu(*view.model().find_node(*tags), QPoint());
    // Separators count among the actions of a QMenu, which makes Add Element index 2. An array has
    // no Copy Value entry, so Copy Path comes first.
    menu->actions()[2]->trigger();  // Copy Path, separator, Add Element
    menu->close();
    QApplication::processEvents();
    QApplication::processEvents();
    ASSERT_TRUE(view.model().new_child());
    // An array element has no name, so the typing goes straight into the value input.
    QTest::keyClicks(view.value_input(), "y");
    QTest::keyClick(view.value_input(), Qt::Key_Return);
    ASSERT_FALSE(view.model().new_child());

    auto applied = driver->apply_row_edits(database_, "items", row_edits(host, "_id"), {});
    ASSERT_TRUE(applied) << applied.error().display();
    EXPECT_EQ(
        stored("items"),
        (std::vector<std::string>{
            R"({ "_id" : { "$oid" : "0000000000000000000000c1" }, "spec" : { "size" : 4, "tags" : [ "x", "y" ] } })"}));
}

class PostgresJson : public db::postgres::testing::DriverTest {};

TEST_F(PostgresJson, JsonColumnsAreEditedAsDocuments) {
    run("CREATE TABLE " + table("t") + " (id int PRIMARY KEY, doc jsonb, note json, label text)");
    // Row 2 has an SQL NULL in doc and a bare JSON string in note, two values that are not
    // containers.
    run("INSERT INTO " + table("t") +
        R"( VALUES (1, '{"a": {"b": 1}, "list": [1, 2]}', '{"x": "y"}', 'l'), )"
        R"((2, NULL, '"just text"', 'm'))");
    GridHost host;
    ASSERT_NO_FATAL_FAILURE(load_page(*driver, schema, "t", "id", host));
    TreeModel tree(host, DocumentSource::JsonColumns);
    // Only the JSON columns are documents; the text column and the key stay out.
    std::vector<std::string> top;
    for (const auto& n : tree.document_nodes(0)) top.push_back(n.key_label);
    EXPECT_EQ(top, (std::vector<std::string>{"doc", "note"}));
    const auto second = tree.document_nodes(1);
    ASSERT_EQ(second.size(), 2u);
    // An SQL NULL still gets a line, of type null, unlike an absent field. The JSON string is
    // shown without its quotes.
    EXPECT_EQ(second[0].type_name, "null");
    EXPECT_EQ(second[1].value_text, "just text");
    // No new top-level field for a table: its columns are fixed.
    tree.begin_new_child(0, std::nullopt, true);
    EXPECT_FALSE(tree.new_child());

    const std::size_t doc = column_of(host.grid(), "doc");
    const std::size_t note = column_of(host.grid(), "note");
    // Opens each level on the way to a.b and to x. list stays closed, and Add works on its line
    // all the same.
    tree.toggle_node({{}, 0, doc});
    tree.toggle_node({{PathKey{"a"}}, 0, doc});
    tree.toggle_node({{}, 0, note});
    tree.begin_value_edit(node(tree, {{PathKey{"a"}, PathKey{"b"}}, 0, doc}));
    ASSERT_TRUE(tree.commit_value_edit("2"));
    tree.node_action(NodeCommand::Add, node(tree, {{PathKey{"list"}}, 0, doc}));
    tree.commit_edit("'three'", "");
    tree.node_action(NodeCommand::Delete, node(tree, {{PathKey{"x"}}, 0, note}));
    // The typed text has no quotes, but note must still be valid JSON, so it has to be written as
    // a JSON string.
    tree.begin_value_edit(node(tree, {{}, 1, note}));
    ASSERT_TRUE(tree.commit_value_edit("other"));

    auto applied = driver->apply_row_edits(schema, "t", row_edits(host, "id"), {});
    ASSERT_TRUE(applied) << applied.error().display();
    // jsonb prints with its own spacing, so the expected text does not depend on how the edit was
    // written.
    EXPECT_EQ(scalar("SELECT doc::text FROM " + table("t") + " WHERE id = 1"),
              R"({"a": {"b": 2}, "list": [1, 2, "three"]})");
    // Removing the one key of note must leave an empty object. The type check tells that from a
    // NULL column, where note->>'x' would be NULL as well.
    EXPECT_EQ(scalar("SELECT note->>'x' IS NULL AND json_typeof(note) = 'object' FROM " +
                     table("t") + " WHERE id = 1"),
              "true");
    // The empty path selects the root value, and #>> returns it as text without the JSON quotes.
    EXPECT_EQ(scalar("SELECT note #>> '{}' FROM " + table("t") + " WHERE id = 2"), "other");
    // An edited row must leave its other columns as they were.
    EXPECT_EQ(scalar("SELECT label FROM " + table("t") + " WHERE id = 1"), "l");
}

class SqliteJson : public db::sqlite::testing::SqliteTestFile {};

TEST_F(SqliteJson, JsonTextIsRewrittenAndOtherTextIsLeftAlone) {
    // SQLite does not check text against a declared type of JSON, so row 2 can hold text that does
    // not parse.
    setup_sql(
        "CREATE TABLE t(id INTEGER PRIMARY KEY, doc JSON);"
        R"(INSERT INTO t VALUES (1, '{"k": [1, {"z": null}], "name": "日本"}'), (2, 'not json');)");
    auto driver = open_driver();
    ASSERT_TRUE(driver);
    GridHost host;
    ASSERT_NO_FATAL_FAILURE(load_page(*driver, "main", "t", "id", host));
    TreeModel tree(host, DocumentSource::JsonColumns);
    // Text that is no JSON shows nothing and is never rewritten.
    EXPECT_TRUE(tree.document_nodes(1).empty());
    // Each level is opened in turn: doc, then k, then element 1 of k, the object that holds z.
    tree.toggle_node({{}, 0, 1});
    tree.toggle_node({{PathKey{"k"}}, 0, 1});
    tree.toggle_node({{PathKey{"k"}, PathIndex{1}}, 0, 1});
    tree.begin_value_edit(node(tree, {{PathKey{"k"}, PathIndex{1}, PathKey{"z"}}, 0, 1}));
    // The text has both kinds of quote, so it must survive the JSON encoding of the cell as well
    // as the SQL write. z was null and takes the text as a string.
    ASSERT_TRUE(tree.commit_value_edit("it's \"set\""));
    auto applied = driver->apply_row_edits("main", "t", row_edits(host, "id"), {});
    ASSERT_TRUE(applied) << applied.error().display();
    EXPECT_EQ(scalar_text(*driver, "SELECT json_extract(doc, '$.k[1].z') FROM t WHERE id = 1"),
              "it's \"set\"");
    // The edit rewrites the whole cell, so the name beside k is written again too and must keep
    // its characters.
    EXPECT_EQ(scalar_text(*driver, "SELECT json_extract(doc, '$.name') FROM t WHERE id = 1"),
              "日本");
    EXPECT_EQ(scalar_text(*driver, "SELECT json_valid(doc) FROM t WHERE id = 1"), "1");
    EXPECT_EQ(scalar_text(*driver, "SELECT doc FROM t WHERE id = 2"), "not json");
}

}  // namespace
}  // namespace velmo::ui::content::grid::documents
