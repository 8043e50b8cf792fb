/*
 * Runs the PostgreSQL driver against a live server and checks what a caller sees: connecting and
 * TLS, row limits, errors, pooled clients and sessions of their own, cancellation, accounts,
 * privileges and schema definitions. The plain TEST cases call connect with settings they build,
 * while the DriverTest cases share the fixture's driver, settings and schema. Server state is
 * mostly confirmed over a second connection, so the session under test is not disturbed by the
 * look. The late-cancel tests run a statement on another thread, hold it with an advisory lock or
 * a relay until the cancel has reached the wanted point, and let go in a fixed order. A guard
 * repeats that release, because an early return from a failed assertion would otherwise wait for a
 * statement that cannot end.
 */
#include "db/postgres/driver.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "db/estimate/affected_rows.h"
#include "db/postgres/errors.h"
#include "db/postgres/session.h"
#include "driver_fixture.h"
#include "support/at_end.h"
#include "support/cancel_until_ended.h"
#include "support/loopback_listener.h"
#include "support/muting_relay.h"

namespace velmo::db::postgres {
namespace {

using driver::CellValue;
using driver::RunOptions;
using testing::DriverTest;
using testing::server_says;

// An error that carries no SQLSTATE becomes an empty string, so comparing it with an expected code
// fails as an ordinary mismatch instead of reading an empty optional.
std::string sqlstate(const driver::DbError& error) {
    return sqlstate_of(error).value_or("");
}

// The server's certificate is the test CA's for localhost and 127.0.0.1; it also listens on ::1,
// an address the certificate does not name.
TEST(PostgresConnect, TlsAndSignIn) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    // The other CA lies beside the test CA. It serves two opposite purposes below: the verifying
    // modes must fail with it, and Required must connect in spite of it, which shows that mode
    // does not read the file.
    const std::string other_ca =
        (std::filesystem::path(pg.ca_file).parent_path() / "untrusted.crt").string();
    struct Case {
        const char* name;
        TlsMode mode;
        std::string host;
        std::optional<std::string> password;
        std::string expected_sqlstate;  // empty: the connection opens, unless expected_text is set
        std::optional<std::string> ca = std::nullopt;  // the test CA when unset
        std::string expected_text = {};                // a piece of the error
        bool no_ca = false;                            // the record has no CA file
    };
    // Addressing the same server as ::1 separates the two checks a certificate goes through.
    // VerifyCa looks at the issuer only and connects, while VerifyIdentity with the same CA fails
    // on the host name. Swapping the CA file does the reverse: it breaks the issuer check even
    // where the name would match.
    const std::vector<Case> cases = {
        {"verify-full with the test CA", TlsMode::VerifyIdentity, "localhost", pg.password, ""},
        {"verify-ca", TlsMode::VerifyCa, pg.host, pg.password, ""},
        {"plain text", TlsMode::Disabled, pg.host, pg.password, ""},
        {"wrong password", TlsMode::Required, pg.host, std::string("not-the-password"), "28P01"},
        {"preferred", TlsMode::Preferred, pg.host, pg.password, ""},
        {"required, another CA is not read", TlsMode::Required, "::1", pg.password, "", other_ca},
        {"verify-ca, a host the certificate does not name", TlsMode::VerifyCa, "::1", pg.password,
         ""},
        {"verify-ca, another CA", TlsMode::VerifyCa, pg.host, pg.password, "", other_ca,
         "certificate verify failed"},
        {"verify-full by address", TlsMode::VerifyIdentity, "127.0.0.1", pg.password, ""},
        {"verify-full, wrong host", TlsMode::VerifyIdentity, "::1", pg.password, "", std::nullopt,
         "does not match host name"},
        {"verify-full, another CA", TlsMode::VerifyIdentity, "localhost", pg.password, "", other_ca,
         "certificate verify failed"},
        // No CA file: the platform's roots, which do not know the test CA.
        {"verify-full, platform roots", TlsMode::VerifyIdentity, "localhost", pg.password, "",
         std::nullopt, "certificate verify failed", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectSettings settings = testing::test_settings(pg);
        settings.host = c.host;
        settings.tls.mode = c.mode;
        // An unset ca means the test CA unless no_ca is set, which wins and leaves the settings
        // without a path. The platform-roots case needs that flag, since std::nullopt in its ca
        // column alone would bring the test CA back and the connection would open.
        settings.tls.ca_path = c.no_ca ? std::nullopt : std::optional(c.ca.value_or(pg.ca_file));
        settings.password = c.password;
        auto opened = connect(settings);
        // The text is looked at before the SQLSTATE because certificate failures arise on the
        // client side and have no SQLSTATE to compare. Those cases leave expected_sqlstate empty,
        // so with the branches swapped they would be taken for connections that should open.
        if (!c.expected_text.empty()) {
            ASSERT_FALSE(opened);
            EXPECT_NE(opened.error().display().find(c.expected_text), std::string::npos)
                << opened.error().display();
        } else if (c.expected_sqlstate.empty()) {
            // GoogleTest evaluates what is streamed after an assertion only when it fails. That is
            // why error() can stand here and in the tests below without being called on a result
            // that holds a value.
            ASSERT_TRUE(opened) << opened.error().display();
            EXPECT_FALSE((*opened)->is_cockroach());
            // The connection that signed in has to be kept in the pool for the first statement. A
            // count of 0 would mean it was closed or not given back.
            EXPECT_EQ((*opened)->pool()->idle_count(), 1u);
            // The call gives an expected that holds an optional. A failed call turns into the text
            // "error", which equals neither std::nullopt nor "TLSv1.3", so a failure cannot pass
            // for a plain link.
            const auto tls = (*opened)->session_tls().value_or("error");
            if (c.mode == TlsMode::Disabled) {
                EXPECT_EQ(tls, std::nullopt);
            } else {
                EXPECT_EQ(tls, std::optional<std::string>("TLSv1.3"));
            }
        } else {
            ASSERT_FALSE(opened);
            EXPECT_EQ(opened.error().kind(), driver::DbErrorKind::Postgres);
            EXPECT_EQ(sqlstate(opened.error()), c.expected_sqlstate);
        }
    }
}

TEST(PostgresConnect, RefusedAndUnverifiableServersFailClearly) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    ConnectSettings refused = testing::test_settings(pg);
    refused.port = 1;  // nothing listens there
    auto opened = connect(refused);
    ASSERT_FALSE(opened);
    EXPECT_NE(opened.error().display().find("Connection refused"), std::string::npos)
        << opened.error().display();

    // A certificate that cannot be checked is never accepted.
    ConnectSettings unverifiable = testing::test_settings(pg);
    unverifiable.tls.mode = TlsMode::VerifyIdentity;
    // The path names no file, so there is nothing to check the certificate against. The opening
    // has to fail here and not go on with the platform's roots or an unchecked link.
    unverifiable.tls.ca_path = "/nonexistent/ca.crt";
    opened = connect(unverifiable);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind(), driver::DbErrorKind::Postgres);
}

// A server that takes the connection and never answers: the opening gives up at the connect
// timeout instead of waiting for ever.
TEST(PostgresConnect, ASilentServerFailsAtTheConnectTimeout) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    const test::LoopbackListener listener;
    ASSERT_TRUE(listener.ok());

    // The two modes stall at different points. A plain link waits for the answer to its startup
    // message, whereas a TLS link waits earlier, for the server's reply to the request for
    // encryption. The timeout has to cover both.
    for (const TlsMode mode : {TlsMode::Disabled, TlsMode::Required}) {
        SCOPED_TRACE(libpq_ssl_mode(mode));
        ConnectSettings silent = testing::test_settings(pg);
        silent.host = "127.0.0.1";
        silent.port = listener.port();
        silent.tls.mode = mode;
        silent.connect_timeout = std::chrono::seconds(1);
        auto opened = connect(silent);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().kind(), driver::DbErrorKind::Postgres);
        EXPECT_NE(opened.error().display().find("timeout expired"), std::string::npos)
            << opened.error().display();
    }
}

