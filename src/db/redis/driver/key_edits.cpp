#include <algorithm>
#include <charconv>
#include <limits>

#include "db/redis/commands.h"
#include "db/redis/driver/cluster_backend.h"
#include "db/redis/driver/errors.h"
#include "db/redis/driver/redis_driver.h"
#include "db/redis/driver/reply_read.h"

namespace velmo::db::redis::driver {

using db::driver::DbError;

namespace {

std::string failure_of(std::size_t position, const CommandWords& words, const std::string& reason) {
    return "Command " + std::to_string(position + 1) + " '" + command_name(words) +
           "' failed: " + reason +
           "; Redis transactions do not roll back, remaining commands took effect";
}

// The EXEC reply checked against the edits it answers. Under WATCH a nil EXEC (or a SET NX
// that set nothing) sets `existed` when it is given, instead of failing. The edits whose command
// ran go to `ran`: an error reply inside EXEC does not stop the ones after it.
KvResult<void> check_exec(const RedisReply& exec, const std::vector<KeyEdit>& edits,
                          const std::vector<CommandWords>& words,
                          const std::vector<std::size_t>& group, bool* existed,
                          std::vector<std::size_t>* ran) {
    if (std::holds_alternative<RedisReply::Nil>(exec.value)) {
        if (existed) {
            *existed = true;
            return {};
        }
        return std::unexpected(DbError::query(
            "Transaction aborted (watched key was modified); no commands were executed"));
    }
    if (auto failure = reply_failure(exec)) return std::unexpected(std::move(*failure));
    const auto* items = reply_items(exec);
    if (!items) return std::unexpected(DbError::invalid_data("Invalid EXEC reply format"));
    std::optional<DbError> first;
    for (std::size_t j = 0; j < items->size() && j < group.size(); ++j) {
        const auto i = group[j];
        const auto& element = (*items)[j];
        const auto* rename = std::get_if<edit::Rename>(&edits[i]);
        if (rename && !rename->overwrite && reply_integer(element) == 0) {
            if (!first)
                first = DbError::query(failure_of(i, words[i], "target key already exists"));
            continue;
        }
        if (std::holds_alternative<edit::CreateString>(edits[i]) &&
            std::holds_alternative<RedisReply::Nil>(element.value)) {
            if (existed) {
                *existed = true;
                continue;
            }
            if (!first) first = DbError::query(failure_of(i, words[i], "key already exists"));
            continue;
        }
        if (const auto* error = std::get_if<RedisReply::Error>(&element.value)) {
            if (!first) first = DbError::query(failure_of(i, words[i], error->text));
            continue;
        }
        if (ran) ran->push_back(i);
    }
    if (first) return std::unexpected(std::move(*first));
    return {};
}

constexpr std::string_view kDiscarded = "Transaction discarded, no commands were executed: ";

bool discarded_by_redirection(const DbError& error) {
    const auto* query = error.as<DbError::Query>();
    if (!query || !query->message.starts_with(kDiscarded)) return false;
    const auto refused = query->message.find("' was refused: ");
    return refused != std::string::npos &&
           is_redirection(std::string_view(query->message).substr(refused + 15));
}

bool same_answer(const EditCheck& check, const RedisReply& reply) {
    std::optional<std::string> answer = reply_text(reply);
    if (!answer) {
        if (auto integer = reply_integer(reply)) answer = std::to_string(*integer);
    }
    if (!check.numeric || !answer || !check.expected) return answer == check.expected;
    double have = 0;
    double want = 0;
    const auto read = [](const std::string& text, double& out) {
        if (text == "inf" || text == "+inf") {
            out = std::numeric_limits<double>::infinity();
            return true;
        }
        if (text == "-inf") {
            out = -std::numeric_limits<double>::infinity();
            return true;
        }
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
        return error == std::errc{} && end == text.data() + text.size();
    };
    return read(*answer, have) && read(*check.expected, want) && have == want;
}

// WATCH of the guard's key and its checks, in one round trip. A check that no longer holds
// releases the WATCH and refuses; otherwise the WATCH stays for the MULTI/EXEC that follows.
KvResult<void> watch_and_check(client::Connection& connection, const EditGuard& guard) {
    std::vector<client::Command> batch{{"WATCH", guard.key}};
    for (const auto& check : guard.checks) batch.push_back(check.read);
    auto replies = connection.pipeline(batch);
    if (!replies) return std::unexpected(map_error(replies.error()));
    for (std::size_t j = 0; j < replies->size(); ++j) {
        const auto* error = std::get_if<RedisReply::Error>(&(*replies)[j].value);
        if (error) {
            (void)connection.command({"UNWATCH"});
            return std::unexpected(DbError::query(error->text));
        }
        if (j > 0 && !same_answer(guard.checks[j - 1], (*replies)[j])) {
            (void)connection.command({"UNWATCH"});
            return std::unexpected(DbError::query(guard.checks[j - 1].refusal));
        }
    }
    return {};
}

// One MULTI/EXEC exchange of the edits at `group` (positions in the whole list).
KvResult<void> transaction(client::Connection& connection, const std::vector<KeyEdit>& edits,
                           const std::vector<CommandWords>& words,
                           const std::vector<std::size_t>& group, bool* existed = nullptr,
                           std::vector<std::size_t>* ran = nullptr) {
    // MULTI first and alone: if it is refused (an ACL without it), the edits would otherwise
    // run one by one outside any transaction.
    auto multi = connection.command({"MULTI"});
    if (!multi) return std::unexpected(map_error(multi.error()));
    if (const auto* error = std::get_if<RedisReply::Error>(&multi->value)) {
        return std::unexpected(
            DbError::query("MULTI failed: " + error->text + "; no commands were executed"));
    }
    std::vector<client::Command> batch;
    batch.reserve(group.size() + 1);
    for (auto i : group) batch.push_back(words[i]);
    batch.push_back({"EXEC"});
    auto replies = connection.pipeline(batch);
    if (!replies) return std::unexpected(map_error(replies.error()));
    // A command refused while queued makes the server discard the whole transaction.
    for (std::size_t j = 0; j < group.size(); ++j) {
        const auto* error = std::get_if<RedisReply::Error>(&(*replies)[j].value);
        if (!error) continue;
        if (error->text.starts_with("READONLY")) {
            // A demoted master: the frame retries on the new one.
            return std::unexpected(DbError::query(error->text));
        }
        return std::unexpected(
            DbError::query(std::string(kDiscarded) + "command " + std::to_string(group[j] + 1) +
                           " '" + command_name(words[group[j]]) + "' was refused: " + error->text));
    }
    return check_exec(replies->back(), edits, words, group, existed, ran);
}

// `body` on the connection of the slot's master; a slot that moved meanwhile (nothing ran) is
// tried once more on its owner in a fresh map.
template <class Body>
KvResult<void> on_slot_owner(ClusterBackend& cluster, std::uint16_t slot, const Body& body) {
    KvResult<void> result;
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto connection = cluster.slot_master(slot);
        if (!connection) return std::unexpected(connection.error());
        result = body(**connection);
        if (result || attempt > 0) break;
        const auto* query = result.error().as<DbError::Query>();
        const bool moved =
            query && (is_redirection(query->message) || discarded_by_redirection(result.error()));
        if (!moved) break;
        if (auto refreshed = cluster.refresh(); !refreshed) return refreshed;
    }
    return result;
}

// WATCH and EXISTS of the key, then the transaction: a key that is there, or that another client
// writes before EXEC, sets `existed` and nothing is written.
KvResult<void> guarded_create(client::Connection& connection, const std::string& key,
                              const std::vector<KeyEdit>& edits,
                              const std::vector<CommandWords>& words,
                              const std::vector<std::size_t>& all, bool& existed) {
    existed = false;
    auto watched = connection.pipeline({{"WATCH", key}, {"EXISTS", key}});
    if (!watched) return std::unexpected(map_error(watched.error()));
    for (const auto& reply : *watched) {
        if (const auto* error = std::get_if<RedisReply::Error>(&reply.value)) {
            (void)connection.command({"UNWATCH"});
            return std::unexpected(DbError::query(error->text));
        }
    }
    if (reply_integer((*watched)[1]).value_or(0) != 0) {
        auto unwatched = connection.command({"UNWATCH"});
        if (!unwatched) return std::unexpected(map_error(unwatched.error()));
        existed = true;
        return {};
    }
    auto done = transaction(connection, edits, words, all, &existed);
    // A transaction refused before EXEC leaves the WATCH standing on this shared connection.
    if (!done) (void)connection.command({"UNWATCH"});
    return done;
}

}  // namespace

