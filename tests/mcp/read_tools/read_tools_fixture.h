#pragma once

// A router for one AI client over a connection manager on a temporary folder, and helpers to
// call its tools the way a client does.

#include <duckdb.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <tuple>
#include <variant>

#include "engine_wiring/engine_openers.h"
#include "mcp/commands/run_command.h"
#include "mcp/read_tools/capability.h"
#include "mcp/read_tools/sql_read_tools.h"
#include "mcp/server/session_shelf.h"
#include "platform/credential_store.h"
#include "servers/stored_records.h"
#include "servers/test_servers.h"
#include "storage/connection_manager.h"
#include "storage/secrets.h"
#include "storage/temp_folder.h"

namespace velmo::mcp::testing {

struct ToolAnswer {
    bool is_error = false;
    std::string text;
    Json value;  // the text read as JSON on success
};

class ReadToolsTest : public ::testing::Test {
  protected:
    ReadToolsTest() {
        storage::ConnectionManagerServices services;
        services.credentials = store;
        services.openers =
            std::make_shared<const storage::EngineOpeners>(engine_wiring::engine_openers());
        manager = std::make_unique<storage::ConnectionManager>(folder / "connections.json",
                                                               std::move(services));
        context.manager = manager.get();
        context.pool = std::make_shared<server::AiSessionPool>();
        context.history = {
            [this](library::HistoryEntry entry) { history.push_back(std::move(entry)); },
            [this] { return handler->client().label(); }};
        auto bodies = read_tools::make_tool_bodies(context);
        // Proposed changes are kept here; the proposal path answers for them.
        commands::add_command_tool(
            bodies, {manager.get(), context.pool,
                     [this](tools::ChangeRequest request, const CancelSignal&) -> ToolOutcome {
                         submitted.push_back(std::move(request));
                         return Json{{"status", "pending"}};
                     },
                     context.history, events.first});
        handler = std::make_unique<server::McpHandler>(1, events.first, std::move(bodies));
    }

    static storage::StoredConnectionConfig record(std::string id, storage::DbKind kind,
                                                  storage::AiAccess access) {
        storage::StoredConnectionConfig r;
        r.id = std::move(id);
        r.name = r.id;
        r.kind = kind;
        r.ai_access = access;
        return r;
    }

    void save(const storage::StoredConnectionConfig& r,
              const std::optional<std::string>& password = std::nullopt) {
        ASSERT_TRUE(manager->save_connection(r, password));
    }

    // Saves a server connection with its password in the credential store; gives its id.
    std::string save_server(std::string id, storage::DbKind kind, std::string host, int port,
                            std::string user, std::optional<std::string> database,
                            const std::string& password,
                            storage::AiAccess access = storage::AiAccess::ReadOnly) {
        auto r = record(std::move(id), kind, access);
        r.host = std::move(host);
        r.port = static_cast<std::uint16_t>(port);
        r.user = std::move(user);
        r.database = std::move(database);
        save(r);
        EXPECT_TRUE(manager->store_secret(
            storage::secret_entry_name(r.id, storage::SecretKind::DatabasePassword), password));
        return r.id;
    }

    // Read-only connections to the test servers.
    // `database`: another database of the server than the one it names. `relay`: the port of a
    // relay in front of it on this host, reached without TLS so that it can read the bytes.
    std::string postgres(const test_servers::PostgresServer& pg, std::string id = "pg",
                         std::optional<std::string> database = std::nullopt,
                         std::optional<std::uint16_t> relay = std::nullopt) {
        auto r = record(std::move(id), storage::DbKind::Postgres, storage::AiAccess::ReadOnly);
        test_servers::point_at(r, pg);
        if (database) r.database = std::move(database);
        if (relay) {
            r.host = "127.0.0.1";
            r.port = *relay;
            r.ssl.mode = db::tls::SslMode::Disabled;
        }
        save(r);
        EXPECT_TRUE(manager->store_secret(
            storage::secret_entry_name(r.id, storage::SecretKind::DatabasePassword), pg.password));
        return r.id;
    }
    std::string mariadb(const test_servers::MariaDbServer& maria) {
        return save_server("maria", storage::DbKind::MariaDb, maria.host, maria.port,
                           maria.native_password.user, maria.database,
                           maria.native_password.password);
    }

