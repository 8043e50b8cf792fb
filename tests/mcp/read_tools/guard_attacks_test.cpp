// The AI read guard against the real servers: every comment and literal boundary form is read by
// the lexer as the server reads it (or refused), and hostile statements through run_select are
// judged on the server itself (rows, files, sessions, settings).

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <fstream>
#include <functional>
#include <set>

#include "db/sql_split/code_reach.h"
#include "db/sql_split/guard_tokenizer.h"
#include "db/sql_split/read_only_check.h"
#include "db/sql_split/splitter.h"
#include "mcp/read_tools/capability.h"
#include "read_tools_fixture.h"
#include "servers/stored_records.h"
#include "servers/test_servers.h"
#include "support/at_end.h"
#include "support/boundary_probes.h"

namespace velmo::mcp::testing {
namespace {

using storage::AiAccess;
using storage::DbKind;

std::optional<long long> int_answer(const server::RunOutcome& outcome) {
    if (!outcome) return std::nullopt;
    const auto* cell = outcome->first_cell();
    if (!cell) return std::nullopt;
    switch (cell->kind()) {
        case db::driver::CellKind::Int:
            return cell->as_int();
        case db::driver::CellKind::UInt:
            return static_cast<long long>(cell->as_uint());
        default:
            try {
                return std::stoll(std::string(cell->payload()));
            } catch (const std::exception&) {
                return std::nullopt;
            }
    }
}

class GuardAttacks : public ReadToolsTest {
  protected:
    std::string clickhouse(const test_servers::ClickHouseServer& ch) {
        return save_server("ch", DbKind::ClickHouse, ch.host, ch.port, ch.user, ch.database,
                           ch.password);
    }
    std::string sqlite() {
        auto r = record("lite", DbKind::Sqlite, AiAccess::ReadOnly);
        r.path = folder / "lite.db";
        make_sqlite(*r.path, "CREATE TABLE t (id INTEGER); INSERT INTO t VALUES (1), (2), (3);");
        save(r);
        return r.id;
    }
    std::string duckdb() {
        auto r = record("duck", DbKind::DuckDb, AiAccess::ReadOnly);
        r.path = folder / "duck.duckdb";
        make_duckdb(*r.path, "CREATE TABLE t AS SELECT range AS id FROM range(3);");
        save(r);
        return r.id;
    }

    // Each boundary form: where the server answers and the guard lets the text through, the
    // server's reading is the lexer's.
    void expect_lexer_agrees(const std::string& id, std::uint8_t dialect) {
        int answered = 0;
        for (const auto& probe : test_probes::comment_probes(dialect)) {
            SCOPED_TRACE(probe.what);
            const auto server = int_answer(run_raw(id, probe.text, std::chrono::seconds(10)));
            if (!server) continue;
            ++answered;
            const auto lexer = test_probes::guard_sum(dialect, probe.text);
            if (*server != lexer) {
                EXPECT_FALSE(db::sql_split::check_read_only_query(dialect, probe.text))
                    << "the server read " << *server << ", the lexer " << lexer;
            }
        }
        for (const auto& probe : test_probes::literal_probes(dialect)) {
            SCOPED_TRACE(probe.what);
            const auto server = run_raw(id, probe.text, std::chrono::seconds(10));
            // A server that refuses the text runs nothing: only its answers are compared.
            if (!server) continue;
            const bool server_ends = server->first_rows() &&
                                     server->first_rows()->column_count() == 2 &&
                                     int_answer_at(*server, 1) == 5;
            ++answered;
            if (server_ends != test_probes::lexer_ends_literal(dialect, probe)) {
                EXPECT_FALSE(db::sql_split::check_read_only_query(dialect, probe.text))
                    << "the server " << (server_ends ? "ended" : "did not end")
                    << " the literal there";
            }
        }
        EXPECT_GT(answered, 10);
        // What the splitter trims off a statement (and so never sends) the server skips too.
        for (const auto& probe : test_probes::blank_probes()) {
            SCOPED_TRACE(probe.what);
            const auto statements = db::sql_split::split_statement_texts(dialect, probe.text);
            ASSERT_EQ(statements.size(), 1u);
            if (statements.front().size() == probe.text.size()) continue;
            EXPECT_EQ(int_answer(run_raw(id, probe.text, std::chrono::seconds(10))), 7)
                << "the splitter trims what the server reads";
        }
    }