KvResult<void> RedisDriver::apply_key_edits(std::uint32_t db, const std::vector<KeyEdit>& edits) {
    return run_key_edits(db, edits).outcome;
}

KvResult<CreateOutcome> RedisDriver::create_key(std::uint32_t db, const std::string& key,
                                                const std::vector<KeyEdit>& edits) {
    std::vector<CommandWords> words;
    std::vector<std::size_t> all;
    for (const auto& e : edits) {
        if (edit_key(e) != key) {
            return std::unexpected(
                DbError::invalid_data("Every edit of a new key must name that key"));
        }
        all.push_back(words.size());
        words.push_back(build_edit_commands(e));
    }
    bool existed = false;
    KvResult<void> done;
    if (!cluster_) {
        done = frame(db, [&](client::Connection& connection) {
            return guarded_create(connection, key, edits, words, all, existed);
        });
    } else {
        done = cluster_frame(db, [&](ClusterBackend& cluster) {
            return on_slot_owner(cluster, key_slot(key), [&](client::Connection& connection) {
                return guarded_create(connection, key, edits, words, all, existed);
            });
        });
    }
    if (!done) return std::unexpected(done.error());
    return existed ? CreateOutcome::AlreadyExists : CreateOutcome::Created;
}

KeyEditsRun RedisDriver::run_key_edits(std::uint32_t db, const std::vector<KeyEdit>& edits) {
    if (edits.empty()) return {};
    std::vector<CommandWords> words;
    words.reserve(edits.size());
    for (const auto& e : edits) words.push_back(build_edit_commands(e));
    if (!cluster_) {
        std::vector<std::size_t> all(edits.size());
        for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
        std::vector<std::size_t> ran;
        auto done = frame(db, [&](client::Connection& connection) {
            ran.clear();
            return transaction(connection, edits, words, all, nullptr, &ran);
        });
        return {done ? edits.size() : 0, std::move(done), std::move(ran)};
    }
    // A cluster runs a transaction only inside one hash slot: one per slot, in the order of
    // each slot's first edit.
    std::vector<std::pair<std::uint16_t, std::vector<std::size_t>>> groups;
    for (std::size_t i = 0; i < edits.size(); ++i) {
        const auto slot = key_slot(edit_key(edits[i]));
        auto it = std::find_if(groups.begin(), groups.end(),
                               [&](const auto& g) { return g.first == slot; });
        if (it == groups.end()) {
            groups.push_back({slot, {i}});
        } else {
            it->second.push_back(i);
        }
    }
    std::size_t applied = 0;
    std::vector<std::size_t> ran;
    auto outcome = cluster_frame(db, [&](ClusterBackend& cluster) -> KvResult<void> {
        // A fail-over retry runs the whole body again; the count starts over with it.
        applied = 0;
        ran.clear();
        for (const auto& [slot, group] : groups) {
            KvResult<void> done;
            for (int attempt = 0; attempt < 2; ++attempt) {
                auto connection = cluster.slot_master(slot);
                if (!connection) return std::unexpected(connection.error());
                const auto before = ran.size();
                done = transaction(**connection, edits, words, group, nullptr, &ran);
                if (!done && attempt == 0 && discarded_by_redirection(done.error()))
                    ran.resize(before);
                // A slot that moved discards the whole transaction: nothing ran, so it is sent
                // once more to the slot's owner in a fresh map.
                if (done || attempt > 0 || !discarded_by_redirection(done.error())) break;
                if (auto refreshed = cluster.refresh(); !refreshed) return refreshed;
            }
            if (!done) return done;
            applied += group.size();
        }
        return {};
    });
    return {applied, std::move(outcome), std::move(ran)};
}