// What the server last ran on the pooled session: sign-in and the TLS question on a plain link
// send nothing the session does not need, while a statement is still followed by its reset.
TEST(PostgresConnect, SignInAndAPlainLinksTlsStateSendNoReset) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    ConnectSettings settings = testing::test_settings(pg);
    auto observer = connect(testing::test_settings(pg));
    ASSERT_TRUE(observer) << observer.error().display();
    // For an idle backend pg_stat_activity keeps the text of its last statement, so the observer
    // can tell what the pooled session sent without using that session. The lambda reads settings
    // by reference and so follows the application name the loop sets. The limit of 2 rows lets it
    // notice a second session of that name, and any unclear answer comes back as a text that
    // matches no expected query.
    const auto last_query = [&] {
        auto seen = (*observer)->execute(
            std::nullopt,
            "SELECT query FROM pg_catalog.pg_stat_activity WHERE application_name = '" +
                settings.application_name + "'",
            2);
        if (!seen || !seen->first_rows() || seen->first_rows()->row_count() != 1)
            return std::string("not one session");
        return std::string(seen->first_cell()->payload());
    };
    for (const TlsMode mode : {TlsMode::Disabled, TlsMode::Required}) {
        SCOPED_TRACE(libpq_ssl_mode(mode));
        settings.tls.mode = mode;
        // The process id keeps parallel test processes apart. The mode keeps the two passes apart,
        // since the first pass's backend may still be listed for a moment when the second one
        // connects.
        settings.application_name =
            fmt::format("velmo probe {} {}", getpid(), libpq_ssl_mode(mode));
        auto opened = connect(settings);
        ASSERT_TRUE(opened) << opened.error().display();
        // The version query has to be the last thing sent at sign-in. A reset after it would show
        // up here in its place.
        EXPECT_EQ(last_query(), "SELECT version()");
        const auto tls = (*opened)->session_tls();
        ASSERT_TRUE(tls) << tls.error().display();
        // Only the plain link is held to sending nothing for the TLS question. For the TLS link
        // the test checks the answer and leaves open how it was obtained.
        if (mode == TlsMode::Disabled) {
            EXPECT_EQ(last_query(), "SELECT version()");
        }
        // This is the statement whose reset is looked for at the end of the pass. It also shows
        // that the configured application name is in force on the pooled client.
        auto name =
            (*opened)->execute(std::nullopt, "SELECT current_setting('application_name')", 1);
        ASSERT_TRUE(name) << name.error().display();
        EXPECT_EQ(name->first_cell()->payload(), settings.application_name);
        EXPECT_EQ((*opened)->pool()->idle_count(), 1u);
        if (mode != TlsMode::Disabled) {
            EXPECT_EQ(*tls, std::optional<std::string>("TLSv1.3"));
            continue;
        }
        EXPECT_EQ(*tls, std::nullopt);
        // Its take reads the statement's reset, so the server has run that by then.
        ASSERT_TRUE((*opened)->session_tls());
        EXPECT_EQ(last_query(), "DISCARD ALL");
    }
}

TEST_F(DriverTest, RowLimitTruncatesAndCountsAffectedRows) {
    struct Case {
        int rows;
        std::uint64_t limit;
        std::size_t kept;
        bool truncated;
    };
    // The cases sit on the edges of the limit. 1001 rows at a limit of 1000 keep 1000 and count as
    // truncated, while exactly 1000 do not, so the driver has to learn whether one more row
    // exists. A limit of 0 keeps nothing but still reports truncation when there were rows (5 at
    // 0), and does not when there were none (0 at 0).
    for (const Case& c : std::vector<Case>{{1001, 1000, 1000, true},
                                           {1000, 1000, 1000, false},
                                           {5, 0, 0, true},
                                           {0, 0, 0, false},
                                           {120000, RunOptions::kNoRowLimit, 120000, false},
                                           {120000, 100000, 100000, true}}) {
        SCOPED_TRACE(c.rows);
        const auto result =
            run("SELECT g, 'row ' || g FROM generate_series(1, " + std::to_string(c.rows) + ") g",
                c.limit);
        const auto* rows = result.first_rows();
        ASSERT_NE(rows, nullptr);
        EXPECT_EQ(rows->row_count(), c.kept);
        EXPECT_EQ(rows->truncated, c.truncated);
        // The guard matters because kept is unsigned and kept - 1 would wrap at 0. The series
        // starts at 1, so the last kept row must hold the number kept: with 100000 of 120000 rows
        // kept, row 99999 holds 100000. This proves that the kept rows are the first ones, in
        // order.
        if (c.kept > 0) {
            EXPECT_EQ(rows->cell(c.kept - 1, 0),
                      CellValue::from_int(static_cast<std::int64_t>(c.kept)));
        }
    }
    run("CREATE TABLE " + table("t") + " (id int)");
    const auto inserted = run("INSERT INTO " + table("t") + " SELECT generate_series(1, 3)");
    ASSERT_EQ(inserted.statements.size(), 1u);
    EXPECT_EQ(std::get<driver::AffectedRows>(inserted.statements[0]).count, 3u);
    // Not declarable as a cursor: read whole, and committed.
    const auto returned = run("UPDATE " + table("t") + " SET id = id * 10 RETURNING id", 2);
    ASSERT_NE(returned.first_rows(), nullptr);
    EXPECT_EQ(returned.first_rows()->row_count(), 2u);
    EXPECT_TRUE(returned.first_rows()->truncated);
    // The limit of 2 cuts only what is shown. All three rows were updated, from 1, 2, 3 to 10, 20,
    // 30, so the sum is 60. A smaller sum would mean the statement had been stopped at the limit.
    EXPECT_EQ(scalar("SELECT sum(id) FROM " + table("t")), "60");
    // A WITH that writes cannot be a cursor either.
    const auto with_write = run("WITH d AS (DELETE FROM " + table("t") +
                                " WHERE id = 10 RETURNING id) SELECT * FROM d");
    ASSERT_NE(with_write.first_rows(), nullptr);
    EXPECT_EQ(with_write.first_rows()->row_count(), 1u);
    // Of 10, 20 and 30 only the first matched the DELETE, so two rows remain. Reading the count in
    // a separate statement shows that the delete was committed.
    EXPECT_EQ(scalar("SELECT count(*) FROM " + table("t")), "2");
}

TEST_F(DriverTest, ExecuteQuotesTheSchemaAndLeavesNothingOnPooledClients) {
    // A double quote inside the name makes the schema usable only if the driver doubles it when it
    // builds the search path. Plain wrapping in quotes would end the identifier early.
    const std::string odd = schema + "\"q";
    run("CREATE SCHEMA " + quoted(odd));
    run("CREATE TABLE " + quoted(odd) + ".marker (x int)");
    auto found = driver->execute(odd, "SELECT count(*) FROM marker", 10);
    ASSERT_TRUE(found) << found.error().display();
    // A database name of nothing but spaces must not be turned into a search path the server
    // refuses. Only success is asked for here, not which path results.
    auto blank = driver->execute(std::string("   "), "SELECT current_setting('search_path')", 10);
    ASSERT_TRUE(blank);
    // A user's text that opens a transaction and changes session settings must not reach the
    // next user of the pooled client (the pool hands out the last client returned).
    run("CREATE TABLE " + table("t") + " (id int)");
    ASSERT_TRUE(driver->execute(std::nullopt, "BEGIN", 0));
    ASSERT_TRUE(driver->execute(std::nullopt, "INSERT INTO " + table("t") + " VALUES (1)", 0));
    ASSERT_TRUE(driver->execute(std::nullopt, "SET application_name = 'leaked'", 0));
    // Each pass takes a client from the pool anew, so a leak that appears only on a later take is
    // caught as well. The expected text joins the configured name (not 'leaked'), the server's
    // default search path and the one inserted row.
    for (int i = 0; i < 3; ++i) {
        auto state =
            driver->execute(std::nullopt,
                            "SELECT current_setting('application_name') || ' ' || "
                            "current_setting('search_path') || ' ' || (SELECT count(*) FROM " +
                                table("t") + ")",
                            10);
        ASSERT_TRUE(state) << state.error().display();
        EXPECT_EQ(state->first_cell()->payload(), "Velmo \"$user\", public 1");
    }
    // The insert ran in a transaction of its own, not in the one the BEGIN had opened.
    auto other = connect(settings);
    ASSERT_TRUE(other);
    // A count of 1 on the driver's own client would also be seen from inside a transaction left
    // open there. A separate connection sees the row only if it was committed.
    auto seen = (*other)->execute(std::nullopt, "SELECT count(*) FROM " + table("t"), 1);
    ASSERT_TRUE(seen);
    EXPECT_EQ(*seen->first_cell(), CellValue::from_int(1));
    (void)driver->execute(std::nullopt, "DROP SCHEMA " + quoted(odd) + " CASCADE", 0);
}

TEST_F(DriverTest, ErrorTextsAndKinds) {
    run("CREATE TABLE " + table("u") + " (id int PRIMARY KEY)");
    run("INSERT INTO " + table("u") + " VALUES (1)");
    struct Case {
        std::string sql;
        driver::DbErrorKind kind;
        std::string display_prefix;
    };
    // The last case holds two commands in one text. The extended query protocol prepares one
    // command at a time, so the server rejects the whole text and neither SELECT runs.
    const std::vector<Case> cases = {
        {"INSERT INTO " + table("u") + " VALUES (1)", driver::DbErrorKind::UniqueViolation,
         "Unique constraint violation: duplicate key value violates unique constraint"},
        {"SELEC 1", driver::DbErrorKind::Postgres,
         "PostgreSQL error: syntax error at or near \"SELEC\""},
        {"SELECT 1; SELECT 2", driver::DbErrorKind::Postgres,
         "PostgreSQL error: cannot insert multiple commands into a prepared statement"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        auto result = driver->execute(schema, c.sql, 10);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind(), c.kind);
        EXPECT_EQ(result.error().display().substr(0, c.display_prefix.size()), c.display_prefix)
            << result.error().display();
    }
    // The first case is run again to look at the end of its text, which the prefix comparison
    // above leaves out. Repeating it is harmless because the failed insert changed nothing. The
    // server's detail has to follow the message on a line of its own.
    auto duplicate = driver->execute(schema, cases[0].sql, 10);
    EXPECT_NE(duplicate.error().display().find("\nDetail: Key (id)=(1) already exists."),
              std::string::npos);
}

