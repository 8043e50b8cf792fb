#include "db/mysql/session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include "db/mysql/data_operations.h"
#include "db/mysql/server/mariadb_fixture.h"
#include "db/sql/mysql_connection.h"
#include "support/at_end.h"
#include "support/cancel_until_ended.h"
#include "support/muting_relay.h"
#include "support/own_time.h"

namespace velmo::db::mysql::testing {
namespace {

using driver::AffectedRows;
using driver::CellValue;
using driver::ResultSet;
using driver::RunOptions;

class SessionTest : public MariaDbTest {
  protected:
    std::unique_ptr<driver::QuerySession> open() {
        auto session =
            driver_->open_session({.database = server_.database, .keep_alive = std::nullopt});
        EXPECT_TRUE(session) << session.error().display();
        return session ? std::move(*session) : nullptr;
    }
    std::uint64_t select_limit(driver::QuerySession& session) {
        auto result = session.execute("SELECT @@SESSION.sql_select_limit", {});
        EXPECT_TRUE(result);
        return result->first_cell()->as_uint();
    }
};

constexpr const char* kFiveThousand =
    "WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 5000) SELECT n "
    "FROM s";

// A session whose text was checked, read-only or running a change, lexes as the checks do
// whatever mode it starts in; a mode that stands for more than its listed parts (ORACLE, MSSQL
// and the rest, which also bring ANSI_QUOTES back) refuses it instead, naming the mode. The
// server takes no starting mode but the global one, so each mode is set first and the session's
// own setup is run after it, as the session opens.
TEST_F(SessionTest, ACheckedSessionLexesAsTheChecksOrIsRefused) {
    struct Case {
        std::string mode;
        std::string refused;  // the mode the refusal names; empty when the session runs
    };
    const Case cases[] = {
        {"ANSI", ""},
        {"TRADITIONAL,ANSI_QUOTES,NO_BACKSLASH_ESCAPES", ""},
        {"NO_BACKSLASH_ESCAPES", ""},
        {"ORACLE", "ORACLE"},
        {"MSSQL", "MSSQL"},
        {"DB2", "DB2"},
        {"POSTGRESQL", "POSTGRESQL"},
        {"MAXDB", "MAXDB"},
    };
    driver::SessionOptions change;
    change.single_statement = true;
    driver::SessionOptions read;
    read.read_only = true;
    for (const auto& options : {change, read}) {
        const auto setup = session_setup(sql::MySqlFlavor::MariaDb, options);
        for (const Case& c : cases) {
            const std::string where = c.mode + (options.read_only ? " (read)" : " (change)");
            auto session = open();
            ASSERT_TRUE(session);
            ASSERT_TRUE(session->execute("SET SESSION sql_mode = '" + c.mode + "'", {})) << where;
            for (const std::string_view statement : setup)
                ASSERT_TRUE(session->execute(std::string(statement), {})) << where;
            auto set = session->execute("SELECT @@SESSION.sql_mode", {});
            ASSERT_TRUE(set) << set.error().display();
            const auto refusal = checked_mode_refusal(set->first_cell()->payload());
            if (!c.refused.empty()) {
                ASSERT_TRUE(refusal) << where;
                EXPECT_TRUE(
                    refusal->starts_with("the session's sql_mode holds " + c.refused + ", "))
                    << *refusal;
                continue;
            }
            EXPECT_FALSE(refusal) << where << ": " << *refusal;
            // The double quotes hold one string with an escaped quote, as the check reads them.
            auto text = session->execute(R"(SELECT "a\", 1 -- ")", {});
            ASSERT_TRUE(text) << where << ": " << text.error().display();
            EXPECT_EQ(text->first_rows()->column_count(), 1U) << where;
            EXPECT_EQ(text->first_cell()->payload(), "a\", 1 -- ") << where;
        }
    }
    // Opened for real, on the server's own mode, both kinds of session run.
    for (const auto& options : {change, read}) {
        auto opened = driver_->open_session(options);
        ASSERT_TRUE(opened) << opened.error().display();
    }
}

// A change session is asked after each statement whether the server still lexes as the check
// read the text: a lexing mode says so, any other mode does not. Another client charset fails the
// statement itself and is set back, so the lexing holds.
TEST_F(SessionTest, AChangeSessionTellsWhenAStatementChangedItsLexing) {
    struct Case {
        std::string set;
        std::string changed;       // how the answer starts; empty when the lexing holds
        std::string refused = {};  // what the statement's notice names
    };
    const Case cases[] = {
        {"SET SESSION sql_mode = CONCAT(@@SESSION.sql_mode, ',STRICT_ALL_TABLES')", ""},
        {"SET SESSION sql_mode = 'NO_BACKSLASH_ESCAPES'",
         "the session's sql_mode holds NO_BACKSLASH_ESCAPES, "},
        // Whichever of the moved sets the server reports first.
        {"SET NAMES gbk", "", "character_set_"},
    };
    driver::SessionOptions change;
    change.database = server_.database;
    change.single_statement = true;
    for (const Case& c : cases) {
        auto session = driver_->open_session(change);
        ASSERT_TRUE(session) << session.error().display();
        EXPECT_EQ((*session)->lexing_changed(), std::nullopt) << c.set;
        auto ran = (*session)->execute(c.set, {});
        ASSERT_TRUE(ran) << c.set << ": " << ran.error().display();
        if (!c.refused.empty()) {
            ASSERT_FALSE(ran->messages.empty()) << c.set;
            EXPECT_TRUE(ran->messages.back().starts_with(c.refused)) << ran->messages.back();
            EXPECT_NE(ran->messages.back().find(" was set to gbk"), std::string::npos)
                << ran->messages.back();
        }
        const auto changed = (*session)->lexing_changed();
        if (c.changed.empty()) {
            EXPECT_EQ(changed, std::nullopt) << c.set;
            continue;
        }
        ASSERT_TRUE(changed) << c.set;
        EXPECT_TRUE(changed->starts_with(c.changed)) << *changed;
    }
}

TEST_F(SessionTest, RowCapCutsOnTheServerAndMarksTruncation) {
    auto session = open();
    ASSERT_TRUE(session);
    auto result = session->execute(kFiveThousand, {.max_rows = 1000});
    ASSERT_TRUE(result) << result.error().display();
    const ResultSet* rows = result->first_rows();
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->row_count(), 1000U);
    EXPECT_TRUE(rows->truncated);
    EXPECT_EQ(rows->cell(999, 0), CellValue::from_int(1000));
    // The cap was set to one row more than kept; SELECT @@ is not EXPLAIN, so it stays.
    EXPECT_EQ(select_limit(*session), RunOptions::kNoRowLimit);
}

TEST_F(SessionTest, ExplainRunsWithoutServerCapButIsCutOnTheClient) {
    auto session = open();
    ASSERT_TRUE(session);
    auto first = session->execute("SELECT 1", {.max_rows = 1000});
    ASSERT_TRUE(first);
    auto capped = session->execute("SELECT @@SESSION.sql_select_limit", {.max_rows = 1000});
    ASSERT_TRUE(capped);
    EXPECT_EQ(capped->first_cell()->as_uint(), 1001U);
    auto explained = session->execute("/* c */ -- d\n EXPLAIN SELECT 1", {.max_rows = 0});
    ASSERT_TRUE(explained) << explained.error().display();
    EXPECT_EQ(explained->first_rows()->row_count(), 0U);
    EXPECT_TRUE(explained->first_rows()->truncated);
}

TEST_F(SessionTest, UserSetOfSelectLimitIsForgottenAndSetAgain) {
    auto session = open();
    ASSERT_TRUE(session);
    ASSERT_TRUE(session->execute("SELECT 1", {.max_rows = 10}));
    ASSERT_TRUE(session->execute("set Sql_Select_Limit = 2", {.max_rows = 10}));
    auto result = session->execute(kFiveThousand, {.max_rows = 10});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->first_rows()->row_count(), 10U);
    EXPECT_TRUE(result->first_rows()->truncated);
}

