/*
 * Runs server-wide commands, such as INFO, CLIENT, SLOWLOG, ACL, CONFIG and PUBSUB, and turns
 * their replies into typed results. A typical call sends its words through query on database 0,
 * passes a failure on, and then checks the reply's shape with the readers from reply_read. The
 * client operations use frame instead, which gives them a connection to work on directly. Keyspace
 * figures and pipelines take a separate path when cluster_ is set, and the ACL user list is handed
 * to a primary's driver when there is one.
 */
#include <algorithm>

#include "db/redis/driver/errors.h"
#include "db/redis/driver/redis_driver.h"
#include "db/redis/driver/reply_read.h"
#include "db/redis/info_text.h"
#include "db/redis/keyspace.h"

namespace velmo::db::redis::driver {

using db::driver::DbError;

KvResult<std::string> RedisDriver::info(const std::optional<std::string>& section) {
    client::Command words{"INFO"};
    // With no section the bare INFO command is sent, and the server chooses its default sections.
    if (section) words.push_back(*section);
    auto reply = query(0, words);
    if (!reply) return std::unexpected(std::move(reply.error()));
    auto text = reply_text(*reply);
    // An INFO reply may be bulk, status or verbatim text, all of which reply_text accepts.
    if (!text) return std::unexpected(DbError::invalid_data("INFO reply is not text"));
    return *text;
}

KvResult<std::string> RedisDriver::redis_version() {
    // Only the server section is requested, as the version is looked up in that text.
    auto text = info("server");
    if (!text) return std::unexpected(std::move(text.error()));
    return redis_version_of(*text);
}

KvResult<std::string> RedisDriver::server_version() {
    auto text = info("server");
    if (!text) return std::unexpected(std::move(text.error()));
    return server_label_of(*text);
}

KvResult<std::vector<RedisDatabase>> RedisDriver::list_databases() {
    if (cluster_) {
        // A cluster has only database 0: its figures are the sums over the slot-owning primaries.
        RedisDatabase sum;
        auto summed = cluster_frame(0, [&](ClusterBackend& cluster) -> KvResult<void> {
            for (const auto& master : cluster.masters()) {
                // INFO describes only the node that answers it, so each master has to be asked in
                // turn. A failure at one of them fails the whole listing instead of returning a
                // partial sum.
                auto replies = cluster.run_on(master, {{"INFO", "keyspace"}});
                if (!replies) return std::unexpected(std::move(replies.error()));
                if (auto failure = reply_failure(replies->front()))
                    return std::unexpected(std::move(*failure));
                const auto text = reply_text(replies->front());
                if (!text)
                    return std::unexpected(DbError::query("INFO keyspace reply is not text"));
                // One database is requested from the parser, and front() relies on the result
                // holding at least that one. Masters with 10, 20 and 30 keys add up to a single
                // row of 60.
                const auto node = parse_keyspace(*text, 1).front();
                sum.keys += node.keys;
                sum.expires += node.expires;
            }
            return {};
        });
        if (!summed) return std::unexpected(std::move(summed.error()));
        return std::vector<RedisDatabase>{sum};
    }
    // The replies are read by position: item 0 answers CONFIG GET and item 1 answers INFO, so the
    // order of the commands must match the reads below.
    auto replies = commands(0, {{"CONFIG", "GET", "databases"}, {"INFO", "keyspace"}});
    if (!replies) return std::unexpected(std::move(replies.error()));
    // CONFIG may be refused to this user: the count then falls back to the default.
    std::optional<std::vector<std::string>> config;
    if (auto texts = reply_texts((*replies)[0], "CONFIG GET reply")) config = std::move(*texts);
    // Unlike CONFIG, a refused INFO is a failure, because there would be no figures to show.
    if (auto failure = reply_failure((*replies)[1])) return std::unexpected(std::move(*failure));
    const auto keyspace = reply_text((*replies)[1]);
    if (!keyspace) return std::unexpected(DbError::query("INFO keyspace reply is not text"));
    return parse_keyspace(*keyspace, database_count_of(config));
}

KvResult<std::vector<ConsoleReply>> RedisDriver::run_pipeline(
    std::uint32_t db, const std::vector<CommandWords>& commands_to_run) {
    // An empty pipeline succeeds with no replies and sends nothing.
    if (commands_to_run.empty()) return std::vector<ConsoleReply>{};
    if (!cluster_) return commands(db, commands_to_run);
    std::vector<ConsoleReply> replies;
    // The callback can return only success or failure, so the replies leave it through the
    // captured variable.
    auto done = cluster_frame(db, [&](ClusterBackend& cluster) -> KvResult<void> {
        auto got = cluster.run_typed(commands_to_run);
        if (!got) return std::unexpected(std::move(got.error()));
        replies = std::move(*got);
        return {};
    });
    if (!done) return std::unexpected(std::move(done.error()));
    return replies;
}

namespace {

// One command on the connection, a reply error taken as the failure.
KvResult<RedisReply> answer(client::Connection& connection, const client::Command& command) {
    // Two layers can fail: the connection itself, translated by map_error, and the server's
    // refusal, which arrives as a normal reply and is translated by reply_error.
    auto got = connection.command(command);
    if (!got) return std::unexpected(map_error(got.error()));
    if (const auto* error = std::get_if<RedisReply::Error>(&got->value))
        return std::unexpected(reply_error(*error));
    return std::move(*got);
}

}  // namespace

KvResult<std::vector<ClientInfo>> RedisDriver::client_list() {
    // The id and the list come from the one connection that sends the disconnects.
    std::optional<std::int64_t> own;
    RedisReply reply;
    auto done = frame(0, [&](client::Connection& connection) -> KvResult<void> {
        // A login that may not ask its id, or a server without CLIENT ID, still gets the list,
        // with no row marked as its own.
        auto id = connection.command({"CLIENT", "ID"});
        // Only a connection failure stops the listing here. The answer helper is not used for the
        // id because it would turn a refused CLIENT ID into a failure too.
        if (!id) return std::unexpected(map_error(id.error()));
        if (const auto* number = std::get_if<RedisReply::Integer>(&id->value)) own = number->value;
        auto got = answer(connection, {"CLIENT", "LIST"});
        if (!got) return std::unexpected(std::move(got.error()));
        reply = std::move(*got);
        return {};
    });
    if (!done) return std::unexpected(std::move(done.error()));
    // A reply that is not text is treated as empty and gives an empty client list.
    const auto text = reply_text(reply).value_or("");
    std::vector<ClientInfo> clients;
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto end = text.find('\n', pos);
        // The last line may lack a newline. For "a\nb" the second pass starts at 2, takes the end
        // as 3 and sets pos to 4, which ends the loop.
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + pos, end - pos);
        pos = end + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (auto client = parse_client_line(line)) {
            // The sign is checked before the cast, so a negative id cannot wrap round and match a
            // real client. Without a known id, no row is marked.
            client->own = own && *own >= 0 && client->id == static_cast<std::uint64_t>(*own);
            clients.push_back(std::move(*client));
        }
    }
    return clients;
}

