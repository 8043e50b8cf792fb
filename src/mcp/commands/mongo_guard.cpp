#include "mcp/commands/mongo_guard.h"

#include <fmt/format.h>

#include <algorithm>

#include "db/mongo/session/statement_rating.h"
#include "db/mongo/shell/splitter.h"
#include "db/mongo/shell/statement.h"

namespace velmo::mcp::commands {
namespace {

namespace rules = db::sql_split;

constexpr std::string_view kRunCommandReads[] = {
    "find",    "count",   "distinct", "listCollections", "listIndexes", "collStats",
    "dbStats", "explain", "ping",     "hello",           "buildInfo",   "dataSize"};
constexpr std::string_view kAdminCommandReads[] = {"listDatabases", "ping", "hello", "buildInfo"};

// Cheap writes of one document or one pinned set; anything else that writes needs a careful look.
constexpr std::string_view kOrdinaryWrites[] = {
    "insertOne",  "updateOne",        "deleteOne",        "insertMany",
    "replaceOne", "findOneAndUpdate", "findOneAndDelete", "findOneAndReplace"};

// The collections that hold credentials: the users' password keys (admin.system.users) and the
// keys that sign the cluster time (admin.system.keys). Reading them gives away what writing them
// would change, as the SQL catalogues of password hashes do.
std::optional<std::string> credential_collection(std::string_view name) {
    for (const std::string_view held : {"system.users", "system.keys"}) {
        const bool qualified = name.size() > held.size() && name.ends_with(held) &&
                               name[name.size() - held.size() - 1] == '.';
        if (name == held || qualified) return std::string(held);
    }
    return std::nullopt;
}

// Any string in the value naming such a collection, however deep (`from` of a $lookup, the
// collection of a command document, `coll` of a $unionWith).
std::optional<std::string> credential_collection(const bson_value_t& value) {
    if (value.value_type == BSON_TYPE_UTF8)
        return credential_collection(
            std::string_view(value.value.v_utf8.str, value.value.v_utf8.len));
    bson_t container;
    if (!db::mongo::shell::container_view(value, container)) return std::nullopt;
    bson_iter_t iter;
    if (!bson_iter_init(&iter, &container)) return std::nullopt;
    while (bson_iter_next(&iter))
        if (auto found = credential_collection(*bson_iter_value(&iter))) return found;
    return std::nullopt;
}

std::optional<std::string> credential_collection(
    const db::mongo::shell::ShellStatement& statement) {
    const auto in =
        [](const std::vector<db::mongo::shell::Value>& values) -> std::optional<std::string> {
        for (const auto& value : values)
            if (auto found = credential_collection(value.raw())) return found;
        return std::nullopt;
    };
    if (const auto* call = statement.as<db::mongo::shell::ShellStatement::DatabaseCall>())
        return in(call->arguments);
    const auto* call = statement.as<db::mongo::shell::ShellStatement::CollectionCall>();
    if (!call) return std::nullopt;
    if (auto found = credential_collection(call->collection)) return found;
    if (auto found = in(call->arguments)) return found;
    for (const auto& chained : call->chain)
        if (auto found = in(chained.arguments)) return found;
    return std::nullopt;
}

const std::vector<rules::MongoValue>* arguments_of(const rules::ShellStatement& statement) {
    if (const auto* call = std::get_if<rules::shell::DatabaseCall>(&statement)) return &call->args;
    if (const auto* call = std::get_if<rules::shell::CollectionCall>(&statement))
        return &call->args;
    return nullptr;
}

}  // namespace

std::span<const std::string_view> run_command_reads() {
    return kRunCommandReads;
}

std::span<const std::string_view> admin_command_reads() {
    return kAdminCommandReads;
}

std::optional<ToolError> guard_command_document(std::string_view method,
                                                const std::vector<rules::MongoValue>& args,
                                                std::span<const std::string_view> accepted) {
    const rules::MongoDocument* document = args.empty() ? nullptr : args.front().document();
    if (!document)
        return ToolError{fmt::format("{} takes a command document.", method), "INVALID_ARGUMENT"};
    if (document->empty())
        return ToolError{fmt::format("{} takes a command document with at least one key.", method),
                         "INVALID_ARGUMENT"};
    const std::string& key = document->front().key;
    if (std::find(accepted.begin(), accepted.end(), key) != accepted.end()) return std::nullopt;
    return ToolError{fmt::format("{}({}) is not available through run_command; read-only commands "
                                 "only: {}.",
                                 method, key, fmt::join(accepted, ", ")),
                     "FORBIDDEN_COMMAND"};
}

std::expected<GuardedMongoStatement, ToolError> guard_command_text(std::string_view text) {
    const auto ranges = db::mongo::shell::split_statements(text);
    if (ranges.empty())
        return std::unexpected(
            tool_error("INVALID_ARGUMENT", "command must contain one statement."));
    if (ranges.size() > 1)
        return std::unexpected(tool_error("MULTIPLE_STATEMENTS", "send one statement per call."));
    const std::string statement(text.substr(ranges[0].start, ranges[0].end - ranges[0].start));
    auto parsed = db::mongo::shell::parse_statement(statement);
    if (!parsed) return std::unexpected(ToolError{parsed.error().message, "INVALID_ARGUMENT"});
    const rules::ShellStatement judged = db::mongo::session::rules_statement(*parsed);
    if (auto held = credential_collection(*parsed))
        return std::unexpected(tool_error(
            "FORBIDDEN_STATEMENT",
            fmt::format("reading password hashes and stored credentials ({}) is not allowed",
                        *held)));

    if (const auto* args = arguments_of(judged)) {
        for (const auto& arg : *args) {
            if (auto op = rules::reject_mongo_js_operators(arg))
                return std::unexpected(ToolError{
                    fmt::format("{} runs server-side JavaScript and is not available through "
                                "run_command.",
                                *op),
                    "FORBIDDEN_OPERATOR"});
        }
    }

    GuardedMongoStatement out{statement, false, false};
    if (std::holds_alternative<rules::shell::Use>(judged))
        return std::unexpected(tool_error(
            "SESSION_STATEMENT",
            "use is not available through run_command; pass the database parameter instead."));
    if (const auto* call = std::get_if<rules::shell::DatabaseCall>(&judged)) {
        // Every other database method changes the server, a database drop in any spelling
        // included: they are refused, never proposed.
        std::optional<ToolError> refusal;
        if (call->method == "runCommand")
            refusal = guard_command_document(call->method, call->args, kRunCommandReads);
        else if (call->method == "adminCommand")
            refusal = guard_command_document(call->method, call->args, kAdminCommandReads);
        else if (call->method != "stats" && call->method != "getCollectionNames")
            refusal = ToolError{fmt::format("db.{}() changes the server and is not available "
                                            "through run_command.",
                                            call->method),
                                "FORBIDDEN_COMMAND"};
        if (!refusal && rules::classify_mongo_command(judged) != rules::StatementClass::Read)
            refusal =
                ToolError{fmt::format("{}({}) holds $out or $merge, which write a "
                                      "collection, and is not available through "
                                      "run_command.",
                                      call->method, call->args.front().document()->front().key),
                          "FORBIDDEN_COMMAND"};
        if (refusal) return std::unexpected(std::move(*refusal));
        return out;
    }
    if (const auto* call = std::get_if<rules::shell::CollectionCall>(&judged)) {
        // The client library takes the name as a C string: it would name another collection.
        if (call->collection.find('\0') != std::string::npos)
            return std::unexpected(
                tool_error("INVALID_ARGUMENT", "A collection name cannot hold a NUL character."));
        out.writes = rules::classify_mongo_command(judged) != rules::StatementClass::Read;
        if (out.writes) {
            const bool ordinary = call->chain.empty() &&
                                  std::find(std::begin(kOrdinaryWrites), std::end(kOrdinaryWrites),
                                            call->method) != std::end(kOrdinaryWrites);
            out.dangerous = rules::mongo_command_risk(judged) || !ordinary;
        }
    }
    return out;
}

}  // namespace velmo::mcp::commands
