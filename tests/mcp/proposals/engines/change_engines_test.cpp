// The change path as an AI client walks it, on real engines: a proposal waits, the user's
// approval runs it and changes rows, a rejection records its note and changes nothing, an
// expired proposal cannot be approved, automatic writes run at once or wait by their estimate.

#include <duckdb.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <random>

#include "db/engines/engine_openers.h"
#include "mcp/proposals/change_tools.h"
#include "mcp/read_tools/capability.h"
#include "mcp/read_tools/sql_read_tools.h"
#include "platform/credential_store.h"
#include "servers/stored_records.h"
#include "servers/test_servers.h"
#include "storage/connection_manager.h"
#include "storage/secrets.h"
#include "storage/temp_folder.h"

namespace velmo::mcp::proposals {
namespace {

using storage::AiAccess;
using storage::DbKind;

struct Answer {
    bool is_error = false;
    std::string text;
    Json value;
};

class ChangeEngines : public ::testing::Test {
  protected:
    ChangeEngines() {
        storage::ConnectionManagerServices services;
        services.credentials = std::make_shared<platform::InMemoryCredentialStore>();
        services.openers =
            std::make_shared<const storage::EngineOpeners>(db::engines::engine_openers());
        manager = std::make_unique<storage::ConnectionManager>(folder / "connections.json",
                                                               std::move(services));
        store->set_clock([this] { return ProposalStore::Clock::now() + clock_offset; });
        handler = make_handler(1);
        std::random_device seed;
        table = "ai_change_" + std::to_string(seed() % 1000000);
    }

    std::unique_ptr<server::McpHandler> make_handler(std::uint64_t session) {
        read_tools::ReadToolContext reads{manager.get(), std::make_shared<server::AiSessionPool>()};
        auto bodies = read_tools::make_tool_bodies(reads);
        add_change_tools(bodies, ChangeContext{manager.get(), store, reads.pool,
                                               [this](library::HistoryEntry e) {
                                                   std::lock_guard lock(history_mutex);
                                                   history.push_back(std::move(e));
                                               },
                                               session, [] { return std::string("Claude"); }});
        return std::make_unique<server::McpHandler>(session, std::nullopt, std::move(bodies));
    }

    static Answer call(server::McpHandler& on, std::string_view tool, const Json& arguments) {
        static int next_id = 0;
        const Json request{{"jsonrpc", "2.0"},
                           {"id", ++next_id},
                           {"method", "tools/call"},
                           {"params", {{"name", tool}, {"arguments", arguments}}}};
        auto answer = on.handle_message(request);
        Answer out;
        out.is_error = (*answer)["result"]["isError"].get<bool>();
        out.text = (*answer)["result"]["content"][0]["text"].get<std::string>();
        if (!out.is_error) out.value = Json::parse(out.text);
        return out;
    }

    Answer propose(const std::vector<std::string>& statements, std::uint64_t wait = 0) {
        return call(*handler, "propose_change",
                    Json{{"connection_id", id},
                         {"statements", statements},
                         {"reason", "keep the demo data tidy"},
                         {"wait_seconds", wait}});
    }
    Answer status(std::uint64_t proposal, server::McpHandler* on = nullptr) {
        return call(on ? *on : *handler, "get_change_status",
                    Json{{"proposal_id", proposal}, {"wait_seconds", 0}});
    }

    // What the approval window and the application state do on "Approve and run".
    void approve_and_run(std::uint64_t proposal) {
        auto decided = store->decide(proposal, true, std::nullopt);
        ASSERT_TRUE(decided) << decided.error().reason();
        RunContext run{decided->client, {}, ChangeApproval::Approved, limits::read_limits(),
                       std::make_shared<std::atomic<bool>>(false)};
        store->set_status(proposal, ProposalStatus::finished(
                                        run_in_transaction(*manager, change_request(*decided), run)));
    }

