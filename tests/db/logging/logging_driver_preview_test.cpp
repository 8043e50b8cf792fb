// The logging driver over a driver of the MongoDB dialect: entries come from the wrapped
// driver's own operation previews. The driver here is a small stand-in that answers previews
// and counts the calls that reach it.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/driver/statement_log.h"
#include "db/logging/logging_driver.h"

namespace velmo::db::logging {
namespace {

using driver::CellValue;
using driver::DbError;
using driver::DbResult;
using driver::OperationPreview;
using Kind = driver::OperationPreview::Kind;

// Operation arguments are ignored; what the tests compare is the request that `operation_preview`
// stores in `asked` and the call count in `forwarded`. Overrides that stand for a real operation
// raise `forwarded` and return a fixed result, while the listing and description overrides end in
// `refuse()` and leave the count alone. A test that needs one of those counted must first change
// its override.
class PreviewDriver final : public driver::Driver {
  public:
    // Preview text per kind; a kind without one answers none.
    std::map<Kind, std::string> previews;
    // Requests in the order they arrived, including those that got no preview text. Mutable, like
    // the counters, because the overridden methods are const.
    mutable std::vector<OperationPreview> asked;
    // Raised once per operation that reaches this driver. Preview requests, refused calls and
    // streams inside a snapshot do not raise it, so a test can tell running an operation from
    // asking about it.
    mutable int forwarded = 0;
    // Off by default, so a snapshot callback receives a null streamer unless the test turns this
    // on.
    bool offers_snapshot = false;
    mutable int snapshot_streams = 0;

    // Under this dialect the tests expect SQL-only operations to leave no log entry, while the
    // text given to `execute` is still recorded.
    driver::SqlDialect dialect() const override { return driver::kDialectNone; }
    std::optional<std::string> operation_preview(const OperationPreview& op) const override {
        // Stored before the lookup, so a kind missing from `previews` still shows that it was
        // asked about.
        asked.push_back(op);
        auto it = previews.find(op.kind);
        if (it == previews.end()) return std::nullopt;
        return it->second;
    }

    DbResult<void> with_consistent_snapshot(
        const driver::SnapshotCallback& callback) const override {
        if (!offers_snapshot) return callback(nullptr);
        // Lives on the stack for the length of the callback: a streamer pointer kept after the
        // callback returns would dangle.
        Streamer streamer(*this);
        return callback(&streamer);
    }

    DbResult<std::string> server_version() const override { return "7.0"; }
    DbResult<std::vector<std::string>> list_schemas() const override { return refuse(); }
    DbResult<std::vector<std::string>> list_tables(const std::string&) const override {
        return refuse();
    }
    DbResult<std::vector<std::string>> list_views(const std::string&) const override {
        return refuse();
    }
    DbResult<std::string> routine_definition(const std::string&,
                                             const driver::RoutineInfo&) const override {
        return refuse();
    }
    DbResult<void> drop_routine(const std::string&, const driver::RoutineInfo&) const override {
        return done();
    }
    DbResult<void> truncate_table(const std::string&, const std::string&) const override {
        return done();
    }
    DbResult<void> drop_object(const std::string&, const driver::SchemaObject&) const override {
        return done();
    }
    DbResult<void> reload_dictionary(const std::string&, const std::string&) const override {
        return done();
    }
    DbResult<void> reset_sequence(const std::string&, const std::string&,
                                  std::optional<std::int64_t>) const override {
        return done();
    }
    DbResult<void> refresh_materialized_view(const std::string&, const std::string&,
                                             bool) const override {
        return done();
    }
    DbResult<void> install_extension(const std::string&, const std::string&) const override {
        return done();
    }
    DbResult<void> set_event_enabled(const std::string&, const std::string&, bool) const override {
        return done();
    }
    DbResult<void> kill_process(const driver::ProcessTarget&, bool) const override {
        return done();
    }
    DbResult<void> drop_table(const std::string&, const std::string&) const override {
        return done();
    }
    // Counts by hand instead of through `counted()`, because the result is a `QueryResult` and not
    // a plain number.
    DbResult<driver::QueryResult> fetch_rows(const std::string&, const std::string&,
                                             const driver::PageRequest&) const override {
        ++forwarded;
        return driver::QueryResult::of_affected(0);
    }
    DbResult<std::uint64_t> stream_rows(const std::string&, const std::string&,
                                        const driver::GridQuery&, std::uint64_t,
                                        const driver::RowBatchCallback&) const override {
        // Differs from the 4 of the snapshot streamer, so the returned number tells which of the
        // two streaming paths ran. The batch callback is not called on either path.
        return counted(5);
    }
    DbResult<driver::ImportSummary> import_rows(const std::string&, const std::string&,
                                                const std::vector<std::string>&, driver::RowSource,
                                                const driver::ImportOptions&,
                                                const driver::ImportProgress&,
                                                const std::atomic<bool>&) const override {
        // The row source is never read and the cancel flag never looked at, so the call succeeds
        // with a default summary whatever the test passes in.
        ++forwarded;
        return driver::ImportSummary{};
    }
    DbResult<std::uint64_t> count_rows(const std::string&, const std::string&,
                                       const std::vector<driver::FilterCondition>&) const override {
        return counted(9);
    }
    DbResult<driver::QueryResult> execute(const std::optional<std::string>&, const std::string&,
                                          std::uint64_t) const override {
        ++forwarded;
        return driver::QueryResult::of_affected(1);
    }
    DbResult<std::unique_ptr<driver::QuerySession>> open_session(
        const driver::SessionOptions&) const override {
        // Counted before failing, so a test can check that the error came from this driver and not
        // from a layer above it.
        ++forwarded;
        return std::unexpected(DbError::connection("no sessions here"));
    }
    DbResult<driver::TableInfo> table_info(const std::string&, const std::string&) const override {
        return refuse();
    }
    DbResult<std::vector<driver::TableSizeRow>> table_sizes(const std::string&) const override {
        return refuse();
    }
    DbResult<std::vector<driver::ColumnDescription>> table_columns(
        const std::string&, const std::string&) const override {
        return refuse();
    }
    DbResult<driver::TableDescription> describe_table(const std::string&,
                                                      const std::string&) const override {
        return refuse();
    }
    DbResult<std::vector<driver::SqlWithParams>> copy_table_statements(const std::string&,
                                                                       const std::string&,
                                                                       const std::string&,
                                                                       bool) const override {
        return refuse();
    }
    DbResult<std::uint64_t> apply_row_edits(const std::string&, const std::string&,
                                            const std::vector<driver::RowEdit>&,
                                            const driver::TableKeyInfo&) const override {
        return counted(2);
    }

