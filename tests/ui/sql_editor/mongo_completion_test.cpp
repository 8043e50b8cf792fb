// The query editor's completion on a MongoDB connection offers the shell words, and the names of
// databases and collections its driver lists, where a SQL connection would offer SQL.

#include <gtest/gtest.h>

#include "support/listing_driver.h"
#include "ui/sql_editor/completion_popup.h"
#include "ui/sql_editor/editor_with_completion.h"

namespace velmo::ui::sql_editor {
namespace {

// Fills a listing driver with two databases and two collections, attaches it to the editor with
// "sales" as the current one, and checks the completion popup through real key presses. Each test
// types part of a shell statement, and those that expect an offer wait for the answer before they
// read the popup. Text stays in the editor between steps, so later input completes in the context
// of what came before.
class MongoEditorCompletion : public ::testing::Test, protected EditorWithCompletion {
  protected:
    void SetUp() override {
        auto driver = std::make_shared<db::driver::test_support::ListingDriver>();
        driver->engine = db::driver::kDialectNone;
        driver->schemas = {"admin", "sales"};
        driver->tables = {"orders", "order-items"};
        attach(driver, "mongo", "sales");
    }
    // Keeps the popup's order, so comparing with a list checks the ranking as well as the names.
    std::vector<std::string> labels() const {
        std::vector<std::string> out;
        for (const auto& item : controller->popup()->items()) out.push_back(item.label);
        return out;
    }
};

TEST_F(MongoEditorCompletion, CollectionsAfterDbAndAReferenceForOddNames) {
    type("db.order");
    ASSERT_TRUE(wait_answer());
    ASSERT_TRUE(controller->popup()->isVisible());
    EXPECT_EQ(labels(), (std::vector<std::string>{"orders", "order-items"}));
    // Down moves from "orders" to "order-items". A hyphen would read as minus after "db.", so
    // accepting it rewrites the typed "db.order" as a getCollection call.
    QTest::keyClick(editor.viewport(), Qt::Key_Down);
    QTest::keyClick(editor.viewport(), Qt::Key_Return);
    EXPECT_EQ(editor.text(), "db.getCollection('order-items')");
}

TEST_F(MongoEditorCompletion, MethodsCursorMethodsOperatorsAndDatabases) {
    type("db.orders.fi");
    ASSERT_TRUE(wait_answer());
    ASSERT_TRUE(controller->popup()->isVisible());
    EXPECT_EQ(labels().front(), "find");
    QTest::keyClick(editor.viewport(), Qt::Key_Tab);
    EXPECT_EQ(editor.text(), "db.orders.find");
    type("({ age: { $gt");
    ASSERT_TRUE(wait_answer());
    EXPECT_EQ(labels(), (std::vector<std::string>{"$gt", "$gte"}));
    // Closes the popup with "$gt" left as typed, so the next keys continue the filter.
    QTest::keyClick(editor.viewport(), Qt::Key_Escape);
    type(": 1 } }).li");
    ASSERT_TRUE(wait_answer());
    EXPECT_EQ(labels(), std::vector<std::string>{"limit"});
    QTest::keyClick(editor.viewport(), Qt::Key_Escape);
    // Clears the find call so that "use" opens a statement; "sa" then matches "sales" but not
    // "admin".
    editor.setText("");
    type("use sa");
    ASSERT_TRUE(wait_answer());
    EXPECT_EQ(labels(), std::vector<std::string>{"sales"});
}

TEST_F(MongoEditorCompletion, NoSqlWordsAtTheStartOfAStatement) {
    type("sel");
    EXPECT_FALSE(controller->popup()->isVisible());
}

}  // namespace
}  // namespace velmo::ui::sql_editor