// Rows stream in as the server makes them: a statement that fails after many rows were sent
// reports the server's error, keeps none of the rows, and leaves the session ready (inside the
// user's transaction, that transaction failed as the server says, and ROLLBACK ends it).
TEST_F(DriverTest, ReadFailingMidwayReportsTheErrorAndLeavesTheSessionReady) {
    auto opened = open_session(*driver, {schema, std::nullopt});
    ASSERT_TRUE(opened) << opened.error().display();
    PostgresSession& session = **opened;
    // Rows 1 to 69999 can be computed, and at g = 70000 the divisor is 0, which the server reports
    // as 22012 (division by zero). The failure therefore comes long after the first rows could
    // have been sent.
    const std::string failing = "SELECT g, 1 / (g - 70000) FROM generate_series(1, 100000) g";
    for (const bool in_transaction : {false, true}) {
        SCOPED_TRACE(in_transaction);
        if (in_transaction) {
            ASSERT_TRUE(session.execute("BEGIN", {}));
        }
        auto failed = session.execute(failing, {});
        ASSERT_FALSE(failed);
        EXPECT_EQ(sqlstate(failed.error()), "22012");
        if (in_transaction) {
            // The error has aborted the transaction, and the server refuses ordinary statements in
            // that state. Without the ROLLBACK the SELECT below would fail in the second pass for
            // that reason alone.
            ASSERT_TRUE(session.execute("ROLLBACK", {}));
        }
        auto next = session.execute("SELECT 41 + 1", {});
        ASSERT_TRUE(next) << next.error().display();
        EXPECT_EQ(*next->first_cell(), CellValue::from_int(42));
    }
}

TEST_F(DriverTest, ColumnOriginsNameTheTableColumns) {
    run("CREATE TABLE " + table("Odd Name") + " (\"Col\" int, other text)");
    run("CREATE TABLE " + table("b") + " (id int)");
    auto session = open_session(*driver, {schema, std::nullopt});
    ASSERT_TRUE(session) << session.error().display();
    // Both tables are empty, so the join yields no rows. The origins have to come from the
    // description of the result and not from its data. The list mixes a name that needs quotes, a
    // repeated column, a second table, a window function and a constant; the last two belong to no
    // table column.
    auto result = (*session)->execute(
        "SELECT a.\"Col\", a.other, a.\"Col\", b.id, count(*) OVER (), 1 FROM " +
            table("Odd Name") + " a, " + table("b") + " b",
        {});
    ASSERT_TRUE(result) << result.error().display();
    ASSERT_NE(result->first_rows(), nullptr);
    const auto& origins = result->first_rows()->origins;
    ASSERT_EQ(origins.size(), 6u);
    // The origin gives the table's real name, not the alias a used in the query, and keeps the
    // case of both table and column.
    EXPECT_EQ(origins[0], (ColumnOrigin{schema, "Odd Name", "Col", std::nullopt}));
    EXPECT_EQ(origins[1], (ColumnOrigin{schema, "Odd Name", "other", std::nullopt}));
    EXPECT_EQ(origins[2], origins[0]);
    EXPECT_EQ(origins[3], (ColumnOrigin{schema, "b", "id", std::nullopt}));
    EXPECT_EQ(origins[4], std::nullopt);
    EXPECT_EQ(origins[5], std::nullopt);
}

TEST_F(DriverTest, SessionKeepsTheUsersTransactionIntact) {
    run("CREATE TABLE " + table("t") + " (id int)");
    auto opened = open_session(*driver, {schema, std::nullopt});
    ASSERT_TRUE(opened) << opened.error().display();
    PostgresSession& session = **opened;
    ASSERT_TRUE(session.execute("BEGIN", {}));
    EXPECT_TRUE(session.in_transaction());
    // The name t has no schema in front of it. It resolves because the session was opened with the
    // fixture's schema, which has to stay in force inside the transaction too.
    auto insert = session.execute("INSERT INTO t VALUES (1)", {});
    ASSERT_TRUE(insert) << insert.error().display();
    // An untyped parameter fails the first prepare (42P18); the retry must not meet an aborted
    // transaction.
    auto echoed = session.execute_with_params("SELECT $1", {CellValue::from_text("hello")}, {});
    ASSERT_TRUE(echoed) << echoed.error().display();
    EXPECT_EQ(echoed->first_cell()->payload(), "hello");
    // The cast gives the null parameter a type, so this one needs no second prepare. The boolean
    // comes back spelled "true", and not as the single letter the server uses in its text format.
    auto missing = session.execute_with_params("SELECT $1::int IS NULL", {CellValue::null()}, {});
    ASSERT_TRUE(missing) << missing.error().display();
    EXPECT_EQ(missing->first_cell()->payload(), "true");
    // A statement that does not even prepare leaves the transaction usable.
    EXPECT_FALSE(session.execute("SELEC 1", {}));
    // Seeing the inserted row proves two things at once: the transaction is not aborted after the
    // failed prepares, and it is still the same one. Had it been rolled back and a new one begun
    // without notice, the count would be 0.
    auto inside = session.execute("SELECT count(*) FROM t", {});
    ASSERT_TRUE(inside) << inside.error().display();
    EXPECT_EQ(*inside->first_cell(), CellValue::from_int(1));
    // The keyword tracker would think this closes the transaction; the server says otherwise.
    ASSERT_TRUE(session.execute("SAVEPOINT s1", {}));
    ASSERT_TRUE(session.execute("ROLLBACK TO SAVEPOINT s1", {}));
    EXPECT_TRUE(session.in_transaction());
    ASSERT_TRUE(session.execute("ROLLBACK", {}));
    EXPECT_FALSE(session.in_transaction());
    // The fixture's own call reads the table outside this session, so 0 shows that the ROLLBACK
    // undid the insert and that nothing in between had committed it.
    EXPECT_EQ(scalar("SELECT count(*) FROM t"), "0");
    // Outside a transaction each SELECT runs in one of its own that is committed.
    ASSERT_TRUE(session.execute("SELECT 1", {}));
    EXPECT_FALSE(session.in_transaction());
}

// Statements that give rows but are not read through a cursor run as prepared once described,
// or from their text again when a type lookup came between; in and out of a transaction.
TEST_F(DriverTest, RowStatementsReadWholeKeepTheirParametersAndValues) {
    run("CREATE TYPE " + table("mood") + " AS ENUM ('calm', 'glad')");
    run("CREATE TABLE " + table("t") + " (id int, v text, m " + table("mood") + ")");
    run("INSERT INTO " + table("t") + " VALUES (1, 'a', 'calm')");
    auto opened = open_session(*driver, {schema, std::nullopt});
    ASSERT_TRUE(opened) << opened.error().display();
    PostgresSession& session = **opened;
    struct Case {
        const char* sql;
        std::vector<CellValue> params;
        std::vector<std::string> cells;  // the first row's, as shown
    };
    // The order of the cases matters: the first sets v to 'b', and the second expects that value
    // back along with its own change. Parameters are given as text though the server wants an int
    // or an enum. In the first case "41" becomes 41 and adds to id 1, giving "42".
    const std::vector<Case> cases = {
        {"UPDATE t SET v = $1 WHERE id = 1 RETURNING v, $2::int + id",
         {CellValue::from_text("b"), CellValue::from_text("41")},
         {"b", "42"}},
        {"UPDATE t SET m = $1 WHERE id = 1 RETURNING m, v",
         {CellValue::from_text("glad")},
         {"glad", "b"}},
        {"SHOW standard_conforming_strings", {}, {"on"}},
        {"EXPLAIN (COSTS OFF) SELECT * FROM t WHERE id = 1", {}, {"Seq Scan on t"}},
    };
    for (const bool in_transaction : {false, true}) {
        if (in_transaction) {
            ASSERT_TRUE(session.execute("BEGIN", {}));
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.sql) + (in_transaction ? " (in a transaction)" : ""));
            auto ran = session.execute_with_params(c.sql, c.params, {});
            ASSERT_TRUE(ran) << ran.error().display();
            const auto* rows = ran->first_rows();
            ASSERT_NE(rows, nullptr);
            ASSERT_GE(rows->row_count(), 1u);
            // Only the first row is compared, and only the columns the case lists. EXPLAIN gives
            // more than one line here, which is also why the row count above is checked as a
            // minimum.
            for (std::size_t col = 0; col < c.cells.size(); ++col)
                EXPECT_EQ(driver::cell_display_text(rows->cell(0, col)), c.cells[col]) << col;
        }
        // A failure while running (not while preparing) is the server's own error.
        auto failed = session.execute_with_params("UPDATE t SET id = id / $1::int RETURNING id",
                                                  {CellValue::from_text("0")}, {});
        // Preparing succeeds because $1 is a valid int. The division fails only when the row is
        // updated, so the error must come from the run and must not lead to a second try that
        // hides it.
        ASSERT_FALSE(failed);
        EXPECT_EQ(sqlstate(failed.error()), "22012");
        if (in_transaction) {
            // An aborted transaction still counts as one the user is in, until the user ends it.
            // The session must not close it of its own accord.
            EXPECT_TRUE(session.in_transaction());
            ASSERT_TRUE(session.execute("ROLLBACK", {}));
        }
    }
    // The second pass was rolled back, so the values read here are those the first pass committed.
    // That shows the statements outside a transaction took lasting effect.
    EXPECT_EQ(scalar("SELECT v || ' ' || m FROM " + table("t")), "b glad");
}

