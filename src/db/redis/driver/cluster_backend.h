#pragma once

// A cluster seen as one: the slot map read with CLUSTER SLOTS, one connection per node, commands
// routed by their key's hash slot, MOVED and ASK followed.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/redis/client/connection.h"
#include "db/redis/driver/endpoint_config.h"
#include "db/redis/kv_driver.h"

namespace velmo::db::redis::driver {

inline constexpr std::size_t kSlotCount = 16384;

// The hash slot of a key: CRC16 of the key, or of its {tag} when it has a non-empty one.
std::uint16_t key_slot(std::string_view key);

class ClusterBackend {
  public:
    static KvResult<std::unique_ptr<ClusterBackend>> connect(const EndpointConfig& settings,
                                                             const std::vector<HostPort>& seeds);

    // Each command to the master of its key's slot (keyless commands, and those of a slot no
    // master serves, to the first master, whose error reply stays theirs), in one write per
    // node; replies in command order, error replies kept.
    KvResult<std::vector<RedisReply>> run(const std::vector<client::Command>& commands);
    // The same for commands the user typed (the console, command files): a keyless command on
    // the whole database goes to every master, its replies joined into one, and one whose
    // answer stands for one node only gets an error reply saying so (cluster_routing.h).
    KvResult<std::vector<RedisReply>> run_typed(const std::vector<client::Command>& commands);
    // Commands to one master, pipelined.
    KvResult<std::vector<RedisReply>> run_on(const HostPort& node,
                                             const std::vector<client::Command>& commands);
    // The masters in address order.
    const std::vector<HostPort>& masters() const { return masters_; }
    // None while the map gives the slot to no master.
    std::optional<HostPort> master_of(std::uint16_t slot) const;
    // The live connection to a node, opened on first use.
    KvResult<client::Connection*> node(const HostPort& address);
    // The connection to the slot's master; "No master serves slot N" when a fresh map has none.
    KvResult<client::Connection*> slot_master(std::uint16_t slot);
    // Reads the slot map again (after a redirection showed it stale).
    KvResult<void> refresh();

  private:
    ClusterBackend() = default;
    KvResult<std::vector<RedisReply>> run_routed(const std::vector<client::Command>& commands,
                                                 bool typed);
    KvResult<RedisReply> follow_redirect(const client::Command& command, RedisReply reply);

    EndpointConfig settings_;
    std::vector<HostPort> seeds_;
    std::vector<HostPort> masters_;
    std::array<std::int16_t, kSlotCount> owner_{};  // index into masters_, -1 when unassigned
    std::map<std::string, std::unique_ptr<client::Connection>> connections_;
};

// The order of the topology's address texts, so the first master here is the topology's too
// (127.0.0.1:10000 before 127.0.0.1:9999).
bool address_before(const HostPort& a, const HostPort& b);

// A reply telling that the slot map is stale or the cluster is between states: MOVED, ASK,
// TRYAGAIN or CLUSTERDOWN.
bool is_redirection(std::string_view error_text);

// The key a command routes by: its second word, none for commands that take no key.
std::optional<std::string> routing_key(const client::Command& command);

}  // namespace velmo::db::redis::driver