TEST_F(SessionTest, MultiStatementResultsKeepRowsOrCounts) {
    const std::string t = table("multi");
    run(fmt::format("CREATE TABLE `{}` (id INT PRIMARY KEY, v INT)", t));
    auto session = open();
    ASSERT_TRUE(session);

    auto rows = session->execute(
        fmt::format("INSERT INTO `{0}` VALUES (1, 1), (2, 2); SELECT id FROM `{0}` ORDER BY id", t),
        {});
    ASSERT_TRUE(rows) << rows.error().display();
    ASSERT_EQ(rows->statements.size(), 1U);
    EXPECT_EQ(rows->first_rows()->row_count(), 2U);

    auto counts = session->execute(
        fmt::format("UPDATE `{0}` SET v = 5 WHERE id = 1; UPDATE `{0}` SET v = 6", t), {});
    ASSERT_TRUE(counts) << counts.error().display();
    ASSERT_EQ(counts->statements.size(), 2U);
    EXPECT_EQ(std::get<AffectedRows>(counts->statements[0]).count, 1U);
    EXPECT_EQ(std::get<AffectedRows>(counts->statements[1]).count, 2U);

    auto failed =
        session->execute(fmt::format("SELECT * FROM `{0}`; SELECT * FROM `{0}_missing`", t), {});
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().display().find("1146"), std::string::npos) << failed.error().display();
}

// Each result column names the table column it shows, under the name the statement gave the
// table; computed columns, a union's columns and a view's or derived table's own name are what the
// server reports. Read alike over the prepared protocol (a single SELECT), the text protocol (two
// statements in one text) and with bound values.
TEST_F(SessionTest, ColumnOriginsNameTheTableColumnsOverEveryProtocol) {
    const std::string t = table("origins"), u = table("origins_other"), v = table("origins_view");
    run(fmt::format("CREATE TABLE `{}` (id INT PRIMARY KEY, name TEXT)", t));
    run(fmt::format("CREATE TABLE `{}` (id INT PRIMARY KEY, t_id INT)", u));
    run(fmt::format("CREATE VIEW `{}` AS SELECT id, name FROM `{}`", v, t));
    run(fmt::format("INSERT INTO `{}` VALUES (1, 'a')", t));
    run(fmt::format("INSERT INTO `{}` VALUES (7, 1)", u));
    auto session = open();
    ASSERT_TRUE(session);
    const std::string db = server_.database;
    using driver::ColumnOrigin;
    using Origins = std::vector<std::optional<ColumnOrigin>>;
    struct Case {
        std::string sql;
        Origins origins;
    };
    const std::vector<Case> cases{
        {fmt::format("SELECT id, name AS label, id + 1, COUNT(*) OVER () FROM `{}`", t),
         {ColumnOrigin{db, t, "id", t}, ColumnOrigin{db, t, "name", t}, std::nullopt,
          std::nullopt}},
        {fmt::format("SELECT p.name, q.id FROM `{}` p JOIN `{}` q ON q.t_id = p.id", t, u),
         {ColumnOrigin{db, t, "name", "p"}, ColumnOrigin{db, u, "id", "q"}}},
        {fmt::format("SELECT id FROM `{}` UNION ALL SELECT 5", t), {std::nullopt}},
        {fmt::format("SELECT id FROM `{}`", v), {ColumnOrigin{db, v, "id", v}}},
        {fmt::format("SELECT d.id FROM (SELECT id FROM `{}`) d", t),
         {ColumnOrigin{db, "d", "id", "d"}}},
        {"SELECT 1 AS one", {std::nullopt}},
    };
    for (const Case& c : cases) {
        for (const std::string& text : {c.sql, c.sql + "; SELECT 2"}) {
            auto result = session->execute(text, {});
            ASSERT_TRUE(result) << text << ": " << result.error().display();
            ASSERT_NE(result->first_rows(), nullptr) << text;
            EXPECT_EQ(result->first_rows()->origins, c.origins) << text;
        }
    }
    auto bound =
        session->execute_with_params(fmt::format("SELECT name, ? FROM `{}` WHERE id = ?", t),
                                     {CellValue::from_int(3), CellValue::from_int(1)}, {});
    ASSERT_TRUE(bound) << bound.error().display();
    EXPECT_EQ(bound->first_rows()->origins,
              (Origins{ColumnOrigin{db, t, "name", t}, std::nullopt}));
    // The second result set of a text carries its own origins.
    auto two = session->execute(fmt::format("SELECT 1; SELECT name FROM `{}`", t), {});
    ASSERT_TRUE(two) << two.error().display();
    ASSERT_EQ(two->statements.size(), 2U);
    EXPECT_EQ(std::get<ResultSet>(two->statements[1]).origins,
              (Origins{ColumnOrigin{db, t, "name", t}}));
}

