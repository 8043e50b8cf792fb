#include "mcp/read_tools/sql_read_tools.h"

#include "db/sql_split/read_only_check.h"
#include "mcp/limits/query_output.h"
#include "mcp/read_tools/capability.h"
#include "mcp/tools/list_connections.h"

namespace velmo::mcp::read_tools {
namespace {

struct PreparedRead {
    storage::DriverHandle driver;
    std::string statement;
    std::optional<server::TransactionGuard> guard;
};

// Finds the connection, opens its driver and checks the statement.
std::expected<PreparedRead, ToolError> prepare_sql_read(const ReadToolContext& context,
                                                        const std::string& connection_id,
                                                        const std::string& sql) {
    auto record = capability::find_connection(*context.manager, connection_id);
    if (!record) return std::unexpected(std::move(record.error()));
    auto driver = capability::open_driver(*context.manager, *record);
    if (!driver) return std::unexpected(std::move(driver.error()));
    auto checked = db::sql_split::check_read_only_query((*driver)->dialect(), sql);
    if (!checked)
        return std::unexpected(ToolError{checked.error().message(), checked.error().code()});
    PreparedRead prepared{std::move(*driver), sql, std::nullopt};
    // TiDB has no read-only session: every read is rolled back.
    if (record->kind == storage::DbKind::TiDb)
        prepared.guard = server::TransactionGuard{"START TRANSACTION", "ROLLBACK"};
    return prepared;
}

server::SessionFactory read_only_sessions(storage::DriverHandle driver) {
    return [driver = std::move(driver)](const std::optional<std::string>& database) {
        db::driver::SessionOptions options;
        options.database = database;
        options.read_only = true;
        return driver->open_session(options);
    };
}

}  // namespace

ToolOutcome run_select(const ReadToolContext& context, tools::RunSelectParams params,
                       const CancelSignal& cancel) {
    const auto limits = limits::read_limits();
    const auto row_limit = limits::effective_max_rows(limits, params.max_rows);
    const auto start = std::chrono::steady_clock::now();
    auto prepared = server::run_limited_step<PreparedRead>(
        [context, id = params.connection_id, sql = params.sql] {
            return prepare_sql_read(context, id, sql);
        },
        limits.time_limit, cancel);
    if (!prepared) return std::unexpected(std::move(prepared.error()));
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    const auto remaining = std::max(std::chrono::seconds(0), limits.time_limit - elapsed);
    server::StatementJob job{prepared->guard,
                             params.connection_id,
                             prepared->statement,
                             params.database,
                             read_only_sessions(prepared->driver),
                             row_limit};
    auto rows = server::run_on_connection(std::move(job), remaining, context.pool, cancel);
    if (!rows) return std::unexpected(std::move(rows.error()));
    return limits::query_output_json(limits::shape_query_output(*rows, limits));
}

ToolOutcome list_tables(const ReadToolContext& context, tools::ListTablesParams params,
                        const CancelSignal& cancel) {
    const auto limits = limits::read_limits();
    return server::run_limited_step<Json>(
        [context, params = std::move(params)]() -> ToolOutcome {
            auto record = capability::find_connection(*context.manager, params.connection_id);
            if (!record) return std::unexpected(std::move(record.error()));
            auto driver = capability::open_driver(*context.manager, *record);
            if (!driver) return std::unexpected(std::move(driver.error()));
            auto schemas = (*driver)->list_schemas_detailed();
            if (!schemas) return std::unexpected(db_error(schemas.error()));
            Json out;
            out["database"] = params.database ? Json(*params.database) : Json(nullptr);
            out["databases"] = Json::array();
            for (const auto& s : *schemas) out["databases"].push_back(s.name);
            out["tables"] = Json::array();
            if (params.database) {
                auto tables = (*driver)->list_tables(*params.database);
                if (!tables) return std::unexpected(db_error(tables.error()));
                for (const auto& t : *tables)
                    out["tables"].push_back(Json{{"name", t}, {"type", "table"}});
                auto views = (*driver)->list_views(*params.database);
                if (!views) return std::unexpected(db_error(views.error()));
                for (const auto& v : *views)
                    out["tables"].push_back(Json{{"name", v}, {"type", "view"}});
            }
            return out;
        },
        limits.time_limit, cancel);
}

server::ToolBodies make_tool_bodies(ReadToolContext context) {
    server::ToolBodies bodies;
    bodies.list_connections = [context](const CancelSignal&) {
        return capability::list_connections(context.manager->path());
    };
    bodies.list_tables = [context](tools::ListTablesParams p, const CancelSignal& cancel) {
        return list_tables(context, std::move(p), cancel);
    };
    bodies.run_select = [context](tools::RunSelectParams p, const CancelSignal& cancel) {
        return run_select(context, std::move(p), cancel);
    };
    return bodies;
}

}  // namespace velmo::mcp::read_tools
