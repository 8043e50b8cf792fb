/*
 * Carries one AI command from its connection id to a reply, a change proposal or an error. The run
 * first finds out which kind of database the id belongs to, then takes the Redis or the MongoDB
 * path. Both paths have the same shape: a prepare step under the time limit judges the command,
 * then a refusal is recorded and returned, a write goes to submit, and a read runs on what is left
 * of the limit. Prepared results carry a refusal as a value beside their data, so that the
 * database name is still at hand for the history entry. Errors returned by the prepare step itself
 * leave no entry.
 */
#include "mcp/commands/run_command.h"

#include "db/driver/exit_turns.h"
#include "db/redis/command_line.h"
#include "mcp/commands/mongo_guard.h"
#include "mcp/kv/kv_reply.h"
#include "mcp/kv/redis_guard.h"
#include "mcp/limits/query_output.h"
#include "mcp/read_tools/capability.h"
#include "storage/engine_options.h"

namespace velmo::mcp::commands {
namespace {

using Clock = std::chrono::steady_clock;

// Lets the steps of one call share a single limit: the time since `start` is taken into account
// for the step about to run.
std::chrono::milliseconds remaining_budget(std::chrono::seconds limit, Clock::time_point start) {
    return server::remaining_time(limit, Clock::now() - start);
}

// Yields only the kind, which is enough to pick a path. The record is not kept; command_record
// fetches it again inside the prepare step.
std::expected<storage::DbKind, ToolError> resolve_command_target(
    storage::ConnectionManager& manager, const std::string& connection_id) {
    auto record = capability::find_ai_connection(manager, connection_id);
    if (!record) return std::unexpected(std::move(record.error()));
    switch (record->kind) {
        case storage::DbKind::Redis:
        case storage::DbKind::Valkey:
        case storage::DbKind::MongoDb:
            return record->kind;
        default:
            return std::unexpected(tool_error("WRONG_KIND", "Use run_select for SQL connections."));
    }
}

// The record again, of the kind the first look found; another kind now means it is gone.
std::expected<storage::StoredConnectionConfig, ToolError> command_record(
    storage::ConnectionManager& manager, const std::string& connection_id, bool mongo) {
    auto record = capability::find_ai_connection(manager, connection_id);
    if (!record) return record;
    const bool is_mongo = record->kind == storage::DbKind::MongoDb;
    const bool is_redis =
        record->kind == storage::DbKind::Redis || record->kind == storage::DbKind::Valkey;
    if (mongo ? is_mongo : is_redis) return record;
    // A Redis call that now finds an SQL record still gets the hint to run_select. A Redis call
    // that finds MongoDB, or a MongoDB call that finds anything else, falls through to the
    // not-found answer.
    if (!mongo && !is_mongo)
        return std::unexpected(tool_error("WRONG_KIND", "Use run_select for SQL connections."));
    return std::unexpected(
        tool_error("CONNECTION_NOT_FOUND", "No AI-accessible connection has this id."));
}

// A write of this call, handed to the proposal path.
ToolOutcome submit(const CommandToolContext& context, const tools::RunCommandParams& params,
                   tools::ChangeKind kind, std::vector<std::string> statements,
                   std::string database, bool dangerous, const CancelSignal& cancel) {
    tools::ChangeRequest request;
    request.kind = kind;
    request.statements = std::move(statements);
    request.connection_id = params.connection_id;
    request.reason = params.reason.value_or("");
    request.database = std::move(database);
    request.dangerous = dangerous;
    request.wait = tools::change_wait(params.wait_seconds);
    // An empty callback is answered with an error here instead of being called.
    if (!context.submit_change)
        return std::unexpected(
            tool_error("INTERNAL_ERROR", "Change proposals are not available in this session."));
    return context.submit_change(std::move(request), cancel);
}

// Redis --------------------------------------------------------------------------------------

struct PreparedRedis {
    std::string database_label;
    std::uint32_t database = 0;
    db::redis::console::Arguments arguments;
    // When its refusal is set, run_redis uses only the label beside it; arguments and session may
    // be unset.
    kv::RedisVerdict verdict;
    std::shared_ptr<db::redis::KvSession> session;  // for a read; closed with its last job
};

// `lookup` ends the command-table read when the call gives up on it.
std::expected<PreparedRedis, ToolError> prepare_redis(storage::ConnectionManager& manager,
                                                      const tools::RunCommandParams& params,
                                                      db::redis::LookupStop& lookup) {
    auto record = command_record(manager, params.connection_id, false);
    if (!record) return std::unexpected(std::move(record.error()));
    auto driver = manager.get_kv_driver(*record);
    if (!driver) return std::unexpected(capability::ensure_unlocked(driver.error()));
    PreparedRedis out;
    // A database named in the call wins over the one stored with the connection.
    if (params.database) {
        auto number = kv::parse_database_number(*params.database);
        if (!number) return std::unexpected(std::move(number.error()));
        out.database = *number;
    } else {
        out.database = storage::redis_db_index(record->database);
    }
    // The label is for the history, while a proposal gets the bare number: database 3 is "db3"
    // here and "3" in run_redis.
    out.database_label = "db" + std::to_string(out.database);
    auto arguments = db::redis::console::split_command_line(params.command);
    if (!arguments) {
        // A line that cannot be split counts as a judged command: it comes back as a refusal
        // inside a successful result, so run_redis records it. An empty command, just below, is a
        // plain error and is not recorded.
        out.verdict.refusal = ToolError{arguments.error(), "INVALID_ARGUMENT"};
        return out;
    }
    if (arguments->empty())
        return std::unexpected(
            tool_error("INVALID_ARGUMENT", "command must contain a command name."));
    out.arguments = std::move(*arguments);
    // The session is opened on the chosen database before the verdict, because the lookup needs a
    // connection and a read then runs on this same session.
    db::redis::SessionOptions options;
    options.database = out.database;
    auto session = (*driver)->open_session(options);
    if (!session) return std::unexpected(db_error(session.error()));
    auto info = lookup.look_up(**session, out.arguments);
    if (!info) return std::unexpected(db_error(info.error()));
    out.verdict =
        kv::judge_redis_command(out.arguments, *info, capability::writes_allowed(*record));
    // Just a command to run now keeps its session; for a proposal or a refusal it is let go on
    // return.
    if (out.verdict.action == kv::RedisVerdict::Action::RunNow) out.session = std::move(*session);
    return out;
}

// These two codes are taken to mean that the call stopped waiting while its worker may still be
// busy, so the callers follow up with a stop or a cancel.
bool gave_up(const ToolError& error) {
    return error.code == "TIMEOUT" || error.code == "CANCELLED";
}

// A cancel may go over TLS: the exit waits for it, and once the exit has begun it is not sent.
void in_background(std::function<void()> cancel) {
    (void)db::driver::run_detached_in_turn(std::move(cancel));
}

ToolOutcome run_redis(const CommandToolContext& context, const tools::RunCommandParams& params,
                      const CancelSignal& cancel) {
    // Taken before the prepare step, so the time spent connecting and looking up counts against
    // the read as well.
    const auto start = Clock::now();
    const auto limits = limits::read_limits();
    // Shared between the worker and this function: the worker may still be in the lookup when the
    // wait ends, and this side then needs the object to stop it.
    auto lookup = std::make_shared<db::redis::LookupStop>();
    auto prepared = server::run_limited_step<PreparedRedis>(
        [manager = context.manager, params, lookup] {
            return prepare_redis(*manager, params, *lookup);
        },
        limits.time_limit, cancel);
    if (!prepared) {
        if (gave_up(prepared.error()))
            in_background([lookup = std::move(lookup)] { (void)lookup->stop(); });
        return std::unexpected(std::move(prepared.error()));
    }
    // Checked before the action, since a refusal from a failed split leaves the action at whatever
    // it started with.
    if (auto refusal = std::move(prepared->verdict.refusal)) {
        context.history.record(params.connection_id, prepared->database_label, params.command,
                               Clock::now() - start, false);
        return std::unexpected(std::move(*refusal));
    }
    // The statements of this request are the words of one command, not several commands: SET k v
    // is handed over as "SET", "k", "v".
    if (prepared->verdict.action == kv::RedisVerdict::Action::ProposeWrite)
        return submit(context, params, tools::ChangeKind::RedisCommand,
                      std::move(prepared->arguments), std::to_string(prepared->database),
                      prepared->verdict.dangerous, cancel);
    auto session = prepared->session;
    // Fetched before the worker gets the session, so the cancel below can be sent from outside
    // while the worker is inside run.
    auto handle = session->cancel_handle();
    // Taken before the hand-off: a cancel at the limit stops the command also when its worker
    // has not sent it yet, so it never runs after the answer said it did not finish.
    const auto ticket = session->take_ticket();
    const kv::ReplyLimits reply_limits{limits.max_rows, limits.max_bytes};
    auto reply = server::run_limited_step<Json>(
        [session, arguments = std::move(prepared->arguments), reply_limits,
         ticket]() -> ToolOutcome {
            // The row limit already applies while the reply is read; cap_reply then applies both
            // limits and is told whether the read was cut short.
            auto output = session->run(arguments, reply_limits.max_rows, ticket);
            if (!output) return std::unexpected(db_error(output.error()));
            return kv::cap_reply(output->reply, output->truncated, reply_limits);
        },
        remaining_budget(limits.time_limit, start), cancel);
    if (!reply && gave_up(reply.error()))
        in_background([handle = std::move(handle), ticket] { (void)handle->cancel(ticket); });
    // Reached by finished, failed and abandoned reads alike; only a reply counts as success.
    context.history.record(params.connection_id, prepared->database_label, params.command,
                           Clock::now() - start, reply.has_value());
    return reply;
}

// MongoDB ------------------------------------------------------------------------------------

struct PreparedMongo {
    std::string database;
    GuardedMongoStatement guarded;
    storage::DriverHandle driver;
    // Set when the command itself is turned down. The driver may then be unset, but the database
    // is filled in for the history.
    std::optional<ToolError> refusal;
    std::uint64_t settings = 0;  // the connection's settings generation, as StatementJob's
};

std::expected<PreparedMongo, ToolError> check_command_access(
    storage::ConnectionManager& manager, const tools::RunCommandParams& params) {
    PreparedMongo out;
    // Read before the record: if the settings change in between, the job carries the older number,
    // never a newer number with an older record.
    out.settings = manager.settings_generation(params.connection_id);
    auto record = command_record(manager, params.connection_id, true);
    if (!record) return std::unexpected(std::move(record.error()));
    auto driver = capability::open_driver(manager, *record);
    if (!driver) return std::unexpected(std::move(driver.error()));
    std::optional<std::string> database = params.database;
    if (!database) {
        auto chosen = capability::default_database(*record, **driver);
        if (!chosen) return std::unexpected(std::move(chosen.error()));
        database = std::move(*chosen);
    }
    // Catches both a missing default and an empty name passed in the call.
    if (!database || database->empty())
        return std::unexpected(tool_error(
            "INVALID_ARGUMENT", "database is required: this connection has no default database."));
    if (auto refused = capability::nul_in_name("database", database))
        return std::unexpected(std::move(*refused));
    // Stored before the guard runs, because a refused statement is recorded under this database.
    out.database = std::move(*database);
    auto guarded = guard_command_text(params.command);
    if (!guarded) {
        out.refusal = std::move(guarded.error());
        return out;
    }
    out.guarded = std::move(*guarded);
    // A write on such a connection is refused outright and does not become a proposal.
    if (out.guarded.writes && !capability::writes_allowed(*record))
        out.refusal = tool_error("WRITE_NOT_ALLOWED", "This connection is read-only for AI tools.");
    out.driver = std::move(*driver);
    return out;
}

ToolOutcome run_mongo(const CommandToolContext& context, const tools::RunCommandParams& params,
                      const CancelSignal& cancel) {
    const auto start = Clock::now();
    const auto limits = limits::read_limits();
    auto prepared = server::run_limited_step<PreparedMongo>(
        [manager = context.manager, params] { return check_command_access(*manager, params); },
        limits.time_limit, cancel);
    if (!prepared) return std::unexpected(std::move(prepared.error()));
    if (auto refusal = std::move(prepared->refusal)) {
        context.history.record(params.connection_id, prepared->database, params.command,
                               Clock::now() - start, false);
        return std::unexpected(std::move(*refusal));
    }
    // What is proposed is the statement as the splitter delimited it, not the raw command text;
    // the history entries keep the raw text.
    if (prepared->guarded.writes)
        return submit(context, params, tools::ChangeKind::MongoStatement,
                      {prepared->guarded.statement}, prepared->database,
                      prepared->guarded.dangerous, cancel);
    // Used twice, in the job and as the wait for it. With a limit of 30 s and 4 s spent preparing,
    // about 26 s remain for both.
    const auto budget = remaining_budget(limits.time_limit, start);
    // The server is told the limit too: a read given up on does not work on there.
    server::StatementJob job{std::nullopt,
                             params.connection_id,
                             prepared->guarded.statement,
                             prepared->database,
                             capability::read_only_sessions(prepared->driver),
                             limits.max_rows,
                             budget,
                             nullptr,
                             prepared->settings};
    auto rows = server::run_on_connection(std::move(job), budget, context.pool, cancel);
    // Recorded before the error check, so a failed read leaves an entry too.
    context.history.record(params.connection_id, prepared->database, params.command,
                           Clock::now() - start, rows.has_value());
    if (!rows) return std::unexpected(std::move(rows.error()));
    return limits::query_output_json(limits::shape_query_output(*rows, limits));
}

}  // namespace

ToolOutcome run_command(const CommandToolContext& context, const tools::RunCommandParams& params,
                        const CancelSignal& cancel) {
    // This look has a limit of its own; run_mongo and run_redis start their clocks after it.
    const auto kind = server::run_limited_step<storage::DbKind>(
        [manager = context.manager, id = params.connection_id] {
            return resolve_command_target(*manager, id);
        },
        limits::read_limits().time_limit, cancel);
    if (!kind) return std::unexpected(kind.error());
    // Lives until the function returns, so it spans the whole run, including a submitted change.
    // An id that fails the look above never gets a mark.
    const server::BusyMark mark(context.events, params.connection_id);
    if (*kind == storage::DbKind::MongoDb) return run_mongo(context, params, cancel);
    // Whatever is not MongoDB here is Redis or Valkey, as resolve_command_target lets no other
    // kind through.
    return run_redis(context, params, cancel);
}

void add_command_tool(server::ToolBodies& bodies, CommandToolContext context) {
    // The body owns its context, but the manager in it is a plain pointer and must outlive
    // `bodies`.
    bodies.run_command = [context = std::move(context)](const tools::RunCommandParams& p,
                                                        const CancelSignal& cancel) {
        return run_command(context, p, cancel);
    };
}

}  // namespace velmo::mcp::commands
