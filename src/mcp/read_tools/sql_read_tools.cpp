/*
 * Answers the tool calls that read SQL connections, along two paths. run_select and explain go
 * through run_statement_with_limits, where prepare_sql_read opens the driver and judges the text,
 * the pool's session runs it and a finishing step sends the answer to `reply`. The other tools
 * pass a job to catalogue_step and return its result directly; sample_rows also runs a statement
 * of its own on the client's session from within that job. Preconditions are checked in order,
 * from connection to driver to database to statement, and the first one that fails decides the
 * answer. make_tool_bodies ties these functions to one client's context for the router.
 */
#include "mcp/read_tools/sql_read_tools.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>

#include "db/driver/grid_query.h"
#include "db/driver/sql_dialect.h"
#include "db/explain/explain_format.h"
#include "db/explain/explain_statement.h"
#include "db/sql/completion/char_class.h"
#include "db/sql/quoting.h"
#include "db/sql_split/credential_catalogues.h"
#include "db/sql_split/read_only_check.h"
#include "lib/ascii_case.h"
#include "lib/white_space.h"
#include "mcp/limits/query_output.h"
#include "mcp/read_tools/capability.h"
#include "mcp/read_tools/describe_table.h"
#include "mcp/server/prepared_run.h"
#include "mcp/tools/list_connections.h"

