// What the Explain actions decide for a statement and a connection, the MongoDB explain form,
// which result view is drawn for the picked one, and the export texts of a result.

#include <gtest/gtest.h>

#include "db/mongo/shell/statement.h"
#include "ui/content/query_tab/explain_entry.h"
#include "ui/content/query_tab/result_views.h"

namespace velmo::ui::content::query_tab {
namespace {

using db::explain::ExplainFormat;

// Gives the decide_explain tests their starting point: a statement on a connection with a driver
// and an id, so that nothing is refused for lack of either. The version and version_asked are left
// at their defaults, and a test that depends on them sets them on the returned value. The dialect
// is passed as the raw number.
ExplainInput input(std::string statement, std::uint8_t dialect, bool analyze = false) {
    ExplainInput in;
    in.statement = std::move(statement);
    in.analyze = analyze;
    in.has_driver = true;
    in.dialect = dialect;
    in.has_connection_id = true;
    return in;
}

// Reduces a step to its refusal key, and any step that is not a refusal to "". Comparing with a
// key therefore also fails, without throwing, when the step would run something.
std::string refusal(const ExplainStep& step) {
    const auto* refuse = std::get_if<explain_step::Refuse>(&step);
    return refuse ? refuse->text_key : "";
}

TEST(ExplainEntry, RefusalsComeBeforeAnythingRuns) {
    struct Case {
        std::string statement;
        std::uint8_t dialect;
        bool analyze;
        std::string key;
    };
    // The rows also fix the order of the checks. UPDATE on dialect 2 is told that only a SELECT
    // can be analyzed, although SELECT 1 on the same dialect is refused too, so the statement is
    // judged before the server. "explained" counts as an EXPLAIN because only the start of the
    // text is compared, after leading spaces and in either case. WITH ... DELETE is judged by the
    // DELETE, not by its first word.
    const Case cases[] = {
        {"db.users.find({})", 255, true, "query.query_tab.explain_analyze_docdb_unsupported"},
        {"db.users.insertOne({a: 1})", 255, false, "query.query_tab.statement_not_support_explain"},
        {"show collections", 255, false, "query.query_tab.statement_not_support_explain"},
        {"db.users.find({}).explain()", 255, false,
         "query.query_tab.statement_not_support_explain"},
        {"  EXPLAIN SELECT 1", 2, true, "query.query_tab.statement_already_explain"},
        {"explained", 2, true, "query.query_tab.statement_already_explain"},
        {"UPDATE t SET a = 1", 2, true, "query.query_tab.analyze_only_select"},
        {"WITH a AS (SELECT 1) DELETE FROM t", 3, true, "query.query_tab.analyze_only_select"},
        {"SELECT 1", 2, true, "query.query_tab.database_not_support_analyze"},
        {"SELECT 1", 4, true, "query.query_tab.database_not_support_analyze"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusal(decide_explain(input(c.statement, c.dialect, c.analyze))), c.key)
            << c.statement;

    // Dialect 0 can analyze on some versions, so here the refusal comes from the version text,
    // which has a suffix after its numbers.
    ExplainInput old_mysql = input("SELECT 1", 0, true);
    old_mysql.version = "5.7.44-log";
    EXPECT_EQ(refusal(decide_explain(old_mysql)), "query.query_tab.database_not_support_analyze");
}

TEST(ExplainEntry, RunsTheFormOfTheServerAskingItsVersionOnce) {
    // The user's own EXPLAIN runs as typed.
    auto own = decide_explain(input("explain select 1", 2));
    // The ASSERT has to come before std::get, which throws when the variant holds another step.
    ASSERT_TRUE(std::holds_alternative<explain_step::RunAsIs>(own));
    EXPECT_EQ(std::get<explain_step::RunAsIs>(own).statement, "explain select 1");

    // PostgreSQL and MySQL ask for the version first; a probe that found none still explains.
    EXPECT_TRUE(
        std::holds_alternative<explain_step::ProbeVersion>(decide_explain(input("SELECT 1", 1))));
    // This is the state after a probe that found nothing: asked, but still no version. Were the
    // flag ignored, the decision would be ProbeVersion again and the statement would never be
    // explained.
    ExplainInput asked = input("SELECT 1", 1);
    asked.version_asked = true;
    auto pg = decide_explain(asked);
    ASSERT_TRUE(std::holds_alternative<explain_step::RunExplain>(pg));
    EXPECT_EQ(std::get<explain_step::RunExplain>(pg).format, ExplainFormat::PostgresJson);
    EXPECT_EQ(std::get<explain_step::RunExplain>(pg).statements,
              std::vector<std::string>{"EXPLAIN (FORMAT JSON) SELECT 1"});

    // MariaDB shares dialect 0 with MySQL, so only the version text selects ANALYZE FORMAT=JSON.
    // As the version is known, no probe is needed even though version_asked is not set.
    ExplainInput maria = input("SELECT 1", 0, true);
    maria.version = "10.11.6-MariaDB";
    auto analyzed = decide_explain(maria);
    ASSERT_TRUE(std::holds_alternative<explain_step::RunExplain>(analyzed));
    EXPECT_EQ(std::get<explain_step::RunExplain>(analyzed).statements,
              std::vector<std::string>{"ANALYZE FORMAT=JSON SELECT 1"});

    // No version is given here, and yet the step is RunExplain at once: this dialect is not
    // probed.
    auto sqlserver = decide_explain(input("SELECT 1", 5, true));
    ASSERT_TRUE(std::holds_alternative<explain_step::RunExplain>(sqlserver));
    EXPECT_EQ(std::get<explain_step::RunExplain>(sqlserver).format,
              ExplainFormat::SqlServerProfile);

    // Without a connection id there is nothing to remember a version under.
    ExplainInput no_id = input("SELECT 1", 0);
    no_id.has_connection_id = false;
    auto mysql = decide_explain(no_id);
    ASSERT_TRUE(std::holds_alternative<explain_step::RunExplain>(mysql));
    EXPECT_EQ(std::get<explain_step::RunExplain>(mysql).format, ExplainFormat::MysqlTree);
}

// ClickHouse parses EXPLAIN from 20.6: an older version is refused with both versions named,
// whatever the statement; a newer one, or none known, gets the JSON plan form.
TEST(ExplainEntry, AClickHouseBeforeExplainIsRefusedWithTheVersionItNeeds) {
    struct Case {
        std::optional<std::string> version;
        bool refused;
    };
    const Case cases[] = {{"18.16.1", true},    {"20.5.4.40", true}, {"19.17.6.36", true},
                          {"20.6.3.28", false}, {"24.3.1", false},   {std::nullopt, false},
                          {"unreadable", false}};
    for (const auto& c : cases) {
        for (const bool analyze : {false, true}) {
            for (const char* statement : {"SELECT 1", "EXPLAIN SELECT 1"}) {
                SCOPED_TRACE(c.version.value_or("none") + " " + statement);
                ExplainInput in = input(statement, 4, analyze);
                in.version = c.version;
                const auto step = decide_explain(in);
                if (!c.refused) {
                    // Only this one key is ruled out, since an accepted version may still be
                    // refused for another reason: SELECT 1 with analyze is, as dialect 4 has no
                    // analyze.
                    EXPECT_NE(refusal(step), "query.query_tab.explain_needs_version");
                    continue;
                }
                // This holds for EXPLAIN SELECT 1 as well, so the version check comes before both
                // running the user's own EXPLAIN and refusing it under analyze.
                ASSERT_EQ(refusal(step), "query.query_tab.explain_needs_version");
                const auto& args = std::get<explain_step::Refuse>(step).args;
                EXPECT_EQ(
                    lib::i18n::translate(refusal(step), args),
                    "ClickHouse " + *c.version + " has no EXPLAIN: it came in ClickHouse 20.6");
            }
        }
    }
    ExplainInput current = input("SELECT 1", 4);
    current.version = "24.3.1";
    const auto step = decide_explain(current);
    ASSERT_TRUE(std::holds_alternative<explain_step::RunExplain>(step));
    EXPECT_EQ(std::get<explain_step::RunExplain>(step).statements,
              std::vector<std::string>{"EXPLAIN json = 1, indexes = 1 SELECT 1"});
}

TEST(ExplainEntry, MongoStatementsGetTheirExplainForm) {
    // nullopt means that the statement has no explain form. Trailing semicolons and outer spaces
    // are dropped before the call is appended, and the ')' inside a string does not close the
    // find. After a line comment the call goes on a new line, or it would be part of the comment.
    const std::pair<std::string_view, std::optional<std::string>> cases[] = {
        {"db.users.find({a: 1}, {name: 1});;",
         "db.users.find({a: 1}, {name: 1}).explain('executionStats')"},
        {"  db.users.find({s: ')'}).sort({a: 1}).limit(5)  ",
         "db.users.find({s: ')'}).sort({a: 1}).limit(5).explain('executionStats')"},
        {"db.getCollection('my users').aggregate([{$match: {}}])",
         "db.getCollection('my users').aggregate([{$match: {}}]).explain('executionStats')"},
        {"db.users.countDocuments()", "db.users.countDocuments().explain('executionStats')"},
        {"db.users.find().explain()", std::nullopt},
        {"db.users.drop()", std::nullopt},
        {"db.users.find(", std::nullopt},
        {"use shop", std::nullopt},
        {"show collections", std::nullopt},
        {"db.users.insertOne({a: 1})", std::nullopt},
        // Arguments the shell cannot read are no statement to explain.
        {"db.users.find({a: })", std::nullopt},
        {"db.users.find().sort({a: 1}) extra", std::nullopt},
        {"db.users.find() // recent ones",
         "db.users.find() // recent ones\n.explain('executionStats')"},
    };
    for (const auto& [statement, rewritten] : cases)
        EXPECT_EQ(mongo_explain_statement(statement), rewritten) << statement;
    // What is run must still read as the explain of the same call.
    for (const std::string_view statement : {"db.users.find() // recent ones", "db.users.find()"}) {
        const auto parsed = db::mongo::shell::parse_statement(*mongo_explain_statement(statement));
        ASSERT_TRUE(parsed) << statement;
        const auto* call = parsed->as<db::mongo::shell::ShellStatement::CollectionCall>();
        ASSERT_NE(call, nullptr);
        // The find itself is not in the chain, so one entry means that just the explain was added.
        // Had the comment swallowed it, the chain would be empty.
        ASSERT_EQ(call->chain.size(), 1u) << statement;
        EXPECT_EQ(call->chain[0].method, "explain");
    }
}

TEST(ResultViews, PickedViewsFallBackWithoutWhatTheyShow) {
    StatementResult rows{"SELECT 1", {}, RowsOutcome{}, Interrupt::None};
    StatementResult planned = rows;
    // One plan serves two results: planned takes its copy before the cost is set, so the later
    // change reaches only measured.
    db::explain::ExplainPlan plan;
    plan.roots.emplace_back().operator_name = "SCAN";
    planned.plan = plan;
    StatementResult measured = rows;
    plan.roots[0].cost = 3;
    measured.plan = plan;
    StatementResult unreadable = rows;
    // Here a plan is present but holds an error, unlike rows, which has no plan at all. Both must
    // fall back to Data.
    unreadable.plan = std::unexpected(std::string("bad"));

    struct Case {
        ResultPane picked;
        const StatementResult* entry;
        bool chart;
        ResultPane shown;
    };
    // A picked view stays only while its content exists, otherwise Data is drawn. Messages needs
    // no result, so it stays even with a null entry. The pick 9 gives Data although a chart is
    // available.
    const Case cases[] = {
        {ResultPane::Plan, &rows, false, ResultPane::Data},
        {ResultPane::Plan, &unreadable, false, ResultPane::Data},
        {ResultPane::Plan, nullptr, false, ResultPane::Data},
        {ResultPane::Plan, &planned, false, ResultPane::Plan},
        {ResultPane::Graph, &planned, false, ResultPane::Graph},
        {ResultPane::Graph, &unreadable, false, ResultPane::Data},
        {ResultPane::Graph, &measured, false, ResultPane::Graph},
        {ResultPane::Chart, &rows, false, ResultPane::Data},
        {ResultPane::Chart, &rows, true, ResultPane::Chart},
        {ResultPane::Messages, nullptr, false, ResultPane::Messages},
        {static_cast<ResultPane>(9), &rows, true, ResultPane::Data},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shown_view({c.picked, c.entry, c.chart}), c.shown) << int(c.picked);

    // The picked pane is Data in each of these calls, so what is offered follows from the result
    // and the chart flag alone. An unreadable plan withholds the plan view but not the chart.
    const OfferedViews with_plan = offered_views({ResultPane::Data, &planned, false});
    EXPECT_TRUE(with_plan.plan);
    EXPECT_TRUE(with_plan.raw_output);
    EXPECT_TRUE(with_plan.graph);  // a plan without figures is still drawn as a graph
    EXPECT_FALSE(with_plan.chart);
    EXPECT_TRUE(offered_views({ResultPane::Data, &measured, false}).graph);
    EXPECT_FALSE(offered_views({ResultPane::Data, &unreadable, true}).plan);
    EXPECT_TRUE(offered_views({ResultPane::Data, &unreadable, true}).chart);
}

}  // namespace
}  // namespace velmo::ui::content::query_tab
