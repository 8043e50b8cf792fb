/*
 * Runs commands against a Redis cluster, sending each to the master that owns its key's slot.
 * refresh reads the slot map into owner_ and masters_, and node opens and keeps one connection per
 * address. run_routed groups commands by master, sends each group as one pipeline and puts the
 * replies back in the callers' order. Redirect errors go through follow_redirect, which may call
 * refresh and so replace the map in the middle of a run. connect must succeed first, because
 * routing relies on masters_ not being empty.
 */
#include "db/redis/driver/cluster_backend.h"

#include <algorithm>
#include <charconv>
#include <set>

#include "db/redis/commands.h"
#include "db/redis/driver/cluster_routing.h"
#include "db/redis/driver/errors.h"
#include "db/redis/driver/reply_read.h"

namespace velmo::db::redis::driver {

using db::driver::DbError;
using namespace std::chrono_literals;

namespace {

// CRC-16 with polynomial 0x1021, start value 0 and the highest bit first, as Redis Cluster
// prescribes; "123456789" gives 0x31C3. Any change here would send keys to the wrong nodes.
std::uint16_t crc16(std::string_view bytes) {
    std::uint16_t crc = 0;
    for (unsigned char byte : bytes) {
        crc ^= static_cast<std::uint16_t>(byte << 8);
        for (int i = 0; i < 8; ++i) {
            crc = (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021)
                                 : static_cast<std::uint16_t>(crc << 1);
        }
    }
    return crc;
}

// Commands whose second word is not a key, or that take none.
const std::set<std::string>& keyless() {
    static const std::set<std::string> names{
        "PING",   "INFO", "CONFIG",  "CLIENT",  "ACL",       "SLOWLOG", "PUBLISH",
        "PUBSUB", "SCAN", "DBSIZE",  "FLUSHDB", "FLUSHALL",  "CLUSTER", "COMMAND",
        "ROLE",   "TIME", "MEMORY",  "OBJECT",  "SELECT",    "ECHO",    "LASTSAVE",
        "MULTI",  "EXEC", "DISCARD", "KEYS",    "RANDOMKEY", "SCRIPT",  "FUNCTION",
        "MODULE", "EVAL", "EVALSHA", "WAIT",    "LATENCY",   "DEBUG",   "HELLO"};
    return names;
}

// Gives the address after the last space, or none for other errors. The ask flag is set in either
// case: true for a redirect that holds for one request, false for MOVED and the rest.
std::optional<HostPort> redirect_target(std::string_view text, bool& ask) {
    // "MOVED 3999 127.0.0.1:6381" or "ASK 3999 127.0.0.1:6381"
    ask = text.starts_with("ASK ");
    if (!ask && !text.starts_with("MOVED ")) return std::nullopt;
    const auto last = text.rfind(' ');
    if (last == std::string_view::npos) return std::nullopt;
    return parse_host_port(text.substr(last + 1));
}

}  // namespace

std::uint16_t key_slot(std::string_view key) {
    const auto open = key.find('{');
    if (open != std::string_view::npos) {
        const auto close = key.find('}', open + 1);
        // Only the text between the first "{" and the next "}" is hashed, so "{user1}.name" and
        // "{user1}.mail" share a slot. Empty braces do not count: "a{}b" is hashed whole.
        if (close != std::string_view::npos && close > open + 1) {
            key = key.substr(open + 1, close - open - 1);
        }
    }
    return static_cast<std::uint16_t>(crc16(key) % kSlotCount);
}

std::optional<std::string> routing_key(const client::Command& command) {
    if (command.size() < 2) return std::nullopt;
    const auto name = command_name(command);
    if (keyless().contains(name)) {
        // MEMORY USAGE key and OBJECT ENCODING key route by their third word.
        if ((name == "MEMORY" || name == "OBJECT") && command.size() >= 3) return command[2];
        return std::nullopt;
    }
    // For commands outside the keyless list the second word is taken as the key, so a new command
    // whose second word is something else belongs in that list.
    return command[1];
}

KvResult<std::unique_ptr<ClusterBackend>> ClusterBackend::connect(
    const EndpointConfig& settings, const std::vector<HostPort>& seeds) {
    if (seeds.empty()) return std::unexpected(DbError::connection("No cluster node address"));
    std::unique_ptr<ClusterBackend> backend(new ClusterBackend());
    backend->settings_ = settings;
    backend->seeds_ = seeds;
    // The backend is handed out only after a first refresh has filled masters_ and the slot map.
    if (auto ready = backend->refresh(); !ready) return std::unexpected(std::move(ready.error()));
    return backend;
}

// Returns the cached connection for the address or opens a new one. connections_ keeps ownership,
// and a broken connection is destroyed on the next call for its address, so callers should not
// hold the pointer across calls.
KvResult<client::Connection*> ClusterBackend::node(const HostPort& address) {
    const auto text = client::address_text(address.host, address.port);
    if (auto it = connections_.find(text); it != connections_.end()) {
        if (!it->second->broken()) return it->second.get();
        connections_.erase(it);
    }
    auto opened =
        connect_with_timeouts(connect_info(node_endpoint(settings_, address.host, address.port)),
                              settings_.connect_timeout, 30s);
    if (!opened) return std::unexpected(std::move(opened.error()));
    // The raw pointer is taken before the move, which leaves the result empty.
    auto* raw = opened->get();
    connections_.emplace(text, std::move(*opened));
    return raw;
}

// Asks known masters first, then the seeds, and takes the first answer with at least one usable
// range. The map is written only at that point, so a failed refresh leaves the old one in place.
// On failure the caller gets the most recent error recorded.
KvResult<void> ClusterBackend::refresh() {
    std::vector<HostPort> candidates = masters_;
    candidates.insert(candidates.end(), seeds_.begin(), seeds_.end());
    DbError last = DbError::connection("No cluster node answered");
    for (const auto& candidate : candidates) {
        auto connection = node(candidate);
        if (!connection) {
            last = connection.error();
            continue;
        }
        auto reply = (*connection)->command({"CLUSTER", "SLOTS"});
        if (!reply) {
            last = map_error(reply.error());
            continue;
        }
        if (auto failure = reply_failure(*reply)) {
            last = *failure;
            continue;
        }
        const auto* ranges = reply_items(*reply);
        if (!ranges) continue;
        std::vector<std::pair<HostPort, std::pair<std::int64_t, std::int64_t>>> owned;
        for (const auto& range : *ranges) {
            const auto* parts = reply_items(range);
            // A range holds its first slot, last slot and master, then any replicas, which are
            // ignored. Malformed ranges are skipped without giving up the rest of the answer.
            if (!parts || parts->size() < 3) continue;
            const auto* master = reply_items((*parts)[2]);
            auto from = reply_integer((*parts)[0]);
            auto to = reply_integer((*parts)[1]);
            if (!master || master->size() < 2 || !from || !to) continue;
            auto host = reply_text((*master)[0]).value_or("");
            auto port = reply_integer((*master)[1]).value_or(0);
            // An empty host means "the node you asked".
            if (host.empty()) host = candidate.host;
            owned.push_back({{host, static_cast<std::uint16_t>(port)}, {*from, *to}});
        }
        if (owned.empty()) continue;
        std::vector<HostPort> masters;
        for (const auto& o : owned) {
            if (std::find(masters.begin(), masters.end(), o.first) == masters.end())
                masters.push_back(o.first);
        }
        // Sorting gives the masters the same indexes whatever order the node listed them in.
        std::sort(masters.begin(), masters.end(), address_before);
        // Slots that no range covers stay at -1, which master_of reports as no owner.
        owner_.fill(-1);
        for (const auto& [address, range] : owned) {
            const auto index = static_cast<std::int16_t>(
                std::find(masters.begin(), masters.end(), address) - masters.begin());
            // The range is clamped so that odd numbers from a node cannot index outside owner_.
            for (auto slot = std::max<std::int64_t>(range.first, 0);
                 slot <= std::min<std::int64_t>(range.second, kSlotCount - 1); ++slot) {
                owner_[static_cast<std::size_t>(slot)] = index;
            }
        }
        masters_ = std::move(masters);
        return {};
    }
    return std::unexpected(std::move(last));
}

// The stored index points into masters_, so the two members must change together, as refresh does.
std::optional<HostPort> ClusterBackend::master_of(std::uint16_t slot) const {
    const auto index = owner_[slot];
    if (index < 0) return std::nullopt;
    return masters_[static_cast<std::size_t>(index)];
}

KvResult<client::Connection*> ClusterBackend::slot_master(std::uint16_t slot) {
    // A map that gives the slot to no one may be older than the cluster: read it once more.
    if (!master_of(slot)) {
        if (auto refreshed = refresh(); !refreshed) return std::unexpected(refreshed.error());
    }
    // Looked up again because refresh may have replaced the map; a slot still without an owner is
    // an error.
    const auto master = master_of(slot);
    if (!master)
        return std::unexpected(DbError::query("No master serves slot " + std::to_string(slot)));
    return node(*master);
}

// Orders by the address text, not by numeric host or port.
bool address_before(const HostPort& a, const HostPort& b) {
    return client::address_text(a.host, a.port) < client::address_text(b.host, b.port);
}

bool is_redirection(std::string_view error_text) {
    for (std::string_view code : {"MOVED ", "ASK ", "TRYAGAIN", "CLUSTERDOWN"}) {
        if (error_text.starts_with(code)) return true;
    }
    return false;
}

// Resends the command while the reply is a redirect, for at most five hops, then returns the last
// reply even if it is still an error. Errors that are not redirects come back unchanged as
// replies; only a failed refresh or connection makes the call itself fail.
KvResult<RedisReply> ClusterBackend::follow_redirect(const client::Command& command,
                                                     RedisReply reply) {
    bool waited = false;
    for (int hop = 0; hop < 5; ++hop) {
        const auto* error = std::get_if<RedisReply::Error>(&reply.value);
        if (!error) return reply;
        bool ask = false;
        auto target = redirect_target(error->text, ask);
        // This happens once per call. A second TRYAGAIN or CLUSTERDOWN finds no target and goes
        // back to the caller as it is.
        if (!target && !waited && is_redirection(error->text)) {
            // TRYAGAIN or CLUSTERDOWN: once more, to the slot's owner in a fresh map.
            waited = true;
            if (auto refreshed = refresh(); !refreshed) return std::unexpected(refreshed.error());
            const auto key = routing_key(command);
            // A slot that no master serves keeps the server's reply.
            target = key ? master_of(key_slot(*key)) : masters_.front();
        }
        if (!target) return reply;
        // MOVED means the slot has a new owner, so the map is read again. ASK concerns a slot
        // still being moved, whose owner has not changed yet.
        if (!ask) {
            if (auto refreshed = refresh(); !refreshed) return std::unexpected(refreshed.error());
        }
        auto connection = node(*target);
        if (!connection) return std::unexpected(connection.error());
        std::vector<client::Command> batch;
        // ASKING covers only the next command on the same connection, so both travel in one
        // pipeline.
        if (ask) batch.push_back({"ASKING"});
        batch.push_back(command);
        auto replies = (*connection)->pipeline(batch);
        if (!replies) return std::unexpected(map_error(replies.error()));
        // The command is last in the batch, so its reply is the last one, with or without ASKING
        // before it.
        reply = std::move(replies->back());
    }
    return reply;
}

KvResult<std::vector<RedisReply>> ClusterBackend::run_on(
    const HostPort& address, const std::vector<client::Command>& commands) {
    auto connection = node(address);
    if (!connection) return std::unexpected(connection.error());
    // Error replies to single commands stay in the list, where run_routed looks for redirects;
    // only a failed exchange becomes an error here.
    auto replies = (*connection)->pipeline(commands);
    if (!replies) return std::unexpected(map_error(replies.error()));
    return std::move(*replies);
}

KvResult<std::vector<RedisReply>> ClusterBackend::run(
    const std::vector<client::Command>& commands) {
    return run_routed(commands, false);
}

KvResult<std::vector<RedisReply>> ClusterBackend::run_typed(
    const std::vector<client::Command>& commands) {
    return run_routed(commands, true);
}

// Works in three passes: assign positions to masters, run one pipeline per master, join the
// replies of commands sent to all masters. If the keys of three commands belong to masters 1, 0
// and 1, by_node is {0: [1], 1: [0, 2]}, and the stored positions restore the order. A failed
// exchange ends the whole run, though batches for earlier masters have already been executed.
KvResult<std::vector<RedisReply>> ClusterBackend::run_routed(
    const std::vector<client::Command>& commands, bool typed) {
    std::vector<RedisReply> replies(commands.size());
    std::map<std::size_t, std::vector<std::size_t>> by_node;  // master index -> command positions
    // A command for every master joins each master's pipeline, so every node keeps the order of
    // the commands it gets.
    std::vector<std::optional<MasterJoin>> joins(commands.size());
    std::vector<std::vector<RedisReply>> per_master(commands.size());
    for (std::size_t i = 0; i < commands.size(); ++i) {
        if (typed) {
            auto route = typed_route(commands[i]);
            if (route.refusal) {
                // A refused command is never sent; its error takes its place among the replies and
                // the others still run.
                replies[i] = RedisReply{RedisReply::Error{std::move(*route.refusal)}};
                continue;
            }
            if (route.every_master && !masters_.empty()) {
                joins[i] = route.every_master;
                for (std::size_t m = 0; m < masters_.size(); ++m) by_node[m].push_back(i);
                continue;
            }
        }
        auto key = routing_key(commands[i]);
        // Commands without a key, and keys in a slot with no known owner, go to the first master,
        // whose redirect, if any, is followed later.
        const auto address =
            (key ? master_of(key_slot(*key)) : std::nullopt).value_or(masters_.front());
        // The address was taken from masters_, so the search finds it.
        const auto index = static_cast<std::size_t>(
            std::find(masters_.begin(), masters_.end(), address) - masters_.begin());
        by_node[index].push_back(i);
    }
    const auto masters = masters_;  // a redirect may refresh the map while we walk it
    for (const auto& [index, positions] : by_node) {
        std::vector<client::Command> batch;
        for (auto p : positions) batch.push_back(commands[p]);
        auto got = run_on(masters[index], batch);
        if (!got) return std::unexpected(got.error());
        for (std::size_t j = 0; j < positions.size(); ++j) {
            // Replies to joined commands skip redirect handling. The map is walked in ascending
            // index order, so they collect in master order.
            if (joins[positions[j]]) {
                per_master[positions[j]].push_back(std::move((*got)[j]));
                continue;
            }
            auto followed = follow_redirect(commands[positions[j]], std::move((*got)[j]));
            if (!followed) return std::unexpected(followed.error());
            replies[positions[j]] = std::move(*followed);
        }
    }
    for (std::size_t i = 0; i < commands.size(); ++i) {
        // Joining waits until all masters have been served, because only then is the list of
        // replies complete.
        if (const auto& join = joins[i]; join)
            replies[i] = join_master_replies(*join, std::move(per_master[i]));
    }
    return replies;
}

}  // namespace velmo::db::redis::driver