TEST_F(DriverTest, FailedOriginLookupLeavesTheUsersTransactionOpen) {
    // The lookup reads pg_attribute; a database of its own where PUBLIC may not read it makes
    // the lookup fail for a plain role while the role's own statements still run.
    const std::string suffix = std::to_string(getpid());
    const std::string database = "pgdrv_origins_" + suffix;
    const std::string role = "pgdrv_origins_role_" + suffix;
    const std::string password = "origins-pw-" + suffix;
    (void)driver->execute(std::nullopt, "DROP DATABASE IF EXISTS " + quoted(database), 0);
    (void)driver->execute(std::nullopt, "DROP ROLE IF EXISTS " + quoted(role), 0);
    run("CREATE ROLE " + quoted(role) + " LOGIN PASSWORD '" + password + "'");
    run("CREATE DATABASE " + quoted(database));
    {
        // The block ends every connection to the new database before it is dropped. Keep whatever
        // connects to it inside these braces.
        ConnectSettings admin_settings = settings;
        admin_settings.database = database;
        auto admin = connect(admin_settings);
        ASSERT_TRUE(admin) << admin.error().display();
        // Each database has its own pg_attribute, so taking the right away here leaves the other
        // databases untouched. The admin connection does the setup, as the plain role could not.
        const std::vector<std::string> setup = {
            "REVOKE SELECT ON pg_catalog.pg_attribute FROM PUBLIC",
            "CREATE TABLE public.t (id int)", "GRANT ALL ON public.t TO " + quoted(role)};
        for (const std::string& sql : setup) {
            auto done = (*admin)->execute(std::nullopt, sql, 0);
            ASSERT_TRUE(done) << sql << ": " << done.error().display();
        }
        ConnectSettings role_settings = admin_settings;
        role_settings.user = role;
        role_settings.password = password;
        auto limited = connect(role_settings);
        ASSERT_TRUE(limited) << limited.error().display();
        auto opened = (*limited)->open_session({});
        ASSERT_TRUE(opened) << opened.error().display();
        driver::QuerySession& session = **opened;
        ASSERT_TRUE(session.execute("BEGIN", {}));
        ASSERT_TRUE(session.execute("INSERT INTO public.t VALUES (7)", {}));
        auto read = session.execute("SELECT id, id + 1 FROM public.t", {});
        ASSERT_TRUE(read) << read.error().display();
        ASSERT_NE(read->first_rows(), nullptr);
        // The first column is a plain table column and would have an origin if the lookup had
        // worked. The lookup's failure shows only as missing origins, while the rows themselves
        // are returned.
        EXPECT_EQ(read->first_rows()->origins,
                  (std::vector<std::optional<driver::ColumnOrigin>>{std::nullopt, std::nullopt}));
        // Within the transaction a failed query would normally abort everything up to the user's
        // next ROLLBACK. That this SELECT runs and counts the uncommitted row shows that the
        // failed lookup did not do so; the COMMIT and the admin's count then show that the row was
        // kept.
        auto still = session.execute("SELECT count(*) FROM public.t", {});
        ASSERT_TRUE(still) << "the transaction survived the failed lookup: "
                           << (still ? "" : still.error().display());
        EXPECT_EQ(*still->first_cell(), CellValue::from_int(1));
        ASSERT_TRUE(session.execute("COMMIT", {}));
        auto committed = (*admin)->execute(std::nullopt, "SELECT count(*) FROM public.t", 1);
        ASSERT_TRUE(committed);
        EXPECT_EQ(*committed->first_cell(), CellValue::from_int(1));
    }
    // The server ends a closed connection's backend a little after the client has gone. The pause
    // gives the ones just closed time to leave, and FORCE ends those that remain.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    run("DROP DATABASE " + quoted(database) + " WITH (FORCE)");
    // The role goes last. The server refuses to drop a role that still holds rights in some
    // database, and its grant on public.t disappears only with the database.
    run("DROP ROLE " + quoted(role));
}

TEST_F(DriverTest, RowEstimateRunsItsWhereWithoutWriting) {
    constexpr std::uint8_t kPostgresDialect = 1;
    run("CREATE TABLE " + table("t") + " (id int)");
    run("INSERT INTO " + table("t") + " VALUES (1), (2), (3)");
    run("CREATE TABLE " + table("calls") + " (at timestamptz)");
    // A WHERE with a side effect: counting it must not write the call log.
    run("CREATE FUNCTION " + quoted(schema) +
        ".noted() RETURNS boolean LANGUAGE sql AS $$ INSERT INTO " + table("calls") +
        " VALUES (now()) RETURNING true $$");
    const std::string plain = "DELETE FROM " + table("t") + " WHERE id > 1";
    // Of the ids 1, 2 and 3 two are greater than 1, so the estimate is 2.
    EXPECT_EQ(estimate::estimate_affected_rows(*driver, kPostgresDialect, plain), 2u);
    const std::string noisy = "DELETE FROM " + table("t") + " WHERE " + quoted(schema) + ".noted()";
    // Here the WHERE itself inserts a row whenever it is evaluated. The answer is no estimate at
    // all instead of a number, and the count of calls afterwards must be 0, so the attempt left
    // nothing behind.
    EXPECT_EQ(estimate::estimate_affected_rows(*driver, kPostgresDialect, noisy), std::nullopt);
    auto calls = driver->execute(std::nullopt, "SELECT count(*) FROM " + table("calls"), 10);
    ASSERT_TRUE(calls) << calls.error().display();
    ASSERT_NE(calls->first_cell(), nullptr);
    EXPECT_EQ(*calls->first_cell(), CellValue::from_int(0));
}

TEST_F(DriverTest, ReadOnlySessionRefusesWrites) {
    run("CREATE TABLE " + table("t") + " (id int)");
    driver::SessionOptions options;
    options.database = schema;
    options.read_only = true;
    auto opened = driver->open_session(options);
    ASSERT_TRUE(opened) << opened.error().display();
    auto refused = (*opened)->execute("INSERT INTO t VALUES (1)", {});
    ASSERT_FALSE(refused);
    // 25006 is the server's code for a write in a read-only transaction. The refusal thus comes
    // from the server itself and does not hang on the driver recognising the kind of statement.
    EXPECT_EQ(sqlstate(refused.error()), "25006") << refused.error().display();
    // The refused write must not leave a failed transaction behind, so an ordinary read has to
    // work straight after it. The count of 0 confirms that nothing was inserted.
    auto read = (*opened)->execute("SELECT count(*) FROM t", {});
    ASSERT_TRUE(read) << read.error().display();
    EXPECT_EQ(*read->first_cell(), CellValue::from_int(0));
}

TEST_F(DriverTest, SessionNoticesComeWithSuccessfulStatementsOnly) {
    auto opened = open_session(*driver, {schema, std::nullopt});
    ASSERT_TRUE(opened);
    PostgresSession& session = **opened;
    auto noted = session.execute(
        "DO $$BEGIN RAISE NOTICE 'first'; RAISE NOTICE 'second' USING HINT = 'try this'; END$$",
        {});
    ASSERT_TRUE(noted) << noted.error().display();
    EXPECT_EQ(noted->messages,
              (std::vector<std::string>{"NOTICE: first", "NOTICE: second\nHINT: try this"}));
    // This block raises a notice and then fails, and the failed result has no place for messages.
    // The next statement's empty list shows that 'lost' was thrown away and not carried over to
    // it.
    EXPECT_FALSE(
        session.execute("DO $$BEGIN RAISE NOTICE 'lost'; RAISE EXCEPTION 'boom'; END$$", {}));
    auto next = session.execute("SELECT 1", {});
    ASSERT_TRUE(next);
    EXPECT_TRUE(next->messages.empty());
    // On the pooled path the notice is not handed on at all, so the list is empty even though the
    // statement succeeded.
    auto pooled = driver->execute(schema, "DO $$BEGIN RAISE NOTICE 'pooled'; END$$", 0);
    ASSERT_TRUE(pooled);
    EXPECT_TRUE(pooled->messages.empty());
}

TEST_F(DriverTest, CancelStopsTheRunningStatementOnly) {
    auto opened = driver->open_session({schema, std::nullopt});
    ASSERT_TRUE(opened);
    auto& session = **opened;
    auto handle = session.cancel_handle();
    handle->cancel();  // nothing runs: forgotten by the next statement
    ASSERT_TRUE(session.execute("SELECT 1", {}));
    // One cancel sent too early would be forgotten, like the one above, and the statement would
    // sleep its 30 seconds. The helper is therefore started before the statement and told through
    // ended() when to stop, ahead of the final SELECT, which no left-over cancel may hit.
    velmo::test::CancelUntilEnded stopper([&] { handle->cancel(); });
    auto slow = session.execute("SELECT pg_sleep(30)", {});
    stopper.ended();
    ASSERT_FALSE(slow);
    EXPECT_EQ(slow.error().display(), "Query cancelled");
    EXPECT_TRUE(session.execute("SELECT 1", {}));
}

