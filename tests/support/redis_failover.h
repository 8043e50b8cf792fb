#pragma once

// Moving the fail-over set's master, for the tests that follow a fail-over.

#include <chrono>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "db/redis/client/connection.h"

namespace velmo::test {

// The ids of the clients subscribed on the Sentinel: the switch watchers.
inline std::set<std::string> sentinel_subscribers(db::redis::client::Connection& sentinel) {
    std::set<std::string> ids;
    auto clients = sentinel.command({"CLIENT", "LIST"});
    const auto* text =
        clients ? std::get_if<db::redis::RedisReply::Bulk>(&clients->value) : nullptr;
    if (!text) return ids;
    std::istringstream lines(text->bytes);
    for (std::string line; std::getline(lines, line);)
        if (line.find("cmd=subscribe") != std::string::npos && line.starts_with("id="))
            ids.insert(line.substr(3, line.find(' ') - 3));
    return ids;
}

// SENTINEL FAILOVER, sent again while the Sentinel refuses: after an earlier fail-over it has a
// replica to promote only once the demoted master has been turned into one, has caught up and
// the Sentinel has read that from it (on a loaded machine that takes a while). "OK", or the last
// refusal with the Sentinel's view of the replicas.
inline std::string fail_over(db::redis::client::Connection& sentinel, const std::string& master,
                             std::chrono::seconds limit = std::chrono::seconds(120)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    std::string refusal;
    do {
        auto reply = sentinel.command({"SENTINEL", "FAILOVER", master});
        if (!reply) return reply.error().text;
        const auto* error = std::get_if<db::redis::RedisReply::Error>(&reply->value);
        if (!error) return "OK";
        refusal = error->text;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    } while (std::chrono::steady_clock::now() < until);
    std::string view;
    if (auto replicas = sentinel.command({"SENTINEL", "REPLICAS", master})) {
        const auto* rows = std::get_if<db::redis::RedisReply::Array>(&replicas->value);
        for (const auto& row : rows ? rows->items : std::vector<db::redis::RedisReply>{}) {
            const auto* fields = std::get_if<db::redis::RedisReply::Array>(&row.value);
            if (!fields) continue;
            view += "\n ";
            for (const auto& field : fields->items)
                if (const auto* bytes = std::get_if<db::redis::RedisReply::Bulk>(&field.value))
                    view += " " + bytes->bytes;
        }
    }
    return refusal + view;
}

// The address "host:port" the Sentinel gives for `master`, or "" when it gives none.
inline std::string sentinel_master_address(db::redis::client::Connection& sentinel,
                                           const std::string& master) {
    auto reply = sentinel.command({"SENTINEL", "GET-MASTER-ADDR-BY-NAME", master});
    const auto* pair = reply ? std::get_if<db::redis::RedisReply::Array>(&reply->value) : nullptr;
    if (!pair || pair->items.size() != 2) return {};
    const auto* host = std::get_if<db::redis::RedisReply::Bulk>(&pair->items[0].value);
    const auto* port = std::get_if<db::redis::RedisReply::Bulk>(&pair->items[1].value);
    return host && port ? host->bytes + ":" + port->bytes : std::string();
}

// A fail-over that the client under test notices (`noticed` waits for it and says whether it
// came). The Sentinel may accept a fail-over and then abort it (no replica it trusts yet, on a
// loaded machine), so while it still names the old master the fail-over is asked for again, three
// times at most. "" once noticed; otherwise what went wrong.
inline std::string fail_over_noticed(db::redis::client::Connection& sentinel,
                                     const std::string& master,
                                     const std::function<bool()>& noticed) {
    const auto old_address = sentinel_master_address(sentinel, master);
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (auto asked = fail_over(sentinel, master); asked != "OK") return asked;
        if (noticed()) return {};
        const auto now = sentinel_master_address(sentinel, master);
        if (now != old_address)
            return "the master moved from " + old_address + " to " + now +
                   ", the client was not told";
    }
    return "the Sentinel aborted three fail-overs of " + old_address;
}

}  // namespace velmo::test