    // Runs `sql` as the user would, on a writable session.
    std::string exec(const std::string& sql) {
        auto record = capability::find_ai_connection(*manager, id);
        if (!record) return "lookup: " + record.error().message;
        auto driver = capability::open_driver(*manager, *record);
        if (!driver) return "driver: " + driver.error().message;
        auto session = (*driver)->open_session({});
        if (!session) return "session: " + session.error().display();
        auto result = (*session)->execute(sql, {});
        if (!result) return "error: " + result.error().display();
        const auto* cell = result->first_cell();
        if (!cell) return "";
        if (cell->kind() == db::driver::CellKind::Int) return std::to_string(cell->as_int());
        if (cell->kind() == db::driver::CellKind::UInt) return std::to_string(cell->as_uint());
        return std::string(cell->payload());
    }

    void set_level(AiAccess level) { ASSERT_TRUE(manager->set_ai_access(id, level)); }

    void save(storage::StoredConnectionConfig r, const std::optional<std::string>& password = {}) {
        r.name = "demo";
        id = r.id;
        ASSERT_TRUE(manager->save_connection(r, password));
        if (password) {
            ASSERT_TRUE(manager->store_secret(
                storage::secret_entry_name(r.id, storage::SecretKind::DatabasePassword),
                *password));
        }
    }

    void use_sqlite() {
        storage::StoredConnectionConfig r;
        r.id = "lite";
        r.kind = DbKind::Sqlite;
        r.path = folder / "demo.db";
        r.ai_access = AiAccess::ProposeWrites;
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(r.path->string().c_str(), &db), SQLITE_OK);
        sqlite3_close(db);
        save(r);
    }
    void use_duckdb() {
        storage::StoredConnectionConfig r;
        r.id = "duck";
        r.kind = DbKind::DuckDb;
        r.path = folder / "demo.duckdb";
        r.ai_access = AiAccess::ProposeWrites;
        duckdb_database db = nullptr;
        ASSERT_EQ(duckdb_open(r.path->string().c_str(), &db), DuckDBSuccess);
        duckdb_close(&db);
        save(r);
    }
    void use_postgres(const test_servers::PostgresServer& pg) {
        storage::StoredConnectionConfig r;
        r.id = "pg";
        r.kind = DbKind::Postgres;
        test_servers::point_at(r, pg);
        r.ai_access = AiAccess::ProposeWrites;
        save(r, pg.password);
    }
    void use_mariadb(const test_servers::MariaDbServer& maria) {
        storage::StoredConnectionConfig r;
        r.id = "maria";
        r.kind = DbKind::MariaDb;
        r.host = maria.host;
        r.port = static_cast<std::uint16_t>(maria.port);
        r.user = maria.native_password.user;
        r.database = maria.database;
        r.ai_access = AiAccess::ProposeWrites;
        save(r, maria.native_password.password);
    }

    void make_table(int rows) {
        ASSERT_EQ(exec("CREATE TABLE " + table + " (id INTEGER PRIMARY KEY, a INTEGER)"), "");
        std::string insert = "INSERT INTO " + table + " VALUES ";
        for (int i = 1; i <= rows; ++i) insert += (i > 1 ? "," : "") + fmt_row(i);
        ASSERT_EQ(exec(insert), "");
    }
    static std::string fmt_row(int i) { return "(" + std::to_string(i) + ", 0)"; }
    std::string sum_a() { return exec("SELECT CAST(SUM(a) AS INTEGER) FROM " + table); }