// A cancel reaches only the statement its ticket names: one not sent yet is never sent (a division
// by zero would come back if it were), one that ended or was never taken is left alone, and the
// statements of other tickets run.
TEST_F(DriverTest, ACancelNamesTheStatementItStops) {
    using driver::CancelOutcome;
    struct Case {
        const char* name;
        int cancelled;  // which of three tickets taken in turn (1-based), 0 for one after them
        bool first_ran_before;
        CancelOutcome outcome;
    };
    const Case cases[] = {
        {"the next, not sent yet", 1, false, CancelOutcome::WillNotStart},
        {"a later one, not sent yet", 3, false, CancelOutcome::WillNotStart},
        {"one that ended", 1, true, CancelOutcome::NotRunning},
        {"one never taken", 0, false, CancelOutcome::NotRunning},
    };
    for (const bool read_only : {false, true}) {
        driver::SessionOptions options;
        options.database = schema;
        options.read_only = read_only;
        auto opened = open_session(*driver, options);
        ASSERT_TRUE(opened) << opened.error().display();
        auto& session = **opened;
        auto handle = session.cancel_handle();
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (read_only ? ", read-only" : ""));
            driver::StatementTicket tickets[3] = {};
            // All three tickets are taken before anything runs. That is what allows a cancel to
            // name a statement that has not been sent yet.
            for (auto& ticket : tickets) ticket = session.take_ticket();
            const auto under = [](driver::StatementTicket ticket) {
                RunOptions options;
                options.ticket = ticket;
                return options;
            };
            // The ticket after the last one taken stands for a statement the session has not heard
            // of. Cancelling it must report NotRunning and must not be remembered against later
            // statements.
            const auto named = c.cancelled == 0 ? tickets[2] + 1 : tickets[c.cancelled - 1];
            std::optional<std::expected<driver::QueryResult, driver::DbError>> first;
            // In the third case the statement runs to its own error before the cancel is sent. In
            // the other cases first stays empty, and the statement runs further down, after the
            // cancel.
            if (c.first_ran_before) first = session.execute("SELECT 1/0", under(tickets[0]));
            auto cancel = handle->cancel_statement(named);
            ASSERT_TRUE(cancel) << cancel.error().display();
            EXPECT_EQ(*cancel, c.outcome);
            if (!first) first = session.execute("SELECT 1/0", under(tickets[0]));
            auto second = session.execute("SELECT 2", under(tickets[1]));
            auto third = session.execute("SELECT 1/0", under(tickets[2]));
            // A statement counts as stopped only if it was named and had not run yet. With
            // cancelled = 3 the first gives 22012, the second succeeds and the third is cancelled
            // without being sent. With cancelled = 0 no n matches, since n starts at 1, and all
            // three run as usual.
            const auto stopped = [&](int n) { return n == c.cancelled && !c.first_ran_before; };
            for (const auto& [n, ran] :
                 {std::pair{1, &*first}, std::pair{2, &second}, std::pair{3, &third}}) {
                SCOPED_TRACE(n);
                if (stopped(n)) {
                    ASSERT_FALSE(*ran);
                    EXPECT_TRUE(ran->error().is_cancelled()) << ran->error().display();
                } else if (n == 2) {
                    EXPECT_TRUE(*ran) << ran->error().display();
                } else {
                    ASSERT_FALSE(*ran);
                    EXPECT_EQ(sqlstate(ran->error()), "22012") << ran->error().display();
                }
            }
            // In the read-only session each statement runs in a transaction the session opens
            // itself. Idle shows that this transaction was ended as well, whether its statement
            // succeeded, failed or was not sent.
            EXPECT_EQ(session.transaction_status(), driver::TransactionStatus::Idle);
        }
    }
}

// Builds a query that is true while the given backend waits for the advisory lock of this key.
// pg_locks shows only the lower 32 bits of a 64-bit key in objid, so the key has to fit in 32 bits
// for the comparison to hold.
std::string waits_on_lock(const std::string& backend, std::int64_t key) {
    return fmt::format(
        "SELECT count(*) = 1 FROM pg_locks WHERE pid = {} AND locktype = 'advisory' AND NOT "
        "granted AND objid = {}",
        backend, key);
}

// Advisory lock keys of this process's own.
std::int64_t own_key(int n) {
    // Each process has eight keys, n from 0 to 7: process 1000 gets 8000 to 8007 and process 1001
    // starts at 8008. A larger n would reach into the next process's range. The cast comes before
    // the multiplication so that the product is computed in 64 bits.
    return static_cast<std::int64_t>(getpid()) * 8 + n;
}

// A Stop whose cancel request reaches the server only after its statement has ended stops nothing
// the session sends after it: neither the read-only session's ROLLBACK nor the next statement.
// The session sends neither while the request is on its way.
TEST_F(DriverTest, AStopLateToTheServerStopsNothingTheSessionSendsAfterItsStatement) {
    for (const bool read_only : {false, true}) {
        SCOPED_TRACE(read_only ? "read-only" : "plain");
        // Only the session under test goes through the relay. The fixture's driver and the lock
        // holder connect to the server directly, so they can watch it and free locks while the
        // relay holds the request back.
        velmo::test::MutingRelay relay(static_cast<std::uint16_t>(server.port));
        auto through = settings;
        through.host = "127.0.0.1";
        through.port = relay.port();
        through.connect_timeout = std::chrono::seconds(60);  // the wait for a request: a net
        auto relayed = connect(through);
        ASSERT_TRUE(relayed) << relayed.error().display();
        driver::SessionOptions options;
        options.database = schema;
        options.read_only = read_only;
        auto opened = open_session(**relayed, options);
        ASSERT_TRUE(opened) << opened.error().display();
        auto& session = **opened;
        auto pid = session.execute("SELECT pg_backend_pid()", {});
        ASSERT_TRUE(pid) << pid.error().display();
        const std::string backend = driver::cell_display_text(*pid->first_cell());
        auto holder = driver->open_session({});
        ASSERT_TRUE(holder) << holder.error().display();
        // The plain pass uses keys 0 and 1, and the read-only pass 2 and 3. Each statement waits
        // on a lock of its own, so the test decides when each of them ends.
        const std::int64_t first_key = own_key(read_only ? 2 : 0);
        const std::int64_t next_key = first_key + 1;
        ASSERT_TRUE((*holder)->execute(
            fmt::format("SELECT pg_advisory_lock({}), pg_advisory_lock({})", first_key, next_key),
            {}));
        const auto ticket = session.take_ticket();
        RunOptions under_ticket;
        under_ticket.ticket = ticket;
        // Both statements are sent back to back from one thread with nothing in between. Any pause
        // between the first one's end and the second one's start is therefore the session's doing.
        auto ran = std::async(std::launch::async, [&] {
            auto first = session.execute(fmt::format("SELECT pg_advisory_xact_lock({})", first_key),
                                         under_ticket);
            auto next =
                session.execute(fmt::format("SELECT pg_advisory_xact_lock({})", next_key), {});
            return std::pair(std::move(first), std::move(next));
        });
        std::future<std::expected<driver::CancelOutcome, driver::DbError>> stop;
        // Declared last, so it is destroyed first, while the relay, the holder and both futures
        // still exist. It lets the request through and frees the locks before it waits. Without
        // that order a failed assertion would return into the destructor of a std::async future,
        // which blocks until its task ends, and the task would still be waiting for a lock.
        const velmo::test::AtEnd release{[&] {
            relay.release();
            (void)(*holder)->execute("SELECT pg_advisory_unlock_all()", {});
            if (stop.valid()) stop.wait();
            if (ran.valid()) ran.wait();
        }};
        // The cancel must not be sent until the server shows the first statement waiting.
        // Otherwise the statement might not have started, and no request would go to the server.
        ASSERT_TRUE(server_says(*driver, waits_on_lock(backend, first_key)));
        // A cancel request travels over a connection of its own. The session's connection already
        // exists at this point, so holding new ones catches the request alone; armed before the
        // session was opened, it would have caught the session too.
        relay.hold_new();
        auto handle = session.cancel_handle();
        stop = std::async(std::launch::async,
                          [handle, ticket] { return handle->cancel_statement(ticket); });
        ASSERT_TRUE(relay.wait_held()) << "the request waits at the relay";
        // With its lock free the first statement ends normally while its cancel request still sits
        // at the relay. This is the moment the test is about.
        ASSERT_TRUE(
            (*holder)->execute(fmt::format("SELECT pg_advisory_unlock({})", first_key), {}));
        // The statement has ended; the session then waits, or went on to the next statement.
        ASSERT_TRUE(server_says(
            *driver, fmt::format("SELECT state LIKE 'idle%' OR ({}) FROM pg_stat_activity WHERE "
                                 "pid = {}",
                                 waits_on_lock(backend, next_key), backend)));
        // The check above accepts either behaviour, so that it returns as soon as the first
        // statement has ended. This one tells them apart. The read-only session must still be
        // inside its transaction, as its ROLLBACK would end it, and the plain one must be idle
        // with the next statement unsent.
        EXPECT_TRUE(server_says(
            *driver, fmt::format("SELECT state = '{}' FROM pg_stat_activity WHERE pid = {}",
                                 read_only ? "idle in transaction" : "idle", backend)))
            << "the session sent more while the request was on its way";
        relay.release();
        const auto sent = stop.get();
        ASSERT_TRUE(sent) << sent.error().display();
        // Killed means here that the request was passed on to the server, not that the statement
        // was stopped: the first statement is expected to succeed below.
        EXPECT_EQ(*sent, driver::CancelOutcome::Killed);
        // The second lock is freed only after the request has gone through. Until then the second
        // statement, once sent, would sit waiting for it, and a request that arrived late would
        // have something to stop.
        ASSERT_TRUE((*holder)->execute(fmt::format("SELECT pg_advisory_unlock({})", next_key), {}));
        auto [first, next] = ran.get();
        EXPECT_TRUE(first) << first.error().display();
        EXPECT_TRUE(next) << "the late Stop stopped the next statement: " << next.error().display();
        EXPECT_EQ(session.transaction_status(), driver::TransactionStatus::Idle);
    }
}