KvResult<void> RedisDriver::client_kill(std::uint64_t id) {
    RedisReply reply;
    auto done = frame(0, [&](client::Connection& connection) -> KvResult<void> {
        auto got = answer(connection, {"CLIENT", "KILL", "ID", std::to_string(id)});
        if (!got) return std::unexpected(std::move(got.error()));
        reply = std::move(*got);
        return {};
    });
    if (!done) return std::unexpected(std::move(done.error()));
    // CLIENT KILL with ID answers with the number of connections closed, so 0 means the id was
    // already gone. A reply that is not an integer gives an empty optional, which never equals 0
    // and therefore counts as success.
    if (reply_integer(reply) == 0) {
        return std::unexpected(DbError::query("Client connection no longer exists"));
    }
    return {};
}

KvResult<std::vector<SlowlogEntry>> RedisDriver::slowlog_get(std::uint64_t count) {
    auto reply = query(0, {"SLOWLOG", "GET", std::to_string(count)});
    if (!reply) return std::unexpected(std::move(reply.error()));
    const auto* items = reply_items(*reply);
    // An empty slow log is still a list and gives an empty result, not this failure.
    if (!items) return std::unexpected(DbError::query("SLOWLOG GET reply is not a list"));
    std::vector<SlowlogEntry> entries;
    for (const auto& item : *items) {
        // Items that cannot be parsed are skipped, so the result may be shorter than the server's
        // list.
        if (auto entry = parse_slowlog_entry(item)) entries.push_back(std::move(*entry));
    }
    return entries;
}

KvResult<void> RedisDriver::slowlog_reset() {
    auto reply = query(0, {"SLOWLOG", "RESET"});
    if (!reply) return std::unexpected(std::move(reply.error()));
    return {};
}

KvResult<std::optional<AclUser>> RedisDriver::acl_get_user(const std::string& name) {
    auto reply = query(0, {"ACL", "GETUSER", name});
    if (!reply) return std::unexpected(std::move(reply.error()));
    // Nil means that the user does not exist. It is returned as a success holding an empty
    // optional, so callers can tell a missing user from a failed request.
    if (std::holds_alternative<RedisReply::Nil>(reply->value)) return std::optional<AclUser>{};
    return parse_acl_user(*reply);
}

