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

// The reads whose first value names a collection. The server takes a collection's UUID there too,
// and listCollections gives every collection's, the credentials' included: no name check can read
// a UUID, so only a text name is let through. Explain's inner command names one always.
constexpr std::string_view kCollectionReads[] = {"find",      "count",    "distinct", "listIndexes",
                                                 "collStats", "dataSize", "explain"};

// Cheap writes of one document or one pinned set; anything else that writes needs a careful look.
constexpr std::string_view kOrdinaryWrites[] = {
    "insertOne",  "updateOne",        "deleteOne",        "insertMany",
    "replaceOne", "findOneAndUpdate", "findOneAndDelete", "findOneAndReplace"};

// The collections that hold credentials: the users' password keys (admin.system.users, and the
// copies an upgrade of the users' schema leaves, system.backup_users and system.new_users) and the
// keys that sign the cluster time (admin.system.keys). Reading them gives away what writing them
// would change, as the SQL catalogues of password hashes do. The names are the server's own, so
// no collection of the user's is taken for one.
constexpr std::string_view kCredentialCollections[] = {"system.users", "system.keys",
                                                       "system.backup_users", "system.new_users"};

// `name` read as a collection's name, or with `namespaced` as "database.collection" too.
std::optional<std::string> credential_collection(std::string_view name, bool namespaced = false) {
    for (const std::string_view held : kCredentialCollections) {
        const bool qualified = namespaced && name.size() > held.size() && name.ends_with(held) &&
                               name[name.size() - held.size() - 1] == '.';
        if (name == held || qualified) return std::string(held);
    }
    return std::nullopt;
}

std::optional<std::string_view> text_of(const bson_value_t& value) {
    if (value.value_type != BSON_TYPE_UTF8) return std::nullopt;
    return std::string_view(value.value.v_utf8.str, value.value.v_utf8.len);
}

// The member `key` of a document value, into `found` (a view into the value's own bytes).
bool member(const bson_value_t& value, std::string_view key, bson_value_t& found) {
    if (value.value_type != BSON_TYPE_DOCUMENT) return false;
    bson_t document;
    bson_iter_t iter;
    if (!db::mongo::shell::container_view(value, document) || !bson_iter_init(&iter, &document))
        return false;
    while (bson_iter_next(&iter)) {
        if (std::string_view(bson_iter_key(&iter)) != key) continue;
        found = *bson_iter_value(&iter);
        return true;
    }
    return false;
}

// A stage's collection: a name, or a document naming it under "coll" (`{db, coll}`).
std::optional<std::string> credential_target(const bson_value_t& value) {
    if (auto name = text_of(value)) return credential_collection(*name);
    bson_value_t named{};
    if (!member(value, "coll", named)) return std::nullopt;
    if (auto name = text_of(named)) return credential_collection(*name);
    return std::nullopt;
}

// The collections a pipeline stage reads or writes, however deep ($facet, a $lookup's own
// pipeline): data values elsewhere are not names the server looks up.
std::optional<std::string> credential_stage(const bson_value_t& value) {
    bson_t container;
    if (!db::mongo::shell::container_view(value, container)) return std::nullopt;
    bson_iter_t iter;
    if (!bson_iter_init(&iter, &container)) return std::nullopt;
    const bool document = value.value_type == BSON_TYPE_DOCUMENT;
    while (bson_iter_next(&iter)) {
        const bson_value_t& inner = *bson_iter_value(&iter);
        const std::string_view key = bson_iter_key(&iter);
        std::optional<std::string> found;
        bson_value_t named{};
        if (document && (key == "$lookup" || key == "$graphLookup")) {
            if (member(inner, "from", named)) found = credential_target(named);
        } else if (document && (key == "$unionWith" || key == "$out")) {
            found = credential_target(inner);
        } else if (document && key == "$merge") {
            found = text_of(inner)                 ? credential_target(inner)
                    : member(inner, "into", named) ? credential_target(named)
                                                   : std::nullopt;
        }
        if (!found) found = credential_stage(inner);
        if (found) return found;
    }
    return std::nullopt;
}

// The first member of a command document (views into the value's own bytes).
struct FirstMember {
    std::string_view key;
    bson_value_t value;
};

std::optional<FirstMember> first_member(const bson_value_t& value) {
    bson_t document;
    bson_iter_t iter;
    if (value.value_type != BSON_TYPE_DOCUMENT ||
        !db::mongo::shell::container_view(value, document) || !bson_iter_init(&iter, &document) ||
        !bson_iter_next(&iter))
        return std::nullopt;
    return FirstMember{bson_iter_key(&iter), *bson_iter_value(&iter)};
}

// A command document's collection: the value of its first member (`dataSize` takes
// "database.collection"), and explain's inner command.
std::optional<std::string> credential_command(const bson_value_t& value) {
    const auto first = first_member(value);
    if (!first) return std::nullopt;
    if (auto name = text_of(first->value))
        return credential_collection(*name, first->key == "dataSize");
    return credential_command(first->value);
}

// Whether a read command names its collection by anything but a text name.
bool named_otherwise(const bson_value_t& command) {
    const auto first = first_member(command);
    if (!first || std::ranges::find(kCollectionReads, first->key) == std::end(kCollectionReads))
        return false;
    if (first->key != "explain") return !text_of(first->value);
    const auto inner = first_member(first->value);
    return !inner || !text_of(inner->value);
}

std::optional<std::string> credential_collection(
    const db::mongo::shell::ShellStatement& statement) {
    const auto in =
        [](const std::vector<db::mongo::shell::Value>& values) -> std::optional<std::string> {
        for (const auto& value : values)
            if (auto found = credential_stage(value.raw())) return found;
        return std::nullopt;
    };
    if (const auto* call = statement.as<db::mongo::shell::ShellStatement::DatabaseCall>()) {
        for (const auto& value : call->arguments) {
            // A database method's own arguments name collections (createView's source).
            const auto text = text_of(value.raw());
            auto found = text ? credential_collection(*text) : credential_command(value.raw());
            if (found) return found;
        }
        return in(call->arguments);
    }
    const auto* call = statement.as<db::mongo::shell::ShellStatement::CollectionCall>();
    if (!call) return std::nullopt;
    if (auto found = credential_collection(call->collection)) return found;
    // renameCollection's target is a collection of the same database.
    const auto target = call->method == "renameCollection" && !call->arguments.empty()
                            ? text_of(call->arguments.front().raw())
                            : std::nullopt;
    if (auto found = target ? credential_collection(*target) : std::nullopt) return found;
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
        // A read command the checks above let through may still be refused for what it holds.
        const auto held = [&](std::string_view what) {
            return ToolError{
                fmt::format("{}({}) {}, and is not available through run_command.", call->method,
                            call->args.front().document()->front().key, what),
                "FORBIDDEN_COMMAND"};
        };
        const auto* shell_call = parsed->as<db::mongo::shell::ShellStatement::DatabaseCall>();
        const bool command = call->method == "runCommand" || call->method == "adminCommand";
        if (!refusal && command && named_otherwise(shell_call->arguments.front().raw()))
            refusal = held("names its collection by other than its name, which cannot be checked");
        if (!refusal && rules::classify_mongo_command(judged) != rules::StatementClass::Read)
            refusal = held("holds $out or $merge, which write a collection");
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