// A cancel request that reaches the server before the statement it names is dropped there, as one
// landing while the statement is still parsed or planned: the session sends it again while that
// statement runs, so the statement still ends cancelled. The relay holds the statement's bytes
// until the first request has been passed on.
TEST_F(DriverTest, ACancelTheServerDroppedIsSentAgainWhileItsStatementRuns) {
    struct Case {
        const char* name;
        bool read_only;
        bool rows_only;
        std::uint64_t max_rows;
        bool params;
    };
    // Each row takes a different way of running a statement: keeping no rows, keeping some,
    // binding a parameter, a read-only session, and a read-only session limited to statements that
    // give rows. The resending has to work in all of them.
    const Case cases[] = {
        {"kept no rows", false, false, 0, false},
        {"a cursor run", false, false, 100, false},
        {"the prepared path", false, false, 100, true},
        {"in a read-only transaction", true, false, 100, false},
        {"a pipelined read", true, true, 100, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        velmo::test::MutingRelay relay(static_cast<std::uint16_t>(server.port));
        auto relayed = connect_through(relay.port());
        ASSERT_TRUE(relayed);
        driver::SessionOptions options;
        options.database = schema;
        options.read_only = c.read_only;
        options.rows_only = c.rows_only;
        auto opened = open_session(*relayed, options);
        ASSERT_TRUE(opened) << opened.error().display();
        auto& session = **opened;
        // Set after the session has been opened, so the sign-in passes freely and only bytes with
        // this text are held. The text with a parameter contains pg_sleep as well, so one trigger
        // serves every case.
        relay.hold_when_client_sends("pg_sleep");
        const auto ticket = session.take_ticket();
        RunOptions under_ticket;
        under_ticket.ticket = ticket;
        under_ticket.max_rows = c.max_rows;
        auto ran = std::async(std::launch::async, [&] {
            return c.params ? session.execute_with_params("SELECT pg_sleep($1::int)",
                                                          {CellValue::from_int(30)}, under_ticket)
                            : session.execute("SELECT pg_sleep(30)", under_ticket);
        });
        const velmo::test::AtEnd release{[&] {
            relay.release_sends();
            if (ran.valid()) ran.wait();
        }};
        // From here the session regards the statement as sent, though the server has not received
        // it. The cancel below therefore really goes out and finds the backend with nothing to
        // stop.
        ASSERT_TRUE(relay.wait_send_held());
        auto handle = session.cancel_handle();
        const auto sent = handle->cancel_statement(ticket);
        ASSERT_TRUE(sent) << sent.error().display();
        // The first request was delivered and reported as such, although it had no effect on the
        // server. What stops the statement is a later request, sent by the session while it waits
        // for the result.
        EXPECT_EQ(*sent, driver::CancelOutcome::Killed);
        // Only now does the server begin the sleep. If the request were not repeated, the
        // statement would run its 30 seconds and end well, which the check below would show.
        relay.release_sends();
        auto ended = ran.get();
        ASSERT_FALSE(ended) << "the statement ran to its end";
        EXPECT_TRUE(ended.error().is_cancelled()) << ended.error().display();
        // The repeated requests have to stop together with the statement. One sent later would hit
        // this SELECT.
        auto next = session.execute("SELECT 1", {});
        EXPECT_TRUE(next) << next.error().display();
        EXPECT_EQ(session.transaction_status(), driver::TransactionStatus::Idle);
    }
}

// A cancel request to a server that takes its connection and never answers is not confirmed: the
// caller hears so at the connect timeout, rather than waiting with the tab's next statement
// behind it, and the cancel is no success. The statement, ending on its own meanwhile, waits for
// the request that long only: then its session's connection is closed, since the request could
// still stop what the session sends next, and its result says so however it ended, after what the
// server said, with the user's transaction the close ended.
TEST(PostgresCancel, ARequestTheServerNeverAnswersIsReportedAsNotConfirmed) {
    VELMO_REQUIRE_SERVER(server, test_servers::postgres());
    struct Case {
        const char* name;
        bool in_transaction;
        bool fails;                   // after the lock, on its own
        bool moves_encoding = false;  // after the lock, so its row comes in LATIN1
    };
    const Case cases[] = {
        {"ends well", false, false},
        {"fails", false, true},
        {"ends well in a transaction", true, false},
        {"fails in a transaction", true, true},
        {"ends well, having moved the encoding", false, false, true},
    };
    // This connection does not pass the relay, so it can hold the lock and look at the server's
    // state however the relay treats the session.
    auto direct = connect(testing::test_settings(server));
    ASSERT_TRUE(direct) << direct.error().display();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        velmo::test::MutingRelay relay(static_cast<std::uint16_t>(server.port));
        auto settings = testing::test_settings(server);
        settings.host = "127.0.0.1";
        settings.port = relay.port();
        // The relay leaves the request unanswered, so this second is what the cancel waits out.
        // The same value appears as "within 1s" in the texts expected below.
        settings.connect_timeout = std::chrono::seconds(1);
        auto driver = connect(settings);
        ASSERT_TRUE(driver) << driver.error().display();
        auto session = open_session(**driver, {});
        ASSERT_TRUE(session) << session.error().display();
        auto pid = (*session)->execute("SELECT pg_backend_pid()", {});
        ASSERT_TRUE(pid) << pid.error().display();
        // The backend's id is kept because it is the only way to find this session in pg_locks
        // from another connection. The function created next lives in the session's temporary
        // schema and disappears with it, so there is nothing to clean up.
        const std::string backend = driver::cell_display_text(*pid->first_cell());
        // The server speaks before the statement waits: what it said comes ahead of the note.
        ASSERT_TRUE((*session)->execute(
            "CREATE FUNCTION pg_temp.noisy_lock(key bigint) RETURNS void LANGUAGE plpgsql AS "
            "$$BEGIN RAISE NOTICE 'waiting on %', key; PERFORM pg_advisory_xact_lock(key); END$$",
            {}));
        if (c.in_transaction) {
            ASSERT_TRUE((*session)->execute("BEGIN", {}));
            ASSERT_EQ((*session)->transaction_status(), driver::TransactionStatus::Open);
        }
        auto holder = (*direct)->open_session({});
        ASSERT_TRUE(holder) << holder.error().display();
        const std::int64_t key = own_key(4);
        ASSERT_TRUE((*holder)->execute(fmt::format("SELECT pg_advisory_lock({})", key), {}));
        // The failing form divides by a value that depends on the function, so the division is
        // computed only after the lock has been obtained; a plain 1 / 0 could fail while the
        // statement is planned, before it waits. The encoding form changes client_encoding for the
        // whole session. The two bytes C3 A9 are é in UTF-8, which LATIN1 sends as the single byte
        // E9, and that alone is not valid UTF-8.
        const auto sql =
            c.fails ? fmt::format("SELECT 1 / (length(pg_temp.noisy_lock({})::text) * 0)", key)
            : c.moves_encoding ? fmt::format(
                                     "SELECT pg_temp.noisy_lock({}), set_config('client_encoding', "
                                     "'LATIN1', false), 'caf\xC3\xA9'",
                                     key)
                               : fmt::format("SELECT pg_temp.noisy_lock({})", key);
        auto ran = std::async(std::launch::async, [&] { return (*session)->execute(sql, {}); });
        // If an assertion fails early, the statement would wait for its lock for good and the
        // future's destructor with it. Freeing the lock first lets the wait end.
        const velmo::test::AtEnd release{[&] {
            (void)(*holder)->execute("SELECT pg_advisory_unlock_all()", {});
            if (ran.valid()) ran.wait();
        }};
        ASSERT_TRUE(server_says(**direct, waits_on_lock(backend, key)));
        auto handle = (*session)->cancel_handle();
        // Switched on after the session has connected, so its own link goes on working while the
        // connection the cancel opens gets no answer.
        relay.mute_new_after_client_sent(0);
        struct Outcome {
            std::mutex mutex;
            std::condition_variable ended;
            std::optional<std::string> error;
            bool done = false;
        };
        auto outcome = std::make_shared<Outcome>();  // a cancel still waiting past the net keeps it
        // The thread is detached because the future of a std::async call would wait in its
        // destructor for a cancel that hangs, and the safety net below would then be no use. For
        // the same reason it captures copies of the handle and of the shared outcome and nothing
        // that lives on this function's stack.
        std::thread([handle, outcome] {
            const auto cancelled = handle->cancel();
            std::lock_guard lock(outcome->mutex);
            outcome->error = cancelled ? std::string("confirmed") : cancelled.error().display();
            outcome->done = true;
            outcome->ended.notify_all();
        }).detach();
        std::unique_lock lock(outcome->mutex);
        // A safety net only, far beyond the connect timeout.
        ASSERT_TRUE(outcome->ended.wait_for(lock, std::chrono::seconds(60), [&] {
            return outcome->done;
        })) << "the cancel still waits";
        EXPECT_EQ(*outcome->error,
                  "PostgreSQL error: The cancel request was not confirmed: the server did not "
                  "answer within 1s");
        lock.unlock();
        // Only after the cancel has been reported as not confirmed may the statement finish. It
        // now ends by itself while it is still uncertain whether the request will reach the
        // server.
        ASSERT_TRUE((*holder)->execute(fmt::format("SELECT pg_advisory_unlock({})", key), {}));
        auto ended = ran.get();
        const std::string note = fmt::format(
            "The Stop's cancel request had not reached the server within 1s, so the session's "
            "connection was closed{}; the next statement opens a new one",
            c.in_transaction ? " and its open transaction rolled back" : "");
        if (c.fails) {
            // Asked for, the cancel stands for the statement's end.
            ASSERT_FALSE(ended);
            EXPECT_TRUE(ended.error().is_cancelled()) << ended.error().display();
            // The note travels apart from the message, and the display joins the two with a full
            // stop and a space. The division by zero does not appear: the user asked for a stop
            // and is told of one.
            EXPECT_EQ(ended.error().note, note);
            EXPECT_EQ(ended.error().display(), "Query cancelled. " + note);
        } else {
            ASSERT_TRUE(ended) << ended.error().display();
            EXPECT_EQ(ended->note, note);
            // The server's own notice comes first because it was raised before the statement began
            // to wait. The message on the encoding, where there is one, follows it. The closing of
            // the connection is not among the messages and stands in the note only.
            std::vector<std::string> messages{fmt::format("NOTICE: waiting on {}", key)};
            if (c.moves_encoding) {
                messages.push_back(
                    "client_encoding was set to LATIN1 (by the statement, a trigger or a "
                    "function), but every text is sent and read as UTF-8: the statement ran and "
                    "its work stands, its rows are not shown, and the connection that read them "
                    "was closed");
                if (const auto* rows = ended->first_rows()) {
                    EXPECT_EQ(rows->row_count(), 0U) << "rows read in LATIN1 were shown";
                }
            }
            EXPECT_EQ(ended->messages, messages);
        }
        EXPECT_EQ((*session)->transaction_status(), driver::TransactionStatus::Idle)
            << "the tab would still show the transaction open";
        // The session does not connect again by itself. After the close its next statement reports
        // the session as lost, which tells the caller to open another.
        auto next = (*session)->execute("SELECT 1", {});
        ASSERT_FALSE(next);
        EXPECT_TRUE(next.error().is_session_lost()) << next.error().display();
    }
}