TEST_F(SessionTest, SessionStateCarriesOverAndParametersBind) {
    auto session = open();
    ASSERT_TRUE(session);
    ASSERT_TRUE(session->execute("SET @velmo_x = 41", {}));
    auto result = session->execute_with_params(
        "SELECT @velmo_x + ?, ?, ?",
        {CellValue::from_int(1), CellValue::null(), CellValue::from_text("")}, {});
    ASSERT_TRUE(result) << result.error().display();
    const ResultSet* rows = result->first_rows();
    EXPECT_EQ(driver::cell_display_text(rows->cell(0, 0)), "42");
    EXPECT_TRUE(rows->cell(0, 1).is_null());
    EXPECT_EQ(rows->cell(0, 2), CellValue::from_text(""));
}

TEST_F(SessionTest, ReadOnlySessionStaysReadOnlyWhateverItsText) {
    const std::string table = unique_name("velmo_ro");
    auto writer = open();
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->execute("CREATE TABLE " + table + " (id INT)", {}));
    auto reader = driver_->open_session(
        {.database = server_.database, .keep_alive = std::nullopt, .read_only = true});
    ASSERT_TRUE(reader) << reader.error().display();
    const std::string insert = "INSERT INTO " + table + " VALUES (1)";
    EXPECT_FALSE((*reader)->execute(insert, {}));
    // Texts that would lift the mode, leave the driver's transaction or write server files.
    const std::string outfile = "/tmp/" + unique_name("velmo_ro_outfile");
    for (const std::string& text : std::vector<std::string>{
             "START TRANSACTION READ WRITE",
             "SET SESSION TRANSACTION READ WRITE",
             "SET TRANSACTION READ WRITE",
             "SET SESSION tx_read_only = 0",
             "SET @@session.transaction_read_only = OFF",
             "COMMIT",
             "SET autocommit = 1",
             "SELECT 1; " + insert,
             "START TRANSACTION READ WRITE; " + insert + "; COMMIT",
             "SELECT 1 /*! ; " + insert + " */",
             "SELECT id FROM " + table + " INTO OUTFILE '" + outfile + "'",
             "SELECT 1 /*!INTO DUMPFILE '" + outfile + "' */",
         }) {
        SCOPED_TRACE(text);
        EXPECT_FALSE((*reader)->execute(text, {}));
        EXPECT_FALSE((*reader)->execute(insert, {}));
    }
    EXPECT_FALSE(std::filesystem::exists(outfile));
    auto counted = (*reader)->execute("SELECT COUNT(*) FROM " + table, {});
    ASSERT_TRUE(counted) << counted.error().display();
    EXPECT_EQ(driver::cell_display_text(*counted->first_cell()), "0");
    ASSERT_TRUE(writer->execute("DROP TABLE " + table, {}));
}