KeyEditsRun RedisDriver::run_guarded_edits(std::uint32_t db, const std::vector<KeyEdit>& edits,
                                           const EditGuard& guard) {
    if (edits.empty()) return {};
    std::vector<CommandWords> words;
    std::vector<std::size_t> all;
    for (const auto& e : edits) {
        if (edit_key(e) != guard.key) {
            return {0,
                    std::unexpected(
                        DbError::invalid_data("Every guarded edit must name the guarded key")),
                    {}};
        }
        all.push_back(words.size());
        words.push_back(build_edit_commands(e));
    }
    std::vector<std::size_t> ran;
    const auto attempt_on = [&](client::Connection& connection) -> KvResult<void> {
        ran.clear();
        if (auto checked = watch_and_check(connection, guard); !checked) return checked;
        auto done = transaction(connection, edits, words, all, nullptr, &ran);
        // A transaction refused before EXEC leaves the WATCH standing on this shared connection.
        if (!done) (void)connection.command({"UNWATCH"});
        return done;
    };
    KvResult<void> done;
    if (!cluster_) {
        done = frame(db, attempt_on);
    } else {
        done = cluster_frame(db, [&](ClusterBackend& cluster) {
            return on_slot_owner(cluster, key_slot(guard.key), attempt_on);
        });
    }
    KeyEditsRun run{done ? edits.size() : 0, std::move(done), std::move(ran)};
    if (!run.outcome) {
        const auto* query = run.outcome.error().as<DbError::Query>();
        // WATCH aborted EXEC: another client wrote between the checks and EXEC.
        if (query && (query->message == kKeyChangedMessage ||
                      query->message.starts_with("Transaction aborted (watched key"))) {
            run.key_changed = true;
            run.ran.clear();
            run.outcome = std::unexpected(DbError::query(std::string(kKeyChangedMessage)));
        }
    }
    return run;
}

}  // namespace velmo::db::redis::driver