    // The walk every engine must pass.
    void walk_the_change_path() {
        make_table(3);
        // Approve: pending first, the run changes the row, the status says so.
        auto pending = propose({"UPDATE " + table + " SET a = 5 WHERE id = 1"});
        ASSERT_FALSE(pending.is_error) << pending.text;
        EXPECT_EQ(pending.value["status"], "pending");
        const auto approved_id = pending.value["proposal_id"].get<std::uint64_t>();
        EXPECT_EQ(sum_a(), "0");
        approve_and_run(approved_id);
        auto done = status(approved_id);
        ASSERT_FALSE(done.is_error) << done.text;
        EXPECT_EQ(done.value["status"], "succeeded") << done.text;
        EXPECT_EQ(done.value["message"], "1 of 1 statements were applied.");
        EXPECT_EQ(done.value["statements"][0]["affected_rows"], 1);
        EXPECT_EQ(sum_a(), "5");

        // Reject: the note is recorded, nothing changes.
        pending = propose({"UPDATE " + table + " SET a = 7 WHERE id = 2"});
        const auto rejected_id = pending.value["proposal_id"].get<std::uint64_t>();
        ASSERT_TRUE(store->decide(rejected_id, false, "not today"));
        auto rejected = status(rejected_id);
        EXPECT_EQ(rejected.value["status"], "rejected");
        EXPECT_EQ(rejected.value["rejection_note"], "not today");
        EXPECT_EQ(sum_a(), "5");

        // Expired: cannot be approved any more, and nothing runs.
        pending = propose({"UPDATE " + table + " SET a = 9 WHERE id = 3"});
        const auto expired_id = pending.value["proposal_id"].get<std::uint64_t>();
        clock_offset += std::chrono::seconds(600);
        EXPECT_EQ(store->decide(expired_id, true, std::nullopt).error().reason(),
                  "the proposal is already expired");
        EXPECT_EQ(status(expired_id).value["status"], "expired");
        EXPECT_EQ(sum_a(), "5");

        // Two statements, the second fails: the first is rolled back with it.
        pending = propose({"UPDATE " + table + " SET a = 100 WHERE id = 1",
                           "UPDATE no_such_table_here SET a = 1 WHERE id = 1"});
        ASSERT_FALSE(pending.is_error) << pending.text;
        const auto failing_id = pending.value["proposal_id"].get<std::uint64_t>();
        approve_and_run(failing_id);
        auto failed = status(failing_id);
        EXPECT_EQ(failed.value["status"], "failed") << failed.text;
        EXPECT_EQ(failed.value["message"],
                  "0 of 2 statements were applied; statement 2 did not complete, so the "
                  "transaction was rolled back.");
        EXPECT_TRUE(failed.value["statements"][1].contains("error"));
        EXPECT_EQ(sum_a(), "5");

        // Another client session cannot read this session's proposals.
        auto other = make_handler(2);
        EXPECT_TRUE(status(approved_id, other.get()).text.starts_with("PROPOSAL_NOT_FOUND"));

        // Automatic writes: a one-row change runs at once; one over 1000 rows waits.
        set_level(AiAccess::AutoWrites);
        auto ran = propose({"UPDATE " + table + " SET a = 6 WHERE id = 1"});
        ASSERT_FALSE(ran.is_error) << ran.text;
        EXPECT_EQ(ran.value["status"], "succeeded") << ran.text;
        EXPECT_FALSE(ran.value.contains("proposal_id"));
        EXPECT_EQ(ran.value["statements"][0]["estimated_rows"], 1);
        EXPECT_EQ(sum_a(), "6");
        std::string many = "INSERT INTO " + table + " VALUES ";
        for (int i = 10; i < 1510; ++i) many += (i > 10 ? "," : "") + fmt_row(i);
        ASSERT_EQ(exec(many), "");
        auto waits = propose({"UPDATE " + table + " SET a = 1 WHERE id > 0"});
        ASSERT_FALSE(waits.is_error) << waits.text;
        EXPECT_EQ(waits.value["status"], "pending");
        EXPECT_TRUE(waits.value["message"].get<std::string>().starts_with(
            "needs approval: affects more than 1000 rows. Waiting for the user"))
            << waits.text;
        // An upsert has no count and is no plain insert: it waits too.
        EXPECT_EQ(sum_a(), "6");

        // Read only: refused before any statement is looked at.
        set_level(AiAccess::ReadOnly);
        auto refused = propose({"not even sql"});
        EXPECT_TRUE(refused.text.starts_with("WRITE_NOT_ALLOWED: ")) << refused.text;
        std::lock_guard lock(history_mutex);
        EXPECT_FALSE(history.empty());
    }