    // Database files made with the engine's own library.
    static void make_sqlite(const std::filesystem::path& path, const char* sql) {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(path.string().c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    static void make_duckdb(const std::filesystem::path& path, const char* sql) {
        duckdb_database db = nullptr;
        duckdb_connection connection = nullptr;
        EXPECT_EQ(duckdb_open(path.string().c_str(), &db), DuckDBSuccess);
        EXPECT_EQ(duckdb_connect(db, &connection), DuckDBSuccess);
        EXPECT_EQ(duckdb_query(connection, sql, nullptr), DuckDBSuccess);
        duckdb_disconnect(&connection);
        duckdb_close(&db);
    }

    // The busy marks sent since the last look, in order.
    std::vector<std::pair<std::string, bool>> busy_marks() {
        std::vector<std::pair<std::string, bool>> seen;
        while (auto event = events.second.try_receive())
            if (const auto* a = std::get_if<Activity>(&*event))
                seen.emplace_back(a->connection_id, a->started);
        return seen;
    }

    ToolAnswer call(std::string_view tool, const Json& arguments) {
        const Json request{{"jsonrpc", "2.0"},
                           {"id", ++next_id},
                           {"method", "tools/call"},
                           {"params", {{"name", tool}, {"arguments", arguments}}}};
        auto answer = handler->handle_message(request);
        ToolAnswer out;
        if (!answer || !answer->contains("result")) {
            out.is_error = true;
            out.text = answer ? answer->dump() : "no answer";
            return out;
        }
        out.is_error = (*answer)["result"]["isError"].get<bool>();
        out.text = string_value((*answer)["result"]["content"][0]["text"]);
        if (!out.is_error) out.value = Json::parse(out.text);
        return out;
    }

    // The (database, statement, ok) of each recorded AI statement, all from this client.
    std::vector<std::tuple<std::string, std::string, bool>> recorded() const {
        std::vector<std::tuple<std::string, std::string, bool>> out;
        for (const auto& entry : history) {
            const auto* ai = std::get_if<library::AiOrigin>(&entry.origin);
            EXPECT_TRUE(ai && ai->client == handler->client().label() && !ai->change);
            out.emplace_back(entry.database, entry.sql, entry.ok);
        }
        return out;
    }

    ToolAnswer select(const std::string& id, const std::string& sql) {
        return call("run_select", Json{{"connection_id", id}, {"sql", sql}});
    }

    // Each schema, none of which exists, is listed as holding no tables.
    void expect_no_tables(const std::string& id, const std::vector<std::string>& schemas) {
        for (const auto& schema : schemas) {
            SCOPED_TRACE(schema);
            const auto answer =
                call("list_tables", Json{{"connection_id", id}, {"database", schema}});
            ASSERT_FALSE(answer.is_error) << answer.text;
            EXPECT_EQ(answer.value["database"], schema);
            EXPECT_EQ(answer.value["tables"], Json::array());
        }
    }

    // A shelf as the service keeps one: sessions of older settings of their connection are not
    // kept.
    std::shared_ptr<server::SessionShelf> service_shelf() {
        return std::make_shared<server::SessionShelf>(
            [this](const std::string& id) { return manager->settings_generation(id); });
    }
    // The client goes, leaving what may pass on to `shelf`, and the next one connects.
    void next_client(const std::shared_ptr<server::SessionShelf>& shelf) {
        context.pool->close_all();
        context.pool = std::make_shared<server::AiSessionPool>(shelf);
        handler = std::make_unique<server::McpHandler>(1, events.first,
                                                       read_tools::make_tool_bodies(context));
    }

    // The first cell a read answers as text, or the error's text.
    std::string first_text(const std::string& id, const std::string& sql) {
        const auto answer = select(id, sql);
        if (answer.is_error) return answer.text;
        const auto& cell = answer.value["rows"][0][0];
        return cell.is_string() ? cell.get<std::string>() : cell.dump();
    }

    // Runs `sql` on a fresh read-only session of the connection, past the tool's own checks.
    server::RunOutcome run_raw(const std::string& id, const std::string& sql,
                               std::chrono::seconds limit,
                               std::shared_ptr<server::AiSessionPool> pool = nullptr,
                               const CancelSignal& cancel = {}, std::uint64_t row_limit = 10) {
        auto job = raw_job(id, sql, row_limit);
        if (!job) return std::unexpected(job.error());
        if (!pool) pool = std::make_shared<server::AiSessionPool>();
        return server::run_on_connection(std::move(*job), limit, pool, cancel);
    }

    // `sql` as a statement on a read-only session of connection `id`, past no check.
    std::expected<server::StatementJob, ToolError> raw_job(const std::string& id,
                                                           const std::string& sql,
                                                           std::uint64_t row_limit = 10) {
        auto stored = capability::find_connection(*manager, id);
        if (!stored) return std::unexpected(stored.error());
        auto driver = capability::open_driver(*manager, *stored);
        if (!driver) return std::unexpected(driver.error());
        server::StatementJob job;
        job.connection_id = id;
        job.statement = sql;
        job.row_limit = row_limit;
        job.open_session = [driver = *driver](const std::optional<std::string>& database) {
            db::driver::SessionOptions options;
            options.database = database;
            options.read_only = true;
            return driver->open_session(options);
        };
        return job;
    }

    // Runs `sql` past the tool's own check on the session the AI tools use.
    server::RunOutcome run_ai(const std::string& id, const std::string& sql) {
        auto stored = capability::find_connection(*manager, id);
        if (!stored) return std::unexpected(stored.error());
        auto driver = capability::open_driver(*manager, *stored);
        if (!driver) return std::unexpected(driver.error());
        server::StatementJob job{capability::read_guard(stored->kind),    id, sql, std::nullopt,
                                 capability::read_only_sessions(*driver), 10};
        return server::run_on_connection(std::move(job), std::chrono::seconds(20),
                                         std::make_shared<server::AiSessionPool>(), {});
    }

    storage::testing::TempFolder folder;
    std::shared_ptr<platform::InMemoryCredentialStore> store =
        std::make_shared<platform::InMemoryCredentialStore>();
    std::unique_ptr<storage::ConnectionManager> manager;
    read_tools::ReadToolContext context;
    std::unique_ptr<server::McpHandler> handler;
    std::pair<McpEventSender, lib::Receiver<McpEvent>> events = lib::make_channel<McpEvent>();
    std::vector<tools::ChangeRequest> submitted;
    std::vector<library::HistoryEntry> history;  // what the tools recorded, in order
    int next_id = 0;
};

}  // namespace velmo::mcp::testing