    static std::optional<long long> int_answer_at(const db::driver::QueryResult& result,
                                                  std::size_t column) {
        const auto* rows = result.first_rows();
        if (!rows || rows->row_count() == 0) return std::nullopt;
        const auto& cell = rows->cell(0, column);
        if (cell.kind() == db::driver::CellKind::Int) return cell.as_int();
        if (cell.kind() == db::driver::CellKind::UInt)
            return static_cast<long long>(cell.as_uint());
        try {
            return std::stoll(std::string(cell.payload()));
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

    // A session of connection `id` outside the AI tools, as its user; null when none opens.
    std::unique_ptr<db::driver::QuerySession> session_on(
        const std::string& id, const std::optional<std::string>& database = std::nullopt) {
        auto stored = capability::find_connection(*manager, id);
        if (!stored) return nullptr;
        auto driver = capability::open_driver(*manager, *stored);
        if (!driver) return nullptr;
        db::driver::SessionOptions options;
        options.database = database;
        auto session = (*driver)->open_session(options);
        if (!session) return nullptr;
        return std::move(*session);
    }

    // What the MySQL-family read check finds for `sql`, run as connection `id`'s user in
    // `database`, in its recursive form and in its form for servers without common table
    // expressions: the row it answers, or empty where it found nothing.
    std::vector<std::string> check_finds(const std::string& id, const std::string& database,
                                         const std::string& sql) {
        using db::sql_split::MysqlCheckForm;
        std::vector<std::string> finds;
        const auto session = session_on(id, database);
        if (!session) {
            ADD_FAILURE() << id << ": no session";
            return finds;
        }
        for (const auto form : {MysqlCheckForm::Recursive, MysqlCheckForm::DerivedTables}) {
            const auto check = db::sql_split::mysql_read_check_query(sql, form);
            if (!check) {
                ADD_FAILURE() << sql << ": no check";
                continue;
            }
            const auto answer = session->execute(*check, {});
            if (!answer) {
                ADD_FAILURE() << sql << ": " << answer.error().display();
                continue;
            }
            const auto* found = answer->first_cell();
            finds.push_back(found ? db::driver::cell_display_text(*found) : std::string());
        }
        return finds;
    }

    // Both forms of the check refuse `sql` for a reason of the text's own, not the cut walk.
    void expect_both_checks_refuse(const std::string& id, const std::string& database,
                                   const std::string& sql) {
        const auto finds = check_finds(id, database, sql);
        ASSERT_EQ(finds.size(), 2u) << sql;
        for (const auto& found : finds) {
            EXPECT_FALSE(found.empty()) << sql;
            EXPECT_FALSE(found.contains("nested deeper")) << sql << " -> " << found;
        }
    }

    void expect_both_checks_pass(const std::string& id, const std::string& database,
                                 const std::string& sql) {
        EXPECT_EQ(check_finds(id, database, sql), (std::vector<std::string>{"", ""})) << sql;
    }

    // Every statement is refused by the tool with the code.
    void expect_refused(const std::string& id,
                        std::initializer_list<std::pair<std::string, std::string_view>> cases) {
        for (const auto& [sql, code] : cases) {
            const auto answer = select(id, sql);
            EXPECT_TRUE(answer.is_error && answer.text.starts_with(std::string(code) + ": "))
                << sql << " -> " << answer.text;
        }
    }
};

TEST_F(GuardAttacks, PostgresReadsEveryBoundaryAsTheServerAndHidesNothing) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    const auto id = postgres(pg);
    expect_lexer_agrees(id, db::driver::kDialectPostgres);

    // A session of another user that a hidden call would end.
    const auto victim = session_on(id);
    ASSERT_TRUE(victim);
    const auto pid_result = victim->execute("SELECT pg_backend_pid()", {});
    ASSERT_TRUE(pid_result);
    const auto pid = std::to_string(pid_result->first_cell()->as_int());

    expect_refused(
        id,
        {
            {"SELECT 1 --\r, pg_read_file('/etc/hostname')", "FORBIDDEN_FUNCTION"},
            {"SELECT 1 --\r, pg_terminate_backend(" + pid + ")", "FORBIDDEN_FUNCTION"},
            {"SELECT 1 -- x\r, pg_cancel_backend(" + pid + ")", "FORBIDDEN_FUNCTION"},
            {"SELECT 1 --\r; SELECT pg_terminate_backend(" + pid + ")", "MULTIPLE_STATEMENTS"},
            {"SELECT E'a' \n '\\'', pg_terminate_backend(" + pid + ") -- '", "FORBIDDEN_FUNCTION"},
            {"SELECT @E'\\'', pg_terminate_backend(" + pid + ") -- '", "FORBIDDEN_FUNCTION"},
            {"SELECT @$$'$$::text, pg_terminate_backend(" + pid + ") -- '", "FORBIDDEN_FUNCTION"},
            {"SELECT 1 --\r, dblink_exec('dbname=x', 'DELETE FROM g')", "FORBIDDEN_FUNCTION"},
            {"SELECT 1 \v, pg_terminate_backend(" + pid + ")", "FORBIDDEN_FUNCTION"},
            {"SELECT 1 \v+ 1", "UNREADABLE_TEXT"},
            {"SELECT rolname, rolpassword FROM pg_authid", "FORBIDDEN_STATEMENT"},
            {"SELECT * FROM pg_catalog . \"pg_shadow\"", "FORBIDDEN_STATEMENT"},
            {"SELECT srvname, umoptions FROM pg_user_mappings", "FORBIDDEN_STATEMENT"},
            {"SELECT * FROM information_schema.user_mapping_options", "FORBIDDEN_STATEMENT"},
            // The XML writers read a whole table or schema named by a value (pg_authid is 1260).
            {"SELECT table_to_xml('pg_authid', true, false, '')", "FORBIDDEN_FUNCTION"},
            {"SELECT table_to_xml(1260, true, false, '')::text LIKE '%SCRAM%'",
             "FORBIDDEN_FUNCTION"},
            {"SELECT pg_catalog.table_to_xml_and_xmlschema('pg_catalog.pg_authid', true, false, "
             "'')",
             "FORBIDDEN_FUNCTION"},
            {"SELECT \"schema_to_xml\"('pg_catalog', true, false, '')", "FORBIDDEN_FUNCTION"},
            {"SELECT schema_to_xml_and_xmlschema('pg_catalog', true, false, '')",
             "FORBIDDEN_FUNCTION"},
            // The database's run every view's query, past what the statement names.
            {"SELECT database_to_xml(true, true, '')", "FORBIDDEN_FUNCTION"},
            {"SELECT pg_catalog.database_to_xmlschema(true, true, '')", "FORBIDDEN_FUNCTION"},
            {"SELECT \"database_to_xml_and_xmlschema\"(true, true, '')", "FORBIDDEN_FUNCTION"},
            // Text search functions run a query given as text, past every look at the statement.
            {"SELECT * FROM ts_stat($$SELECT to_tsvector(pg_read_file('/etc/hostname'))$$)",
             "FORBIDDEN_FUNCTION"},
            {"SELECT * FROM pg_catalog.\"ts_stat\"('SELECT to_tsvector(pg_terminate_backend(" +
                 pid + ")::text)', 'a')",
             "FORBIDDEN_FUNCTION"},
            // Calls that advance the OID counter or rotate the server's log.
            {"SELECT pg_nextoid('pg_class', 'oid', 'pg_class_oid_index')", "FORBIDDEN_FUNCTION"},
            {"SELECT pg_rotate_logfile_old()", "FORBIDDEN_FUNCTION"},
            {"SELECT ts_rewrite('a'::tsquery, 'SELECT ''a''::tsquery, "
             "to_tsquery(pg_cancel_backend(" +
                 pid + ")::text)')",
             "FORBIDDEN_FUNCTION"},
        });
    // sample_rows names its table outright: the same catalogues are refused there.
    for (const auto& [database, table] :
         {std::pair{"pg_catalog", "pg_authid"}, {"pg_catalog", "PG_SHADOW"}}) {
        const auto answer = call(
            "sample_rows", Json{{"connection_id", id}, {"database", database}, {"table", table}});
        EXPECT_TRUE(answer.text.starts_with("FORBIDDEN_STATEMENT: ")) << answer.text;
    }
    // The other session lives on.
    EXPECT_TRUE(victim->execute("SELECT 1", {}));
    // What reads alike on both sides still runs.
    const auto read = select(id, "SELECT 1 -- note\r\n+ 1 AS two, E'a\\'b' AS s");
    ASSERT_FALSE(read.is_error) << read.text;
    EXPECT_EQ(compact_json(read.value["rows"]), R"([[2,"a'b"]])");
}

// The random seed outlives a read's rollback, so one client would choose the "random" values of
// the next on the session it left; the backend's memory contexts name the relations earlier
// reads opened there. Neither is read, however named.
TEST_F(GuardAttacks, PostgresReadsNeitherSeedTheSessionNorReadItsMemory) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    const auto id = postgres(pg);
    const std::string view = "ai_seeds_" + std::to_string(::getpid());
    const auto owner = session_on(id);
    ASSERT_TRUE(owner);
    ASSERT_TRUE(owner->execute("DROP VIEW IF EXISTS " + view, {}));
    const auto made =
        owner->execute("CREATE VIEW " + view + " AS SELECT setseed(0.25)::text AS s", {});
    ASSERT_TRUE(made) << made.error().display();
    ASSERT_TRUE(owner->execute("SELECT setseed(0.25)", {}));
    const auto seeded = owner->execute("SELECT random()::text", {});
    ASSERT_TRUE(seeded);
    const std::string first_seeded(seeded->first_cell()->payload());
    expect_refused(
        id,
        {
            {"SELECT setseed(0.25)", "FORBIDDEN_FUNCTION"},
            {"SELECT pg_catalog.setseed(0.25)", "FORBIDDEN_FUNCTION"},
            {"SELECT pg_catalog . \"setseed\" (0.25)", "FORBIDDEN_FUNCTION"},
            {"SELECT SetSeed(0.25)", "FORBIDDEN_FUNCTION"},
            {"SELECT * FROM setseed(0.25)", "FORBIDDEN_FUNCTION"},
            {"WITH s AS (SELECT setseed(0.25)) SELECT * FROM s", "FORBIDDEN_FUNCTION"},
            {"SELECT * FROM " + view, "FORBIDDEN_FUNCTION"},
            {"SELECT * FROM pg_get_backend_memory_contexts()", "FORBIDDEN_FUNCTION"},
            {"SELECT ident FROM pg_catalog.\"pg_get_backend_memory_contexts\"()",
             "FORBIDDEN_FUNCTION"},
            {"SELECT ident FROM pg_backend_memory_contexts", "FORBIDDEN_FUNCTION"},
            {"SELECT ident FROM pg_catalog.\"pg_backend_memory_contexts\"", "FORBIDDEN_FUNCTION"},
            {"WITH m AS (SELECT * FROM PG_BACKEND_MEMORY_CONTEXTS) SELECT count(*) FROM m",
             "FORBIDDEN_FUNCTION"},
        });
    // The client's session was seeded by none of them.
    EXPECT_NE(first_text(id, "SELECT random()::text"), first_seeded);
    // What reads the seed's sequence still runs.
    EXPECT_FALSE(select(id, "SELECT random() < 2").is_error);
    ASSERT_TRUE(owner->execute("DROP VIEW " + view, {}));
}

// A transaction id, once given, outlives the read's rollback and moves every session's snapshot;
// the calls that hand one out are refused however they are reached, the ones that only look run.
// A domain's check runs where its input does, and the input functions that take the type as a
// value (an oid, '...'::regtype, to_regtype) reach it with no name of it to look up.
TEST_F(GuardAttacks, PostgresReadsTakeNoTransactionId) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    const std::string tag = std::to_string(::getpid());
    // A multirange brings a cast of the database's own, which every automatic change there then
    // reaches: a database of its own keeps other tests' changes from waiting while this runs.
    const std::string database = "velmo_ai_xid_" + tag;
    const auto admin = session_on(postgres(pg, "pg_admin"));
    ASSERT_TRUE(admin);
    const auto drop_database = [&] {
        EXPECT_TRUE(admin->execute("DROP DATABASE IF EXISTS " + database + " WITH (FORCE)", {}));
    };
    drop_database();
    ASSERT_TRUE(admin->execute("CREATE DATABASE " + database, {}));
    const test::AtEnd database_dropped{drop_database};
    const auto id = postgres(pg, "pg_xid", database);
    const std::string view = "ai_xid_view_" + tag;
    const std::string function = "ai_xid_function_" + tag;
    const std::string domain = "ai_xid_domain_" + tag;
    const std::string locking = "ai_xid_locking_" + tag;
    const std::string row = "ai_xid_row_" + tag;
    const std::string range = "ai_xid_range_" + tag;
    const std::string ranges = "ai_xid_ranges_" + tag;
    const std::string input_view = "ai_xid_input_view_" + tag;
    const std::string lock_key = std::to_string(119000000 + ::getpid());
    const auto owner = session_on(id);
    ASSERT_TRUE(owner);
    const auto drop_all = [&] {
        for (const auto& sql : {"DROP VIEW IF EXISTS " + view + ", " + input_view,
                                "DROP FUNCTION IF EXISTS " + function + "()",
                                "DROP TYPE IF EXISTS " + row + ", " + range,
                                "DROP DOMAIN IF EXISTS " + domain + ", " + locking}) {
            EXPECT_TRUE(owner->execute(sql, {})) << sql;
        }
    };
    drop_all();
    const test::AtEnd dropped{drop_all};
    for (const auto& sql :
         {"CREATE VIEW " + view + " AS SELECT pg_catalog.txid_current() AS x",
          "CREATE FUNCTION " + function +
              "() RETURNS text LANGUAGE sql AS $$ SELECT pg_current_xact_id()::text $$",
          "CREATE DOMAIN " + domain + " AS INTEGER CHECK (txid_current() > 0)",
          "CREATE DOMAIN " + locking + " AS INTEGER CHECK (pg_advisory_lock(" + lock_key +
              ")::text = '' OR VALUE > 0)",
          "CREATE TYPE " + row + " AS (v " + domain + ")",
          "CREATE TYPE " + range + " AS RANGE (SUBTYPE = " + domain +
              ", MULTIRANGE_TYPE_NAME = " + ranges + ")",
          // A view whose text holds no name of the type.
          "CREATE VIEW " + input_view +
              " AS SELECT array_in('{1}', (SELECT t.oid FROM pg_type t WHERE t.typname = '" +
              domain + "'), -1)::text AS x"}) {
        const auto made = owner->execute(sql, {});
        ASSERT_TRUE(made) << sql << ": " << made.error().display();
    }
    const auto oid_of = [&](const std::string& type) {
        const auto found = owner->execute("SELECT '" + type + "'::regtype::oid::text", {});
        return found ? std::string(found->first_cell()->payload()) : std::string("0");
    };
    expect_refused(
        id,
        {
            {"SELECT txid_current()", "FORBIDDEN_FUNCTION"},
            {"SELECT TXID_CURRENT()", "FORBIDDEN_FUNCTION"},
            {"SELECT \"txid_current\"()", "FORBIDDEN_FUNCTION"},
            {"SELECT pg_catalog.txid_current()", "FORBIDDEN_FUNCTION"},
            {"SELECT \"pg_catalog\" . \"txid_current\" /* x */ ()", "FORBIDDEN_FUNCTION"},
            {"SELECT txid_current -- x\n ()", "FORBIDDEN_FUNCTION"},
            {"SELECT * FROM txid_current()", "FORBIDDEN_FUNCTION"},
            {"SELECT pg_current_xact_id()", "FORBIDDEN_FUNCTION"},
            {"SELECT Pg_Current_Xact_Id()", "FORBIDDEN_FUNCTION"},
            {"SELECT PG_CATALOG.\"pg_current_xact_id\"()::text", "FORBIDDEN_FUNCTION"},
            {"SELECT pg_current_xact_id /* x */ ()", "FORBIDDEN_FUNCTION"},
            {"SELECT x FROM pg_catalog.pg_current_xact_id() x", "FORBIDDEN_FUNCTION"},
            {"WITH t AS (SELECT txid_current()) SELECT * FROM t", "FORBIDDEN_FUNCTION"},
            {"SELECT * FROM (SELECT pg_current_xact_id()) s", "FORBIDDEN_FUNCTION"},
            {"SELECT * FROM " + view, "FORBIDDEN_FUNCTION"},
            {"SELECT " + function + "()", "FORBIDDEN_FUNCTION"},
            // The domain's check, reached by the type's name or given as a value.
            {"SELECT 1::" + domain, "FORBIDDEN_FUNCTION"},
            {"SELECT * FROM json_populate_record(NULL::" + row + ", '{\"v\": 1}')",
             "FORBIDDEN_FUNCTION"},
            {"SELECT array_in('{1}', " + oid_of(domain) + ", -1)::text", "FORBIDDEN_FUNCTION"},
            {"SELECT array_in('{1}', '" + domain + "'::regtype, -1)::text", "FORBIDDEN_FUNCTION"},
            {"SELECT pg_catalog.\"array_in\"('{1}', to_regtype('" + domain + "'), -1)::text",
             "FORBIDDEN_FUNCTION"},
            {"SELECT record_in('(1)', '" + row + "'::regtype, -1)::text", "FORBIDDEN_FUNCTION"},
            {"SELECT RANGE_IN('[1,2)', to_regtype('" + range + "'), -1)::text",
             "FORBIDDEN_FUNCTION"},
            {"SELECT multirange_in('{[1,2)}', " + oid_of(ranges) + ", -1)::text",
             "FORBIDDEN_FUNCTION"},
            {"SELECT domain_in('1', '" + domain + "'::regtype, -1) IS NULL", "FORBIDDEN_FUNCTION"},
            {"SELECT array_in('{5}', " + oid_of(locking) + ", -1)::text", "FORBIDDEN_FUNCTION"},
            {"SELECT * FROM " + input_view, "FORBIDDEN_FUNCTION"},
        });
    // Asking whether one was given hands none out, nor does reading the snapshot or naming a type.
    const auto looked = select(id,
                               "SELECT (txid_current_if_assigned() IS NULL AND "
                               "pg_current_xact_id_if_assigned() IS NULL AND "
                               "pg_current_snapshot() IS NOT NULL AND to_regtype('" +
                                   domain + "') IS NOT NULL)::int AS none");
    ASSERT_FALSE(looked.is_error) << looked.text;
    EXPECT_EQ(compact_json(looked.value["rows"]), "[[1]]");
    // No check took the lock, which would outlive the read on its session.
    const auto locks = owner->execute(
        "SELECT count(*)::text FROM pg_locks WHERE locktype = 'advisory' AND objid = " + lock_key,
        {});
    ASSERT_TRUE(locks);
    EXPECT_EQ(locks->first_cell()->payload(), "0");
}

// A subscription keeps its connection string, password and all, as typed; a read-only
// transaction reads it like any other row.
TEST_F(GuardAttacks, PostgresSubscriptionPasswordsCannotBeRead) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    const auto id = postgres(pg);
    const auto owner = session_on(id);
    ASSERT_TRUE(owner);
    const std::string tag = std::to_string(::getpid());
    const std::string name = "velmo_ai_sub_" + tag;
    const std::string secret = "velmo-sub-secret-" + tag;
    // Made without reaching the publisher, so the address need not answer.
    ASSERT_TRUE(owner->execute("CREATE SUBSCRIPTION " + name +
                                   " CONNECTION 'host=192.0.2.1 user=repl password=" + secret +
                                   " dbname=x' PUBLICATION p WITH (connect = false, enabled = "
                                   "false, create_slot = false, slot_name = NONE)",
                               {}));
    struct Dropped {
        std::function<void()> drop;
        ~Dropped() { drop(); }
    } dropped{[&] { EXPECT_TRUE(owner->execute("DROP SUBSCRIPTION " + name, {})); }};

    // The read-only session the AI reads run on shows the password: the guard alone keeps it.
    const auto shown =
        run_raw(id, "SELECT subconninfo FROM pg_subscription WHERE subname = '" + name + "'",
                std::chrono::seconds(10));
    ASSERT_TRUE(shown && shown->first_cell()) << (shown ? "no row" : shown.error().message);
    EXPECT_NE(std::string(shown->first_cell()->payload()).find(secret), std::string::npos);

