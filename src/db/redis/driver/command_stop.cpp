#include "db/redis/driver/command_stop.h"

#include <initializer_list>
#include <string>

#include "db/redis/driver/errors.h"
#include "lib/ascii_case.h"

namespace velmo::db::redis::driver {

using db::driver::DbError;

namespace {

const RedisReply::Error* error_of(const RedisReply& reply) {
    return std::get_if<RedisReply::Error>(&reply.value);
}

enum class ScriptStop : std::uint8_t { Stopped, NotRunning, OtherKind };

// SCRIPT KILL or FUNCTION KILL. A kill of the other kind answers BUSY: a function runs where a
// script was meant, or the other way round.
KvResult<ScriptStop> kill_script(client::Connection& connection, const char* container) {
    auto reply = connection.command({container, "KILL"});
    if (!reply) return std::unexpected(map_error(reply.error()));
    const auto* error = error_of(*reply);
    if (!error) return ScriptStop::Stopped;
    if (error->text.starts_with("NOTBUSY")) return ScriptStop::NotRunning;
    if (error->text.starts_with("BUSY")) return ScriptStop::OtherKind;
    return std::unexpected(reply_error(*error));
}

KvResult<bool> stop_script(client::Connection& connection, ScriptKind kind) {
    const char* first = kind == ScriptKind::Function ? "FUNCTION" : "SCRIPT";
    auto stopped = kill_script(connection, first);
    if (!stopped) return std::unexpected(std::move(stopped.error()));
    if (*stopped == ScriptStop::OtherKind && kind == ScriptKind::Either)
        stopped = kill_script(connection, "FUNCTION");
    if (!stopped) return std::unexpected(std::move(stopped.error()));
    // Another client's script of the other kind is not this command's to stop.
    if (*stopped == ScriptStop::OtherKind)
        return std::unexpected(
            DbError::query("The server is busy running another client's script"));
    return *stopped == ScriptStop::Stopped;
}

}  // namespace

ScriptKind script_kind_of(std::string_view name) {
    const std::string upper = lib::ascii_upper(name);
    if (upper == "EVAL" || upper == "EVALSHA" || upper == "EVAL_RO" || upper == "EVALSHA_RO")
        return ScriptKind::Eval;
    if (upper == "FCALL" || upper == "FCALL_RO") return ScriptKind::Function;
    if (upper == "EXEC") return ScriptKind::Either;
    return ScriptKind::None;
}

namespace {

// Whether a CLIENT LIST line says the client waits in a blocking command.
bool listed_blocked(const RedisReply& line) {
    const auto* bulk = std::get_if<RedisReply::Bulk>(&line.value);
    if (!bulk) return false;
    const auto at = bulk->bytes.find(" flags=");
    if (at == std::string::npos) return false;
    const auto flags = bulk->bytes.substr(at + 7, bulk->bytes.find(' ', at + 7) - (at + 7));
    return flags.find('b') != std::string::npos;
}

ClientStop kill_count(const RedisReply::Integer& killed, bool not_completed) {
    if (killed.value == 0) return ClientStop::Gone;
    return not_completed ? ClientStop::NotCompleted : ClientStop::MayHaveRun;
}

// A plain command: whether it was blocked is read in the same transaction as the kill, so that
// nothing can serve it between the two.
KvResult<ClientStop> kill_plain(client::Connection& stopper, const std::string& id) {
    for (const CommandWords& words : std::initializer_list<CommandWords>{
             {"MULTI"}, {"CLIENT", "LIST", "ID", id}, {"CLIENT", "KILL", "ID", id}}) {
        auto queued = stopper.command(words);
        if (!queued) return std::unexpected(map_error(queued.error()));
        if (const auto* error = error_of(*queued)) return std::unexpected(reply_error(*error));
    }
    auto reply = stopper.command({"EXEC"});
    if (!reply) return std::unexpected(map_error(reply.error()));
    if (const auto* error = error_of(*reply)) return std::unexpected(reply_error(*error));
    const auto* items = std::get_if<RedisReply::Array>(&reply->value);
    if (!items || items->items.size() != 2)
        return std::unexpected(DbError::query("Unexpected reply to CLIENT KILL"));
    const auto& killed = items->items[1];
    if (const auto* error = error_of(killed)) return std::unexpected(reply_error(*error));
    const auto* count = std::get_if<RedisReply::Integer>(&killed.value);
    if (!count) return std::unexpected(DbError::query("Unexpected reply to CLIENT KILL"));
    return kill_count(*count, listed_blocked(items->items[0]));
}

}  // namespace

KvResult<ClientStop> stop_client_command(const EndpointConfig& settings, std::uint64_t client_id,
                                         ScriptKind kind) {
    auto stopper = connect_with_timeouts(connect_info(settings), kStopTimeout, kStopTimeout);
    if (!stopper) return std::unexpected(std::move(stopper.error()));
    if (kind == ScriptKind::None) return kill_plain(**stopper, std::to_string(client_id));
    // A script whose command was still on its way finds no script to kill, then starts before
    // the client is killed: the client kill answers BUSY, and the script is killed after all.
    for (int attempt = 0;; ++attempt) {
        bool script_stopped = false;
        if (kind != ScriptKind::None) {
            auto stopped = stop_script(**stopper, kind);
            if (!stopped) return std::unexpected(std::move(stopped.error()));
            script_stopped = *stopped;
        }
        auto reply = (*stopper)->command({"CLIENT", "KILL", "ID", std::to_string(client_id)});
        if (!reply) return std::unexpected(map_error(reply.error()));
        if (const auto* error = error_of(*reply)) {
            // The killed script ends at its next check; until then the server may still say BUSY.
            if (script_stopped && error->text.starts_with("BUSY")) return ClientStop::NotCompleted;
            if (!script_stopped && kind != ScriptKind::None && attempt == 0 &&
                error->text.starts_with("BUSY"))
                continue;
            return std::unexpected(reply_error(*error));
        }
        const auto* count = std::get_if<RedisReply::Integer>(&reply->value);
        if (!count) return std::unexpected(DbError::query("Unexpected reply to CLIENT KILL"));
        return kill_count(*count, script_stopped);
    }
}

}  // namespace velmo::db::redis::driver
