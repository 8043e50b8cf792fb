/*
 * Gives change-tool tests a complete setting in one process: a connection manager, a proposal
 * store and a handler that is called with JSON-RPC requests. A test first saves a connection with
 * one of the `use_` methods, which sets the id that the later calls work on, and may then create a
 * table. Proposals go in through the handler, while `approve_and_run` decides and runs them
 * directly on the store and manager. `exec` goes round the tools to prepare and inspect the data.
 */
#pragma once

// A router for AI client sessions with the change tools and run_command over a connection
// manager on a temporary folder, the proposal store they share, and the user's side of a
// decision.

#include <duckdb.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <mutex>
#include <random>

#include "engine_wiring/engine_openers.h"
#include "mcp/commands/run_command.h"
#include "mcp/proposals/change_tools.h"
#include "mcp/read_tools/capability.h"
#include "mcp/read_tools/sql_read_tools.h"
#include "platform/credential_store.h"
#include "servers/stored_records.h"
#include "servers/test_servers.h"
#include "storage/connection_manager.h"
#include "storage/secrets.h"
#include "storage/temp_folder.h"

namespace velmo::mcp::proposals::testing {

using storage::AiAccess;
using storage::DbKind;

struct Answer {
    bool is_error = false;
    std::string text;
    // Filled only when the call succeeded; an error leaves it at its default and the wording in
    // `text`.
    Json value;
};

class ChangeFixture : public ::testing::Test {
  protected:
    ChangeFixture() {
        storage::ConnectionManagerServices services;
        services.credentials = std::make_shared<platform::InMemoryCredentialStore>();
        services.openers =
            std::make_shared<const storage::EngineOpeners>(engine_wiring::engine_openers());
        manager = std::make_unique<storage::ConnectionManager>(folder / "connections.json",
                                                               std::move(services));
        // The lambda reads `clock_offset` at each call, so a test moves the store's time forward
        // by raising the offset, without sleeping.
        store->set_clock([this] { return ProposalStore::Clock::now() + clock_offset; });
        // Has to follow the creation of `manager`, whose raw pointer the tool bodies take.
        handler = make_handler(1);
        std::random_device seed;
        // A random suffix from 0 to 999999 makes a clash unlikely when tests meet on the same
        // server database.
        table = "ai_change_" + std::to_string(seed() % 1000000);
    }

    // Each handler gets a session pool of its own, shared by its read, change and command tools.
    // The manager and the store are common to all handlers, so a second one with another session
    // number works against the same proposals.
    std::unique_ptr<server::McpHandler> make_handler(std::uint64_t session) {
        // Only the change path's records are looked at here.
        read_tools::ReadToolContext reads{
            manager.get(), std::make_shared<server::AiSessionPool>(), {}};
        auto bodies = read_tools::make_tool_bodies(reads);
        add_change_tools(bodies, ChangeContext{manager.get(), store, reads.pool, history_sink(),
                                               [] { return std::string("Claude"); }});
        // The command tool submits through a context built from the same store, pool and history
        // sink, so its proposals land beside those of `propose_change`.
        commands::add_command_tool(
            bodies, {manager.get(),
                     reads.pool,
                     submit_change(ChangeContext{manager.get(), store, reads.pool, history_sink(),
                                                 [] { return std::string("Claude"); }}),
                     {},
                     std::nullopt});
        return std::make_unique<server::McpHandler>(session, std::nullopt, std::move(bodies));
    }

    // Where the program's history would take each statement that ran.
    HistorySink history_sink() {
        return [this](library::HistoryEntry e) {
            // The lock lets statements be recorded from whichever thread ran them.
            std::lock_guard lock(history_mutex);
            history.push_back(std::move(e));
        };
    }

    // Sends one `tools/call` request through the handler's message entry, as a client would, and
    // unpacks the first content item. The request carries an id, and the code relies on getting a
    // result back.
    static Answer call(server::McpHandler& on, std::string_view tool, const Json& arguments) {
        static int next_id = 0;
        const Json request{{"jsonrpc", "2.0"},
                           {"id", ++next_id},
                           {"method", "tools/call"},
                           {"params", {{"name", tool}, {"arguments", arguments}}}};
        auto answer = on.handle_message(request);
        Answer out;
        out.is_error = (*answer)["result"]["isError"].get<bool>();
        out.text = string_value((*answer)["result"]["content"][0]["text"]);
        // Only a successful answer is parsed, so its text has to be JSON; an error's text is kept
        // as it is.
        if (!out.is_error) out.value = Json::parse(out.text);
        return out;
    }

    // With the default `wait` of 0 the call asks for no waiting time, so the test can go on to
    // decide the proposal on the same thread.
    Answer propose(const std::vector<std::string>& statements, std::uint64_t wait = 0) {
        return call(*handler, "propose_change",
                    Json{{"connection_id", id},
                         {"statements", statements},
                         {"reason", "keep the demo data tidy"},
                         {"wait_seconds", wait}});
    }
    // Without `on` the fixture's own handler asks; pass another handler to see the proposal from a
    // different session.
    Answer status(std::uint64_t proposal, server::McpHandler* on = nullptr) {
        return call(on ? *on : *handler, "get_change_status",
                    Json{{"proposal_id", proposal}, {"wait_seconds", 0}});
    }