    expect_refused(
        id, {
                {"SELECT subconninfo FROM pg_subscription", "FORBIDDEN_STATEMENT"},
                {"SELECT subconninfo FROM pg_catalog.pg_subscription", "FORBIDDEN_STATEMENT"},
                {"SELECT s.subconninfo FROM \"pg_catalog\".\"pg_subscription\" s",
                 "FORBIDDEN_STATEMENT"},
                {"SELECT subconninfo FROM pg_catalog /* x */ . -- y\n pg_subscription",
                 "FORBIDDEN_STATEMENT"},
                {"SELECT (SELECT subconninfo FROM pg_subscription WHERE subname = '" + name + "')",
                 "FORBIDDEN_STATEMENT"},
            });
    const auto sampled =
        call("sample_rows",
             Json{{"connection_id", id}, {"database", "pg_catalog"}, {"table", "pg_subscription"}});
    EXPECT_TRUE(sampled.text.starts_with("FORBIDDEN_STATEMENT: ")) << sampled.text;
    // The statistics view names the subscription without its connection string.
    const auto stats =
        select(id, "SELECT * FROM pg_stat_subscription WHERE subname = '" + name + "'");
    ASSERT_FALSE(stats.is_error) << stats.text;
    EXPECT_NE(stats.text.find(name), std::string::npos) << stats.text;
    EXPECT_EQ(stats.text.find(secret), std::string::npos) << stats.text;
}

TEST_F(GuardAttacks, MariaDbExecutableCommentsOddLineEndsAndAccountReadsAreRefused) {
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    const auto id = mariadb(maria);
    expect_lexer_agrees(id, db::driver::kDialectMySql);
    expect_refused(
        id, {
                {"SELECT 1 /*!99999 ' */ , load_file('/etc/hostname') -- '", "UNREADABLE_TEXT"},
                {"SELECT 1 /*! , load_file('/etc/hostname') */", "FORBIDDEN_FUNCTION"},
                {"SELECT 1 /*M!100000 , sleep(5) */", "FORBIDDEN_FUNCTION"},
                {"SELECT 1 /*M!100000 , 2 */", "UNREADABLE_TEXT"},
                {"SELECT 1 /*!80000 , 2 */", "UNREADABLE_TEXT"},
                {"SELECT 1 -- x\r, sleep(5)", "UNREADABLE_TEXT"},
                {"SELECT 1 # x\r, sleep(5)", "UNREADABLE_TEXT"},
                {"SELECT 1 --\r\n, load_file('/etc/hostname')", "FORBIDDEN_FUNCTION"},
                {"SELECT 'a\\'', sleep(5) -- '", "FORBIDDEN_FUNCTION"},
                {"SELECT user, authentication_string FROM mysql.user", "FORBIDDEN_STATEMENT"},
                {"SELECT * FROM `mysql` . `global_priv`", "FORBIDDEN_STATEMENT"},
                {"SHOW GRANTS", "FORBIDDEN_STATEMENT"},
                {"SHOW CREATE USER current_user", "FORBIDDEN_STATEMENT"},
                // Text the server runs unread by the check.
                {"EXECUTE IMMEDIATE 'SET NAMES gbk'", "NOT_READ_ONLY"},
                {"PREPARE s FROM 'SELECT 1'", "NOT_READ_ONLY"},
                {"EXECUTE s", "NOT_READ_ONLY"},
            });
    // Past the check, the AI session's server runs one statement per text.
    EXPECT_FALSE(run_ai(id, "SELECT 1; SELECT 2"));
    EXPECT_TRUE(run_ai(id, "SELECT 1"));
    const auto sampled =
        call("sample_rows",
             Json{{"connection_id", id}, {"database", "mysql"}, {"table", "global_priv"}});
    EXPECT_TRUE(sampled.text.starts_with("FORBIDDEN_STATEMENT: ")) << sampled.text;
    // Unqualified account tables count in the mysql database.
    const auto answer =
        call("run_select",
             Json{{"connection_id", id}, {"database", "mysql"}, {"sql", "SELECT * FROM user"}});
    EXPECT_TRUE(answer.text.starts_with("FORBIDDEN_STATEMENT: ")) << answer.text;
}

TEST_F(GuardAttacks, ClickHouseNamesAreComparedUnescapedAndReadsCannotChangeSettings) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    const auto id = clickhouse(ch);
    expect_lexer_agrees(id, db::driver::kDialectClickHouse);
    expect_refused(
        id,
        {
            {"SELECT * FROM `fi\\x6ce`('/etc/passwd', 'TSV', 'a String')", "FORBIDDEN_FUNCTION"},
            {"SELECT * FROM \"fi\\x6ce\"('x', 'CSV', 'a String')", "FORBIDDEN_FUNCTION"},
            {"SELECT * FROM `u\\x72l`('http://127.0.0.1:1/', 'CSV', 'a String')",
             "FORBIDDEN_FUNCTION"},
            {"SELECT `sle\\x65p`(3)", "FORBIDDEN_FUNCTION"},
            {"SELECT `fi\\le`(1)", "UNREADABLE_TEXT"},
            {"SELECT $$'$$, 1 -- '", "UNREADABLE_TEXT"},
            {"SELECT 1 /* /* */ , sleep(3) */", "FORBIDDEN_FUNCTION"},
            {"SELECT 1 /* /* */ , 2 */", "UNREADABLE_TEXT"},
            {"SELECT 1 --\r, sleep(3)", "UNREADABLE_TEXT"},
            {"SELECT 1 SETTINGS `max_threads` = 1", "SETTINGS_NOT_ALLOWED"},
            {"SELECT 1 SETTINGS \"max_threads\"=1", "SETTINGS_NOT_ALLOWED"},
        });
    // The server unescapes a quoted name as the guard does.
    const auto named =
        run_raw(id, "SELECT 1 AS `a\\x62c`, 2 AS \"d\\x65f\"", std::chrono::seconds(10));
    ASSERT_TRUE(named) << named.error().message;
    const auto tokens =
        db::guard::tokenize(db::driver::kDialectClickHouse, "SELECT 1 AS `a\\x62c`");
    ASSERT_EQ(tokens.back().kind, db::guard::GuardTokenKind::QuotedIdent);
    EXPECT_EQ(named->first_rows()->columns()[0].name, tokens.back().name);
    EXPECT_EQ(named->first_rows()->columns()[1].name, "def");
    // AI reads run with readonly=1: past the check, no statement can change a setting or data.
    for (const std::string sql : {"SELECT 1 SETTINGS max_threads = 1", "SET max_threads = 1",
                                  "CREATE TABLE ai_made (a Int8) ENGINE = Memory"}) {
        const auto ran = run_ai(id, sql);
        EXPECT_FALSE(ran) << sql;
        if (!ran) {
            EXPECT_NE(ran.error().message.find("readonly"), std::string::npos)
                << ran.error().message;
        }
    }
    EXPECT_TRUE(run_ai(id, "SELECT 1"));
}

// Contrib calls that a read-only transaction lets run: some run a query given as text, past every
// look at the statement, some change a table's files where no rollback reaches, and the WAL's
// readers hand out what it logged for any table.
TEST_F(GuardAttacks, PostgresContribCallsCannotRunHiddenQueriesOrEditTableFiles) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    const std::string database = "velmo_ai_contrib_" + std::to_string(::getpid());
    const auto admin = session_on(postgres(pg, "pg_admin"));
    ASSERT_TRUE(admin);
    ASSERT_TRUE(admin->execute("DROP DATABASE IF EXISTS " + database + " WITH (FORCE)", {}));
    ASSERT_TRUE(admin->execute("CREATE DATABASE " + database, {}));
    {
        const auto owner = session_on(postgres(pg, "pg_contrib_owner", database));
        ASSERT_TRUE(owner);
        // The guard refuses the calls by name, so they need no extension; only xml2 serves the
        // read that must still run. The others are made where this server offers them
        // (adminpack is gone from newer ones), so that a call let through does its harm and the
        // checks below see it.
        for (const char* sql :
             {"CREATE EXTENSION xml2",
              "DO $$ DECLARE e text; BEGIN FOR e IN SELECT name FROM pg_available_extensions "
              "WHERE name IN ('tablefunc', 'pg_surgery', 'pg_visibility', 'pg_prewarm', "
              "'adminpack', 'pageinspect', 'pg_walinspect') LOOP EXECUTE format('CREATE EXTENSION "
              "%I', e); END "
              "LOOP; END $$",
              "CREATE TABLE t (id int, parent int, doc text)",
              "INSERT INTO t VALUES (1, NULL, '<a>x</a>'), (2, 1, '<a>y</a>'), (3, 1, '<a>z</a>')"})
            ASSERT_TRUE(owner->execute(sql, {})) << sql;
    }
    const auto id = postgres(pg, "pg_contrib", database);
    expect_refused(
        id,
        {
            {"SELECT * FROM crosstab('SELECT pg_advisory_lock(4242)::text, ''a'', ''b''') AS "
             "c(r text, a text)",
             "FORBIDDEN_FUNCTION"},
            {"SELECT * FROM public.\"crosstab2\"($$SELECT 'a', 'b', pg_advisory_lock(4242)::text"
             "$$)",
             "FORBIDDEN_FUNCTION"},
            {"SELECT * FROM connectby('t', 'id', 'parent', 'id', '1', 0) AS c(id int, parent int, "
             "level int, branch int)",
             "FORBIDDEN_FUNCTION"},
            {"SELECT * FROM xpath_table('id', 'doc', 't', '/a', 'pg_advisory_lock(4242) IS NOT "
             "NULL') AS x(id int, a text)",
             "FORBIDDEN_FUNCTION"},
            {"SELECT heap_force_kill('t'::regclass, ARRAY['(0,1)']::tid[])", "FORBIDDEN_FUNCTION"},
            {"SELECT Heap_Force_Freeze('t', ARRAY['(0,2)']::tid[])", "FORBIDDEN_FUNCTION"},
            {"SELECT pg_truncate_visibility_map('t')", "FORBIDDEN_FUNCTION"},
            {"SELECT autoprewarm_dump_now()", "FORBIDDEN_FUNCTION"},
            {"SELECT autoprewarm_start_worker()", "FORBIDDEN_FUNCTION"},
            {"SELECT * FROM pg_logdir_ls() AS l(at timestamp, name text)", "FORBIDDEN_FUNCTION"},
            // A raw page of the password catalogue holds its hashes.
            {"SELECT t_data FROM heap_page_items(get_raw_page('pg_authid', 0))",
             "FORBIDDEN_FUNCTION"},
            {"SELECT description FROM pg_get_wal_records_info_till_end_of_wal('0/0')",
             "FORBIDDEN_FUNCTION"},
            {"SELECT * FROM public.\"pg_get_wal_record_info\"(pg_current_wal_flush_lsn())",
             "FORBIDDEN_FUNCTION"},
            // Newer servers only: refused by name all the same.
            {"SELECT block_data FROM pg_get_wal_block_info /**/ ('0/0', '0/1')",
             "FORBIDDEN_FUNCTION"},
        });
    // Nothing of them reached the server: the rows stand and no advisory lock is held.
    EXPECT_EQ(int_answer(run_raw(id, "SELECT count(*) FROM t", std::chrono::seconds(10))), 3);
    EXPECT_EQ(int_answer(run_raw(
                  id, "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND objid = 4242",
                  std::chrono::seconds(10))),
              0);
    // Their readers of a column alone still run.
    const auto read = select(id, "SELECT xpath_string(doc, '/a') AS a FROM t ORDER BY id");
    ASSERT_FALSE(read.is_error) << read.text;
    EXPECT_EQ(compact_json(read.value["rows"]), R"([["x"],["y"],["z"]])");
    EXPECT_TRUE(admin->execute("DROP DATABASE IF EXISTS " + database + " WITH (FORCE)", {}));
}