  private:
    // Streams on behalf of the driver that made it, holding a reference, so it must not outlive
    // that driver. It asks for no preview itself: an entry for a snapshot stream has to come from
    // the logging side calling `operation_preview`.
    struct Streamer final : driver::SnapshotStreamer {
        explicit Streamer(const PreviewDriver& owner) : owner(owner) {}
        DbResult<std::uint64_t> stream_rows(const std::string&, const std::string&,
                                            const driver::GridQuery&, std::uint64_t,
                                            const driver::RowBatchCallback&) override {
            // Kept apart from `forwarded`, so snapshot streams are not mistaken for calls to the
            // driver's own `stream_rows`.
            ++owner.snapshot_streams;
            return 4;
        }
        const PreviewDriver& owner;
    };

    // Returns a bare `std::unexpected`, which converts to a `DbResult` of any value type, so
    // overrides with different results can share it.
    static std::unexpected<DbError> refuse() {
        return std::unexpected(DbError::unsupported("Not here"));
    }
    // Not static, unlike `refuse()`, because it counts the call. The empty braces build a
    // successful result that has no value.
    DbResult<void> done() const {
        ++forwarded;
        return {};
    }
    DbResult<std::uint64_t> counted(std::uint64_t value) const {
        ++forwarded;
        return value;
    }
};

// GoogleTest builds a new fixture for each test, so the log, counters and previews start empty
// there; a test that loops over cases has to clear them itself.
class LoggingPreviewTest : public ::testing::Test {
  protected:
    std::shared_ptr<PreviewDriver> inner_ = std::make_shared<PreviewDriver>();
    std::shared_ptr<driver::StatementLog> log_ = std::make_shared<driver::StatementLog>();
    // Must stay declared after `inner_` and `log_`: members are initialised in declaration order,
    // and this one is built from both. Sharing the pointers lets a test set up the inner driver
    // and read the log while calling through the wrapper.
    std::shared_ptr<driver::Driver> logged_ = make_logging_driver(inner_, log_);

    // Keeps just the text of each entry, in the order the snapshot gives them, so expectations
    // need not spell out an entry's other fields.
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& entry : driver::sql_log::snapshot(*log_)) out.push_back(entry.text);
        return out;
    }
};

const driver::FilterCondition kFilter{"age", {CellValue::from_int(30)}, driver::FilterOperator::Gt};
const driver::RowEdit kEdit = driver::RowEdit::remove({{"_id", CellValue::from_int(1)}});

