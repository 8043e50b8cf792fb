// A MongoDB query tab against the wire-protocol peer: reads run as reads on protected connections,
// writes meet the same guards as SQL writes.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>

#include "db/mongo/driver/mongo_driver.h"
#include "db/mongo/support/peer.h"
#include "lib/i18n.h"
#include "support/qt_application.h"
#include "ui/content/query_tab/query_tab.h"
#include "ui/content/query_tab/result_section.h"
#include "ui/kit/dialog.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::content::query_tab {
namespace {

using storage::WriteProtection;

// Gives each test a query tab over the peer's database, with two documents in "people". A test
// picks the protection through make_tab, and run then needs that tab to exist.
class MongoQueryTab : public db::mongo::test::PeerTest {
  protected:
    void SetUp() override {
        PeerTest::SetUp();
        // A skip or fatal failure in the base setup returns only from that function, so it is
        // checked here before the pool is used.
        if (::testing::Test::IsSkipped() || HasFatalFailure()) return;
        lib::i18n::set_locale("en");
        insert("people", {R"({"_id": 1, "name": "Ada"})", R"({"_id": 2, "name": "Bo"})"});
        driver_ = std::make_shared<db::mongo::MongoDriver>(pool_, false);
        window_.resize(900, 600);
        window_.show();
    }
    void TearDown() override {
        // The tab goes before the base tears down what its driver works on. It is still null after
        // a skipped setup, which delete accepts, and deleting it also detaches it from window_.
        delete tab_;
        PeerTest::TearDown();
    }

    QueryTab* make_tab(WriteProtection protection) {
        profile_ = GuardProfile{"peer", protection};
        tab_ = new QueryTab([this](const std::string&) { return profile_; }, &window_);
        tab_->set_connection("m1", driver_, database_);
        return tab_;
    }
    // True means the runner is idle, not that the statement ran: with a confirmation pending
    // nothing is running either, so run succeeds and the dialog still has to be answered.
    bool run(const QString& text) {
        tab_->set_sql(text);
        tab_->execute(true);
        return velmo::test::process_events_until([this] { return !tab_->runner().running(); },
                                                 10000);
    }
    // Waits up to a second for a dialog to appear and gives null if none does, so expecting no
    // dialog takes that whole second.
    kit::Dialog* dialog() {
        kit::Dialog* found = nullptr;
        velmo::test::process_events_until(
            [&] {
                found = window_.findChild<kit::Dialog*>();
                return found != nullptr;
            },
            1000);
        return found;
    }
    // Counts over its own client from the pool, past the tab and its guards, so it shows what the
    // server really holds.
    std::int64_t documents() {
        auto lease = pool_->lease();
        mongoc_collection_t* c =
            mongoc_client_get_collection(lease.get(), database_.c_str(), "people");
        bson_t filter = BSON_INITIALIZER;
        const std::int64_t n =
            mongoc_collection_count_documents(c, &filter, nullptr, nullptr, nullptr, nullptr);
        bson_destroy(&filter);
        mongoc_collection_destroy(c);
        return n;
    }

    std::shared_ptr<db::mongo::MongoDriver> driver_;
    std::optional<GuardProfile> profile_;
    QWidget window_;
    QueryTab* tab_ = nullptr;
};

TEST_F(MongoQueryTab, AReadOnlyConnectionRunsReadsAndBlocksWrites) {
    make_tab(WriteProtection::ReadOnly);
    ASSERT_TRUE(run("db.people.find({}).sort({_id: 1})"));
    ASSERT_EQ(tab_->results().size(), 1u);
    const auto* rows = std::get_if<RowsOutcome>(&tab_->results()[0].outcome);
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->row_count, 2u);

    // One write blocks the whole run, the harmless count before it included; the message counts
    // only the write.
    ASSERT_TRUE(run("db.people.countDocuments({})\ndb.people.insertOne({_id: 3, name: 'Cy'})"));
    EXPECT_EQ(tab_->result_section()->page(), ResultPage::Failed);
    EXPECT_TRUE(tab_->result_section()->error_text()->text().startsWith(
        "Read-only connection: 1 write statements blocked, none executed."));
    EXPECT_EQ(documents(), 2);
}

TEST_F(MongoQueryTab, AConfirmConnectionAsksOnlyBeforeWrites) {
    make_tab(WriteProtection::Confirm);
    ASSERT_TRUE(run("db.people.find({name: 'Ada'})"));
    EXPECT_EQ(dialog(), nullptr);
    ASSERT_EQ(tab_->results().size(), 1u);
    EXPECT_NE(std::get_if<RowsOutcome>(&tab_->results()[0].outcome), nullptr);

    ASSERT_TRUE(run("db.people.insertOne({_id: 3, name: 'Cy'})"));
    auto* asked = dialog();
    ASSERT_NE(asked, nullptr);
    QTest::mouseClick(asked->confirm_button(), Qt::LeftButton);
    // An idle runner is not proof enough, since it may not have started yet and the earlier find
    // also left one result. The wait therefore asks for the result of the insertOne itself.
    ASSERT_TRUE(velmo::test::process_events_until(
        [&] {
            return !tab_->runner().running() && tab_->results().size() == 1 &&
                   tab_->results()[0].sql.find("insertOne") != std::string::npos;
        },
        10000));
    EXPECT_EQ(documents(), 3);
}

TEST_F(MongoQueryTab, TheDangerousSettingAsksAboutWholesaleChangesOnly) {
    make_tab(WriteProtection::Dangerous);
    // Changes a single document by its _id, so no question is expected, unlike the deleteMany with
    // an empty filter below.
    ASSERT_TRUE(run("db.people.updateOne({_id: 1}, {$set: {name: 'Ann'}})"));
    EXPECT_EQ(dialog(), nullptr);
    ASSERT_TRUE(run("db.people.deleteMany({})"));
    auto* asked = dialog();
    ASSERT_NE(asked, nullptr);
    QTest::mouseClick(asked->cancel_button(), Qt::LeftButton);
    // The condition never holds, so this just handles events for 200 ms, giving a delete that ran
    // despite the cancel time to show in the count.
    velmo::test::process_events_until([] { return false; }, 200);
    EXPECT_EQ(documents(), 2);
}

}  // namespace
}  // namespace velmo::ui::content::query_tab