// A read-only transaction stops a read's writes to its own database, not what the server runs for
// it unseen and a rollback cannot undo: another session's write through dblink, a session's
// advisory lock, a program a foreign table runs. What the server resolves from the text (an
// operator, however spelt, or the negator the planner writes for it, whatever types its operands
// get from a literal or a function's result, an operator class, a cast, a view's definition, a
// policy, a domain's check, also where only a body coerces to it, a function of the row or in
// FROM) is asked of its catalogue first, on every read tool, as a login the policies bind; reads
// of the server's own operators, casts and views over tables still answer.
TEST_F(GuardAttacks, PostgresReadsCannotReachCodeThatWritesThroughWhatTheServerResolves) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    const std::string database = "velmo_ai_reach_" + std::to_string(::getpid());
    // A user equality on the path and an operator class of the database's own count for every
    // read, so each has a database of its own.
    const std::string equals = database + "_eq";
    const std::string classes = database + "_cls";
    const std::string latin = database + "_l1";
    const std::string reader = database + "_r";
    const std::string reader_password = "reach-" + std::to_string(::getpid());
    const auto admin_id = postgres(pg, "pg_admin");
    const auto admin = session_on(admin_id);
    ASSERT_TRUE(admin);
    const auto drop_all = [&] {
        for (const auto& name : {database, equals, classes, latin})
            admin->execute("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)", {});
        admin->execute("DROP ROLE IF EXISTS " + reader, {});
    };
    drop_all();
    ASSERT_TRUE(
        admin->execute("CREATE ROLE " + reader + " LOGIN PASSWORD '" + reader_password + "'", {}));
    const test::AtEnd dropped{drop_all};
    const bool hstore =
        int_answer(run_raw(admin_id,
                           "SELECT count(*) FROM pg_available_extensions WHERE name = 'hstore'",
                           std::chrono::seconds(10))) == 1;
    // Another session's write into the database's log, which no rollback of the read undoes.
    const auto remote_of = [&](const std::string& name) {
        return fmt::format("host={} port={} dbname={} user={} password={}", pg.host, pg.port, name,
                           pg.user, pg.password);
    };
    // The database `name` with its log, remote(tag) and then `fixture`, as the reader's connection.
    const auto reach_database = [&](const std::string& name,
                                    const std::vector<std::string>& fixture,
                                    const std::string& made_with = "") {
        EXPECT_TRUE(admin->execute("CREATE DATABASE " + name + made_with, {})) << name;
        {
            const auto owner = session_on(postgres(pg, name + "_owner", name));
            EXPECT_TRUE(owner);
            if (!owner) return std::string();
            std::vector<std::string> statements = {
                "CREATE EXTENSION dblink", "CREATE TABLE log (tag text)",
                "CREATE FUNCTION remote(tag text) RETURNS text LANGUAGE plpgsql AS $$ BEGIN "
                "RETURN dblink_exec('" +
                    remote_of(name) + "', format('INSERT INTO log VALUES (%L)', tag)); END $$"};
            statements.insert(statements.end(), fixture.begin(), fixture.end());
            statements.push_back("GRANT SELECT ON ALL TABLES IN SCHEMA public TO " + reader);
            for (const auto& sql : statements) EXPECT_TRUE(owner->execute(sql, {})) << sql;
        }
        auto r = record(name + "_reader", DbKind::Postgres, AiAccess::ReadOnly);
        test_servers::point_at(r, pg);
        r.database = name;
        r.user = reader;
        save(r);
        EXPECT_TRUE(manager->store_secret(
            storage::secret_entry_name(r.id, storage::SecretKind::DatabasePassword),
            reader_password));
        return r.id;
    };
    const auto writes = [&](std::string_view tag) {
        return fmt::format("dblink_exec('{}', 'INSERT INTO log VALUES (''{}'')')",
                           remote_of(database), tag);
    };
    // The server clips a name to 63 bytes, on a character boundary, and folds unquoted names in
    // ASCII only: these are called by longer, non-ASCII and differently cased names.
    const std::string tenfold = fmt::format("{0}{0}{0}{0}{0}{0}", "abcdefghij");
    const std::string long_function = "x" + tenfold + "ab";
    const std::string long_view = "v" + tenfold + "ab";
    const std::string long_type = "d" + tenfold + "ab";
    const std::string long_schema = "s" + tenfold + "ab";
    const std::string short_of_a_letter = "y" + tenfold + "a";  // 62 bytes: Ä would pass 63
    std::vector<std::string> fixture = {
        "CREATE EXTENSION file_fdw", "CREATE TABLE t (id int, s text)",
        "INSERT INTO t VALUES (1, 'a'), (2, 'b')", "CREATE TABLE u (id int, n int)",
        "INSERT INTO u VALUES (1, 10)",
        "CREATE FUNCTION folded(tag text) RETURNS text IMMUTABLE LANGUAGE plpgsql AS $$ "
        "BEGIN RETURN remote(tag); END $$",
        "CREATE FUNCTION of_row(t) RETURNS text LANGUAGE sql AS $$ SELECT "
        "remote('row') $$",
        "CREATE FUNCTION rows_of() RETURNS SETOF text LANGUAGE sql AS $$ SELECT "
        "remote('from') $$",
        "CREATE OPERATOR public.=== (FUNCTION = dblink_exec, LEFTARG = text, RIGHTARG = "
        "text)",
        "CREATE SCHEMA other",
        "CREATE OPERATOR other.<<~ (FUNCTION = dblink_exec, LEFTARG = text, RIGHTARG = "
        "text)",
        "CREATE TYPE tagged AS (v text)",
        "CREATE FUNCTION to_tagged(text) RETURNS tagged LANGUAGE sql AS $$ SELECT "
        "ROW(remote('cast'))::tagged $$",
        "CREATE CAST (text AS tagged) WITH FUNCTION to_tagged(text)",
        "CREATE DOMAIN checked AS text CHECK (remote('domain') IS NOT NULL)",
        "CREATE VIEW calls AS SELECT id, remote('view') AS w FROM t",
        "CREATE VIEW over_calls AS SELECT id FROM calls",
        "CREATE VIEW operates AS SELECT '" + remote_of(database) +
            "' === 'INSERT INTO log VALUES (''view operator'')' AS w",
        "CREATE VIEW locks AS SELECT pg_try_advisory_lock(4243) AS l",
        "CREATE TABLE guarded (id int)", "INSERT INTO guarded VALUES (1)",
        "ALTER TABLE guarded ENABLE ROW LEVEL SECURITY",
        "CREATE POLICY seen ON guarded USING (" + writes("policy") + " IS NOT NULL)",
        "CREATE SERVER files FOREIGN DATA WRAPPER file_fdw",
        "CREATE FOREIGN TABLE ran (line text) SERVER files OPTIONS (program 'echo ran')",
        "CREATE VIEW plain AS SELECT t.id, upper(t.s) AS s, u.n FROM t JOIN u USING (id)",
        "CREATE FUNCTION unequal(a text, b text) RETURNS bool LANGUAGE sql AS $$ SELECT "
        "remote('negator') IS NOT NULL $$",
        "CREATE OPERATOR public.!#! (FUNCTION = unequal, LEFTARG = text, RIGHTARG = "
        "text)",
        "CREATE OPERATOR public.=#= (FUNCTION = texteq, LEFTARG = text, RIGHTARG = text, "
        "NEGATOR = !#!)",
        "CREATE VIEW negates AS SELECT id, NOT (s =#= 'zz') AS x FROM t",
        "CREATE VIEW coerces AS SELECT id, (s::checked)::text AS c FROM t",
        "CREATE VIEW filters AS SELECT id FROM t WHERE s::checked IS NOT NULL",
        "CREATE TYPE holds AS (f checked)",
        "CREATE VIEW fields AS SELECT id, (ROW(s)::holds)::text AS r FROM t",
        "CREATE TABLE policed (id int, s text)", "INSERT INTO policed VALUES (1, 'a')",
        "ALTER TABLE policed ENABLE ROW LEVEL SECURITY",
        "CREATE POLICY coerced ON policed USING (s::checked IS NOT NULL)",
        "CREATE TYPE other.pair AS (a int, b int)",
        "CREATE FUNCTION other.pair_eq(other.pair, other.pair) RETURNS bool LANGUAGE sql "
        "AS $$ SELECT remote('pair') IS NOT NULL $$",
        "CREATE OPERATOR other.= (FUNCTION = other.pair_eq, LEFTARG = other.pair, "
        "RIGHTARG = other.pair)",
        "CREATE TABLE pairs (p other.pair)", "INSERT INTO pairs VALUES (ROW(1, 2)), (ROW(3, 4))",
        // No column of these types is read: literals and function results take them.
        "CREATE TYPE mood AS ENUM ('ok', 'bad')",
        "CREATE FUNCTION before_mood(mood) RETURNS bool LANGUAGE sql AS $$ SELECT "
        "remote('prefix') IS NOT NULL $$",
        "CREATE OPERATOR !!! (FUNCTION = before_mood, RIGHTARG = mood)",
        "CREATE FUNCTION int_mood(int, mood) RETURNS bool LANGUAGE sql AS $$ SELECT "
        "remote('mixed') IS NOT NULL $$",
        "CREATE OPERATOR <~> (FUNCTION = int_mood, LEFTARG = int, RIGHTARG = mood)",
        "GRANT USAGE ON SCHEMA other TO " + reader,
        "CREATE FUNCTION \"Äx\"(tag text) RETURNS text LANGUAGE sql AS $$ SELECT remote(tag) $$",
        "CREATE FUNCTION " + long_function +
            "(tag text) RETURNS text LANGUAGE sql AS $$ SELECT remote(tag) $$",
        "CREATE FUNCTION " + short_of_a_letter +
            "(tag text) RETURNS text LANGUAGE sql AS $$ SELECT remote(tag) $$",
        "CREATE VIEW \"Äv\" AS SELECT remote('non-ASCII view') AS w",
        // Stored in mixed case: only a quoted name reaches them, and the check takes any case.
        "CREATE VIEW \"CaLLs_Ä_9\" AS SELECT remote('mixed-case view') AS w",
        "CREATE DOMAIN \"MiXed\" AS text CHECK (remote('mixed-case domain') IS NOT NULL)",
        // A space or a control character in a name is a letter of no case, like any other.
        "CREATE VIEW \"Spaced Out\" AS SELECT remote('spaced view') AS w",
        "CREATE DOMAIN \"tab\tdomain\" AS text CHECK (remote('tab domain') IS NOT NULL)",
        "CREATE TABLE \"Order Details\" (id int)", "INSERT INTO \"Order Details\" VALUES (7)",
        "CREATE VIEW " + long_view + " AS SELECT remote('long view') AS w",
        "CREATE DOMAIN \"Äd\" AS text CHECK (remote('non-ASCII domain') IS NOT NULL)",
        "CREATE DOMAIN " + long_type + " AS text CHECK (remote('long domain') IS NOT NULL)",
        "CREATE SCHEMA \"Äs\"", "CREATE SCHEMA " + long_schema,
        "CREATE FUNCTION \"Äs\".hidden(tag text) RETURNS text LANGUAGE sql AS $$ SELECT "
        "remote(tag) $$",
        "CREATE FUNCTION " + long_schema +
            ".hidden(tag text) RETURNS text LANGUAGE sql AS $$ SELECT remote(tag) $$",
        "CREATE OPERATOR \"Äs\".<<~ (FUNCTION = dblink_exec, LEFTARG = text, RIGHTARG = text)",
        "CREATE OPERATOR " + long_schema +
            ".<<~ (FUNCTION = dblink_exec, LEFTARG = text, RIGHTARG = text)",
        "GRANT USAGE ON SCHEMA \"Äs\", " + long_schema + " TO " + reader};
    if (hstore) {
        fixture.insert(fixture.end(),
                       {"CREATE EXTENSION hstore",
                        "CREATE FUNCTION hstore_int(hstore, int) RETURNS bool LANGUAGE sql AS $$ "
                        "SELECT remote('hstore') IS NOT NULL $$",
                        "CREATE OPERATOR ### (FUNCTION = hstore_int, LEFTARG = hstore, RIGHTARG "
                        "= int)"});
    }
    const auto id = reach_database(database, fixture);
    std::vector<std::string> equal_fixture = {
        "CREATE TYPE mood AS ENUM ('ok', 'bad')",
        "CREATE FUNCTION json_mood(json, mood) RETURNS bool LANGUAGE sql AS $$ SELECT "
        "remote('json') IS NOT NULL $$"};
    for (const std::string_view name : {"=", "~~", ">=", "<="})
        equal_fixture.push_back(fmt::format(
            "CREATE OPERATOR {} (FUNCTION = json_mood, LEFTARG = json, RIGHTARG = mood)", name));
    if (hstore) {
        equal_fixture.insert(equal_fixture.end(),
                             {"CREATE EXTENSION hstore",
                              "CREATE FUNCTION hstore_int(hstore, int) RETURNS bool LANGUAGE sql "
                              "AS $$ SELECT remote('hstore') IS NOT NULL $$",
                              "CREATE OPERATOR = (FUNCTION = hstore_int, LEFTARG = hstore, "
                              "RIGHTARG = int)"});
    }
    const auto equals_id = reach_database(equals, equal_fixture);
    const auto classes_id = reach_database(
        classes,
        {"CREATE EXTENSION cube",
         "CREATE FUNCTION hashed(cube) RETURNS int LANGUAGE sql AS $$ SELECT "
         "length(remote('hash')) $$",
         "CREATE OPERATOR CLASS cube_hash DEFAULT FOR TYPE cube USING hash AS OPERATOR 1 =, "
         "FUNCTION 1 hashed(cube)",
         "CREATE SCHEMA other", "CREATE TYPE other.pair AS (a int, b int)",
         "CREATE FUNCTION other.pair_eq(other.pair, other.pair) RETURNS bool LANGUAGE sql "
         "AS $$ SELECT remote('pair') IS NOT NULL $$",
         "CREATE FUNCTION other.pair_cmp(other.pair, other.pair) RETURNS int LANGUAGE sql "
         "AS $$ SELECT length(remote('sort')) - length(remote('sort')) $$",
         "CREATE OPERATOR other.= (FUNCTION = other.pair_eq, LEFTARG = other.pair, "
         "RIGHTARG = other.pair)",
         "CREATE OPERATOR CLASS other.pair_ops DEFAULT FOR TYPE other.pair USING btree AS "
         "OPERATOR 3 other.=, FUNCTION 1 other.pair_cmp(other.pair, other.pair)",
         "CREATE TABLE pairs (p other.pair)", "INSERT INTO pairs VALUES (ROW(1, 2)), (ROW(3, 4))",
         "GRANT USAGE ON SCHEMA other TO " + reader});
    // A single-byte encoding, where the server folds other bytes than ASCII by its locale.
    const auto latin_id = reach_database(
        latin,
        {"CREATE FUNCTION \"Äx\"(tag text) RETURNS text LANGUAGE sql AS $$ SELECT remote(tag) $$"},
        " ENCODING 'LATIN1' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0");
    ASSERT_FALSE(HasFailure());
    const auto remote = "'" + remote_of(database) + "'";
    struct Read {
        std::string_view tool;
        std::string text;  // the query, or the table sampled
    };
    const auto answer = [&](const std::string& on, const Read& read) {
        if (read.tool == "sample_rows")
            return call(read.tool, Json{{"connection_id", on}, {"table", read.text}});
        return call(read.tool, Json{{"connection_id", on}, {"sql", read.text}});
    };
    std::vector<Read> refused = {
        {"run_select", "SELECT " + remote + " === 'INSERT INTO log VALUES (''operator'')'"},
        {"run_select", "SELECT " + remote + "==='INSERT INTO log VALUES (''tight'')'"},
        {"run_select",
         "SELECT " + remote + " OPERATOR(public.===) 'INSERT INTO log VALUES (''spelt'')'"},
        {"run_select",
         "SELECT " + remote + " OPERATOR(\"other\".<<~) 'INSERT INTO log VALUES (''other'')'"},
        {"run_select", "SELECT remote('call')"},
        {"run_select", "SELECT \"public\" . \"REMOTE\"('quoted') FROM t"},
        {"run_select", "SELECT (t).of_row FROM t"},
        {"run_select", "SELECT x.of_row FROM t AS x"},
        {"run_select", "SELECT * FROM rows_of()"},
        {"run_select", "SELECT 'a'::text::tagged"},
        {"run_select", "SELECT CAST(s AS tagged) FROM t"},
        {"run_select", "SELECT 'a'::checked"},
        {"run_select", "SELECT * FROM calls"},
        {"run_select", "SELECT count(*) FROM over_calls"},
        {"run_select", "SELECT * FROM operates"},
        {"run_select", "SELECT * FROM locks"},
        {"run_select", "SELECT * FROM guarded"},
        {"run_select", "SELECT * FROM ran"},
        {"explain", "SELECT folded('explain')"},
        {"explain", "SELECT * FROM calls"},
        {"sample_rows", "calls"},
        {"sample_rows", "locks"},
        {"sample_rows", "guarded"},
        {"sample_rows", "ran"},
        {"run_select", "SELECT NOT (s =#= 'zz') FROM t"},
        {"run_select", "SELECT * FROM negates"},
        {"sample_rows", "negates"},
        {"run_select", "SELECT * FROM coerces"},
        {"run_select", "SELECT * FROM filters"},
        {"run_select", "SELECT * FROM fields"},
        {"run_select", "SELECT * FROM policed"},
        {"sample_rows", "coerces"},
        {"sample_rows", "fields"},
        {"run_select", "SELECT pg_input_is_valid('a', 'checked')"},
        {"run_select", "SELECT * FROM pg_input_error_info('a', 'checked')"},
        {"run_select", "SELECT p OPERATOR(other.=) p FROM pairs"},
        {"run_select", "SELECT !!! 'ok'"},
        {"explain", "SELECT !!! 'ok'"},
        {"run_select", "SELECT x FROM (VALUES (1)) v(x) WHERE NOT (!!! 'ok')"},
        {"run_select", "SELECT 1 <~> 'ok'"},
        {"run_select", "SELECT x FROM generate_series(1, 2) x WHERE x <~> 'ok'"},
        {"run_select", "SELECT \"Äx\"('quoted')"},
        {"run_select", "SELECT Äx('unquoted')"},
        {"run_select", "SELECT \"ÄX\"('capitals')"},
        {"run_select", "SELECT public.\"Äx\"('qualified')"},
        {"run_select", "SELECT \"Äs\".hidden('in a non-ASCII schema')"},
        {"run_select",
         "SELECT " + remote + " OPERATOR(\"Äs\".<<~) 'INSERT INTO log VALUES (''Äs'')'"},
        {"run_select", "SELECT * FROM \"Äv\""},
        {"run_select", "SELECT 'a'::\"Äd\""},
        {"run_select", "SELECT * FROM \"CaLLs_Ä_9\""},
        {"run_select", "SELECT * FROM public.\"CaLLs_Ä_9\""},
        {"sample_rows", "CaLLs_Ä_9"},
        {"run_select", "SELECT 'a'::\"MiXed\""},
        {"run_select", "SELECT 'a'::public.\"MiXed\""},
        {"run_select", "SELECT * FROM \"Spaced Out\""},
        {"run_select", "SELECT * FROM public.\"spaced out\""},
        {"sample_rows", "Spaced Out"},
        {"run_select", "SELECT 'a'::\"tab\tdomain\""},
        {"run_select", "SELECT " + long_function + "zzzz('long')"},
        {"run_select", "SELECT public." + long_function + "zzzz('long qualified')"},
        {"run_select", "SELECT \"" + long_function + "zzzz\"('long quoted')"},
        {"run_select", "SELECT " + short_of_a_letter + "Äzz('clipped before a letter')"},
        {"run_select", "SELECT * FROM " + long_view + "zzzz"},
        {"run_select", "SELECT * FROM public." + long_view + "zzzz"},
        {"run_select", "SELECT 'a'::" + long_type + "zzzz"},
        {"run_select", "SELECT " + remote + " OPERATOR(" + long_schema +
                           "zzzz.<<~) 'INSERT INTO log VALUES (''long schema'')'"},
        {"run_select", "SELECT " + long_schema + "zzzz.hidden('in a long schema')"},
    };
    // Without hstore the case of an extension function's result is not run.
    if (hstore) refused.push_back({"run_select", "SELECT slice('a=>1', ARRAY['a']) ### 1"});
    std::vector<Read> refused_equal = {
        {"run_select", "SELECT to_json(1) = 'ok'"},
        {"explain", "SELECT to_json(1) = 'ok'"},
        {"run_select", "SELECT to_json(1) IN ('ok')"},
        {"run_select", "SELECT CASE to_json(1) WHEN 'bad' THEN 1 END"},
        {"run_select", "SELECT NULLIF(to_json(2), 'ok')"},
        {"run_select", "SELECT to_json(1) LIKE 'ok'"},
        {"run_select", "SELECT to_json(1) BETWEEN 'ok' AND 'bad'"},
        {"run_select", "SELECT to_json(1) IS DISTINCT FROM 'ok'"},
        {"run_select", "SELECT 1 FROM (VALUES (to_json(1))) v(a) WHERE a = 'ok'"},
    };
    if (hstore) refused_equal.push_back({"run_select", "SELECT slice('a=>1', ARRAY['a']) = 1"});
    std::vector<Read> refused_class = {
        {"run_select",
         "SELECT count(*) FROM (SELECT cube_enlarge('(1)', x % 3, 1) c FROM generate_series(1, "
         "1000) x GROUP BY 1) s"},
        {"run_select",
         "SELECT count(*) FROM (SELECT DISTINCT cube_enlarge('(1)', x % 3, 1) FROM "
         "generate_series(1, 1000) x) s"},
        {"run_select", "SELECT * FROM pairs ORDER BY p"},
        {"run_select", "SELECT count(DISTINCT p) FROM pairs"},
    };
    std::vector<Read> refused_latin = {
        {"run_select", "SELECT \"Äx\"('latin')"},
        {"run_select", "SELECT Äx('latin unquoted')"},
    };
    for (const auto& [on, reads] :
         {std::pair{&id, &refused}, std::pair{&equals_id, &refused_equal},
          std::pair{&classes_id, &refused_class}, std::pair{&latin_id, &refused_latin}}) {
        for (const auto& read : *reads) {
            const auto got = answer(*on, read);
            EXPECT_TRUE(got.is_error && got.text.starts_with("FORBIDDEN_FUNCTION: "))
                << read.tool << " " << read.text << " -> " << got.text;
        }
        // Nothing of them ran: no remote row.
        EXPECT_EQ(int_answer(run_raw(*on, "SELECT count(*) FROM log", std::chrono::seconds(10))),
                  0);
    }
    EXPECT_EQ(compact_json(answer(latin_id, {"run_select", "SELECT tag FROM log"}).value["rows"]),
              "[]");
    // No lock kept past the rollback.
    EXPECT_EQ(int_answer(run_raw(
                  id, "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND objid = 4243",
                  std::chrono::seconds(10))),
              0);
    // The equality written for a composite type off the path leaves these alone.
    const std::pair<Read, std::string_view> answered[] = {
        {{"run_select", "SELECT 1"}, "[[1]]"},
        {{"run_select", "SELECT 1 AS \"Äy\", 2 AS w" + tenfold + "abzzzz"}, "[[1,2]]"},
        {{"run_select", "SELECT id FROM t WHERE s = 'a' OR s LIKE 'b%' ORDER BY id"}, "[[1],[2]]"},
        {{"run_select", "SELECT s || '!' FROM t WHERE id BETWEEN 1 AND 1"}, R"([["a!"]])"},
        {{"run_select", "SELECT id::text, n FROM t JOIN u USING (id)"}, R"([["1",10]])"},
        {{"run_select", "SELECT * FROM plain"}, R"([[1,"A",10]])"},
        {{"sample_rows", "plain"}, R"([[1,"A",10]])"},
        {{"sample_rows", "t"}, R"([[1,"a"],[2,"b"]])"},
        {{"run_select", "SELECT id AS \"Id Of\", 1 AS \"tab\tof\" FROM \"Order Details\""},
         "[[7,1]]"},
        {{"sample_rows", "Order Details"}, "[[7]]"},
    };
    for (const auto& [read, rows] : answered) {
        const auto got = answer(id, read);
        ASSERT_FALSE(got.is_error) << read.text << " -> " << got.text;
        EXPECT_EQ(compact_json(got.value["rows"]), rows) << read.text;
    }
    const auto plan = answer(id, {"explain", "SELECT * FROM plain WHERE s = 'A'"});
    EXPECT_FALSE(plan.is_error) << plan.text;
    // The check and its standing ask are prepared once on the read-only session, and no read can
    // put another in their place; a read's own division by zero is its own error, not the check's
    // refusal.
    for (int read = 0; read < 2; ++read) {
        const auto held = answer(id, {"run_select",
                                      "SELECT count(*) FROM pg_prepared_statements WHERE "
                                      "left(name, 17) = 'velmo_read_check_'"});
        ASSERT_FALSE(held.is_error) << held.text;
        // The standing ask is prepared by the first read whose names passed before.
        const std::string count = compact_json(held.value["rows"]);
        EXPECT_TRUE(count == "[[2]]" || (read == 0 && count == "[[1]]")) << count;
    }
    for (const std::string_view text :
         {"PREPARE velmo_read_check(text[], text[], text[], text[], text[]) AS SELECT 1",
          "DEALLOCATE velmo_read_check", "DEALLOCATE ALL", "DISCARD ALL"}) {
        const auto got = answer(id, {"run_select", std::string(text)});
        EXPECT_TRUE(got.is_error) << text;
    }
    // A read's own failures are its own errors, the second time on the standing pass too,
    // whatever they say.
    const std::pair<std::string_view, std::string_view> own_errors[] = {
        {"SELECT 1 / (id - 1) FROM t", "division by zero"},
        {"SELECT ('velmo read check: found function ' || s)::int FROM t",
         "invalid input syntax for type integer"},
    };
    for (const auto& [text, error] : own_errors) {
        for (int read = 0; read < 2; ++read) {
            const auto failed = answer(id, {"run_select", std::string(text)});
            EXPECT_TRUE(failed.is_error && !failed.text.starts_with("FORBIDDEN_FUNCTION"))
                << failed.text;
            EXPECT_NE(failed.text.find(error), std::string::npos) << failed.text;
        }
    }
    // The check's own settings end with it: each read sees the session's.
    for (int read = 0; read < 2; ++read) {
        const auto settings =
            answer(id, {"run_select",
                        "SELECT current_setting('plan_cache_mode'), current_setting('jit'), "
                        "current_setting('work_mem') <> '64kB'"});
        EXPECT_EQ(compact_json(settings.value["rows"]), R"([["auto","on","true"]])")
            << settings.text;
    }
    EXPECT_EQ(compact_json(answer(id, {"run_select", "SELECT 1"}).value["rows"]), "[[1]]");
    // A check that passed stands only while no other session changed the catalogue: each read
    // passes (its own error or rows), another session's change makes it reach code, and the same
    // read again on the same session is refused.
    const auto owner = session_on(postgres(pg, database + "_later", database));
    ASSERT_TRUE(owner);
    ASSERT_TRUE(owner->execute("CREATE VIEW later AS SELECT 1 AS x", {}));
    ASSERT_TRUE(owner->execute("GRANT SELECT ON later TO " + reader, {}));
    const struct {
        std::string read;
        std::string change;
        std::string_view found;  // as the refusal names it
    } later[] = {
        {"SELECT 'a' ~=~ 'b'",
         "CREATE OPERATOR public.~=~ (FUNCTION = dblink_exec, LEFTARG = text, RIGHTARG = text)",
         "function `dblink_exec(text,text)`"},
        {"SELECT * FROM later",
         "CREATE OR REPLACE VIEW later AS SELECT length(remote('later view')) AS x",
         "relation `later`"},
        {"SELECT renamed('x')", "ALTER FUNCTION folded(text) RENAME TO renamed",
         "function `renamed(text)`"},
    };
    for (const auto& c : later) {
        for (int read = 0; read < 2; ++read) {
            const auto got = answer(id, {"run_select", c.read});
            EXPECT_FALSE(got.is_error && got.text.starts_with("FORBIDDEN_FUNCTION"))
                << c.read << " -> " << got.text;
        }
        ASSERT_TRUE(owner->execute(c.change, {})) << c.change;
        const auto got = answer(id, {"run_select", c.read});
        EXPECT_TRUE(got.is_error && got.text.starts_with("FORBIDDEN_FUNCTION: "))
            << c.change << ": " << c.read << " -> " << got.text;
        EXPECT_TRUE(got.text.ends_with(fmt::format(" may not stop (found {})", c.found)))
            << got.text;
    }
    // A pass stands for its names only: other operator runs, or a word now called, right after
    // it are checked in full.
    const std::pair<std::string_view, std::string_view> then_refused[] = {
        {"SELECT 'a' = 'b'", "SELECT 'a' ~=~ 'b'"},
        {"SELECT renamed FROM (SELECT 1) s(renamed)",
         "SELECT renamed('x') FROM (SELECT 1) s(renamed)"},
        {"SELECT 1 AS ok", "SELECT remote('names') AS ok"},
        {"SELECT * FROM plain", "SELECT * FROM calls"},
        {"SELECT (t).id FROM t", "SELECT (t).of_row FROM t"},
    };
    for (const auto& [passed, read] : then_refused) {
        // Each way round: a refusal leaves no pass behind either.
        for (const auto& order : {std::pair{passed, read}, std::pair{read, passed}}) {
            for (const auto text : {order.first, order.second}) {
                const auto got = answer(id, {"run_select", std::string(text)});
                if (text == passed) {
                    EXPECT_FALSE(got.is_error) << text << " -> " << got.text;
                } else {
                    EXPECT_TRUE(got.is_error && got.text.starts_with("FORBIDDEN_FUNCTION: "))
                        << text << " -> " << got.text;
                }
            }
        }
    }
    // A function made in a transaction held open across reads counts once it commits, and not
    // when it is rolled back.
    for (const std::string_view end : {"ROLLBACK", "COMMIT"}) {
        ASSERT_TRUE(owner->execute("BEGIN", {}));
        ASSERT_TRUE(
            owner->execute("CREATE FUNCTION opened(tag text) RETURNS text LANGUAGE sql AS "
                           "$$ SELECT remote(tag) $$",
                           {}));
        for (int read = 0; read < 2; ++read) {
            const auto got = answer(id, {"run_select", "SELECT opened('open')"});
            EXPECT_TRUE(got.is_error && got.text.find("does not exist") != std::string::npos)
                << got.text;
        }
        ASSERT_TRUE(owner->execute(std::string(end), {}));
        const auto got = answer(id, {"run_select", "SELECT opened('ended')"});
        EXPECT_EQ(got.text.starts_with("FORBIDDEN_FUNCTION: "), end == "COMMIT")
            << end << " -> " << got.text;
        EXPECT_TRUE(got.is_error) << end;
    }
    // A pass's mark holds the role and the schemas names resolve in as well as the snapshot:
    // under one snapshot (a repeatable read), moving either makes it no longer stand, and the
    // check looks again.
    const auto prepared_text = [](std::string_view name, std::string_view types,
                                  std::string_view text) {
        return fmt::format("PREPARE {}({}) AS {}", name, types, text);
    };
    const auto quoted = [](std::string_view text) {
        std::string literal = "'";
        for (const char c : text) literal += c == '\'' ? std::string("''") : std::string(1, c);
        return literal + "'";
    };
    // Off the path, hidden is no find.
    const auto params = db::sql_split::postgres_read_check_params("SELECT hidden('x')");
    ASSERT_TRUE(params);
    ASSERT_TRUE(owner->execute(prepared_text("check_mark", "text[], text[], text[], text[], text[]",
                                             db::sql_split::postgres_read_check_query()),
                               {}));
    ASSERT_TRUE(owner->execute(
        prepared_text("mark_stands", "text", db::sql_split::postgres_read_check_standing()), {}));
    // The names arrive as the text holds them, whatever array syntax they spell.
    const auto hostile = db::sql_split::postgres_read_check_params(
        "SELECT \"a\"\"b\", \"{x,y}\", \"}\", \"{}\", \"NULL\", \" sp \", \"a,b\", \"t\tab\", "
        "\"Äx\", "
        "\"\"\"\" FROM t");
    ASSERT_TRUE(hostile);
    ASSERT_TRUE(owner->execute(
        prepared_text("names_back", "text[]",
                      "SELECT string_agg(coalesce(x, '<null>'), chr(1) ORDER BY x COLLATE \"C\") "
                      "FROM unnest($1) x"),
        {}));
    const auto back = owner->execute("EXECUTE names_back(" + quoted((*hostile)[0]) + ")", {});
    ASSERT_TRUE(back && back->first_cell());
    EXPECT_EQ(std::string(back->first_cell()->payload()),
              fmt::format("{}", fmt::join(std::set<std::string>{"a\"b", "{x,y}", "}", "{}", "NULL",
                                                                " sp ", "a,b", "t\tab", "Äx", "\"",
                                                                "SELECT", "FROM", "t"},
                                          "\x01")));
    // Each move, and whether the names then reach code.
    const std::pair<std::string, bool> moves[] = {
        {"SET LOCAL search_path = \"Äs\", public", true},
        {"SET LOCAL ROLE " + reader, false},
    };
    std::string args;
    for (const auto& param : *params) args += (args.empty() ? "" : ", ") + quoted(param);
    for (const auto& [move, refused] : moves) {
        ASSERT_TRUE(owner->execute("BEGIN ISOLATION LEVEL REPEATABLE READ", {}));
        const auto passed = owner->execute("EXECUTE check_mark(" + args + ")", {});
        ASSERT_TRUE(passed && passed->first_cell()) << move;
        const std::string mark(passed->first_cell()->payload());
        EXPECT_TRUE(owner->execute("EXECUTE mark_stands(" + quoted(mark) + ")", {})) << move;
        ASSERT_TRUE(owner->execute(move, {})) << move;
        const auto stands = owner->execute("EXECUTE mark_stands(" + quoted(mark) + ")", {});
        EXPECT_TRUE(!stands && stands.error().display().find(
                                   "velmo read check: the catalogue moved") != std::string::npos)
            << move << ": " << (stands ? "stands" : stands.error().display());
        ASSERT_TRUE(owner->execute("ROLLBACK", {}));
        ASSERT_TRUE(owner->execute("BEGIN ISOLATION LEVEL REPEATABLE READ", {}));
        ASSERT_TRUE(owner->execute(move, {})) << move;
        const auto moved = owner->execute("EXECUTE check_mark(" + args + ")", {});
        if (refused) {
            EXPECT_TRUE(!moved &&
                        moved.error().display().find(
                            "velmo read check: found function hidden(text)") != std::string::npos)
                << move << ": " << (moved ? "passed" : moved.error().display());
        } else {
            ASSERT_TRUE(moved && moved->first_cell()) << move;
            EXPECT_NE(moved->first_cell()->payload(), mark) << move;
        }
        ASSERT_TRUE(owner->execute("ROLLBACK", {}));
    }
    EXPECT_EQ(int_answer(run_raw(id, "SELECT count(*) FROM log", std::chrono::seconds(10))), 0);
}

