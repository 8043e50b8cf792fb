// Whether a query result of the MongoDB test peer may be edited in place: the document rules
// decide from the result's origins, whatever the statement text says.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "db/mongo/driver/mongo_driver.h"
#include "db/mongo/support/peer.h"
#include "lib/i18n.h"
#include "support/qt_application.h"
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

}  // namespace
}  // namespace velmo::ui::content::editing