// A statement the server stops on its own (a statement timeout, a pg_cancel_backend the session
// did not send) fails with the server's words: only the session's own cancel is a cancel.
TEST_F(DriverTest, AStopTheSessionDidNotAskForIsTheServersError) {
    auto opened = driver->open_session({schema, std::nullopt});
    ASSERT_TRUE(opened);
    auto& session = **opened;
    struct Case {
        std::string setting;  // for the session only, before the statement
        std::string sql;
        std::string display;
    };
    // In the second case the backend sends the cancel to itself and then sleeps, so the
    // interruption comes from SQL and not from the session's handle. The server words it just as
    // it words a Stop, so the text alone could not tell the two apart.
    const Case cases[] = {
        {"SET statement_timeout = 50", "SELECT pg_sleep(30)",
         "PostgreSQL error: canceling statement due to statement timeout"},
        {"", "SELECT pg_cancel_backend(pg_backend_pid()), pg_sleep(30)",
         "PostgreSQL error: canceling statement due to user request"},
    };
    for (const Case& c : cases) {
        for (const bool pooled : {false, true}) {
            // A setting made through the pool is gone before the next statement, because the
            // client is reset in between. The timeout can therefore be tried only on the session
            // of its own.
            if (pooled && !c.setting.empty()) continue;
            if (!c.setting.empty()) {
                ASSERT_TRUE(session.execute(c.setting, {}));
            }
            auto stopped = pooled ? driver->execute(schema, c.sql, 0) : session.execute(c.sql, {});
            ASSERT_FALSE(stopped) << c.sql;
            EXPECT_FALSE(stopped.error().is_cancelled()) << c.sql;
            EXPECT_EQ(stopped.error().display(), c.display) << c.sql;
            // Without this the 50 ms limit would stay on the session and could stop the next
            // case's sleep with the wrong message. It also shows that the session can be used
            // after the server has stopped a statement.
            ASSERT_TRUE(session.execute("RESET statement_timeout", {}));
        }
    }
}