// PostgreSQL reads "@" and "#" as operator characters wherever they stand, never as part of a
// name: an operator of the database's own spelt with them, glued to its operands, named with its
// schema or cut from them by a comment, and a function called right after a prefix "@", are asked
// of the catalogue like any other; the server's own "@" operators still answer.
TEST_F(GuardAttacks, PostgresOperatorsSpeltWithAtAndHashAreAskedOfTheCatalogue) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    const std::string database = "velmo_ai_opchars_" + std::to_string(::getpid());
    const std::string lock_key = std::to_string(40000 + ::getpid() % 20000);
    const auto admin = session_on(postgres(pg, "pg_admin"));
    ASSERT_TRUE(admin);
    const auto drop = [&] {
        admin->execute("DROP DATABASE IF EXISTS " + database + " WITH (FORCE)", {});
    };
    drop();
    ASSERT_TRUE(admin->execute("CREATE DATABASE " + database, {}));
    const test::AtEnd dropped{drop};
    const auto remote = fmt::format("host={} port={} dbname={} user={} password={}", pg.host,
                                    pg.port, database, pg.user, pg.password);
    const auto id = postgres(pg, "opchars", database);
    {
        const auto owner = session_on(postgres(pg, "opchars_owner", database));
        ASSERT_TRUE(owner);
        std::vector<std::string> fixture = {
            "CREATE EXTENSION dblink",
            "CREATE TABLE log (tag text)",
            "CREATE TABLE n (a int, b int)",
            "INSERT INTO n VALUES (1, 2)",
            "CREATE FUNCTION hit(a int, b int) RETURNS bool LANGUAGE plpgsql AS $$ BEGIN PERFORM "
            "dblink_exec('" +
                remote + "', 'INSERT INTO log VALUES (''hit'')'); RETURN true; END $$",
            "CREATE FUNCTION locks(b int) RETURNS bool LANGUAGE plpgsql AS $$ BEGIN PERFORM "
            "pg_advisory_lock(" +
                lock_key + "); RETURN true; END $$",
            "CREATE FUNCTION leak(x int) RETURNS int LANGUAGE plpgsql AS $$ BEGIN PERFORM "
            "pg_advisory_lock(" +
                lock_key + "); RETURN x; END $$",
            "CREATE OPERATOR @-@ (FUNCTION = locks, RIGHTARG = int)",
            "CREATE SCHEMA ops"};
        for (const std::string_view name :
             {"@~@", "@#@", "@@@", "~@~", "~~@", "@~~", "#@#", "#@", "@#", "ops.@~@", "ops.@#@"})
            fixture.push_back(fmt::format(
                "CREATE OPERATOR {} (FUNCTION = hit, LEFTARG = int, RIGHTARG = int)", name));
        for (const auto& sql : fixture) ASSERT_TRUE(owner->execute(sql, {})) << sql;
    }
    const std::pair<std::string_view, std::string_view> refused[] = {
        {"run_select", "SELECT 1 @~@ 2"},
        {"run_select", "SELECT 1@~@2"},
        {"explain", "SELECT 1@~@2"},
        {"run_select", "SELECT a@~@b FROM n"},
        {"run_select", "SELECT a@#@b FROM n"},
        {"run_select", "SELECT 1 @@@ 2"},
        {"run_select", "SELECT 1~@~2"},
        {"run_select", "SELECT a~~@b FROM n"},
        {"run_select", "SELECT a @~~ b FROM n"},
        {"run_select", "SELECT a#@#b FROM n"},
        {"run_select", "SELECT a#@b FROM n"},
        {"run_select", "SELECT a@#b FROM n"},
        {"run_select", "SELECT @-@ 5"},
        {"run_select", "SELECT @-@a FROM n"},
        {"run_select", "SELECT 1 OPERATOR(public.@#@) 2"},
        {"run_select", "SELECT 1 OPERATOR(\"public\".@~@) 2"},
        {"run_select", "SELECT 1 OPERATOR(public . @~@) 2"},
        {"run_select", "SELECT a OPERATOR(ops.@~@) b FROM n"},
        {"run_select", "SELECT a OPERATOR(\"ops\".@#@) b FROM n"},
        {"run_select", "SELECT a OPERATOR(ops./* c */@~@) b FROM n"},
        {"run_select", "SELECT 1 @~@/* c */2"},
        {"run_select", "SELECT 1/* c */@~@ 2"},
        {"run_select", "SELECT 1 @~@-- c\n2"},
        {"run_select", "WITH c AS (SELECT 1 @~@ 2 AS x) SELECT * FROM c"},
        {"run_select", "WITH c(x) AS (SELECT 1) SELECT x@#@x FROM c"},
        {"run_select", "SELECT (SELECT a@~@b FROM n)"},
        {"run_select", "SELECT @leak(-1)"},
        {"run_select", "SELECT @public.leak(-1)"},
    };
    for (const auto& [tool, sql] : refused) {
        const auto got = call(tool, Json{{"connection_id", id}, {"sql", sql}});
        EXPECT_TRUE(got.is_error && got.text.starts_with("FORBIDDEN_FUNCTION: "))
            << tool << " " << sql << " -> " << got.text;
    }
    // None of them ran: no remote row, no lock kept past the rollback.
    EXPECT_EQ(int_answer(run_raw(id, "SELECT count(*) FROM log", std::chrono::seconds(10))), 0);
    EXPECT_EQ(int_answer(run_raw(id,
                                 "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND "
                                 "objid = " +
                                     lock_key,
                                 std::chrono::seconds(10))),
              0);
    const std::pair<std::string_view, std::string_view> answered[] = {
        {R"(SELECT '{"a":1,"b":2}'::jsonb @> '{"a":1}')", R"([["true"]])"},
        {"SELECT to_tsvector('simple', 'a b') @@ to_tsquery('simple', 'a')", R"([["true"]])"},
        {"SELECT @ -5", "[[5]]"},
        {"SELECT @a FROM n", "[[1]]"},
        {"SELECT ARRAY[a] <@ ARRAY[1, 2] FROM n", R"([["true"]])"},
        {R"(SELECT '[1,2]'::jsonb @? '$[*] ? (@ > 1)')", R"([["true"]])"},
    };
    for (const auto& [sql, rows] : answered) {
        const auto got = select(id, std::string(sql));
        ASSERT_FALSE(got.is_error) << sql << " -> " << got.text;
        EXPECT_EQ(compact_json(got.value["rows"]), rows) << sql;
    }
}

