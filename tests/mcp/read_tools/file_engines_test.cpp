/*
 * Runs the MCP read tools against SQLite and DuckDB files built in the fixture's folder, and
 * compares the JSON or error text they answer. A test saves its connections first and then reaches
 * them by id through `call` or `select`, so the order matters: an unsaved id is answered as not
 * found. Where a write is attempted, the test counts the rows of table t afterwards, to prove the
 * data is untouched and not only that an error came back. Statements the tools judge gather in the
 * fixture's `history`, which one test reads, clears and reads again.
 */
#include <fmt/format.h>

#include <future>

#include "mcp/limits/limits.h"
#include "mcp/read_tools/capability.h"
#include "mcp/server/blocking_pool.h"
#include "read_tools_fixture.h"

namespace velmo::mcp::testing {
namespace {

using storage::AiAccess;
using storage::DbKind;

// Both builders fill t with exactly 300 rows. That is above the user's limit of 200, so an
// unbounded SELECT is visibly cut, and a count of 300 after a refused write shows that nothing was
// deleted. Tests share only the row count: the ids run from 1 in SQLite and from 0 in DuckDB.
class FileEngines : public ReadToolsTest {
  protected:
    // The database file is named after the id, so connections in one test need different ids to
    // get files of their own.
    storage::StoredConnectionConfig sqlite_file(std::string id, AiAccess access) {
        auto r = record(std::move(id), DbKind::Sqlite, access);
        // `id` was moved into the record just above, so the name has to be read back from `r.id`.
        r.path = folder / (r.id + ".db");
        // The recursion adds i+1 while i < 300, so the last row made is 300 and the ids are 1 to
        // 300. The view v gives the listing and search tools an object that is not a table.
        make_sqlite(*r.path,
                    "CREATE TABLE t (id INTEGER, name TEXT, data BLOB);"
                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n "
                    "WHERE i < 300) INSERT INTO t SELECT i, 'row ' || i, NULL FROM n;"
                    "CREATE VIEW v AS SELECT id FROM t;");
        save(r);
        return r;
    }

    storage::StoredConnectionConfig duckdb_file(std::string id) {
        auto r = record(std::move(id), DbKind::DuckDb, AiAccess::ReadOnly);
        r.path = folder / (r.id + ".duckdb");
        // range(300) yields 0 to 299, which is again 300 rows. This t has the id column alone, so
        // queries meant for both engines can name no other.
        make_duckdb(*r.path,
                    "CREATE TABLE t AS SELECT range AS id FROM range(300);"
                    "CREATE SEQUENCE s;");
        save(r);
        return r;
    }

