#include "db/redis/commands.h"
#include "db/redis/driver/errors.h"
#include "db/redis/driver/redis_driver.h"
#include "db/redis/driver/reply_read.h"

namespace velmo::db::redis::driver {

using db::driver::DbError;

namespace {

std::string failure_of(std::size_t position, const CommandWords& words, const std::string& reason) {
    return "Command " + std::to_string(position + 1) + " '" + command_name(words) + "' failed: " +
           reason + "; Redis transactions do not roll back, remaining commands took effect";
}

// The EXEC reply checked against the edits it answers.
KvResult<void> check_exec(const RedisReply& exec, const std::vector<KeyEdit>& edits,
                          const std::vector<CommandWords>& words) {
    if (std::holds_alternative<RedisReply::Nil>(exec.value)) {
        return std::unexpected(DbError::query(
            "Transaction aborted (watched key was modified); no commands were executed"));
    }
    if (auto failure = reply_failure(exec)) return std::unexpected(std::move(*failure));
    const auto* items = reply_items(exec);
    if (!items) return std::unexpected(DbError::invalid_data("Invalid EXEC reply format"));
    for (std::size_t i = 0; i < items->size() && i < edits.size(); ++i) {
        const auto& element = (*items)[i];
        const auto* rename = std::get_if<edit::Rename>(&edits[i]);
        if (rename && !rename->overwrite && reply_integer(element) == 0) {
            return std::unexpected(DbError::query(failure_of(i, words[i], "target key already exists")));
        }
        if (const auto* error = std::get_if<RedisReply::Error>(&element.value)) {
            return std::unexpected(DbError::query(failure_of(i, words[i], error->text)));
        }
    }
    return {};
}

}  // namespace

KvResult<void> RedisDriver::apply_key_edits(std::uint32_t db, const std::vector<KeyEdit>& edits) {
    if (edits.empty()) return {};
    std::vector<CommandWords> words;
    words.reserve(edits.size());
    for (const auto& e : edits) words.push_back(build_edit_commands(e));
    return frame(db, [&](client::Connection& connection) -> KvResult<void> {
        // MULTI first and alone: if it is refused (an ACL without it), the edits would otherwise
        // run one by one outside any transaction.
        auto multi = connection.command({"MULTI"});
        if (!multi) return std::unexpected(map_error(multi.error()));
        if (const auto* error = std::get_if<RedisReply::Error>(&multi->value)) {
            return std::unexpected(
                DbError::query("MULTI failed: " + error->text + "; no commands were executed"));
        }
        std::vector<client::Command> batch = words;
        batch.push_back({"EXEC"});
        auto replies = connection.pipeline(batch);
        if (!replies) return std::unexpected(map_error(replies.error()));
        // A command refused while queued makes the server discard the whole transaction.
        for (std::size_t i = 0; i < words.size(); ++i) {
            const auto* error = std::get_if<RedisReply::Error>(&(*replies)[i].value);
            if (!error) continue;
            if (error->text.starts_with("READONLY")) {
                // A demoted master: the frame retries on the new one.
                return std::unexpected(DbError::query(error->text));
            }
            return std::unexpected(DbError::query(
                "Transaction discarded, no commands were executed: command " + std::to_string(i + 1) +
                " '" + command_name(words[i]) + "' was refused: " + error->text));
        }
        return check_exec(replies->back(), edits, words);
    });
}

}  // namespace velmo::db::redis::driver