// `call` reduces each operation's own result type to success or failure, which lets one loop run
// them all.
struct PreviewCase {
    std::string name;
    std::function<bool(const driver::Driver&)> call;
    OperationPreview expected;  // the request the wrapped driver must be asked
};

// Fills in what the table operations share and leaves the rest at its defaults. As the whole
// request is compared, a case must add whatever else its call should pass on, such as conditions
// or edits.
OperationPreview request(Kind kind) {
    OperationPreview preview;
    preview.kind = kind;
    preview.schema = "shop";
    preview.table = "people";
    return preview;
}

std::vector<PreviewCase> preview_cases() {
    std::vector<PreviewCase> cases;
    {
        auto expected = request(Kind::FetchRows);
        // Has to match the page passed in the call below, field by field: changing the 50 or the 3
        // in one place alone fails the comparison.
        expected.page = driver::PageRequest{{{kFilter}, std::nullopt}, 50, 3};
        cases.push_back({"fetch",
                         [](const driver::Driver& d) {
                             return d
                                 .fetch_rows("shop", "people",
                                             driver::PageRequest{{{kFilter}, std::nullopt}, 50, 3})
                                 .has_value();
                         },
                         expected});
    }
    {
        auto expected = request(Kind::CountRows);
        expected.query.conditions = {kFilter};
        cases.push_back({"count",
                         [](const driver::Driver& d) {
                             return d.count_rows("shop", "people", {kFilter}).has_value();
                         },
                         expected});
    }
    {
        // The 100 passed to the call has no counterpart in the expected request; just the filter
        // is carried over.
        auto expected = request(Kind::StreamRows);
        expected.query.conditions = {kFilter};
        cases.push_back({"stream",
                         [](const driver::Driver& d) {
                             return d
                                 .stream_rows("shop", "people", {{kFilter}, std::nullopt}, 100,
                                              [](const driver::ResultSet&) { return false; })
                                 .has_value();
                         },
                         expected});
    }
    // Neither the column list nor the options appear in the expected request: schema, table and
    // kind are all that is set.
    cases.push_back({"import",
                     [](const driver::Driver& d) {
                         std::atomic<bool> cancel{false};
                         return d
                             .import_rows(
                                 "shop", "people", {"name"}, {}, {}, [](std::uint64_t) {}, cancel)
                             .has_value();
                     },
                     request(Kind::ImportRows)});
    {
        auto expected = request(Kind::ApplyRowEdits);
        expected.edits = {kEdit};
        cases.push_back({"row edits",
                         [](const driver::Driver& d) {
                             return d.apply_row_edits("shop", "people", {kEdit}, {}).has_value();
                         },
                         expected});
    }
    cases.push_back(
        {"truncate",
         [](const driver::Driver& d) { return d.truncate_table("shop", "people").has_value(); },
         request(Kind::TruncateTable)});
    cases.push_back(
        {"drop", [](const driver::Driver& d) { return d.drop_table("shop", "people").has_value(); },
         request(Kind::DropTable)});
    return cases;
}

TEST_F(LoggingPreviewTest, RecordsThePreviewOfEachTableOperation) {
    for (const auto& c : preview_cases()) {
        SCOPED_TRACE(c.name);
        driver::sql_log::clear(*log_);
        inner_->asked.clear();
        inner_->forwarded = 0;
        // Replaces the whole map, so a single kind has a text. Had the wrapper asked with another
        // kind, it would get no preview and the log would stay empty.
        inner_->previews = {{c.expected.kind, "db.people.op()"}};
        EXPECT_TRUE(c.call(*logged_));
        // An assertion, not an expectation, because `front()` on an empty vector is undefined
        // behaviour.
        ASSERT_EQ(inner_->asked.size(), 1u);
        EXPECT_EQ(inner_->asked.front(), c.expected);
        EXPECT_EQ(texts(), std::vector<std::string>{"db.people.op()"});
        EXPECT_EQ(inner_->forwarded, 1);
    }
}

// Covers two ways to end without an entry: a preview text that mentions a password, and a kind
// with no text at all. Both operations must still run, hence the forwarded count of 2.
TEST_F(LoggingPreviewTest, NoPreviewOrASecretMeansNoEntry) {
    inner_->previews = {{Kind::CountRows, "db.people.countDocuments({password: 1})"}};
    EXPECT_EQ(logged_->count_rows("shop", "people", {}).value_or(0), 9u);
    EXPECT_EQ(logged_->drop_table("shop", "people").has_value(), true);  // no preview text
    EXPECT_TRUE(texts().empty());
    EXPECT_EQ(inner_->forwarded, 2);
}