TEST_F(DriverTest, TerminatedBackendLosesTheSession) {
    auto opened = driver->open_session({schema, std::nullopt});
    ASSERT_TRUE(opened);
    auto& session = **opened;
    auto pid = session.execute("SELECT pg_backend_pid()", {});
    ASSERT_TRUE(pid);
    run("SELECT pg_terminate_backend(" + driver::cell_display_text(*pid->first_cell()) + ")");
    // The second pass makes sure that the loss is lasting. A session that quietly connected again
    // would have lost the user's settings and transaction without saying so.
    for (int i = 0; i < 2; ++i) {
        auto lost = session.execute("SELECT 1", {});
        ASSERT_FALSE(lost);
        EXPECT_TRUE(lost.error().is_session_lost()) << lost.error().display();
    }
    // The pool notices a dropped client too and opens a fresh one.
    auto pooled = driver->execute(std::nullopt, "SELECT pg_backend_pid()", 1);
    ASSERT_TRUE(pooled);
    auto other = connect(settings);
    ASSERT_TRUE(other);
    const std::string terminated = driver::cell_display_text(*pooled->first_cell());
    ASSERT_TRUE(
        (*other)->execute(std::nullopt, "SELECT pg_terminate_backend(" + terminated + ")", 1));
    // The signal is sent at once; the backend is gone once the server lists it no more.
    const auto still_listed = [&] {
        // A failed query or an empty answer counts as still listed, so trouble with the observer
        // cannot be mistaken for the backend having gone.
        auto listed = (*other)->execute(
            std::nullopt, "SELECT count(*) FROM pg_stat_activity WHERE pid = " + terminated, 1);
        return !listed || !listed->first_cell() ||
               driver::cell_display_text(*listed->first_cell()) != "0";
    };
    // Waits at most 250 times 20 ms, about 5 seconds, and ends as soon as the backend has gone.
    // The assertion after the loop asks once more, so it rests on a fresh answer.
    for (int i = 0; i < 250 && still_listed(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_FALSE(still_listed());
    // The take reads the server's last words on the idle client and connects anew.
    auto after = driver->execute(std::nullopt, "SELECT pg_backend_pid()", 1);
    ASSERT_TRUE(after) << after.error().display();
    // A different process id proves that the statement ran on a new connection. The caller sees a
    // normal result and no trace of the dropped client.
    EXPECT_NE(driver::cell_display_text(*after->first_cell()), terminated);
}

TEST_F(DriverTest, KeptAliveSessionWorksAndClosingEndsItsBackend) {
    auto opened = driver->open_session({schema, std::chrono::milliseconds(20)});
    ASSERT_TRUE(opened) << opened.error().display();
    // With an interval of 20 ms, 150 ms of rest leaves room for several keep-alives. The next
    // statement has to work in spite of them.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    auto pid = (*opened)->execute("SELECT pg_backend_pid()", {});
    ASSERT_TRUE(pid) << pid.error().display();
    const std::string id = driver::cell_display_text(*pid->first_cell());
    // Destroying the session closes its connection, but the server removes the backend in its own
    // time. The loop below therefore asks repeatedly, for about 2.5 seconds at most.
    opened->reset();
    std::string alive = "1";
    for (int i = 0; i < 50 && alive != "0"; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        alive = scalar("SELECT count(*) FROM pg_stat_activity WHERE pid = " + id);
    }
    EXPECT_EQ(alive, "0");
}

// CockroachDB has no table sizes: the driver says so without taking a client from its pool.
TEST_F(DriverTest, TableSizesOnCockroachAreRefusedWithoutAClient) {
    run("CREATE TABLE " + table("t") + " (id int)");
    auto pool = std::make_shared<PostgresPool>(settings);
    // Only the flag makes this driver take the server for CockroachDB; the pool leads to the same
    // PostgreSQL server. The pool is new and empty, so had a client been taken and given back, the
    // idle count below would be 1.
    const PostgresDriver cockroach(pool, true);
    auto sizes = cockroach.table_sizes(schema);
    ASSERT_FALSE(sizes);
    EXPECT_TRUE(sizes.error().is_unsupported());
    EXPECT_EQ(sizes.error().display(), "Table statistics");
    EXPECT_EQ(pool->idle_count(), 0u);
    // The same pool with the flag off gives the sizes, so the refusal came from the flag and not
    // from the connection. The one entry is the table created above.
    auto on_postgres = PostgresDriver(pool, false).table_sizes(schema);
    ASSERT_TRUE(on_postgres) << on_postgres.error().display();
    EXPECT_EQ(on_postgres->size(), 1u);
}

TEST_F(DriverTest, ServerVersionAndCapabilities) {
    auto version = driver->server_version();
    ASSERT_TRUE(version) << version.error().display();
    // This ties the test to a server of major version 15. The expectations on role memberships and
    // on the list of table privileges below are written for that version too, so look at them
    // together when the server changes.
    EXPECT_EQ(version->substr(0, 3), "15.");
    EXPECT_EQ(driver->capabilities(), driver::kDefaultCapabilities);
    EXPECT_EQ(driver->set_event_enabled(schema, "e", true).error().display(),
              "Enable / disable event");
}

TEST_F(DriverTest, AccountsAreListedReadAndDroppedThroughTheDriver) {
    // Roles are cluster-wide and test cases run in parallel processes.
    const std::string role = "pgdrv_role_" + std::to_string(getpid());
    run("CREATE ROLE " + quoted(role) + " LOGIN CONNECTION LIMIT 3");
    auto users = driver->list_users();
    ASSERT_TRUE(users) << users.error().display();
    auto listed = std::find_if(users->accounts.begin(), users->accounts.end(),
                               [&](const driver::UserEntry& entry) { return entry.name == role; });
    ASSERT_NE(listed, users->accounts.end());
    // PostgreSQL 15: memberships have no INHERIT and SET options yet; every role reads pg_roles.
    EXPECT_EQ(users->dialect, (driver::UserDialect{driver::UserDialect::Postgres{false, false}}));
    EXPECT_FALSE(users->restricted);

    auto details = driver->user_details(role, std::nullopt);
    ASSERT_TRUE(details) << details.error().display();

    // Changes are made in two steps: this call turns them into SQL that can be shown first, and
    // apply_user_changes runs that SQL. The list is read again in between to make sure that the
    // first step alone leaves the role in place.
    auto drop = driver->account_change_statements({driver::UserChange::Drop{*listed}});
    ASSERT_TRUE(drop) << drop.error().display();
    ASSERT_EQ(drop->size(), 1u);
    EXPECT_EQ(drop->front().sql, "DROP ROLE " + quoted(role));
    EXPECT_EQ(drop->front().preview, drop->front().sql);
    auto after_build = driver->list_users();
    ASSERT_TRUE(after_build);
    EXPECT_TRUE(std::any_of(after_build->accounts.begin(), after_build->accounts.end(),
                            [&](const driver::UserEntry& entry) { return entry.name == role; }))
        << "building the statements runs nothing";
    ASSERT_TRUE(driver->apply_user_changes(*drop));
    auto after = driver->list_users();
    ASSERT_TRUE(after);
    EXPECT_TRUE(std::none_of(after->accounts.begin(), after->accounts.end(),
                             [&](const driver::UserEntry& entry) { return entry.name == role; }));
    // The same statements are applied a second time, when the role no longer exists, to provoke an
    // error from the server. The text must start with the number of the failing change, counted
    // from 1; rfind with position 0 looks at the start only.
    auto again = driver->apply_user_changes(*drop);
    ASSERT_FALSE(again) << "the server's refusal comes back";
    EXPECT_EQ(again.error().display().rfind("Change 1 failed: ", 0), 0u) << again.error().display();
}

TEST_F(DriverTest, EffectivePrivilegesMarkEveryGridPrivilegeOfTheScope) {
    const std::string suffix = std::to_string(getpid());
    const std::string member = "pgdrv_eff_member_" + suffix;
    const std::string group = "pgdrv_eff_group_" + suffix;
    // Roles outlive the test's schema, so a run that broke off could have left them behind under
    // the same process id. Whether there was anything to drop does not matter, and the results are
    // ignored.
    for (const auto& name : {member, group})
        (void)driver->execute(std::nullopt, "DROP ROLE IF EXISTS " + quoted(name), 0);
    run("CREATE ROLE " + quoted(group));
    // INHERIT makes the group's rights count for the member without SET ROLE. The INSERT granted
    // to the group can only show as effective because of it.
    run("CREATE ROLE " + quoted(member) + " INHERIT IN ROLE " + quoted(group));
    run("CREATE TABLE " + table("Orders") + " (id int)");
    run("GRANT SELECT ON " + table("Orders") + " TO " + quoted(member));
    run("GRANT INSERT ON " + table("Orders") + " TO " + quoted(group));
    run("GRANT USAGE ON SCHEMA " + quoted(schema) + " TO " + quoted(member));
    run("CREATE FUNCTION " + table("f") + "(a int) RETURNS int LANGUAGE sql AS 'SELECT a'");
    // The server lets everyone execute a new function by default. Without this REVOKE the member
    // would have EXECUTE through PUBLIC, and the case below would expect the wrong answer.
    run("REVOKE EXECUTE ON FUNCTION " + table("f") + "(int) FROM PUBLIC");

    using driver::PrivilegeRow;
    using driver::PrivilegeScope;
    struct Case {
        const char* name;
        PrivilegeScope scope;
        std::vector<PrivilegeRow> expected;
    };
    // Whole lists are compared, so the order of the privileges counts as well as their values.
    // Every privilege of the scope has a row, and those not held are marked false instead of being
    // left out. A function signature that does not exist also gives false, unlike the missing
    // database further down, which is an error.
    const std::vector<Case> cases = {
        {"table, one grant direct and one through the group",
         {PrivilegeScope::Table{schema, "Orders"}},
         {{"SELECT", true},
          {"INSERT", true},
          {"UPDATE", false},
          {"DELETE", false},
          {"TRUNCATE", false},
          {"REFERENCES", false},
          {"TRIGGER", false}}},
        {"schema", {PrivilegeScope::Schema{schema}}, {{"USAGE", true}, {"CREATE", false}}},
        {"function without PUBLIC execute",
         {PrivilegeScope::Function{schema, "f", "a integer"}},
         {{"EXECUTE", false}}},
        {"no function of that signature",
         {PrivilegeScope::Function{schema, "f", "text"}},
         {{"EXECUTE", false}}},
        {"global scope asks nothing", {PrivilegeScope::Global{}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto rows = driver->effective_privileges(member, c.scope);
        ASSERT_TRUE(rows) << rows.error().display();
        EXPECT_EQ(*rows, c.expected);
    }
    auto missing = driver->effective_privileges(member, {PrivilegeScope::Database{"no_such_db"}});
    ASSERT_FALSE(missing) << "a database that does not exist is the server's error";
    EXPECT_EQ(sqlstate(missing.error()), "3D000") << missing.error().display();

    // The server does not drop a role that still has grants. DROP OWNED takes back those in the
    // current database, which is where all of them were made, and has to come before both DROP
    // ROLE statements.
    run("DROP OWNED BY " + quoted(member) + ", " + quoted(group));
    run("DROP ROLE " + quoted(member));
    run("DROP ROLE " + quoted(group));
}

}  // namespace
}  // namespace velmo::db::postgres

namespace velmo::db::postgres::testing {
namespace {

// The backup reads the schema's definition through the driver, as the interface's record.
TEST_F(DriverTest, WholeSchemaDefinitionIsTheInterfacesRecord) {
    run("CREATE TABLE parent (id int PRIMARY KEY)");
    run("CREATE TABLE child (id serial PRIMARY KEY, p int REFERENCES parent (id), twice int "
        "GENERATED "
        "ALWAYS AS (id * 2) STORED)");
    run("CREATE VIEW v AS SELECT id FROM parent");
    // The inserts draw a value from the serial column's sequence, so the definition has a sequence
    // position to record. The check on serial_values below asks only that something is there.
    run("INSERT INTO parent VALUES (1)");
    run("INSERT INTO child (p) VALUES (1)");
    auto ddl = driver->database_ddl(schema);
    ASSERT_TRUE(ddl) << ddl.error().display();
    std::vector<std::string> tables;
    for (const auto& t : ddl->tables) tables.push_back(t.object.name);
    // The parent is expected ahead of the table that refers to it, though by name child would come
    // first. The index used for child just below depends on this order.
    EXPECT_EQ(tables, (std::vector<std::string>{"parent", "child"}));
    const auto& child = ddl->tables[1];
    ASSERT_EQ(child.foreign_keys.size(), 1u);
    EXPECT_EQ(child.foreign_keys[0].referenced_schema, schema);
    EXPECT_EQ(child.foreign_keys[0].referenced_table, "parent");
    EXPECT_EQ(child.foreign_key_drops.size(), 1u);
    // Only the generated column is listed. The serial id takes its value from a default and can be
    // written, so a backup can restore the original ids.
    EXPECT_EQ(child.non_insertable_columns, std::vector<std::string>{"twice"});
    EXPECT_FALSE(child.serial_values.empty());
    ASSERT_EQ(ddl->views.size(), 1u);
    EXPECT_EQ(ddl->views[0].name, "v");
    EXPECT_FALSE(ddl->schema_statements.empty());

    // A schema that does not exist must be an error. An empty definition would look like a
    // successful backup of nothing.
    auto missing = driver->database_ddl("nosuch_" + schema);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().display(),
              "Query failed: Schema nosuch_" + schema + " does not exist");
}

}  // namespace
}  // namespace velmo::db::postgres::testing