// A read-only session keeps the lexing and the read-only mode its check relies on, whatever
// route changes them: after each, a text the check reads as one string (escaped with a
// backslash, or after a multibyte lead byte in a client charset that takes it) must not end its
// string early on the server and run a write.
TEST_F(SessionTest, ReadOnlySessionKeepsWhatItsCheckReliesOn) {
    const std::string table = unique_name("velmo_ro_pin");
    const std::string flip = unique_name("velmo_ro_flip");
    auto writer = open();
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->execute("CREATE TABLE " + table + " (id INT)", {}));
    ASSERT_TRUE(writer->execute("CREATE FUNCTION " + flip +
                                    "() RETURNS INT BEGIN SET SESSION sql_mode = "
                                    "'NO_BACKSLASH_ESCAPES'; RETURN 1; END",
                                {}));
    const std::string insert = "INSERT INTO " + table + " VALUES (1)";
    const std::string hidden = "; COMMIT; SET SESSION TRANSACTION READ WRITE; " + insert + "; -- '";
    const std::string probes[] = {"SELECT 'a\\'" + hidden, "SELECT '\xC4\x81\\'" + hidden};
    for (const std::string& change : std::vector<std::string>{
             "SET sql_mode = 'NO_BACKSLASH_ESCAPES'",
             "SET SESSION sql_mode = 'NO_BACKSLASH_ESCAPES'",
             "SET LOCAL sql_mode = 'NO_BACKSLASH_ESCAPES'",
             "SET @@sql_mode = 'NO_BACKSLASH_ESCAPES'",
             "SET @@SESSION.sql_mode := CONCAT(@@sql_mode, ',NO_BACKSLASH_ESCAPES')",
             "SET sql_mode = 'ANSI_QUOTES'",
             "SET NAMES sjis",
             "SET CHARACTER SET sjis",
             "SET character_set_client = sjis",
             "SET @@character_set_client = 'big5'",
             "SELECT " + flip + "()",
             "SET STATEMENT sql_mode = 'NO_BACKSLASH_ESCAPES' FOR SELECT 1",
         }) {
        SCOPED_TRACE(change);
        auto reader = driver_->open_session(
            {.database = server_.database, .keep_alive = std::nullopt, .read_only = true});
        ASSERT_TRUE(reader) << reader.error().display();
        (void)(*reader)->execute(change, {});
        for (const std::string& probe : probes) (void)(*reader)->execute(probe, {});
        EXPECT_FALSE((*reader)->execute(insert, {}));
        auto mode = (*reader)->execute(R"(SELECT "a\", 1 -- ")", {});
        if (mode) {
            EXPECT_EQ(mode->first_rows()->column_count(), 1U);
        }
    }
    auto counted = writer->execute("SELECT COUNT(*) FROM " + table, {});
    ASSERT_TRUE(counted) << counted.error().display();
    EXPECT_EQ(driver::cell_display_text(*counted->first_cell()), "0");
    // Settings the check does not rely on stay the user's, in the same session.
    struct Kept {
        std::string set;
        std::string read;
        std::string value;
    };
    const Kept kept[] = {
        {"SET sql_mode = 'STRICT_ALL_TABLES'", "@@SESSION.sql_mode", "STRICT_ALL_TABLES"},
        {"SET time_zone = '+01:00'", "@@SESSION.time_zone", "+01:00"},
        {"SET SESSION max_statement_time = 30", "@@SESSION.max_statement_time", "30"},
        {"SET @velmo_kept = 'x'", "@velmo_kept", "x"},
        {"SET NAMES utf8mb4", "@@SESSION.character_set_client", "utf8mb4"},
    };
    auto reader = driver_->open_session(
        {.database = server_.database, .keep_alive = std::nullopt, .read_only = true});
    ASSERT_TRUE(reader) << reader.error().display();
    for (const Kept& k : kept) {
        SCOPED_TRACE(k.set);
        auto set = (*reader)->execute(k.set, {});
        ASSERT_TRUE(set) << set.error().display();
        auto read = (*reader)->execute("SELECT " + k.read, {});
        ASSERT_TRUE(read) << read.error().display();
        EXPECT_EQ(driver::cell_display_text(*read->first_cell()), k.value);
    }
    ASSERT_TRUE(writer->execute("DROP FUNCTION " + flip, {}));
    ASSERT_TRUE(writer->execute("DROP TABLE " + table, {}));
}

TEST_F(SessionTest, WarningsOfARunAreListedInTheServersOrder) {
    auto session = open();
    ASSERT_TRUE(session);
    const std::vector<std::string> two = {"Warning 1292: Truncated incorrect INTEGER value: '1x'",
                                          "Warning 1292: Truncated incorrect INTEGER value: '2y'"};
    struct Case {
        std::string sql;
        std::optional<std::vector<CellValue>> params;
    };
    const Case cases[] = {
        {"SELECT CAST('1x' AS SIGNED), CAST('2y' AS SIGNED)", std::nullopt},
        {"DO CAST('1x' AS SIGNED), CAST('2y' AS SIGNED)", std::nullopt},
        {"SELECT CAST(? AS SIGNED), CAST(? AS SIGNED)",
         std::vector<CellValue>{CellValue::from_text("1x"), CellValue::from_text("2y")}},
        {"DO CAST(? AS SIGNED), CAST(? AS SIGNED)",
         std::vector<CellValue>{CellValue::from_text("1x"), CellValue::from_text("2y")}},
    };
    for (const auto& c : cases) {
        auto result = c.params ? session->execute_with_params(c.sql, *c.params, {})
                               : session->execute(c.sql, {});
        ASSERT_TRUE(result) << c.sql << ": " << result.error().display();
        EXPECT_EQ(result->messages, two) << c.sql;
        auto clean = session->execute("SELECT 1", {});
        ASSERT_TRUE(clean);
        EXPECT_TRUE(clean->messages.empty()) << c.sql;
    }
    // A statement run outside a query tab lists them too.
    for (const char* sql : {"DO CAST('1x' AS SIGNED), CAST('2y' AS SIGNED)",
                            "SELECT CAST('1x' AS SIGNED), CAST('2y' AS SIGNED)"}) {
        auto result = driver_->execute(std::nullopt, sql, 10);
        ASSERT_TRUE(result) << sql << ": " << result.error().display();
        EXPECT_EQ(result->messages, two) << sql;
    }
    auto clean = driver_->execute(std::nullopt, "SELECT 1", 10);
    ASSERT_TRUE(clean);
    EXPECT_TRUE(clean->messages.empty());
}

TEST_F(SessionTest, PreparedProtocolRefusalHasItsOwnMessage) {
    auto session = open();
    ASSERT_TRUE(session);
    // MariaDB prepares USE and transaction control; nested EXECUTE it refuses with 1295.
    auto result = session->execute_with_params("EXECUTE velmo_none", {}, {});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display(),
              "This statement cannot run with parameters: the prepared statement protocol does "
              "not support USE, transaction control or LOCK TABLES");
}

TEST_F(SessionTest, CancelStopsALongStatementFromAnotherThread) {
    auto session = open();
    ASSERT_TRUE(session);
    auto handle = session->cancel_handle();
    handle->cancel();  // nothing runs: harmless
    const auto started = std::chrono::steady_clock::now();
    velmo::test::CancelUntilEnded canceller([&] { handle->cancel(); });
    auto result = session->execute("SELECT SLEEP(20) FROM (SELECT 1 UNION SELECT 2) AS two", {});
    canceller.ended();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is_cancelled()) << result.error().display();
    // The session goes on working after a cancel.
    auto after = session->execute("SELECT 7", {});
    ASSERT_TRUE(after) << after.error().display();
}