// Each call here ends in `done()`, which raises the counter by one, so the total must equal the
// length of the list and follows it when a call is added. `asked` must stay empty as well: it is
// not enough that a preview was requested and came back without text.
TEST_F(LoggingPreviewTest, SqlOnlyOperationsRecordNothingAndAreForwarded) {
    const std::vector<std::function<bool(const driver::Driver&)>> calls = {
        [](const driver::Driver& d) {
            return d.drop_routine("shop", {"f", {}}).has_value();
        },
        [](const driver::Driver& d) {
            return d.drop_object("shop", {"s", {}, driver::SchemaObjectKind::Sequence}).has_value();
        },
        [](const driver::Driver& d) { return d.reload_dictionary("shop", "d").has_value(); },
        [](const driver::Driver& d) { return d.reset_sequence("shop", "s", 1).has_value(); },
        [](const driver::Driver& d) {
            return d.refresh_materialized_view("shop", "v", false).has_value();
        },
        [](const driver::Driver& d) { return d.install_extension("x", "shop").has_value(); },
        [](const driver::Driver& d) { return d.set_event_enabled("shop", "e", true).has_value(); },
        [](const driver::Driver& d) { return d.kill_process({.id = 7}, true).has_value(); },
    };
    for (const auto& call : calls) EXPECT_TRUE(call(*logged_));
    EXPECT_EQ(inner_->forwarded, static_cast<int>(calls.size()));
    EXPECT_TRUE(inner_->asked.empty());
    EXPECT_TRUE(texts().empty());
}

// No previews are set, so the logged text can come from nowhere but the argument itself.
TEST_F(LoggingPreviewTest, ExecuteRecordsItsTextForEveryDialect) {
    ASSERT_TRUE(logged_->execute("shop", "db.people.find({})", 10).has_value());
    EXPECT_EQ(texts(), std::vector<std::string>{"db.people.find({})"});
}

TEST_F(LoggingPreviewTest, FailedSessionReturnsTheInnerError) {
    auto session = logged_->open_session({});
    ASSERT_FALSE(session.has_value());
    EXPECT_EQ(session.error().display(), DbError::connection("no sessions here").display());
    EXPECT_EQ(inner_->forwarded, 1);
}

TEST_F(LoggingPreviewTest, SnapshotlessDriverCallsTheCallbackOnceWithNothing) {
    std::vector<bool> got_streamer;
    auto done = logged_->with_consistent_snapshot(
        [&](driver::SnapshotStreamer* snapshot) -> DbResult<void> {
            got_streamer.push_back(snapshot != nullptr);
            return {};
        });
    EXPECT_TRUE(done.has_value());
    // Checks two things at once: one element means one call, and false means the pointer was null.
    // A wrapper that put its own streamer around a null one would give true here. The braces make
    // a list holding one false value, not a size.
    EXPECT_EQ(got_streamer, std::vector<bool>{false});
}

// Both streams go through one streamer, so the table name must be taken from each call and not
// fixed when the snapshot opens.
TEST_F(LoggingPreviewTest, SnapshotStreamerRecordsEachTableItStreams) {
    inner_->offers_snapshot = true;
    inner_->previews = {{Kind::StreamRows, "db.people.find({})"}};
    auto done =
        logged_->with_consistent_snapshot([](driver::SnapshotStreamer* snapshot) -> DbResult<void> {
            if (snapshot == nullptr) return std::unexpected(DbError::other("no snapshot"));
            for (const char* table : {"people", "orders"}) {
                auto streamed = snapshot->stream_rows(
                    "shop", table, {}, 10, [](const driver::ResultSet&) { return false; });
                // The 4 is what the inner streamer returns, so this checks that the wrapper passes
                // the row count back unchanged. An error returned here ends the callback and
                // surfaces in `done`.
                if (!streamed || *streamed != 4) return std::unexpected(DbError::other("stream"));
            }
            return {};
        });
    ASSERT_TRUE(done.has_value()) << done.error().display();
    EXPECT_EQ(inner_->snapshot_streams, 2);
    ASSERT_EQ(inner_->asked.size(), 2u);
    // The log cannot tell the tables apart, since previews are looked up by kind and both entries
    // read the same. The stored request is what shows that the second stream asked about its own
    // table.
    EXPECT_EQ(inner_->asked[1].table, "orders");
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(texts(), (std::vector<std::string>{"db.people.find({})", "db.people.find({})"}));
}

}  // namespace
}  // namespace velmo::db::logging