    storage::testing::TempFolder folder;
    std::unique_ptr<storage::ConnectionManager> manager;
    std::shared_ptr<ProposalStore> store = std::make_shared<ProposalStore>();
    std::chrono::seconds clock_offset{0};
    std::unique_ptr<server::McpHandler> handler;
    std::mutex history_mutex;
    std::vector<library::HistoryEntry> history;
    std::string id;
    std::string table;
};

TEST_F(ChangeEngines, Sqlite) {
    use_sqlite();
    walk_the_change_path();
}

TEST_F(ChangeEngines, DuckDb) {
    use_duckdb();
    walk_the_change_path();
}

TEST_F(ChangeEngines, Postgres) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    use_postgres(pg);
    walk_the_change_path();
    exec("DROP TABLE " + table);
}

TEST_F(ChangeEngines, MariaDb) {
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    use_mariadb(maria);
    walk_the_change_path();
    exec("DROP TABLE " + table);
}

TEST_F(ChangeEngines, TheEstimateRunsReadOnlySoItsWhereChangesNothingOnPostgres) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    use_postgres(pg);
    set_level(AiAccess::AutoWrites);
    make_table(3);
    // A function of the database's own that writes when it is called.
    const auto log = table + "_log";
    const auto bump = table + "_bump";
    ASSERT_EQ(exec("CREATE TABLE " + log + " (v int)"), "");
    ASSERT_EQ(exec("CREATE FUNCTION " + bump + "() RETURNS int VOLATILE LANGUAGE sql AS $$ " +
                   "INSERT INTO " + log + " VALUES (1) RETURNING 1 $$"),
              "");
    ASSERT_EQ(exec("SELECT " + bump + "()"), "1");  // it writes when run as a write
    ASSERT_EQ(exec("DELETE FROM " + log), "");
    // The count query carries the AI's WHERE; before approval it must change nothing.
    auto answer = propose({"UPDATE " + table + " SET a = 1 WHERE id = " + bump + "()"});
    ASSERT_FALSE(answer.is_error) << answer.text;
    EXPECT_EQ(answer.value["status"], "pending") << answer.text;
    EXPECT_EQ(answer.value["message"].get<std::string>().substr(0, 32),
              "could not estimate affected rows");
    EXPECT_EQ(exec("SELECT CAST(COUNT(*) AS INTEGER) FROM " + log), "0");
    EXPECT_EQ(sum_a(), "0");
    exec("DROP FUNCTION " + bump);
    exec("DROP TABLE " + log);
    exec("DROP TABLE " + table);
}

TEST_F(ChangeEngines, PrivilegeTablesAreRefusedOnTheServersThatHaveThem) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    use_postgres(pg);
    for (const auto* sql : {"UPDATE pg_authid SET rolsuper = true WHERE rolname = current_user",
                            "UPDATE pg_catalog.pg_class SET relacl = NULL WHERE relname = 'x'"}) {
        const auto answer = propose({sql});
        EXPECT_EQ(answer.text,
                  "FORBIDDEN_STATEMENT: statement 1: changing privileges is never allowed "
                  "through AI access")
            << sql;
    }
    use_mariadb(maria);
    for (const auto* sql : {"UPDATE mysql.global_priv SET Priv = '{}' WHERE User = 'x'",
                            "INSERT INTO `mysql`.`user` (Host, User) VALUES ('%', 'x')"}) {
        EXPECT_TRUE(propose({sql}).text.starts_with("FORBIDDEN_STATEMENT: ")) << sql;
    }
    auto in_mysql = call(*handler, "propose_change",
                         Json{{"connection_id", id},
                              {"statements", {"UPDATE global_priv SET Priv = '{}' WHERE User = 'x'"}},
                              {"reason", "r"},
                              {"database", "mysql"},
                              {"wait_seconds", 0}});
    EXPECT_TRUE(in_mysql.text.starts_with("FORBIDDEN_STATEMENT: ")) << in_mysql.text;
    EXPECT_TRUE(store->list_pending().empty());
}

}  // namespace
}  // namespace velmo::mcp::proposals