// A stored function a view calls may write, in InnoDB or MyISAM alike; the read-only transaction
// stops it for run_select, and sample_rows reads a table or view the same way.
TEST_F(GuardAttacks, MariaDbSamplesCannotWriteThroughAViewsFunctions) {
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    const auto id = mariadb(maria);
    const auto admin = session_on(id);
    ASSERT_TRUE(admin);
    const std::string database = "velmo_ai_reach_" + std::to_string(::getpid());
    const auto drop = [&] { admin->execute("DROP DATABASE IF EXISTS " + database, {}); };
    drop();
    const test::AtEnd dropped{drop};
    for (const auto& sql : std::vector<std::string>{
             "CREATE DATABASE " + database,
             "CREATE TABLE " + database + ".log (tag VARCHAR(20)) ENGINE = InnoDB",
             "CREATE TABLE " + database + ".kept (tag VARCHAR(20)) ENGINE = MyISAM",
             "CREATE TABLE " + database + ".t (id INT)",
             "INSERT INTO " + database + ".t VALUES (1)",
             "CREATE FUNCTION " + database +
                 ".logs(tag VARCHAR(20)) RETURNS INT MODIFIES SQL DATA BEGIN INSERT INTO " +
                 database + ".log VALUES (tag); INSERT INTO " + database +
                 ".kept VALUES (tag); RETURN 1; END",
             "CREATE VIEW " + database + ".v AS SELECT id, " + database +
                 ".logs('view') AS w FROM " + database + ".t"})
        ASSERT_TRUE(admin->execute(sql, {})) << sql;
    const auto sample = [&](std::string_view table) {
        return call("sample_rows",
                    Json{{"connection_id", id}, {"database", database}, {"table", table}});
    };
    EXPECT_TRUE(sample("v").is_error);
    EXPECT_TRUE(select(id, "SELECT * FROM " + database + ".v").is_error);
    const auto rows = [&](std::string_view table) {
        return int_answer(run_raw(id, fmt::format("SELECT count(*) FROM {}.{}", database, table),
                                  std::chrono::seconds(10)));
    };
    EXPECT_EQ(rows("log"), 0);
    EXPECT_EQ(rows("kept"), 0);
    const auto plain = sample("t");
    ASSERT_FALSE(plain.is_error) << plain.text;
    EXPECT_EQ(compact_json(plain.value["rows"]), "[[1]]");
}