namespace velmo::mcp::read_tools {
namespace {

// What the preparing step leaves for the step that answers. Either `refusal` is set, or
// `statement` and the fields that go into the StatementJob are filled. A connection that cannot be
// found or opened yields no PreparedRead but an error in its place, which keeps it apart from a
// statement that was judged.
struct PreparedRead {
    storage::DriverHandle driver;
    std::string statement;
    std::optional<std::string> database;  // the one given, else the connection's default
    // Starts as the guard for the connection's kind; an explain on SQL Server replaces it with the
    // pair of SHOWPLAN switches.
    std::optional<server::StatementGuard> guard;
    std::optional<ToolError> refusal;  // the statement was judged and refused
    std::uint64_t settings = 0;        // the connection's settings generation, as StatementJob's
    std::optional<server::StatementVouch> vouch{};
};

constexpr std::uint64_t kSampleRows = 50;

// The plan statement of a checked query in the form the server's flavour and version take;
// a server older than that form is refused with the version it needs.
std::expected<std::string, ToolError> plan_statement(const db::driver::Driver& driver,
                                                     const std::string& query) {
    // The version comes from the server itself, so this step needs an open driver and may cost a
    // round trip. The same version decides first whether explain exists there and then which form
    // it takes.
    const auto dialect = driver.dialect();
    const std::string version = db::explain::fetch_server_version(driver, dialect);
    if (auto missing = db::explain::explain_missing(dialect, version))
        return std::unexpected(
            tool_error("EXPLAIN_NOT_SUPPORTED", db::explain::explain_missing_text(*missing)));
    const auto format = db::explain::explain_format_for(dialect, version);
    return db::explain::explain_statement(format, query, false);
}

// Finds the connection, opens its driver, chooses the database and checks the statement.
std::expected<PreparedRead, ToolError> prepare_sql_read(const ReadToolContext& context,
                                                        const std::string& connection_id,
                                                        const std::optional<std::string>& database,
                                                        const std::string& sql, bool explain) {
    // Tested before the connection is looked up, so a bad name costs no driver.
    if (auto refused = capability::nul_in_name("database", database))
        return std::unexpected(*refused);
    // Read before the record: if the settings change between the two lines, the job carries the
    // older generation with the newer record, not a new generation on stale settings.
    const auto settings = context.manager->settings_generation(connection_id);
    auto record = capability::find_connection(*context.manager, connection_id);
    if (!record) return std::unexpected(std::move(record.error()));
    auto driver = capability::open_driver(*context.manager, *record);
    if (!driver) return std::unexpected(std::move(driver.error()));
    // `settings` and `database` go in now, while the statement, guard and vouch stay empty until
    // the checks below have passed. The driver is moved from here on, so later lines reach it
    // through `prepared`.
    PreparedRead prepared{std::move(*driver), std::string(), database,
                          std::nullopt,       std::nullopt,  settings};
    // SQL Server's default is a schema (dbo), while its sessions open in a database: they keep
    // the login's own.
    if (!database && record->kind != storage::DbKind::SqlServer) {
        // Listing the schemas costs a query: the choice is kept with the client's session.
        if (auto known = context.pool->known_default(connection_id, record->database, settings)) {
            prepared.database = std::move(*known);
        } else {
            // A failure here is returned as an error, not stored as a refusal, because no
            // statement has been judged yet; it therefore leaves no history entry.
            auto chosen = capability::default_database(*record, *prepared.driver);
            if (!chosen) return std::unexpected(std::move(chosen.error()));
            prepared.database = std::move(*chosen);
            // Stored with the same connection id, recorded database and settings generation that
            // the lookup above passes, so the next call with the same three can skip the listing.
            context.pool->keep_default(connection_id, record->database, settings,
                                       prepared.database);
        }
    }
    const auto dialect = prepared.driver->dialect();
    // The check needs a database to judge names against, so it falls back from the chosen one to
    // the record's and then to an empty name. On SQL Server with none given, `prepared.database`
    // stays empty: the check sees the record's database while the job names none.
    auto checked = db::sql_split::check_read_only_query(
        dialect, sql, prepared.database.value_or(record->database.value_or("")));
    // A refusal is returned as a value inside `prepared`, not as an unexpected error. That is how
    // the finishing step knows the statement was judged and writes it to the history before
    // answering.
    if (!checked) {
        prepared.refusal = ToolError{checked.error().message(), checked.error().code()};
        return prepared;
    }
    // The check's count must be the engine's where its library can tell.
    if (!capability::engine_reads_one_statement(*prepared.driver, sql)) {
        const db::sql_split::ReadOnlyViolation refused{
            db::sql_split::ReadOnlyViolation::Kind::MultipleStatements, {}};
        prepared.refusal = ToolError{refused.message(), refused.code()};
        return prepared;
    }
    // The text that runs; for an explain the query, before it is wrapped in the plan form.
    if (auto refused = capability::unloaded_code_refusal(*prepared.driver,
                                                         explain ? checked->statement : sql)) {
        prepared.refusal = std::move(*refused);
        return prepared;
    }
    // run_select accepts the other kinds that the read-only check lets through; explain does not,
    // because its text is about to be wrapped in a plan statement.
    if (explain && checked->kind != db::sql_split::QueryKind::Query) {
        prepared.refusal = tool_error("NOT_A_QUERY", "explain takes a single SELECT-style query");
        return prepared;
    }
    // Made from the text that will reach the server: the checked query for an explain, the
    // caller's own text for a run. The two must stay in step with the statement chosen below.
    auto vouch = capability::read_vouch(record->kind, explain ? checked->statement : sql);
    if (!vouch) {
        prepared.refusal = std::move(vouch.error());
        return prepared;
    }
    prepared.vouch = std::move(*vouch);
    prepared.guard = capability::read_guard(record->kind);
    // This branch has to come before plan_statement, since SQL Server gets no rewritten text and
    // no version lookup here.
    if (explain && dialect == db::driver::kDialectSqlServer) {
        // The plan mode runs nothing, so the query goes between its two switches alone.
        prepared.statement = checked->statement;
        // Takes the place of the guard set just above. The switches travel as the guard's opening
        // and closing text, so `statement` remains the bare query.
        prepared.guard = server::StatementGuard{server::StatementGuard::Kind::Wrapped,
                                                "SET SHOWPLAN_ALL ON", "SET SHOWPLAN_ALL OFF"};
        return prepared;
    }
    // The caller's text runs as it was written, not the checker's copy in `checked->statement`.
    if (!explain) {
        prepared.statement = sql;
        return prepared;
    }
    // A server too old for explain ends up as a refusal, not as an error, so this attempt is
    // recorded in the history too.
    auto plan = plan_statement(*prepared.driver, checked->statement);
    if (!plan)
        prepared.refusal = std::move(plan.error());
    else
        prepared.statement = std::move(*plan);
    return prepared;
}

}  // namespace

// run_select and explain: prepared and run on one worker within one time limit, which also
// shapes the answer and hands it to `reply`. Each statement that was judged goes to the history,
// refused or run.
void run_statement_with_limits(const ReadToolContext& context, const std::string& connection_id,
                               const std::string& sql, const std::optional<std::string>& database,
                               std::uint64_t row_limit, bool explain, const CancelSignal& cancel,
                               server::ToolReply reply) {
    const auto limits = limits::read_limits();
    // Taken before the work is handed over, so the elapsed time in the history covers waiting for
    // a worker, opening the driver and the checks as well as the run.
    const auto start = std::chrono::steady_clock::now();
    // Written by the worker before the statement starts; read once the run has answered.
    auto prepared = std::make_shared<std::optional<PreparedRead>>();
    // Filled by the worker while the statement runs, where the driver writes rows as it decodes.
    auto writer = std::make_shared<limits::RowsWriter>(limits);
    // Holds shared pointers to `prepared` and `writer`, the same objects the preparing step fills,
    // because the two closures run apart and this function may have returned by then.
    auto finish = [context, connection_id, sql, limits, start, prepared, writer,
                   reply = std::move(reply)](server::PreparedRun run) {
        // The inner function is called on the spot and its result is the one argument to `reply`,
        // so whichever return is taken below, the reply is made once.
        reply([&]() -> ToolOutcome {
            // Answered without a history entry: the preparation failed before there was a verdict
            // on the statement.
            if (run.prepare_failure) return std::unexpected(std::move(*run.prepare_failure));
            const auto elapsed = [&] { return std::chrono::steady_clock::now() - start; };
            // Guards the dereference below: the optional stays empty until the preparing step has
            // stored its result.
            if (!*prepared)
                return std::unexpected(tool_error("INTERNAL_ERROR", "no prepared read"));
            const PreparedRead& read = **prepared;
            // No rows means that no job was started. For a judged statement the refusal explains
            // why; the entry is recorded as unsuccessful and with the caller's `sql`, as for a
            // statement that ran.
            if (!run.rows) {
                context.history.record(connection_id, read.database, sql, elapsed(), false);
                if (read.refusal) return std::unexpected(*read.refusal);
                return std::unexpected(tool_error("INTERNAL_ERROR", "no statement"));
            }
            auto& rows = *run.rows;
            // Recorded before the error check, so failed runs are logged too. For an explain the
            // entry holds the query the caller sent, not the plan statement built from it.
            context.history.record(connection_id, read.database, sql, elapsed(), rows.has_value());
            if (!rows) return std::unexpected(std::move(rows.error()));
            // Two ways to the same answer: if the driver wrote rows into the writer while
            // decoding, the text is taken from there; otherwise the returned rows are shaped now
            // under the same limits.
            if (writer->started()) return limits::query_output_answer(writer->take(*rows));
            return limits::query_output_answer(limits::shape_query_output(
                *rows, limits, limits::float_names(read.driver->dialect())));
        }());
    };
    // The preparing step has three outcomes: an error for a preparation that failed, an empty
    // optional for a refused statement, and a job to run. The finishing step tells them apart by
    // `prepare_failure` and `rows`.
    server::start_prepared_run(
        [context, connection_id, database, sql, explain, row_limit, prepared,
         writer]() -> std::expected<std::optional<server::StatementJob>, ToolError> {
            auto read = prepare_sql_read(context, connection_id, database, sql, explain);
            if (!read) return std::unexpected(std::move(read.error()));
            // Moved into the shared optional before anything else, because the finishing step
            // reads the database, refusal and dialect from it. `ready` refers to that stored
            // object, so the job below must copy its fields and leave them intact.
            const PreparedRead& ready = prepared->emplace(std::move(*read));
            if (ready.refusal) return std::nullopt;
            // The names depend on the dialect, which is known only once the driver is open, and
            // they must be in place before the job carries the writer off to be filled.
            writer->set_float_names(limits::float_names(ready.driver->dialect()));
            return server::StatementJob{ready.guard,
                                        connection_id,
                                        ready.statement,
                                        ready.database,
                                        capability::read_only_sessions(ready.driver),
                                        row_limit,
                                        std::nullopt,
                                        writer,
                                        ready.settings,
                                        ready.vouch};
        },
        limits.time_limit, context.pool, cancel, std::move(finish));
}

void run_select(const ReadToolContext& context, const tools::RunSelectParams& params,
                const CancelSignal& cancel, server::ToolReply reply) {
    // The caller's figure passes through the limits first, so the row limit given to the job is
    // not the raw `max_rows` of the request.
    const auto row_limit = limits::effective_max_rows(limits::read_limits(), params.max_rows);
    run_statement_with_limits(context, params.connection_id, params.sql, params.database, row_limit,
                              false, cancel, std::move(reply));
}

void explain(const ReadToolContext& context, const tools::ExplainParams& params,
             const CancelSignal& cancel, server::ToolReply reply) {
    // Explain has no row parameter of its own, so a long plan is held to the configured maximum.
    run_statement_with_limits(context, params.connection_id, params.sql, params.database,
                              limits::read_limits().max_rows, true, cancel, std::move(reply));
}

namespace {

// The frame the catalogue tools share: the limits copied once at the call's start, the job raced
// on a worker against the copied time limit and the call's cancellation, a fault in it answered
// as INTERNAL_ERROR.
ToolOutcome catalogue_step(std::function<ToolOutcome(const limits::McpLimits&)> job,
                           const CancelSignal& cancel) {
    const auto limits = limits::read_limits();
    // The job captures its own copies of the function and the limits, since on a timeout or
    // cancellation the caller may go on while the worker is still inside it.
    return server::run_limited_step<Json>(
        [job = std::move(job), limits]() -> ToolOutcome { return job(limits); }, limits.time_limit,
        cancel);
}

// The rows of a sampled table, read as run_select reads them: on the client's read-only session,
// after the same asking of the catalogue, since a view's definition or a policy may call code that
// writes.
ToolOutcome sample_on_session(const ReadToolContext& context, const std::string& connection_id,
                              const capability::SqlTarget& target, const std::string& query,
                              std::uint64_t row_limit, const limits::McpLimits& limits,
                              const CancelSignal& cancel) {
    // The same order as in prepare_sql_read: generation first, then record.
    const auto settings = context.manager->settings_generation(connection_id);
    // Looked up here because the target supplies only a driver and a database, while the vouch and
    // guard depend on the connection's kind.
    auto record = capability::find_connection(*context.manager, connection_id);
    if (!record) return std::unexpected(std::move(record.error()));
    auto vouch = capability::read_vouch(record->kind, query);
    if (!vouch) return std::unexpected(std::move(vouch.error()));
    // The null writer means the rows come back as a result, to be shaped below. Nothing on this
    // path touches the history; that is left to run_select and explain.
    server::StatementJob job{capability::read_guard(record->kind),
                             connection_id,
                             query,
                             target.database,
                             capability::read_only_sessions(target.driver),
                             row_limit,
                             std::nullopt,
                             nullptr,
                             settings,
                             std::move(*vouch)};
    // Blocks the worker that catalogue_step started. The time limit is handed over whole, not
    // reduced by what the checks used, but the outer step applies its own limit to the entire job.
    auto rows = server::run_on_connection(std::move(job), limits.time_limit, context.pool, cancel);
    if (!rows) return std::unexpected(std::move(rows.error()));
    return limits::query_output_json(
        limits::shape_query_output(*rows, limits, limits::float_names(target.driver->dialect())));
}

}  // namespace

ToolOutcome list_connections(const ReadToolContext& context, const CancelSignal& cancel) {
    // The path is read on the calling thread and captured by value, so the worker does not go
    // through the manager.
    return catalogue_step(
        [path = context.manager->path()](const limits::McpLimits&) {
            return capability::list_connections(path);
        },
        cancel);
}

ToolOutcome sample_rows(const ReadToolContext& context, tools::SampleRowsParams params,
                        const CancelSignal& cancel) {
    // `cancel` is captured by value as well as passed on: the outer step watches the call, and the
    // inner statement run needs the signal too.
    return catalogue_step(
        [context, params = std::move(params),
         cancel](const limits::McpLimits& limits) -> ToolOutcome {
            if (auto refused = capability::nul_in_name("table", params.table))
                return std::unexpected(*refused);
            auto target = capability::resolve_sql_target(*context.manager, params.connection_id,
                                                         params.database);
            if (!target) return std::unexpected(std::move(target.error()));
            if (!target->database) return std::unexpected(capability::no_database_error());
            // At least one row, at most 50 whatever the limits say.
            db::driver::PageRequest page;
            // The request is first clamped to between 1 and `max_rows`, then capped at 50. With
            // `max_rows` at 1000, a limit of 0 gives 1, 20 gives 20 and 200 gives 50; with no
            // limit given and `max_rows` at 30, the result is 30. The clamp requires `max_rows` to
            // be at least 1.
            page.page_size = std::min(
                kSampleRows, std::clamp<std::uint64_t>(params.limit.value_or(limits.max_rows), 1,
                                                       limits.max_rows));
            // The catalogues that hold password hashes are refused here as in run_select.
            if (db::sql_split::holds_credentials(target->driver->dialect(), *target->database,
                                                 params.table))
                return std::unexpected(tool_error(
                    "FORBIDDEN_STATEMENT",
                    fmt::format(
                        "reading password hashes and stored credentials ({}) is not allowed",
                        params.table)));
            // DuckDB reads a file of the dotted name where no table has it.
            if (target->driver->dialect() == db::driver::kDialectDuckDb &&
                db::guard::is_file_like(*target->database + "." + params.table)) {
                // Built by hand so the refusal carries the message and code that this kind of
                // violation has elsewhere. The name is judged joined: database `main` with table
                // `data.csv` is tested as `main.data.csv`.
                const db::sql_split::ReadOnlyViolation refused{
                    db::sql_split::ReadOnlyViolation::Kind::ExternalAccess, {}};
                return std::unexpected(ToolError{refused.message(), refused.code()});
            }
            // A view is bound again as it is read, and a macro or type its text names may load
            // an extension.
            const auto sample =
                "SELECT * FROM " +
                db::sql::qualified_name(target->driver->dialect(), *target->database, params.table);
            // Asked about the very text that is then run, so `sample` must not be changed between
            // this check and the call below.
            if (auto refused = capability::unloaded_code_refusal(*target->driver, sample))
                return std::unexpected(std::move(*refused));
            // The name is quoted, so the AI's text can only ever name a table.
            return sample_on_session(context, params.connection_id, *target, sample, page.page_size,
                                     limits, cancel);
        },
        cancel);
}

ToolOutcome list_tables(const ReadToolContext& context, tools::ListTablesParams params,
                        const CancelSignal& cancel) {
    return catalogue_step(
        [context, params = std::move(params)](const limits::McpLimits&) -> ToolOutcome {
            auto target = capability::resolve_sql_target(*context.manager, params.connection_id,
                                                         params.database);
            if (!target) return std::unexpected(std::move(target.error()));
            const auto& driver = target->driver;
            const auto& database = target->database;
            // Listed even when a database was named, because the answer carries the choice of
            // databases alongside the tables.
            auto schemas = capability::user_schema_names(*driver);
            if (!schemas) return std::unexpected(std::move(schemas.error()));
            Json out;
            // Null when neither the caller nor the connection settles on a database. That is not
            // an error here, unlike in sample_rows and describe_table: the caller gets an empty
            // `tables` array and can pick a name from `databases`.
            out["database"] = database ? Json(*database) : Json(nullptr);
            out["databases"] = Json::array();
            for (const auto& name : *schemas) out["databases"].push_back(name);
            out["tables"] = Json::array();
            if (database) {
                auto tables = driver->list_tables(*database);
                // A failure in either listing drops the whole answer, so a caller never takes a
                // list without its views for a complete one.
                if (!tables) return std::unexpected(db_error(tables.error()));
                for (const auto& t : *tables)
                    out["tables"].push_back(Json{{"name", t}, {"type", "table"}});
                auto views = driver->list_views(*database);
                if (!views) return std::unexpected(db_error(views.error()));
                for (const auto& v : *views)
                    out["tables"].push_back(Json{{"name", v}, {"type", "view"}});
            }
            return out;
        },
        cancel);
}

ToolOutcome describe_table(const ReadToolContext& context, tools::DescribeTableParams params,
                           const CancelSignal& cancel) {
    return catalogue_step(
        [context, params = std::move(params)](const limits::McpLimits&) -> ToolOutcome {
            if (auto refused = capability::nul_in_name("table", params.table))
                return std::unexpected(*refused);
            auto target = capability::resolve_sql_target(*context.manager, params.connection_id,
                                                         params.database);
            if (!target) return std::unexpected(std::move(target.error()));
            // Must come before the call below, which dereferences the database.
            if (!target->database) return std::unexpected(capability::no_database_error());
            return capability::describe_table(*target->driver, *target->database, params.table);
        },
        cancel);
}

namespace {

// How many databases a search visits when the caller names none; each costs two listings, one for
// tables and one for views.
constexpr std::size_t kSearchedDatabases = 50;
// The most matches in one answer, counted over all databases and both types together.
constexpr std::size_t kSearchMatches = 200;

}  // namespace

ToolOutcome search_objects(const ReadToolContext& context, tools::SearchObjectsParams params,
                           const CancelSignal& cancel) {
    // Trimmed and lowered once, before a worker is used. `  Ord ` becomes `ord`, which then
    // matches both `Orders` and `work_orders`.
    const auto pattern = db::sql::completion::unicode_lower(lib::trim_white_space(params.pattern));
    // An empty fragment is found at position 0 of every name, so without this test a blank pattern
    // would list everything up to the cap.
    if (pattern.empty())
        return std::unexpected(
            tool_error("INVALID_ARGUMENT", "pattern must contain a non-blank name fragment."));
    return catalogue_step(
        [context, params = std::move(params), pattern](const limits::McpLimits&) -> ToolOutcome {
            if (auto refused = capability::nul_in_name("database", params.database))
                return std::unexpected(*refused);
            auto record = capability::find_connection(*context.manager, params.connection_id);
            if (!record) return std::unexpected(std::move(record.error()));
            auto driver = capability::open_driver(*context.manager, *record);
            if (!driver) return std::unexpected(std::move(driver.error()));
            bool truncated = false;
            std::vector<std::string> databases;
            if (params.database) {
                // A named database is searched alone and without listing the schemas first; an
                // unknown name is left for the driver's listing to answer.
                databases.push_back(*params.database);
            } else {
                auto schemas = capability::user_schema_names(**driver);
                if (!schemas) return std::unexpected(std::move(schemas.error()));
                databases = std::move(*schemas);
                // With 120 schemas the first 50 are searched and the answer says it is truncated,
                // even if few names matched.
                if (databases.size() > kSearchedDatabases) {
                    databases.resize(kSearchedDatabases);
                    truncated = true;
                }
            }
            Json matches = Json::array();
            for (const auto& database : databases) {
                for (const auto* type : {"table", "view"}) {
                    // Compared as a string_view because `type` is a plain character pointer, and
                    // `==` on two of those would compare addresses, not text.
                    auto names = std::string_view(type) == "table"
                                     ? (*driver)->list_tables(database)
                                     : (*driver)->list_views(database);
                    // One database that cannot be listed ends the search with its error, and the
                    // matches gathered so far are dropped.
                    if (!names) return std::unexpected(db_error(names.error()));
                    for (const auto& name : *names) {
                        // The name is lowered the same way as the pattern, so the comparison
                        // ignores case on both sides; the name in the answer keeps its own
                        // spelling.
                        if (db::sql::completion::unicode_lower(name).find(pattern) ==
                            std::string::npos)
                            continue;
                        // Tested before adding, so the search stops at the 201st match, not the
                        // 200th. Exactly 200 matches therefore do not count as truncated on their
                        // own.
                        if (matches.size() == kSearchMatches)
                            return Json{{"matches", std::move(matches)}, {"truncated", true}};
                        matches.push_back(
                            Json{{"database", database}, {"name", name}, {"type", type}});
                    }
                }
            }
            // Reached when the match cap was not exceeded, so a true value here comes from the cut
            // in the list of databases.
            return Json{{"matches", std::move(matches)}, {"truncated", truncated}};
        },
        cancel);
}

// Each body captures its own copy of the context. The copies share one session pool through the
// shared pointer, but the manager is a bare pointer and must outlive the bodies and the jobs they
// start.
server::ToolBodies make_tool_bodies(const ReadToolContext& context) {
    server::ToolBodies bodies;
    bodies.list_connections = [context](const CancelSignal& cancel) {
        return list_connections(context, cancel);
    };
    bodies.list_tables = [context](tools::ListTablesParams p, const CancelSignal& cancel) {
        return list_tables(context, std::move(p), cancel);
    };
    // Returns nothing: the answer goes through `reply`, possibly after this call has ended. The
    // catalogue bodies return their outcome instead.
    bodies.run_select = [context](const tools::RunSelectParams& p, const CancelSignal& cancel,
                                  server::ToolReply reply) {
        run_select(context, p, cancel, std::move(reply));
    };
    bodies.describe_table = [context](tools::DescribeTableParams p, const CancelSignal& cancel) {
        return describe_table(context, std::move(p), cancel);
    };
    bodies.search_objects = [context](tools::SearchObjectsParams p, const CancelSignal& cancel) {
        return search_objects(context, std::move(p), cancel);
    };
    bodies.explain = [context](const tools::ExplainParams& p, const CancelSignal& cancel,
                               server::ToolReply reply) {
        explain(context, p, cancel, std::move(reply));
    };
    bodies.sample_rows = [context](tools::SampleRowsParams p, const CancelSignal& cancel) {
        return sample_rows(context, std::move(p), cancel);
    };
    return bodies;
}

}  // namespace velmo::mcp::read_tools