    // Gives the count as JSON text, so a number comes back as 300 without quotes. If the query
    // fails the error text is returned instead, and a failed comparison then prints the reason.
    std::string count(const std::string& id) {
        auto answer = select(id, "SELECT count(*) FROM t");
        return answer.is_error ? answer.text : answer.value["rows"][0][0].dump();
    }
};

TEST_F(FileEngines, ListConnectionsShowsOnlyThoseOpenedToAi) {
    sqlite_file("open", AiAccess::ReadOnly);
    // Off is the one access level here that must be missing from the answer; the AutoWrites
    // connection is listed beside the read-only one. The whole text is compared, so the order and
    // the set of fields are checked too.
    sqlite_file("closed", AiAccess::Off);
    sqlite_file("protected", AiAccess::AutoWrites);
    const auto answer = call("list_connections", Json::object());
    ASSERT_FALSE(answer.is_error) << answer.text;
    EXPECT_EQ(
        answer.text,
        R"([{"id":"open","name":"open","kind":"sqlite"},{"id":"protected","name":"protected","kind":"sqlite"}])");
}

// Signals once the held job is gone, by when its worker takes new work again.
struct Gone {
    std::promise<void> gone;
    // Runs when the last shared pointer to this object goes. The loop's own pointer ends with its
    // iteration, so the one left belongs to the job, and the signal comes when the pool drops the
    // job, not when its wait returns.
    ~Gone() { gone.set_value(); }
};

// Each catalogue tool runs its job as a step on the tools' workers, raced against the time limit
// and the call's cancellation: with every worker taken, each is refused alike.
TEST_F(FileEngines, EveryCatalogueToolRunsItsJobOnTheToolsWorkers) {
    const auto id = sqlite_file("lite", AiAccess::ReadOnly).id;
    std::promise<void> release;
    // Every job copies this shared future, so one set_value frees them all. If an ASSERT leaves
    // the test early, destroying the promise also makes the state ready, and no worker stays
    // blocked.
    auto released = release.get_future().share();
    std::vector<std::future<void>> held;
    // Tries one job more than there are workers. With N workers the first N are accepted and the
    // next is refused, which ends the loop; were it accepted, `held` would have N + 1 entries and
    // the ASSERT below would fail.
    for (std::size_t i = 0; i <= server::kMostBlockingWorkers; ++i) {
        auto gone = std::make_shared<Gone>();
        auto future = gone->gone.get_future();
        if (!server::run_blocking([released, gone] { released.wait(); })) break;
        held.push_back(std::move(future));
    }
    ASSERT_EQ(held.size(), server::kMostBlockingWorkers);
    // The arguments are valid for each tool, so being busy is the only reason left for a refusal.
    const std::pair<const char*, Json> calls[] = {
        {"list_connections", Json::object()},
        {"list_tables", Json{{"connection_id", id}}},
        {"describe_table", Json{{"connection_id", id}, {"table", "t"}}},
        {"search_objects", Json{{"connection_id", id}, {"pattern", "t"}}},
        {"sample_rows", Json{{"connection_id", id}, {"table", "t"}}},
    };
    for (const auto& [tool, arguments] : calls)
        EXPECT_EQ(call(tool, arguments).text,
                  std::string(server::kWorkersBusyCode) + ": " + server::kWorkersBusyText)
            << tool;
    release.set_value();
    // Waits until each job is gone before calling again; without this the last call could still
    // meet busy workers and fail now and then.
    for (auto& future : held) future.wait();
    EXPECT_FALSE(call("list_connections", Json::object()).is_error);
}

TEST_F(FileEngines, RunSelectAnswersRowsUnderTheRowLimit) {
    // The list holds copies of both ids, so both files exist before the first pass and the
    // temporary configurations may go.
    for (const auto& id : {sqlite_file("lite", AiAccess::ReadOnly).id, duckdb_file("duck").id}) {
        SCOPED_TRACE(id);
        auto answer = call(
            "run_select",
            Json{{"connection_id", id}, {"sql", "SELECT id FROM t ORDER BY id"}, {"max_rows", 5}});
        ASSERT_FALSE(answer.is_error) << answer.text;
        EXPECT_EQ(answer.value["columns"], Json::array({"id"}));
        EXPECT_EQ(answer.value["returned_rows"], 5);
        EXPECT_EQ(answer.value["truncated"], true);
        // 300 rows against a max_rows of 5: five come back, and the answer names the limit that
        // cut it.
        EXPECT_EQ(answer.value["truncated_by"], "max_rows");

        // Without max_rows the user's limit of 200 holds.
        answer = select(id, "SELECT id FROM t");
        ASSERT_FALSE(answer.is_error) << answer.text;
        EXPECT_EQ(answer.value["returned_rows"], 200);
    }
}

// The answer's byte limit holds its column names too: one past the value limit is shortened as a
// cell is, and names that alone pass the byte limit are left out, saying so.
TEST_F(FileEngines, ColumnNamesAreHeldToTheAnswersLimits) {
    const std::string long_name(5000, 'n');
    // Builds 101 columns. Each long name has 4002 or 4003 characters, below the 4096 at which one
    // name is shortened, but together they pass 400,000 bytes, so it is the answer's total limit
    // that is reached.
    std::string many = "SELECT 1";
    for (int i = 0; i < 100; ++i)
        many += fmt::format(", 1 AS \"c{}{}\"", i, std::string(4000, 'x'));
    for (const auto& id : {sqlite_file("lite", AiAccess::ReadOnly).id, duckdb_file("duck").id}) {
        SCOPED_TRACE(id);
        auto answer = select(id, "SELECT 1 AS \"" + long_name + "\"");
        ASSERT_FALSE(answer.is_error) << answer.text.substr(0, 300);
        ASSERT_EQ(answer.value["columns"].size(), 1u);
        // The first 4096 bytes are kept and the marker comes on top of them, giving the full
        // length of 5000 so the reader knows how much is gone.
        EXPECT_EQ(answer.value["columns"][0],
                  std::string(4096, 'n') + "… [truncated, 5000 bytes total]");
        EXPECT_EQ(answer.value["shortened_fields"], 1);
        EXPECT_EQ(answer.value["returned_rows"], 1);

        answer = select(id, many);
        ASSERT_FALSE(answer.is_error) << answer.text.substr(0, 300);
        // The whole text is measured, with its keys and warning, hence the allowance of 2048 bytes
        // above the limit.
        EXPECT_LT(answer.text.size(), mcp::limits::McpLimits{}.max_bytes + 2048);
        EXPECT_EQ(answer.value["truncated_by"], "max_bytes");
        EXPECT_EQ(answer.value["returned_rows"], 0);
        // The number of names kept is not fixed here, only that it agrees with the warning: with
        // 60 kept, the warning must speak of 41 of 101.
        const auto kept = answer.value["columns"].size();
        EXPECT_LT(kept, 101u);
        EXPECT_EQ(answer.value["warnings"][0],
                  fmt::format("{} of 101 column names were left out, and every row: the names "
                              "pass the byte limit",
                              101 - kept));
    }
}

TEST_F(FileEngines, WritesAreRefusedByTheCheckAndByTheSession) {
    const auto lite = sqlite_file("lite", AiAccess::ReadOnly).id;
    const auto duck = duckdb_file("duck").id;
    // `code` ends with a colon and a space, so a longer code that merely begins with the same
    // letters does not match.
    struct Case {
        std::string id;
        std::string sql;
        std::string_view code;
    };
    // The DELETE behind a harmless SELECT is reported as a second statement, not as a write, and
    // blank text has a code of its own.
    const Case cases[] = {
        {lite, "DELETE FROM t", "NOT_READ_ONLY: "},
        {lite, "SELECT 1; DELETE FROM t", "MULTIPLE_STATEMENTS: "},
        {lite, "  ", "EMPTY_STATEMENT: "},
        {duck, "DELETE FROM t", "NOT_READ_ONLY: "},
        {duck, "SELECT * FROM read_csv('/etc/passwd')", "FORBIDDEN_FUNCTION: "},
    };
    for (const auto& c : cases) {
        const auto answer = select(c.id, c.sql);
        EXPECT_TRUE(answer.is_error) << c.sql << " -> " << answer.text;
        EXPECT_TRUE(answer.text.starts_with(c.code)) << c.sql << " -> " << answer.text;
    }
    // DuckDB's external access is a setting of the instance the editor shares, so the check
    // alone keeps files, other databases and extensions out of AI reads.
    const std::string file = (folder / "outside.csv").string();
    for (const std::string& sql : std::vector<std::string>{
             "SELECT * FROM '" + file + "'",
             "SELECT * FROM \"" + file + "\"",
             "SELECT * FROM t, '" + file + "'",
             "DESCRIBE '" + file + "'",
             "SELECT * FROM read_parquet('http://127.0.0.1:1/x.parquet')",
             "SELECT * FROM glob('/etc/*')",
             "ATTACH '" + file + "' AS other",
             "COPY t TO '" + file + "'",
             "INSTALL httpfs",
             "LOAD httpfs",
             "SET enable_external_access = true",
         }) {
        const auto answer = select(duck, sql);
        EXPECT_TRUE(answer.is_error) << sql;
        // A DB_ERROR would mean that the statement had reached the engine. The refusal must carry
        // another code, which shows it was stopped before that.
        EXPECT_FALSE(answer.text.starts_with("DB_ERROR")) << sql << " -> " << answer.text;
    }
    // Nothing created this file, so if it exists now one of the statements above, such as the
    // COPY, did run.
    EXPECT_FALSE(std::filesystem::exists(file));

    // The session itself is read-only: a write that got past the check still fails.
    for (const auto& id : {lite, duck}) {
        // run_raw hands over the DELETE without the check that `select` makes, so the DB_ERROR
        // expected here comes from the engine.
        const auto outcome = run_raw(id, "DELETE FROM t", std::chrono::seconds(10));
        ASSERT_FALSE(outcome) << id;
        EXPECT_EQ(outcome.error().code, "DB_ERROR") << outcome.error().message;
        EXPECT_EQ(count(id), "300");
    }
}

TEST_F(FileEngines, UnknownClosedAndWrongKindConnectionsAreRefused) {
    sqlite_file("closed", AiAccess::Off);
    auto redis = record("cache", DbKind::Redis, AiAccess::ReadOnly);
    // No Redis server is needed: the refusal goes by the connection's kind, and a failed connect
    // would give another text.
    redis.host = "127.0.0.1";
    redis.port = 1;
    save(redis);
    EXPECT_EQ(select("nope", "SELECT 1").text,
              "CONNECTION_NOT_FOUND: No AI-accessible connection has this id.");
    // The same words as for an unknown id, so the answer does not reveal that a closed connection
    // exists.
    EXPECT_EQ(select("closed", "SELECT 1").text,
              "CONNECTION_NOT_FOUND: No AI-accessible connection has this id.");
    EXPECT_EQ(select("cache", "SELECT 1").text,
              "WRONG_KIND: Use run_command for Redis connections.");
}

TEST_F(FileEngines, ListTablesNamesTablesThenViews) {
    sqlite_file("lite", AiAccess::ReadOnly);
    auto answer = call("list_tables", Json{{"connection_id", "lite"}, {"database", "main"}});
    ASSERT_FALSE(answer.is_error) << answer.text;
    EXPECT_EQ(answer.value["database"], "main");
    EXPECT_EQ(compact_json(answer.value["tables"]),
              R"([{"name":"t","type":"table"},{"name":"v","type":"view"}])");
    // Without a database the connection's default is listed.
    answer = call("list_tables", Json{{"connection_id", "lite"}});
    ASSERT_FALSE(answer.is_error) << answer.text;
    EXPECT_EQ(answer.value["database"], "main");
    EXPECT_EQ(answer.value["tables"].size(), 2u);
}

// A schema that does not exist holds no tables, whatever its name: the name is never SQL.
TEST_F(FileEngines, ListTablesOfASchemaThatDoesNotExistIsEmpty) {
    using namespace std::string_literals;
    for (const auto& id : {sqlite_file("lite", AiAccess::ReadOnly).id, duckdb_file("duck").id}) {
        SCOPED_TRACE(id);
        // The names try both kinds of quoting: a double quote would end a quoted identifier, and
        // x' OR '1'='1 would make a pasted string condition true and list everything. "main.t"
        // must not be split at its dot.
        expect_no_tables(id, {"nosuch", "main\"; DROP TABLE t; --", "x'", "x' OR '1'='1", "x\"",
                              "\"\"", "main.t", "temp\"; DROP TABLE t; --"});
        // The s suffix keeps the text after the NUL, giving six characters. A plain literal would
        // end at "main" and name a real schema.
        EXPECT_EQ(call("list_tables", Json{{"connection_id", id}, {"database", "main\0x"s}}).text,
                  "INVALID_ARGUMENT: database cannot hold a NUL character.");
        EXPECT_EQ(count(id), "300") << "the table is still there";
    }
    // SQLite names its schemas without regard to ASCII case, and "temp" is there unmade.
    EXPECT_EQ(call("list_tables", Json{{"connection_id", "lite"}, {"database", "MAIN"}})
                  .value["tables"]
                  .size(),
              2u);
    const auto temp = call("list_tables", Json{{"connection_id", "lite"}, {"database", "temp"}});
    ASSERT_FALSE(temp.is_error) << temp.text;
    EXPECT_EQ(temp.value["tables"], Json::array());
}

TEST_F(FileEngines, SearchObjectsFindsNamesWithoutCase) {
    sqlite_file("lite", AiAccess::ReadOnly);
    // The blanks around the pattern are trimmed and case is ignored, so " V " finds the view v.
    auto answer = call("search_objects", Json{{"connection_id", "lite"}, {"pattern", " V "}});
    ASSERT_FALSE(answer.is_error) << answer.text;
    EXPECT_EQ(compact_json(answer.value),
              R"({"matches":[{"database":"main","name":"v","type":"view"}],"truncated":false})");
    // A space and a tab leave nothing after trimming; an empty fragment would otherwise match
    // every name.
    EXPECT_EQ(call("search_objects", Json{{"connection_id", "lite"}, {"pattern", " \t"}}).text,
              "INVALID_ARGUMENT: pattern must contain a non-blank name fragment.");
}

TEST_F(FileEngines, ExplainPlansAQueryWithoutRunningIt) {
    for (const auto& id : {sqlite_file("lite", AiAccess::ReadOnly).id, duckdb_file("duck").id}) {
        SCOPED_TRACE(id);
        auto answer = call("explain", Json{{"connection_id", id}, {"sql", "SELECT * FROM t"}});
        ASSERT_FALSE(answer.is_error) << answer.text;
        EXPECT_GT(answer.value["returned_rows"].get<int>(), 0);
        // Each engine's own plan form: SQLite's plan rows, DuckDB's JSON operator list.
        const auto& last = answer.value["rows"][0].back();
        if (id == std::string("duck")) {
            // The DuckDB cell is a string that itself holds JSON, so it is parsed a second time.
            EXPECT_TRUE(Json::parse(last.get<std::string>()).is_array()) << last.dump();
        } else {
            EXPECT_TRUE(last.get<std::string>().starts_with("SCAN")) << last.dump();
        }
        // SHOW TABLES is turned down for not being a query, a different reason from the DELETE
        // below, which is turned down as a write.
        EXPECT_EQ(call("explain", Json{{"connection_id", id}, {"sql", "SHOW TABLES"}}).text,
                  "NOT_A_QUERY: explain takes a single SELECT-style query");
        EXPECT_TRUE(call("explain", Json{{"connection_id", id}, {"sql", "DELETE FROM t"}})
                        .text.starts_with("NOT_READ_ONLY: "));
    }
}

TEST_F(FileEngines, EachJudgedStatementIsRecordedOnceWithTheAiText) {
    const auto lite = sqlite_file("lite", AiAccess::ReadOnly).id;
    sqlite_file("closed", AiAccess::Off);
    struct Case {
        std::string tool;
        std::string sql;
        std::optional<std::string> database;
        bool is_error;
    };
    using Entry = std::tuple<std::string, std::string, bool>;
    // Covers three outcomes: success, refusal by the check, and a statement that passes the check
    // but fails in the engine because its table is missing.
    const Case cases[] = {
        {"run_select", "SELECT count(*) FROM t", std::nullopt, false},
        {"run_select", "DELETE FROM t", std::nullopt, true},
        {"run_select", "SELECT * FROM missing", "main", true},
        {"explain", "SELECT id FROM t", std::nullopt, false},
        {"explain", "EXPLAIN SELECT 1", std::nullopt, true},
    };
    for (const auto& c : cases) {
        Json arguments{{"connection_id", lite}, {"sql", c.sql}};
        if (c.database) arguments["database"] = *c.database;
        EXPECT_EQ(call(c.tool, arguments).is_error, c.is_error) << c.sql;
    }
    // The explain plan is not what is recorded: the query the AI sent is.
    EXPECT_EQ(recorded(), (std::vector<Entry>{{"main", "SELECT count(*) FROM t", true},
                                              {"main", "DELETE FROM t", false},
                                              {"main", "SELECT * FROM missing", false},
                                              {"main", "SELECT id FROM t", true},
                                              {"main", "EXPLAIN SELECT 1", false}}));
    EXPECT_EQ(history.front().connection_id, lite);
    EXPECT_GT(history.front().executed_at, 0u);
    // Failures before the statement was judged are not recorded.
    history.clear();
    EXPECT_TRUE(select("nope", "DELETE FROM t").is_error);
    EXPECT_TRUE(select("closed", "DELETE FROM t").is_error);
    EXPECT_TRUE(history.empty());
}

TEST_F(FileEngines, SampleRowsReadsAtMostFiftyRowsOfAQuotedTable) {
    const auto id = sqlite_file("lite", AiAccess::ReadOnly).id;
    // The limit is held between 1 and 50: 500 gives 50 rows, 3 gives 3 and 0 gives 1.
    auto answer = call("sample_rows", Json{{"connection_id", id}, {"table", "t"}, {"limit", 500}});
    ASSERT_FALSE(answer.is_error) << answer.text;
    EXPECT_EQ(answer.value["returned_rows"], 50);
    answer = call("sample_rows",
                  Json{{"connection_id", id}, {"table", "t"}, {"database", "main"}, {"limit", 3}});
    ASSERT_FALSE(answer.is_error) << answer.text;
    EXPECT_EQ(answer.value["returned_rows"], 3);
    answer = call("sample_rows", Json{{"connection_id", id}, {"table", "t"}, {"limit", 0}});
    ASSERT_FALSE(answer.is_error) << answer.text;
    EXPECT_EQ(answer.value["returned_rows"], 1) << "a limit of 0 asks for one row";
    // A table name is only ever a name: text after it is part of the quoted identifier.
    answer = call("sample_rows", Json{{"connection_id", id}, {"table", "t\"; DELETE FROM t; --"}});
    EXPECT_TRUE(answer.is_error);
    // DB_ERROR is right here: the text did reach the engine, but as the name of a table that does
    // not exist.
    EXPECT_TRUE(answer.text.starts_with("DB_ERROR: ")) << answer.text;
    EXPECT_EQ(count(id), "300");
}

}  // namespace
}  // namespace velmo::mcp::testing