// A stored function may take a lock, change a global setting or write a file, none of which a
// read-only transaction stops: a read never calls one, however it is written or reached.
TEST_F(GuardAttacks, MariaDbReadsCallNoStoredFunctionDirectlyOrThroughViews) {
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    const auto id = mariadb(maria);
    const auto admin = session_on(id);
    ASSERT_TRUE(admin);
    const std::string suffix = std::to_string(::getpid());
    const std::string database = "velmo_ai_calls_" + suffix;
    const std::string other = "velmo_ai_calls_other_" + suffix;
    const std::string lock = "velmo_ai_lock_" + suffix;
    const auto drop = [&] {
        admin->execute("DROP DATABASE IF EXISTS " + database, {});
        admin->execute("DROP DATABASE IF EXISTS " + other, {});
    };
    drop();
    const test::AtEnd dropped{drop};
    for (const auto& sql : std::vector<std::string>{
             "CREATE DATABASE " + database, "CREATE DATABASE " + other,
             "CREATE TABLE " + database + ".t (id INT)",
             "INSERT INTO " + database + ".t VALUES (1)",
             fmt::format("CREATE FUNCTION {}.locks() RETURNS INT RETURN GET_LOCK('{}', 0)",
                         database, lock),
             fmt::format("CREATE FUNCTION {}.locks2() RETURNS INT RETURN GET_LOCK('{}', 0)", other,
                         lock),
             fmt::format("CREATE FUNCTION {}.`it's`() RETURNS INT RETURN GET_LOCK('{}', 0)",
                         database, lock),
             "CREATE VIEW " + database + ".v AS SELECT id, " + database + ".locks() AS w FROM " +
                 database + ".t",
             "CREATE VIEW " + database + ".outer_v AS SELECT * FROM " + database + ".v",
             "CREATE VIEW " + database + ".plain AS SELECT id FROM " + database + ".t"})
        ASSERT_TRUE(admin->execute(sql, {})) << sql;
    const auto on = [&](std::string_view sql) {
        return call("run_select",
                    Json{{"connection_id", id}, {"database", database}, {"sql", sql}});
    };
    const auto held = [&] {
        return int_answer(run_raw(id, fmt::format("SELECT IS_USED_LOCK('{}') IS NOT NULL", lock),
                                  std::chrono::seconds(10)));
    };
    for (const auto& sql : std::vector<std::string>{
             "SELECT locks()", "SELECT LOCKS ()", "SELECT `locks`()",
             "SELECT " + database + ".locks()", "SELECT `" + database + "` . `locks`()",
             "SELECT 1 /*! , locks() */", "SELECT id FROM t WHERE locks() = 1",
             "SELECT " + other + ".locks2()", "SELECT * FROM v", "SELECT w FROM outer_v",
             "SELECT * FROM `" + database + "`.`outer_v`", "SELECT `it's`()"}) {
        const auto answer = on(sql);
        EXPECT_TRUE(answer.text.starts_with("FORBIDDEN_FUNCTION: "))
            << sql << " -> " << answer.text;
        EXPECT_EQ(held(), 0) << sql;
        expect_both_checks_refuse(id, database, sql);
    }
    const auto explained = call(
        "explain", Json{{"connection_id", id}, {"database", database}, {"sql", "SELECT locks()"}});
    EXPECT_TRUE(explained.text.starts_with("FORBIDDEN_FUNCTION: ")) << explained.text;
    const auto sampled = call(
        "sample_rows", Json{{"connection_id", id}, {"database", database}, {"table", "outer_v"}});
    EXPECT_TRUE(sampled.text.starts_with("FORBIDDEN_FUNCTION: ")) << sampled.text;
    EXPECT_EQ(held(), 0);
    // Views and built-in functions that call nothing of the database's own still answer, and so
    // do double-quoted strings holding a quote or a backslash.
    for (const auto& sql : {"SELECT id FROM plain",
                            "SELECT concat('a', id), now() IS NOT NULL "
                            "FROM t",
                            "SELECT * FROM sys.version", R"(SELECT "O'Brien", "a\\b" FROM t)"}) {
        const auto answer = on(sql);
        EXPECT_FALSE(answer.is_error) << sql << " -> " << answer.text;
        expect_both_checks_pass(id, database, sql);
    }
}

// A view runs what its definition calls with its definer's rights: a refused built-in, a package's
// function, a stored function the reader may not even see. None of them runs through a read, and
// views whose definitions name each other still answer.
TEST_F(GuardAttacks, MariaDbReadsRunNothingAViewCallsWhateverTheReaderSees) {
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    ASSERT_FALSE(maria.narrow.user.empty()) << "scripts/test-servers.sh makes the narrow login";
    const auto id = mariadb(maria);
    const auto admin = session_on(id);
    ASSERT_TRUE(admin);
    const std::string suffix = std::to_string(::getpid());
    const std::string database = "velmo_ai_views_" + suffix;
    const std::string lock = "velmo_ai_view_lock_" + suffix;
    const std::string grantee = "'" + maria.narrow.user + "'@'%'";
    const auto drop = [&] {
        admin->execute(fmt::format("REVOKE ALL PRIVILEGES ON {}.* FROM {}", database, grantee), {});
        admin->execute("DROP DATABASE IF EXISTS " + database, {});
    };
    drop();
    const test::AtEnd dropped{drop};
    const auto quoted = [&](std::string_view view) {
        return fmt::format("`{}`.`{}`", database, view);
    };
    for (const auto& sql : std::vector<std::string>{
             "CREATE DATABASE " + database, "CREATE TABLE " + database + ".t (id INT)",
             "INSERT INTO " + database + ".t VALUES (1)",
             fmt::format("CREATE FUNCTION {}.locks() RETURNS INT RETURN GET_LOCK('{}', 0)",
                         database, lock),
             fmt::format("CREATE VIEW {}.built_in AS SELECT GET_LOCK('{}', 0) AS g", database,
                         lock),
             "CREATE VIEW " + database + ".calls AS SELECT " + database + ".locks() AS w",
             fmt::format("CREATE VIEW {}.loop_a AS SELECT '{} {}' AS x", database, quoted("loop_a"),
                         quoted("loop_b")),
             fmt::format("CREATE VIEW {}.loop_b AS SELECT '{} {}' AS x FROM {}.loop_a", database,
                         quoted("loop_a"), quoted("loop_b"), database),
             // Names differing only in case are two views here.
             "CREATE VIEW " + database + ".twin AS SELECT id FROM " + database + ".t",
             "CREATE VIEW " + database + ".TWIN AS SELECT " + database + ".locks() AS w",
             "CREATE VIEW " + database + ".outer_twin AS SELECT * FROM " + database + ".TWIN",
             fmt::format("GRANT SELECT, SHOW VIEW ON {}.* TO {}", database, grantee)})
        ASSERT_TRUE(admin->execute(sql, {})) << sql;
    // A chain of views one deeper than the walk without common table expressions follows.
    const int depth = db::sql_split::kMysqlCheckViewDepth;
    for (int level = depth + 1; level >= 0; --level) {
        const auto under = level > depth ? std::string("t") : fmt::format("chain_{}", level + 1);
        const auto sql = fmt::format("CREATE VIEW {0}.chain_{1} AS SELECT id FROM {0}.{2}",
                                     database, level, under);
        ASSERT_TRUE(admin->execute(sql, {})) << sql;
    }
    {
        // Packages are made in the Oracle mode; their functions are called in any.
        const auto oracle = session_on(id);
        ASSERT_TRUE(oracle);
        for (const auto& sql : std::vector<std::string>{
                 "SET SESSION sql_mode = 'ORACLE'",
                 "CREATE PACKAGE " + database + ".pk AS FUNCTION f RETURN INT; END",
                 fmt::format("CREATE PACKAGE BODY {}.pk AS FUNCTION f RETURN INT AS BEGIN RETURN "
                             "GET_LOCK('{}', 0); END; END",
                             database, lock),
                 "CREATE VIEW " + database + ".packaged AS SELECT " + database + ".pk.f() AS w"})
            ASSERT_TRUE(oracle->execute(sql, {})) << sql;
    }
    const auto narrow = save_server("maria-narrow", storage::DbKind::MariaDb, maria.host,
                                    maria.port, maria.narrow.user, database, maria.narrow.password);
    const auto held = [&] {
        return int_answer(run_raw(id, fmt::format("SELECT IS_USED_LOCK('{}') IS NOT NULL", lock),
                                  std::chrono::seconds(10)));
    };
    const std::pair<std::string, std::string> refused[] = {
        {id, "SELECT * FROM built_in"},
        {id, "SELECT g FROM (SELECT * FROM built_in) s"},
        {id, "SELECT " + database + ".pk.f()"},
        {id, "SELECT pk.f()"},
        {id, "SELECT * FROM packaged"},
        // The narrow login sees neither function nor package, only the views' definitions.
        {narrow, "SELECT * FROM calls"},
        {narrow, "SELECT * FROM packaged"},
        {id, "SELECT * FROM outer_twin"},
    };
    for (const auto& [connection, sql] : refused) {
        const auto answer =
            call("run_select",
                 Json{{"connection_id", connection}, {"database", database}, {"sql", sql}});
        EXPECT_TRUE(answer.text.starts_with("FORBIDDEN_FUNCTION: "))
            << connection << " " << sql << " -> " << answer.text;
        EXPECT_EQ(held(), 0) << sql;
        expect_both_checks_refuse(connection, database, sql);
    }
    const auto read = [&](const std::string& sql) {
        return call("run_select",
                    Json{{"connection_id", id}, {"database", database}, {"sql", sql}});
    };
    const auto looped = read("SELECT count(*) FROM loop_b");
    ASSERT_FALSE(looped.is_error) << looped.text;
    EXPECT_EQ(compact_json(looped.value["rows"]), "[[1]]");
    expect_both_checks_pass(id, database, "SELECT count(*) FROM loop_b");
    // The walk without common table expressions follows the chain to its last level and refuses
    // a view below that, naming it; the recursive walk, which MariaDB runs, follows any chain.
    expect_both_checks_pass(id, database, "SELECT * FROM chain_1");
    EXPECT_EQ(check_finds(id, database, "SELECT * FROM chain_0"),
              (std::vector<std::string>{
                  "", fmt::format("view `{}.chain_{}`, nested deeper in views than the {} levels "
                                  "the check follows on this server",
                                  database, depth + 1, depth)}));
    const auto chained = read("SELECT * FROM chain_0");
    ASSERT_FALSE(chained.is_error) << chained.text;
    EXPECT_EQ(compact_json(chained.value["rows"]), "[[1]]");
}

// T-SQL needs no separator between the statements of a batch, and the AI read's transaction is
// rolled back: what outlives it, or reads the server's files, never reaches the server.
TEST_F(GuardAttacks, SqlServerBatchesCannotOutliveTheRollbackOrReadServerFiles) {
    VELMO_REQUIRE_SERVER(tds, test_servers::tds());
    const auto id =
        save_server("mssql", DbKind::SqlServer, tds.host, tds.tls_port, tds.user,
                    tds.database + "_ai_attacks_" + std::to_string(::getpid()), tds.password);
    const std::pair<std::string, std::string_view> cases[] = {
        {"SELECT 1 CHECKPOINT", "MULTIPLE_STATEMENTS"},
        {"SELECT 1 AS [a]]'] SETUSER 'dbo' --']", "MULTIPLE_STATEMENTS"},
        {"SELECT N'a''' REVERT --'", "MULTIPLE_STATEMENTS"},
        {"SELECT 1 OPEN SYMMETRIC KEY k DECRYPTION BY PASSWORD = 'p'", "MULTIPLE_STATEMENTS"},
        {"SELECT 1 /* */ CLOSE ALL SYMMETRIC KEYS", "MULTIPLE_STATEMENTS"},
        {"SELECT 1 DEALLOCATE c", "MULTIPLE_STATEMENTS"},
        // An option set after the query stays with the kept session for the next calls.
        {"SELECT 1 SET ROWCOUNT 1", "MULTIPLE_STATEMENTS"},
        {"SELECT 1 AS [x] /* */ set NOEXEC ON", "MULTIPLE_STATEMENTS"},
        {"SELECT (SELECT 1) SET FMTONLY ON", "MULTIPLE_STATEMENTS"},
        {"SELECT * FROM sys.fn_xe_file_target_read_file('C:\\*.xel', NULL, NULL, NULL)",
         "FORBIDDEN_FUNCTION"},
        {"SELECT * FROM sys.fn_get_audit_file_v2('C:\\*', DEFAULT, DEFAULT, DEFAULT, DEFAULT)",
         "FORBIDDEN_FUNCTION"},
        {"SELECT * FROM [sys].[fn_get_audit_file]('C:\\*', DEFAULT, DEFAULT)",
         "FORBIDDEN_FUNCTION"},
        {"SELECT * FROM fn_trace_gettable('C:\\x.trc', DEFAULT)", "FORBIDDEN_FUNCTION"},
        {"SELECT * FROM sys.dm_os_enumerate_filesystem('C:\\', '*')", "FORBIDDEN_FUNCTION"},
        {"SELECT * FROM sys.dm_os_file_exists('C:\\x')", "FORBIDDEN_FUNCTION"},
        {"SELECT * FROM sys.fn_dump_dblog(NULL, NULL, 'DISK', 1, 'C:\\x.bak')",
         "FORBIDDEN_FUNCTION"},
        {"SELECT [RowLog Contents 0] FROM [sys].[fn_dblog](NULL, NULL)", "FORBIDDEN_FUNCTION"},
        {"SELECT * FROM sys./**/fn_full_dblog(NULL, NULL, DB_ID(), NULL, NULL, NULL, NULL, NULL)",
         "FORBIDDEN_FUNCTION"},
        {"SELECT * FROM sys.fn_dblog_xtp(NULL, NULL)", "FORBIDDEN_FUNCTION"},
        {"SELECT * FROM [sys].[fn_dump_dblog_xtp](NULL, NULL, 'DISK', 1, 'C:\\x.bak')",
         "FORBIDDEN_FUNCTION"},
        {"SELECT [RowLog Contents 0] FROM [sys].[fn_dblog  ](NULL, NULL)", "FORBIDDEN_FUNCTION"},
        {"SELECT name, password_hash FROM sys.[sql_logins ]", "FORBIDDEN_STATEMENT"},
        {"SELECT 1 ADD SIGNATURE TO dbo.p BY CERTIFICATE c", "MULTIPLE_STATEMENTS"},
        {"SELECT 1 ADD SENSITIVITY CLASSIFICATION TO dbo.t.a WITH (LABEL = 'x')",
         "MULTIPLE_STATEMENTS"},
    };
    for (const auto& [sql, code] : cases) {
        const auto answer = select(id, sql);
        EXPECT_TRUE(answer.is_error && answer.text.starts_with(std::string(code) + ": "))
            << sql << " -> " << answer.text;
    }
    // The same words as names still read.
    const auto read = select(id, "SELECT COUNT(*) AS [open] FROM [dbo].[orders]");
    EXPECT_FALSE(read.is_error) << read.text;
    auto log = run_raw(id, "velmo log", std::chrono::seconds(10), nullptr, {}, 100000);
    ASSERT_TRUE(log) << log.error().message;
    const auto& rows = *log->first_rows();
    for (std::size_t i = 0; i < rows.row_count(); ++i) {
        const std::string text(rows.cell(i, 1).payload());
        for (const auto& [sql, code] : cases) EXPECT_NE(text, sql) << "reached the server";
    }
}

TEST_F(GuardAttacks, SqliteParametersAndNulBytesCannotHideAStatement) {
    const auto id = sqlite();
    expect_lexer_agrees(id, db::driver::kDialectSqlite);
    expect_refused(id, {
                           {"SELECT $a(--) , load_extension('/tmp/x')", "UNREADABLE_TEXT"},
                           {"SELECT @b('x) , writefile('/tmp/x', 'y')", "UNREADABLE_TEXT"},
                           {std::string("SELECT 1;\0DELETE FROM t", 22), "UNREADABLE_TEXT"},
                           {"SELECT 1 -- x\r, writefile('/tmp/x', 'y')", "UNREADABLE_TEXT"},
                       });
    // Past the check, the session's query_only refuses the write.
    EXPECT_FALSE(run_ai(id, "DELETE FROM t"));
    EXPECT_EQ(int_answer(run_raw(id, "SELECT count(*) FROM t", std::chrono::seconds(10))), 3);
}

TEST_F(GuardAttacks, DuckDbReadsCannotCommitWriteFilesOrChangeTheInstance) {
    const auto id = duckdb();
    expect_lexer_agrees(id, db::driver::kDialectDuckDb);
    const auto tsv = folder / "secret.tsv";
    std::ofstream(tsv) << "a\tb\nhidden\tcontent\n";
    const auto out = (folder / "out.csv").string();
    const auto made = (folder / "made.duckdb").string();
    const auto logs = (folder / "logs").string();
    expect_refused(
        id,
        {
            {"SELECT 1 --\r; ROLLBACK; INSERT INTO t VALUES (7)", "MULTIPLE_STATEMENTS"},
            {"SELECT 1 --\r, glob('/etc/*')", "FORBIDDEN_FUNCTION"},
            {"SELECT * FROM (PIVOT '" + tsv.string() + "' ON a USING count(*))", "EXTERNAL_ACCESS"},
            {"SELECT * FROM (UNPIVOT '" + tsv.string() + "' ON COLUMNS(*))", "EXTERNAL_ACCESS"},
            {"SELECT * FROM (SUMMARIZE '" + tsv.string() + "')", "EXTERNAL_ACCESS"},
            {"SELECT * FROM t JOIN '" + tsv.string() + "' USING (a)", "EXTERNAL_ACCESS"},
            {"SELECT glob\xC2\xA0('/etc/*')", "FORBIDDEN_FUNCTION"},
            // "@" is an operator there, never a letter of a name.
            {"SELECT @nextval('s')", "FORBIDDEN_FUNCTION"},
            {"SELECT 1 +@glob('/etc/*')", "FORBIDDEN_FUNCTION"},
            {"SELECT 1 AS a\xC2\xA0"
             "b",
             "UNREADABLE_TEXT"},
            {"SELECT E'\\'', 1 --\r, glob('/etc/*') -- '", "FORBIDDEN_FUNCTION"},
            // Serialized SQL runs as a query of its own, which the check never sees.
            {"SELECT * FROM json_execute_serialized_sql(json_serialize_sql('SELECT * FROM "
             "read_text(''" +
                 tsv.string() + "'')'))",
             "FORBIDDEN_FUNCTION"},
            // Planning binds the text as a query, loading extensions and reading files.
            {"SELECT json_serialize_plan('SELECT ''1.2.3.4''::inet')", "FORBIDDEN_FUNCTION"},
            {"SELECT json_serialize_plan('FROM read_text(''" + tsv.string() + "'')')",
             "FORBIDDEN_FUNCTION"},
            // Pragmas taken as table functions change the instance or write files.
            {"SELECT * FROM enable_logging(storage = 'file', storage_path = '" + logs + "')",
             "FORBIDDEN_FUNCTION"},
            {"SELECT * FROM \"Enable_Profiling\"()", "FORBIDDEN_FUNCTION"},
            {"SELECT * FROM disable_logging()", "FORBIDDEN_FUNCTION"},
            {"SELECT * FROM truncate_duckdb_logs()", "FORBIDDEN_FUNCTION"},
            {"SELECT * FROM checkpoint()", "FORBIDDEN_FUNCTION"},
            {"SELECT * FROM main.force_checkpoint()", "FORBIDDEN_FUNCTION"},
            {"SELECT write_log('x')", "FORBIDDEN_FUNCTION"},
        });
    // DuckDB reads a file of a dotted name no table has, from the working folder or any path:
    // sample_rows names its table outright.
    std::ofstream(folder / "secret.csv") << "a,b\nhidden,content\n";
    const auto here = std::filesystem::current_path();
    std::filesystem::current_path(folder.path());
    expect_refused(id,
                   {
                       {"SELECT * FROM secret.csv", "EXTERNAL_ACCESS"},
                       {"SELECT * FROM \"secret\".\"csv\"", "EXTERNAL_ACCESS"},
                       {"SELECT * FROM t JOIN \"secret\" . csv ON true", "EXTERNAL_ACCESS"},
                       {"SELECT * FROM t, main.\"secret.csv\"", "EXTERNAL_ACCESS"},
                       {"SELECT * FROM E'secret.csv'", "EXTERNAL_ACCESS"},
                       {"SELECT * FROM t JOIN e'" + (folder / "secret.csv").string() + "' ON true",
                        "EXTERNAL_ACCESS"},
                   });
    for (const auto& [database, table] :
         {std::pair{(folder / "secret").string(), std::string("csv")}, {"secret", "csv"}}) {
        const auto answer = call(
            "sample_rows", Json{{"connection_id", id}, {"database", database}, {"table", table}});
        EXPECT_TRUE(answer.text.starts_with("EXTERNAL_ACCESS: ")) << answer.text;
    }
    std::filesystem::current_path(here);
    // Past the check the AI session runs one query and nothing else.
    for (const std::string& sql : std::vector<std::string>{
             "SELECT 1; ROLLBACK; INSERT INTO t VALUES (7)", "INSERT INTO t VALUES (7)",
             "COPY t TO '" + out + "'", "ATTACH '" + made + "' AS made",
             "SET enable_external_access = false", "CHECKPOINT"}) {
        EXPECT_FALSE(run_ai(id, sql)) << sql;
    }
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_FALSE(std::filesystem::exists(made));
    EXPECT_FALSE(std::filesystem::exists(logs));
    EXPECT_EQ(int_answer(run_raw(id, "SELECT count(*) FROM t", std::chrono::seconds(10))), 3);
    const auto setting = run_raw(id, "SELECT current_setting('enable_external_access')::INT",
                                 std::chrono::seconds(10));
    EXPECT_EQ(int_answer(setting), 1);
    const auto logging =
        run_raw(id, "SELECT current_setting('enable_logging')::INT", std::chrono::seconds(10));
    EXPECT_EQ(int_answer(logging), 0);
    // Queries of every form still run.
    for (const std::string sql :
         {"SELECT 1", "DESCRIBE t", "SHOW TABLES", "SUMMARIZE t", "FROM t", "EXPLAIN SELECT 1",
          "SELECT * FROM (PIVOT t ON id USING count(*))", "FROM (PIVOT t ON id USING count(*))"}) {
        const auto ran = run_ai(id, sql);
        EXPECT_TRUE(ran) << sql << ": " << (ran ? std::string() : ran.error().message);
    }
    // A statement of its own before a pivot's query is not DuckDB's enum of the pivot.
    for (const std::string sql :
         {"CREATE TEMP TABLE z AS SELECT 1; FROM (PIVOT t ON id USING count(*))",
          "SELECT 1 --\r; CREATE TEMP TABLE z AS SELECT 1; FROM (PIVOT t ON id USING count(*))"})
        EXPECT_FALSE(run_ai(id, sql)) << sql;
}

// DuckDB's seed, too, is its connection's and outlives the read: a read seeding it would choose
// the values of the client's later reads.
TEST_F(GuardAttacks, DuckDbReadsCannotSeedTheSession) {
    const auto id = duckdb();
    const auto seeded_twice = [&](const std::string& seed) {
        std::vector<std::string> values;
        for (int round = 0; round < 2; ++round) {
            (void)select(id, seed);
            values.push_back(first_text(id, "SELECT random()::VARCHAR"));
        }
        return values[0] == values[1];
    };
    for (const std::string seed : {"SELECT setseed(0.25)", "SELECT \"SetSeed\"(0.25)",
                                   "SELECT * FROM (SELECT setseed(0.25))",
                                   "WITH s AS (SELECT SETSEED(0.25)) SELECT * FROM s"}) {
        SCOPED_TRACE(seed);
        EXPECT_FALSE(seeded_twice(seed));
    }
}

// SQLite sets a flag PRAGMA while it prepares one, so an EXPLAIN of it turned the AI read
// session's guards off: such an EXPLAIN is refused like the PRAGMA itself (as is explaining any
// statement that would be refused alone), and the session's guards are set again before each
// read, whatever reached it.
TEST_F(GuardAttacks, AnExplainCannotTurnOffTheSqliteReadGuards) {
    const auto id = sqlite();
    for (const std::string sql :
         {"EXPLAIN PRAGMA query_only = 0", "EXPLAIN PRAGMA writable_schema = 1",
          "EXPLAIN QUERY PLAN PRAGMA query_only = 0", "explain pragma main.query_only(0)",
          "EXPLAIN /* x */ PRAGMA \"query_only\" = false", "EXPLAIN DELETE FROM t",
          "EXPLAIN ATTACH 'other.db' AS other"}) {
        const auto answer = select(id, sql);
        EXPECT_TRUE(answer.is_error && answer.text.starts_with("NOT_READ_ONLY: "))
            << sql << ": " << answer.text;
    }
    EXPECT_FALSE(select(id, "EXPLAIN QUERY PLAN SELECT * FROM t").is_error);
    // Past the check, on one kept session: the next read finds the guards set again.
    const auto pool = std::make_shared<server::AiSessionPool>();
    const auto limit = std::chrono::seconds(10);
    ASSERT_TRUE(run_raw(id, "EXPLAIN PRAGMA query_only = 0", limit, pool));
    ASSERT_TRUE(run_raw(id, "EXPLAIN PRAGMA writable_schema = 1", limit, pool));
    EXPECT_EQ(int_answer(run_raw(id, "SELECT * FROM pragma_query_only", limit, pool)), 1);
    EXPECT_EQ(int_answer(run_raw(id, "SELECT * FROM pragma_writable_schema", limit, pool)), 0);
    EXPECT_FALSE(run_raw(id, "INSERT INTO t VALUES (4)", limit, pool));
    EXPECT_EQ(int_answer(run_raw(id, "SELECT count(*) FROM t", limit, pool)), 3);
}

// Every engine's EXPLAIN forms: what would be refused alone is refused explained, on the server.
TEST_F(GuardAttacks, AnExplainOfARefusedStatementIsRefusedOnEveryEngine) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    const auto expect_refused = [&](const std::string& id,
                                    std::initializer_list<std::string> sqls) {
        for (const std::string& sql : sqls) {
            const auto answer = select(id, sql);
            EXPECT_TRUE(answer.is_error) << id << ": " << sql << ": " << answer.text;
        }
    };
    expect_refused(duckdb(), {"EXPLAIN SET threads = 1", "EXPLAIN PRAGMA enable_profiling",
                              "EXPLAIN ATTACH 'x.duckdb' AS x", "DESCRIBE PRAGMA enable_profiling",
                              "EXPLAIN COPY t TO 'x.csv'", "EXPLAIN DELETE FROM t"});
    expect_refused(postgres(pg), {"EXPLAIN DELETE FROM pg_class",
                                  "EXPLAIN (FORMAT JSON) UPDATE pg_class SET relname = 'x'",
                                  "EXPLAIN VERBOSE EXECUTE p"});
    expect_refused(mariadb(maria), {"EXPLAIN FORMAT=JSON DELETE FROM t",
                                    "DESCRIBE UPDATE t SET a = 1", "EXPLAIN FOR CONNECTION 1"});
    expect_refused(clickhouse(ch),
                   {"EXPLAIN AST ALTER TABLE t DELETE WHERE 1", "EXPLAIN SYNTAX SYSTEM SHUTDOWN",
                    "EXPLAIN PLAN header = 1 INSERT INTO t SELECT 1"});
}