    // What the approval window and the application state do on "Approve and run".
    void approve_and_run(std::uint64_t proposal) {
        // The decision comes first because the run is built from what it returns. A failed
        // assertion leaves only this method, so the calling test goes on.
        auto decided = store->decide(proposal, true, std::nullopt);
        ASSERT_TRUE(decided) << decided.error().reason();
        RunContext run{decided->client, history_sink(), ChangeApproval::Approved,
                       limits::read_limits(), std::make_shared<std::atomic<bool>>(false)};
        // The transaction runs to its end on this thread before the status is set, so the proposal
        // is finished when the method returns. The cancel flag is new and stays false.
        store->set_status(proposal, ProposalStatus::finished(run_in_transaction(
                                        *manager, change_request(*decided), run)));
    }

    // Runs `sql` as the user would, on a writable session.
    std::string exec(const std::string& sql) {
        // Failures come back as text with a prefix for the stage, such as "session: ", instead of
        // failing the test. A statement without a first cell gives "", which is why callers
        // compare with "" to check success. Each call opens its own session, so session settings
        // do not carry over to the next.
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

    // The connection saved last becomes the one that `propose`, `exec` and `set_level` use. Only a
    // missing password skips the secret; an empty string is still stored.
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
        // Opening and closing once leaves a database file at the path before the connection is
        // saved.
        ASSERT_EQ(sqlite3_open(r.path->string().c_str(), &db), SQLITE_OK);
        sqlite3_close(db);
        save(r);
    }
    // `connection`: the id, which may be one saved before as another kind.
    void use_duckdb(std::string connection = "duck") {
        storage::StoredConnectionConfig r;
        r.id = std::move(connection);
        r.kind = DbKind::DuckDb;
        r.path = folder / "demo.duckdb";
        r.ai_access = AiAccess::ProposeWrites;
        duckdb_database db = nullptr;
        ASSERT_EQ(duckdb_open(r.path->string().c_str(), &db), DuckDBSuccess);
        // Closed before saving, because DuckDB locks a file that is open for writing and the
        // driver has to open it next.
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
        // The default account is the native-password one, under the id "maria".
        use_mariadb(maria, maria.native_password, "maria");
    }
    // A connection of that id signing in as `account`.
    void use_mariadb(const test_servers::MariaDbServer& maria,
                     const test_servers::MariaDbAccount& account, std::string connection) {
        storage::StoredConnectionConfig r;
        r.id = std::move(connection);
        r.kind = DbKind::MariaDb;
        r.host = maria.host;
        r.port = static_cast<std::uint16_t>(maria.port);
        r.user = account.user;
        r.database = maria.database;
        r.ai_access = AiAccess::ProposeWrites;
        save(r, account.password);
    }

    void use_clickhouse(const test_servers::ClickHouseServer& ch) {
        storage::StoredConnectionConfig r;
        r.id = "ch";
        r.kind = DbKind::ClickHouse;
        r.host = ch.host;
        r.port = static_cast<std::uint16_t>(ch.port);
        r.user = ch.user;
        r.database = ch.database;
        r.ai_access = AiAccess::ProposeWrites;
        save(r, ch.password);
    }
    void use_sqlserver(const test_servers::TdsServer& tds) {
        storage::StoredConnectionConfig r;
        r.id = "mssql";
        r.kind = DbKind::SqlServer;
        r.host = tds.host;
        // The port is the server's TLS one.
        r.port = static_cast<std::uint16_t>(tds.tls_port);
        r.user = tds.user;
        r.database = tds.database;
        r.ai_access = AiAccess::ProposeWrites;
        save(r, tds.password);
    }

    // Needs at least one row, as the INSERT would otherwise end after VALUES. For 3 rows the
    // values are "(1, 0),(2, 0),(3, 0)": ids count from 1 and `a` starts at 0.
    void make_table(int rows) {
        ASSERT_EQ(exec("CREATE TABLE " + table + " (id INTEGER PRIMARY KEY, a INTEGER)"), "");
        std::string insert = "INSERT INTO " + table + " VALUES ";
        for (int i = 1; i <= rows; ++i) insert += (i > 1 ? "," : "") + fmt_row(i);
        ASSERT_EQ(exec(insert), "");
    }
    static std::string fmt_row(int i) { return "(" + std::to_string(i) + ", 0)"; }
    // The cast evens out the engines' different SUM types, so the text can be compared directly.
    // After `make_table(3)` it is "0"; once two rows have `a` set to 1 it is "2".
    std::string sum_a() { return exec("SELECT CAST(SUM(a) AS INTEGER) FROM " + table); }

    // Members are destroyed in reverse order, so the handler goes before the manager it points to,
    // and the folder goes last, after the manager that keeps its file there.
    storage::testing::TempFolder folder;
    std::unique_ptr<storage::ConnectionManager> manager;
    std::shared_ptr<ProposalStore> store = std::make_shared<ProposalStore>();
    std::chrono::seconds clock_offset{0};
    std::unique_ptr<server::McpHandler> handler;
    std::mutex history_mutex;
    std::vector<library::HistoryEntry> history;
    // Empty until `save` has run, so a `use_` method has to come before any call that names the
    // connection.
    std::string id;
    std::string table;
};

}  // namespace velmo::mcp::proposals::testing