KvResult<void> RedisDriver::acl_set_user(const std::string& name, bool reset,
                                         const std::vector<std::string>& rules) {
    client::Command words{"ACL", "SETUSER", name};
    // The server applies rules from left to right, so reset must come first; placed after the
    // rules it would wipe them. Without it, the rules are added to whatever an existing user
    // already has. With reset and the rules "on" and "+get", user bob is sent as ACL SETUSER bob
    // reset on +get.
    if (reset) words.emplace_back("reset");
    words.insert(words.end(), rules.begin(), rules.end());
    auto reply = query(0, words);
    if (!reply) return std::unexpected(std::move(reply.error()));
    return {};
}

KvResult<void> RedisDriver::acl_delete_user(const std::string& name) {
    auto reply = query(0, {"ACL", "DELUSER", name});
    if (!reply) return std::unexpected(std::move(reply.error()));
    const auto deleted = reply_integer(*reply);
    if (!deleted) return std::unexpected(DbError::query("ACL DELUSER reply is not an integer"));
    // The reply counts deleted users. Only one name is sent, so 0 means that it was not found, and
    // this is reported as a failure.
    if (*deleted == 0) return std::unexpected(DbError::query("User '" + name + "' does not exist"));
    return {};
}

KvResult<std::vector<std::pair<std::string, std::string>>> RedisDriver::config_get(
    const std::string& pattern) {
    auto reply = query(0, {"CONFIG", "GET", pattern});
    if (!reply) return std::unexpected(std::move(reply.error()));
    auto flat = reply_texts(std::move(*reply), "CONFIG GET reply");
    if (!flat) return std::unexpected(std::move(flat.error()));
    // A name left without its value is dropped, not a failure.
    if (flat->size() % 2 != 0) flat->pop_back();
    // The size is even by now, so the pairing check cannot refuse it: {a, 1, b} has become {a, 1}.
    auto pairs = reply_pairs(*flat);
    if (!pairs) return std::unexpected(std::move(pairs.error()));
    // Pairs compare by name first and then by value, which gives a stable order whatever order the
    // server used.
    std::sort(pairs->begin(), pairs->end());
    // Without std::move the vector would be copied, since *pairs is not the name of a local
    // variable and gets no automatic move.
    return std::move(*pairs);
}

KvResult<void> RedisDriver::config_set(const std::string& name, const std::string& value) {
    auto reply = query(0, {"CONFIG", "SET", name, value});
    if (!reply) return std::unexpected(std::move(reply.error()));
    return {};
}

KvResult<std::vector<AclUserLine>> RedisDriver::list_acl_users() {
    // A cluster's users are read from one node, its first master.
    auto primary = first_primary_driver();
    if (!primary) return std::unexpected(std::move(primary.error()));
    // An empty pointer means that this driver asks the server itself. Otherwise the same method
    // runs on the primary's driver, whose result is returned unchanged.
    if (*primary) return (*primary)->list_acl_users();
    auto reply = query(0, {"ACL", "LIST"});
    if (!reply) return std::unexpected(std::move(reply.error()));
    // reply_lines takes nil as no users and reports a wrong shape with the query-failed kind.
    auto lines = reply_lines(std::move(*reply), "ACL LIST reply");
    if (!lines) return std::unexpected(std::move(lines.error()));
    std::vector<AclUserLine> users;
    for (const auto& line : *lines) {
        // A line the parser does not accept is left out without failing the list.
        if (auto user = parse_acl_list_line(line)) users.push_back(std::move(*user));
    }
    return users;
}

KvResult<std::string> RedisDriver::acl_whoami() {
    auto reply = query(0, {"ACL", "WHOAMI"});
    if (!reply) return std::unexpected(std::move(reply.error()));
    auto name = reply_text(*reply);
    if (!name) return std::unexpected(DbError::query("ACL WHOAMI reply is not text"));
    return std::move(*name);
}

KvResult<std::int64_t> RedisDriver::publish(const std::string& channel,
                                            const std::string& message) {
    auto reply = query(0, {"PUBLISH", channel, message});
    if (!reply) return std::unexpected(std::move(reply.error()));
    auto receivers = reply_integer(*reply);
    if (!receivers)
        return std::unexpected(DbError::invalid_data("PUBLISH reply is not an integer"));
    // Zero receivers is a valid result: the message was published but nobody was listening.
    return *receivers;
}

KvResult<std::vector<std::string>> RedisDriver::pubsub_channels(
    const std::optional<std::string>& pattern) {
    client::Command words{"PUBSUB", "CHANNELS"};
    // Without a pattern the server lists all its active channels.
    if (pattern) words.push_back(*pattern);
    auto reply = query(0, words);
    if (!reply) return std::unexpected(std::move(reply.error()));
    auto channels = reply_texts(std::move(*reply), "PUBSUB CHANNELS reply");
    if (!channels) return std::unexpected(std::move(channels.error()));
    // The server gives no useful order, so the names are sorted to keep repeated listings
    // comparable.
    std::sort(channels->begin(), channels->end());
    return std::move(*channels);
}

}  // namespace velmo::db::redis::driver