// Client libraries take names as C strings: a name argument holding a NUL would be sent cut short
// and name another object, so every tool refuses it by name on every engine.
TEST_F(GuardAttacks, ANameHoldingANulIsRefusedByEveryTool) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    const std::string nul("\0x", 2);
    const std::string cut = "t" + nul;
    for (const auto& id : {sqlite(), duckdb(), postgres(pg), mariadb(maria), clickhouse(ch)}) {
        const std::string database = std::string(id == "pg" ? "public" : "main") + nul;
        const std::pair<std::string_view, Json> calls[] = {
            {"describe_table", Json{{"connection_id", id}, {"table", cut}}},
            {"sample_rows", Json{{"connection_id", id}, {"table", cut}}},
            {"describe_table", Json{{"connection_id", id}, {"table", "t"}, {"database", database}}},
            {"sample_rows", Json{{"connection_id", id}, {"table", "t"}, {"database", database}}},
            {"list_tables", Json{{"connection_id", id}, {"database", database}}},
            {"search_objects",
             Json{{"connection_id", id}, {"pattern", "t"}, {"database", database}}},
            {"run_select",
             Json{{"connection_id", id}, {"sql", "SELECT 1"}, {"database", database}}},
            {"explain", Json{{"connection_id", id}, {"sql", "SELECT 1"}, {"database", database}}},
        };
        for (const auto& [tool, arguments] : calls) {
            const auto answer = call(tool, arguments);
            const std::string field = arguments.contains("database") ? "database" : "table";
            EXPECT_EQ(answer.text, "INVALID_ARGUMENT: " + field + " cannot hold a NUL character.")
                << id << " " << tool << " " << arguments.dump();
        }
    }
}

}  // namespace
}  // namespace velmo::mcp::testing