// `direct` through the relay, with its connect timeout.
ConnectOptions relayed(ConnectOptions direct, const velmo::test::MutingRelay& relay,
                       std::chrono::seconds connect_timeout) {
    direct.client.host = "127.0.0.1";
    direct.client.port = relay.port();
    direct.client.connect_timeout = connect_timeout;
    return direct;
}

// A Stop seen while the statement ran whose KILL QUERY reaches the server only after the
// statement failed lands on nothing: not on the query that asks the server for the transaction
// state, nor on the next statement; the session waits for it before it sends either.
TEST_F(SessionTest, AStopLateToTheServerStopsNothingTheSessionSendsAfterItsStatement) {
    velmo::test::MutingRelay relay(static_cast<std::uint16_t>(server_.port));
    const auto direct = options_for(server_, server_.native_password, storage::SslMode::Disabled);
    // The wait for a kill on its way, and the kill's own connect: nets only.
    const auto through = relayed(direct, relay, std::chrono::seconds(60));
    auto own = ConnectionPool::create(direct)->open_dedicated();
    ASSERT_TRUE(own) << own.error().display();
    MysqlSession session(ConnectionPool::create(through), std::move(*own),
                         sql::MySqlFlavor::MariaDb, std::nullopt);
    auto holder = ConnectionPool::create(direct)->open_dedicated();
    ASSERT_TRUE(holder) << holder.error().display();
    const std::string first_lock = unique_name("first"), next_lock = unique_name("next");
    ASSERT_TRUE(run_discarding(
        **holder, "DO GET_LOCK('" + first_lock + "', 30), GET_LOCK('" + next_lock + "', 30)"));
    const std::string first =
        "SELECT GET_LOCK('" + first_lock + "', 30) + (SELECT 1 UNION SELECT 2)";
    relay.hold_new();
    struct Ran {
        std::expected<driver::QueryResult, driver::DbError> failed;
        driver::TransactionStatus status;
        std::expected<driver::QueryResult, driver::DbError> next;
    };
    auto ran = std::async(std::launch::async, [&] {
        auto failed = session.execute(first, {});
        const auto status = session.transaction_status();
        return Ran{std::move(failed), status,
                   session.execute("SELECT GET_LOCK('" + next_lock + "', 30)", {})};
    });
    auto handle = session.cancel_handle();
    // Asked again until one cancel saw the statement running: its KILL waits at the relay, the
    // asking thread with it. Once it is held no more are asked, or one would stop the next
    // statement as a Stop pressed then rightly does.
    std::atomic<bool> held{false};
    velmo::test::CancelUntilEnded stopper([&] {
        if (!held.load()) (void)handle->cancel();
    });
    const velmo::test::AtEnd release{[&] {
        relay.release();
        (void)run_discarding(**holder, "DO RELEASE_ALL_LOCKS()");
        stopper.ended();
        if (ran.valid()) ran.wait();
    }};
    ASSERT_TRUE(relay.wait_held()) << "no kill came";
    held.store(true);
    ASSERT_TRUE(run_discarding(**holder, "DO RELEASE_LOCK('" + first_lock + "')"));
    // The statement has failed on the server before its KILL is let through.
    const std::string running = fmt::format(
        "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = {} AND INSTR(INFO, "
        "'{}') > 0",
        session.connection_id(), first_lock);
    bool ended = false;
    for (int asked = 0; asked < 3000 && !ended; ++asked) {
        auto seen = driver_->execute(server_.database, running, 1);
        ASSERT_TRUE(seen) << seen.error().display();
        ended = seen->first_cell()->as_uint() == 0;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(ended) << "the statement still runs";
    relay.release();
    ASSERT_TRUE(run_discarding(**holder, "DO RELEASE_LOCK('" + next_lock + "')"));
    auto [failed, status, next] = ran.get();
    stopper.ended();
    ASSERT_FALSE(failed);
    EXPECT_NE(status, driver::TransactionStatus::Unknown);
    ASSERT_TRUE(next) << next.error().display();
    EXPECT_EQ(driver::cell_display_text(*next->first_cell()), "1");
}

// A Stop whose server stopped answering, on a connection it had open or on a new one, gives up
// at the connect timeout and never holds its statement: the statement ends on its own and the
// session goes on.
TEST_F(SessionTest, AStopOnASilentNetworkNeverHoldsTheStatement) {
    for (const bool new_connection : {false, true}) {
        SCOPED_TRACE(new_connection ? "new connection never greets" : "idle connection silent");
        velmo::test::MutingRelay relay(static_cast<std::uint16_t>(server_.port));
        const auto direct =
            options_for(server_, server_.native_password, storage::SslMode::Disabled);
        auto pool = ConnectionPool::create(relayed(direct, relay, std::chrono::seconds(1)));
        {
            auto warm = pool->acquire();  // an idle connection the pool keeps
            ASSERT_TRUE(warm) << warm.error().display();
        }
        auto own = ConnectionPool::create(direct)->open_dedicated();
        ASSERT_TRUE(own) << own.error().display();
        MysqlSession session(pool, std::move(*own), sql::MySqlFlavor::MariaDb, std::nullopt);
        if (new_connection)
            relay.mute_all();
        else
            relay.mute();
        auto handle = session.cancel_handle();
        auto ran =
            std::async(std::launch::async, [&] { return session.execute("SELECT SLEEP(3)", {}); });
        velmo::test::CancelUntilEnded stopper([&] { (void)handle->cancel(); });
        const velmo::test::AtEnd release{[&] {
            if (ran.valid() && ran.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
                relay.cut();  // lets a stuck kill go, so the test can end
            stopper.ended();
            relay.cut();
        }};
        // A safety net only, far beyond the statement and the connect timeout.
        ASSERT_EQ(ran.wait_for(std::chrono::seconds(60)), std::future_status::ready)
            << "the statement waits for its stuck Stop";
        auto result = ran.get();
        stopper.ended();
        EXPECT_TRUE(result || result.error().is_cancelled()) << result.error().display();
        auto after = session.execute("SELECT 7", {});
        ASSERT_TRUE(after) << after.error().display();
        EXPECT_EQ(driver::cell_display_text(*after->first_cell()), "7");
    }
}

// A Stop asked again while its statement unwinds (here its answer never comes back) sends each
// KILL QUERY on one connection of its own, kept while the statement runs and closed after it. The
// account may make three connections an hour: the session's, the kill's, and one to spare. The
// session's connection and the kill's go through relays of their own, so that cutting the first
// hides no kill connection and the second sees the kill's connection closed.
TEST_F(SessionTest, AStopAskedAgainSendsItsKillsOnOneConnection) {
    const auto user = unique_name("kills");
    run(fmt::format("CREATE USER '{}'@'%' IDENTIFIED BY 'pw' WITH MAX_CONNECTIONS_PER_HOUR 3",
                    user));
    const velmo::test::AtEnd drop{
        [&] { (void)driver_->execute(server_.database, "DROP USER '" + user + "'@'%'", 0); }};
    run(fmt::format("GRANT SELECT ON `{}`.* TO '{}'@'%'", server_.database, user));
    velmo::test::MutingRelay relay(static_cast<std::uint16_t>(server_.port));
    velmo::test::MutingRelay kills(static_cast<std::uint16_t>(server_.port));
    const auto direct = options_for(server_, {user, "pw"}, storage::SslMode::Disabled);
    auto own =
        ConnectionPool::create(relayed(direct, relay, std::chrono::seconds(5)))->open_dedicated();
    ASSERT_TRUE(own) << own.error().display();
    MysqlSession session(ConnectionPool::create(relayed(direct, kills, std::chrono::seconds(5))),
                         std::move(*own), sql::MySqlFlavor::MariaDb, std::nullopt);
    const auto connections = [&] {
        return single(fmt::format(
            "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE USER = '{}'", user));
    };
    relay.mute_replies_when_client_sends("SLEEP(");
    relay.watch_sent();
    auto ran =
        std::async(std::launch::async, [&] { return session.execute("SELECT SLEEP(30)", {}); });
    const velmo::test::AtEnd end{[&] {
        relay.cut();
        if (ran.valid()) ran.wait();
    }};
    ASSERT_TRUE(relay.wait_client_sends("SLEEP("));
    auto handle = session.cancel_handle();
    for (int asked = 0; asked < 5; ++asked) {
        const auto sent = handle->cancel();
        ASSERT_TRUE(sent) << "Stop " << asked + 1 << ": " << sent.error().display();
    }
    EXPECT_EQ(connections(), "2") << "the session's and the kill's";
    EXPECT_FALSE(kills.wait_client_closed(std::chrono::seconds(0)))
        << "a kill's connection was closed while its statement ran";
    relay.cut();
    const auto result = ran.get();
    ASSERT_FALSE(result);
    EXPECT_TRUE(kills.wait_client_closed()) << "the kill's connection was left open";
}

TEST_F(SessionTest, KilledConnectionReadsAsSessionLost) {
    auto session_ptr = open();
    ASSERT_TRUE(session_ptr);
    auto* session = dynamic_cast<MysqlSession*>(session_ptr.get());
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(driver_->kill_process({.id = session->connection_id()}, true));
    auto result = session->execute("SELECT 1", {});
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is_session_lost()) << result.error().display();
    EXPECT_TRUE(result.error().display().starts_with(
        "Session connection lost (session variables, temporary tables and uncommitted "
        "transactions were discarded): "));
}

// A statement the server stops on its own (its time limit, a KILL QUERY the session did not send)
// fails with the server's words: only the session's own cancel is a cancel.
TEST_F(SessionTest, AStopTheSessionDidNotAskForIsTheServersError) {
    auto session = open();
    ASSERT_TRUE(session);
    struct Case {
        std::string sql;
        std::string display;
    };
    const Case cases[] = {
        {"SET STATEMENT max_statement_time = 0.05 FOR SELECT SLEEP(30)",
         "ERROR 1969 (70100): Query execution was interrupted (max_statement_time exceeded)"},
        {"KILL QUERY CONNECTION_ID()", "ERROR 1317 (70100): Query execution was interrupted"},
    };
    for (const Case& c : cases) {
        auto stopped = session->execute(c.sql, {});
        ASSERT_FALSE(stopped) << c.sql;
        EXPECT_FALSE(stopped.error().is_cancelled()) << c.sql;
        EXPECT_EQ(stopped.error().display(), c.display) << c.sql;
    }
    EXPECT_TRUE(session->execute("SELECT 1", {}));
}

TEST_F(SessionTest, ServerErrorsStayMysqlErrors) {
    auto session = open();
    ASSERT_TRUE(session);
    auto result = session->execute("SELEC 1", {});
    ASSERT_FALSE(result);
    ASSERT_NE(result.error().as<driver::DbError::MySql>(), nullptr);
    EXPECT_TRUE(result.error().display().starts_with("ERROR 1064 (42000): "))
        << result.error().display();
}

// A statement the server stops part-way through its rows reports the server's error, whichever
// protocol read the rows, and the session goes on.
TEST_F(SessionTest, AnErrorPartWayThroughTheRowsIsTheServersOwn) {
    auto session = open();
    ASSERT_TRUE(session);
    // Rows up to 999 are sent; the 1000th row's subquery gives two rows.
    const std::string rows =
        "SELECT IF(s.seq < 1000, s.seq, (SELECT t.seq FROM seq_1_to_2 t WHERE t.seq <= s.seq)) "
        "FROM seq_1_to_2000 s";
    struct Case {
        const char* what;
        std::function<driver::DbResult<driver::QueryResult>()> run;
    };
    const std::vector<Case> cases = {
        {"prepared", [&] { return session->execute(rows, {}); }},
        {"prepared with a parameter",
         [&] {
             return session->execute_with_params(rows + " WHERE ? > 0", {CellValue::from_int(1)},
                                                 {});
         }},
        {"text", [&] { return session->execute("DO 0; " + rows, {}); }},
        {"pooled", [&] { return driver_->execute(server_.database, rows, 1'000'000); }},
    };
    for (const Case& c : cases) {
        auto result = c.run();
        ASSERT_FALSE(result) << c.what;
        EXPECT_EQ(sql::mysql_server_error_code(result.error()), 1242)
            << c.what << ": " << result.error().display();
        EXPECT_EQ(result.error().display(), "ERROR 1242 (21000): Subquery returns more than 1 row")
            << c.what;
        auto after = session->execute("SELECT 7", {});
        ASSERT_TRUE(after) << c.what << ": " << after.error().display();
    }
}

// The answer carries the statement's own time: the row cap set before it, the read-only
// transaction around it and the warnings read after it stay out (they are in the caller's time).
TEST_F(SessionTest, AnswersCarryTheStatementsOwnTime) {
    auto session = open();
    auto reader = driver_->open_session(
        {.database = server_.database, .keep_alive = std::nullopt, .read_only = true});
    ASSERT_TRUE(session && reader) << (reader ? "" : reader.error().display());
    constexpr const char* kWarned = "SELECT CAST('1x' AS SIGNED)";
    for (driver::QuerySession* s : {session.get(), reader->get()}) {
        test::expect_own_time([&] { return s->execute(kWarned, RunOptions{7}); }, kWarned);
        test::expect_own_time(
            [&] {
                return s->execute_with_params("SELECT CAST(? AS SIGNED)",
                                              {CellValue::from_text("2y")}, RunOptions{3});
            },
            "bound select");
    }
    test::expect_own_time([&] { return session->execute("DO 1", {}); }, "DO");
    test::expect_own_time([&] { return driver_->execute(std::nullopt, kWarned, 10); },
                          "driver run");
}

// Every text goes out, and rows are read, as utf8mb4: a SET NAMES typed in the tab, or a
// procedure that leaves character_set_results (the server undoes its character_set_client, not
// that), would have the next 'é' stored as 'Ã©' or read back wrong. What the statement did
// stands and is said to: told it failed, a user would run it again.
TEST_F(SessionTest, ACharacterSetMovedAwayIsSetBackAndSaid) {
    const std::string e_acute = "\xC3\xA9";
    const std::string emoji = "\xF0\x9F\x98\x80";
    const std::string procedure = unique_name("velmo_latin");
    const std::string kept = table("velmo_kept");
    run(fmt::format("CREATE TABLE `{}` (id INT, v VARCHAR(20)) CHARACTER SET utf8mb4", kept));
    run(
        fmt::format("CREATE PROCEDURE `{}`() BEGIN INSERT INTO `{}` VALUES (4, 'p'); "
                    "SET character_set_results = latin1; END",
                    procedure, kept));
    // The server's report of a change can be switched off, by the statement or by a procedure.
    const std::string unreported = unique_name("velmo_unreported");
    run(
        fmt::format("CREATE PROCEDURE `{}`() BEGIN SET session_track_system_variables = ''; "
                    "SET character_set_results = latin1; END",
                    unreported));
    const std::string silent = unique_name("velmo_silent");
    run(
        fmt::format("CREATE PROCEDURE `{}`() BEGIN SET session_track_state_change = OFF; "
                    "SET session_track_system_variables = ''; SET character_set_results = latin1; "
                    "END",
                    silent));
    const std::string function = unique_name("velmo_latin_results");
    run(
        fmt::format("CREATE FUNCTION `{}`() RETURNS INT BEGIN SET character_set_results = latin1; "
                    "RETURN 1; END",
                    function));
    struct Case {
        std::string kind;
        std::string moving;
        int kept;                         // the row the statement wrote; 0: none
        std::vector<std::string> before;  // run first, expected to succeed
    };
    const Case cases[] = {
        {"SET NAMES", "SET NAMES latin1", 0, {}},
        {"client only", "SET character_set_client = latin1", 0, {}},
        {"connection", "SET SESSION character_set_connection = 'latin1'", 0, {}},
        {"a procedure that writes", fmt::format("CALL `{}`()", procedure), 4, {}},
        {"an earlier statement of the text",
         fmt::format("SET NAMES latin1; INSERT INTO `{}` VALUES (5, '{}')", kept, e_acute),
         5,
         {}},
        {"a collation of another set", "SET collation_connection = latin1_swedish_ci", 0, {}},
        {"the report switched off before",
         "SET NAMES latin1",
         0,
         {"SET session_track_system_variables = ''"}},
        {"the report switched off in the text",
         "SET SESSION session_track_system_variables = ''; SET character_set_client = latin1",
         0,
         {}},
        {"the report switched off by a procedure", fmt::format("CALL `{}`()", unreported), 0, {}},
        {"every report switched off by a procedure", fmt::format("CALL `{}`()", silent), 0, {}},
        {"a function in a SELECT", fmt::format("SELECT `{}`()", function), 0, {}},
        {"the report switched off in a comment the server runs, then a function",
         fmt::format("SELECT `{}`()", function),
         0,
         {"/*!SET session_track_system_variables = '' */"}},
    };
    int id = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        auto session = open();
        ASSERT_TRUE(session);
        for (const auto& sql : c.before) ASSERT_TRUE(session->execute(sql, {})) << sql;
        auto moved = session->execute(c.moving, {});
        ASSERT_TRUE(moved) << "work that stands reported as failed: " << moved.error().display();
        ASSERT_FALSE(moved->messages.empty()) << "the session went on in latin1 unannounced";
        EXPECT_NE(moved->messages.back().find(" was set to "), std::string::npos)
            << moved->messages.back();
        if (c.kept != 0) {
            EXPECT_EQ(single(fmt::format("SELECT COUNT(*) FROM `{}` WHERE id = {}", kept, c.kept)),
                      "1");
        }
        auto next = session->execute(
            "SELECT CONCAT(OCTET_LENGTH('" + e_acute + "'), ' ', '" + e_acute + "')", {});
        ASSERT_TRUE(next) << next.error().display();
        ASSERT_TRUE(next->first_cell());
        EXPECT_EQ(driver::cell_display_text(*next->first_cell()), "2 " + e_acute);
        ++id;
        ASSERT_TRUE(session->execute(
            fmt::format("INSERT INTO `{}` VALUES ({}, '{}')", kept, id, e_acute + emoji), {}));
        EXPECT_EQ(single(fmt::format("SELECT HEX(v) FROM `{}` WHERE id = {}", kept, id)),
                  "C3A9F09F9880");
    }
    // The server read the text's later statements in latin1 before the session could set it
    // back: the notice names them rather than say only that the work stands.
    {
        auto session = open();
        ASSERT_TRUE(session);
        auto told = session->execute(
            fmt::format("SET NAMES latin1; INSERT INTO `{}` VALUES (30, '{}'); DO 1", kept,
                        e_acute),
            {});
        ASSERT_TRUE(told) << told.error().display();
        ASSERT_FALSE(told->messages.empty());
        EXPECT_NE(told->messages.back().find("Statements 2 to 3 of the text ran after the move"),
                  std::string::npos)
            << told->messages.back();
        EXPECT_EQ(single(fmt::format("SELECT HEX(v) FROM `{}` WHERE id = 30", kept)), "C383C2A9");
    }
    // A read-only session (an AI read) keeps nothing of the statement: it fails, rather than
    // answer with no rows as if the function's rows were none.
    auto reader = driver_->open_session(
        {.database = server_.database, .keep_alive = std::nullopt, .read_only = true});
    ASSERT_TRUE(reader) << reader.error().display();
    auto read = (*reader)->execute(fmt::format("SELECT `{}`(), '{}'", function, e_acute), {});
    ASSERT_FALSE(read) << "rows read in latin1 answered as a success";
    EXPECT_NE(read.error().display().find("character_set_results"), std::string::npos)
        << read.error().display();
    auto after = (*reader)->execute(
        "SELECT CONCAT(OCTET_LENGTH('" + e_acute + "'), ' ', '" + e_acute + "')", {});
    ASSERT_TRUE(after) << after.error().display();
    EXPECT_EQ(driver::cell_display_text(*after->first_cell()), "2 " + e_acute);
    run(fmt::format("DROP PROCEDURE `{}`", procedure));
    run(fmt::format("DROP PROCEDURE `{}`", unreported));
    run(fmt::format("DROP PROCEDURE `{}`", silent));
    run(fmt::format("DROP FUNCTION `{}`", function));
}

// The session asks the server for its character sets after some texts: the ask must leave what
// the user reads next about the text (ROW_COUNT() after a CALL above all) as the server had it.
TEST_F(SessionTest, TheCharsetCheckLeavesWhatTheUserReadsNextAboutTheText) {
    // A database of its own: routines other tests leave beside the procedure have a CALL asked
    // after.
    const std::string own = unique_name("velmo_rc");
    const std::string rows = fmt::format("`{}`.counted", own);
    const std::string up2 = "up2";
    run(fmt::format("CREATE DATABASE `{}`", own));
    run(fmt::format("CREATE TABLE {} (id INT AUTO_INCREMENT PRIMARY KEY, v INT)", rows));
    run(fmt::format("INSERT INTO {} (v) VALUES (1), (1), (2)", rows));
    run(fmt::format("CREATE PROCEDURE `{}`.up2() UPDATE {} SET v = v + 1 WHERE v = 1", own, rows));
    struct Case {
        std::string text;
        std::string read;
        std::string expected;
    };
    const Case cases[] = {
        {fmt::format("CALL `{}`()", up2), "SELECT ROW_COUNT()", "2"},
        {fmt::format("SELECT SQL_CALC_FOUND_ROWS id FROM {} LIMIT 1", rows), "SELECT FOUND_ROWS()",
         "3"},
        {fmt::format("INSERT INTO {} (v) VALUES (9); DO 1", rows), "SELECT LAST_INSERT_ID()", "4"},
        {"SELECT CAST('1x' AS SIGNED)", "SHOW COUNT(*) WARNINGS", "1"},
    };
    auto opened = driver_->open_session({.database = own, .keep_alive = std::nullopt});
    ASSERT_TRUE(opened) << opened.error().display();
    auto& session = *opened;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(session->execute(c.text, {}));
        auto read = session->execute(c.read, {});
        ASSERT_TRUE(read) << read.error().display();
        ASSERT_TRUE(read->first_cell());
        EXPECT_EQ(driver::cell_display_text(*read->first_cell()), c.expected);
    }
    run(fmt::format("DROP DATABASE `{}`", own));
}

}  // namespace
}  // namespace velmo::db::mysql::testing
