/*
 * Reads keys and their values, and dumps and restores keys, on top of the driver's query,
 * commands, batch_frame and cluster_frame. A single command goes through query, which already
 * turns an error reply into a failure. A batch goes through commands or batch_frame, which keep
 * error replies in the vector, so the code here checks them itself and finds each key's replies by
 * position. Paging state lives in the cursor handed back to the caller, not in the driver, so a
 * scan can be resumed or dropped at any page.
 */
#include <charconv>

#include "db/redis/commands.h"
#include "db/redis/display_key.h"
#include "db/redis/driver/redis_driver.h"
#include "db/redis/driver/reply_read.h"

namespace velmo::db::redis::driver {

using db::driver::DbError;

// Fetches one page of key names and says where the next page begins. The caller passes next back
// in until it is Done; an empty key list alone does not mean the end, because SCAN may return no
// matches for a step and still have more to walk.
KvResult<ScanPage> RedisDriver::scan_keys(std::uint32_t db, const ScanCursor& cursor,
                                          const std::optional<std::string>& pattern,
                                          const std::optional<KeyType>& type, std::uint64_t count) {
    if (cursor.done()) return ScanPage{{}, cursor};
    if (cluster_) return scan_cluster(db, cursor, pattern, type, count);
    // A cursor that holds no Node position starts the walk at 0, which is how SCAN begins an
    // iteration.
    std::uint64_t position = 0;
    if (const auto* node = std::get_if<ScanCursor::Node>(&cursor.value)) position = node->cursor;
    auto reply = query(db, scan_command(position, pattern, count, type));
    if (!reply) return std::unexpected(std::move(reply.error()));
    auto page = reply_cursor_page(std::move(*reply));
    if (!page) return std::unexpected(std::move(page.error()));
    ScanPage result;
    result.keys = std::move(page->second);
    // SCAN answers cursor 0 when the iteration is complete. Storing that 0 as a Node would start
    // the whole walk again, so it becomes Done instead.
    if (page->first == 0) {
        result.next.value = ScanCursor::Done{};
    } else {
        result.next.value = ScanCursor::Node{page->first};
    }
    return result;
}

// Walks the masters one after another, in the order of cluster.masters(), one SCAN step per call.
// The cursor names the master by address rather than by index, because the list is refreshed on
// each page and an index could then point at another node.
KvResult<ScanPage> RedisDriver::scan_cluster(std::uint32_t db, const ScanCursor& cursor,
                                             const std::optional<std::string>& pattern,
                                             const std::optional<KeyType>& type,
                                             std::uint64_t count) {
    // A single-server position means nothing on a cluster.
    if (std::holds_alternative<ScanCursor::Node>(cursor.value))
        return ScanPage{{}, {ScanCursor::Done{}}};
    const auto* at = std::get_if<ScanCursor::Cluster>(&cursor.value);
    ScanPage result;
    auto done = cluster_frame(db, [&](ClusterBackend& cluster) -> KvResult<void> {
        // The masters as they stand now: a fail-over between pages must not go unnoticed.
        if (auto fresh = cluster.refresh(); !fresh) return fresh;
        const auto& masters = cluster.masters();
        std::size_t index = 0;
        // Finds the master the last page stopped at. Without a cluster position the index stays 0,
        // so a new scan begins at the first master.
        if (at) {
            while (index < masters.size() &&
                   client::address_text(masters[index].host, masters[index].port) != at->address) {
                ++index;
            }
            // The rest of that node's keys can no longer be reached through its cursor, so the
            // scan fails instead of skipping them silently.
            if (index == masters.size()) {
                return std::unexpected(DbError::query("Cluster topology changed during the scan (" +
                                                      at->address +
                                                      " is no longer a master); scan again"));
            }
        }
        // Reached only by a new scan when the master list is empty; a resumed scan has either
        // found its master or returned above.
        if (index >= masters.size()) {
            result.next.value = ScanCursor::Done{};
            return {};
        }
        const auto position = at ? at->cursor : 0;
        auto replies =
            cluster.run_on(masters[index], {scan_command(position, pattern, count, type)});
        // SCAN names no key that could route it, so it is sent to the chosen master explicitly.
        // One command went out, hence one reply is taken from the front.
        if (!replies) return std::unexpected(replies.error());
        auto page = reply_cursor_page(std::move(replies->front()));
        if (!page) return std::unexpected(page.error());
        result.keys = std::move(page->second);
        const auto address_of = [&](std::size_t i) {
            return client::address_text(masters[i].host, masters[i].port);
        };
        // With masters A and B, a reply of 17 from A gives {A, 17}, a reply of 0 from A gives {B,
        // 0}, and a reply of 0 from B gives Done.
        if (page->first != 0) {
            result.next.value = ScanCursor::Cluster{address_of(index), page->first};
        } else if (index + 1 < masters.size()) {
            result.next.value = ScanCursor::Cluster{address_of(index + 1), 0};
        } else {
            result.next.value = ScanCursor::Done{};
        }
        return {};
    });
    if (!done) return std::unexpected(std::move(done.error()));
    return result;
}

namespace {

// Picks the command that counts a value's elements, or its bytes for a string. Each answers
// WRONGTYPE for a key of another type, so the type has to be known before one is chosen.
std::optional<std::string> length_command(const KeyType& type) {
    switch (type.kind) {
        case KeyType::Kind::String:
            return "STRLEN";
        case KeyType::Kind::List:
            return "LLEN";
        case KeyType::Kind::Set:
            return "SCARD";
        case KeyType::Kind::ZSet:
            return "ZCARD";
        case KeyType::Kind::Hash:
            return "HLEN";
        case KeyType::Kind::Stream:
            return "XLEN";
        case KeyType::Kind::Other:
            // No length command is known for other types; key_details then leaves the length
            // unset.
            return std::nullopt;
    }
    return std::nullopt;
}

// A PTTL answer: an integer, or a number given as text.
KvResult<std::int64_t> pttl_value(const RedisReply& reply) {
    if (auto failure = reply_failure(reply)) return std::unexpected(std::move(*failure));
    if (auto n = reply_integer(reply)) return *n;
    if (auto text = reply_text(reply)) {
        std::int64_t value = 0;
        auto [ptr, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
        // The number must fill the whole text: "1500" and "-1" pass, while "15x" stops the parse
        // before the end and is refused.
        if (ec == std::errc{} && ptr == text->data() + text->size() && !text->empty()) return value;
    }
    return std::unexpected(DbError::invalid_data("PTTL reply is not an integer"));
}

// Where one existing key's second-pass replies stand.
struct Measured {
    // Index into the caller's keys and into details; the fields below index the second batch
    // instead.
    std::size_t entry = 0;
    // Unset when the type has no length command, which is why the later positions cannot be
    // computed from the entry index.
    std::optional<std::size_t> length;
    std::size_t memory = 0;
    std::size_t encoding = 0;
};

}  // namespace

// Looks keys up in two batches inside one frame: TYPE and PTTL first, then the measurements, whose
// commands depend on the type. The result has one slot per requested key, in the same order, and a
// key that does not exist leaves its slot empty. Duplicated keys are simply looked up twice.
KvResult<std::vector<std::optional<KeyDetails>>> RedisDriver::key_details(
    std::uint32_t db, const std::vector<std::string>& keys) {
    using Details = std::vector<std::optional<KeyDetails>>;
    if (keys.empty()) return Details{};
    Details details;
    auto done = batch_frame(db, [&](const Batch& run) -> KvResult<void> {
        // The frame may run this body again after a fail-over, so the output is reset here rather
        // than before the frame.
        details.assign(keys.size(), std::nullopt);
        std::vector<client::Command> first;
        first.reserve(keys.size() * 2);
        for (const auto& key : keys) {
            first.push_back({"TYPE", key});
            first.push_back({"PTTL", key});
        }
        auto replies = run(first);
        if (!replies) return std::unexpected(std::move(replies.error()));
        // Any refused command of the first pass fails the whole call.
        for (const auto& reply : *replies) {
            if (auto failure = reply_failure(reply)) return std::unexpected(std::move(*failure));
        }
        std::vector<client::Command> second;
        std::vector<Measured> measured;
        // Each key owns two neighbouring replies: key 0 has replies 0 and 1, key 2 has replies 4
        // and 5.
        for (std::size_t i = 0; i < keys.size(); ++i) {
            auto name = reply_text((*replies)[2 * i]);
            if (!name) return std::unexpected(DbError::invalid_data("TYPE reply is not text"));
            auto pttl = pttl_value((*replies)[2 * i + 1]);
            if (!pttl) return std::unexpected(std::move(pttl.error()));
            // A key can expire between the two commands, so either answer is enough to treat it as
            // gone: TYPE says "none" and PTTL says -2 for a key that does not exist.
            if (*name == "none" || *pttl == -2) continue;
            KeyDetails entry;
            entry.key_type = KeyType::from_name(*name);
            // PTTL answers -1 for a key without an expiry; the field then stays unset, so a caller
            // can tell it from an expiry of 0 ms.
            if (*pttl >= 0) entry.expiry = *pttl;
            Measured at;
            at.entry = i;
            // Positions are noted before each push. If a string comes first, its commands sit at
            // 0, 1 and 2; a following key of an unknown type has no length and takes 3 and 4.
            if (auto command = length_command(entry.key_type)) {
                at.length = second.size();
                second.push_back({*command, keys[i]});
            }
            at.memory = second.size();
            second.push_back({"MEMORY", "USAGE", keys[i]});
            at.encoding = second.size();
            second.push_back({"OBJECT", "ENCODING", keys[i]});
            details[i] = std::move(entry);
            measured.push_back(at);
        }
        // None of the keys exists, so there is nothing to measure and every slot stays empty.
        if (second.empty()) return {};
        auto more = run(second);
        if (!more) return std::unexpected(std::move(more.error()));
        // A refused, missing or odd reply leaves just that measurement out.
        auto reply_at = [&](std::optional<std::size_t> position) -> const RedisReply* {
            return position && *position < more->size() ? &(*more)[*position] : nullptr;
        };
        for (const auto& at : measured) {
            // The slot is known to be filled, since an entry is added to measured only together
            // with its details.
            auto& entry = *details[at.entry];
            if (const auto* r = reply_at(at.length)) entry.length = reply_u64(*r);
            if (const auto* r = reply_at(at.memory)) entry.memory = reply_u64(*r);
            if (const auto* r = reply_at(at.encoding)) entry.encoding = reply_text(*r);
        }
        return {};
    });
    if (!done) return std::unexpected(std::move(done.error()));
    return details;
}

// Reads the type, the full length and at most a leading part of a string in one batch. The
// reported length is that of the whole value, so a caller can see when bytes holds less.
KvResult<StringValue> RedisDriver::string_value(std::uint32_t db, const std::string& key,
                                                std::uint64_t limit) {
    std::vector<client::Command> batch{{"TYPE", key}, {"STRLEN", key}};
    // With a limit of 0 only the length is wanted. The third reply then does not exist, so the
    // read at the end repeats this same test.
    if (limit > 0) batch.push_back(getrange_command(key, limit));
    auto replies = commands(db, batch);
    if (!replies) return std::unexpected(std::move(replies.error()));
    // The type is judged before the other replies. For a list, STRLEN and GETRANGE are refused
    // with WRONGTYPE, and checking them first would hide the clearer message that names the actual
    // type.
    if (auto failure = reply_failure((*replies)[0])) return std::unexpected(std::move(*failure));
    auto type = reply_text((*replies)[0]).value_or("none");
    if (type == "none") return std::unexpected(DbError::query("Key does not exist"));
    if (type != "string") {
        return std::unexpected(DbError::query("Key type is '" + type + "', expected 'string'"));
    }
    // The key was a string when TYPE ran, but the later commands can still have been refused.
    for (const auto& reply : *replies) {
        if (auto failure = reply_failure(reply)) return std::unexpected(std::move(*failure));
    }
    StringValue value;
    // Clamped before the cast, as a negative number would turn into a huge unsigned length.
    value.length = static_cast<std::uint64_t>(
        std::max<std::int64_t>(0, reply_integer((*replies)[1]).value_or(0)));
    if (limit > 0) value.bytes = reply_text((*replies)[2]).value_or("");
    return value;
}

namespace {
// HSCAN or SSCAN key cursor [MATCH pattern] COUNT count.
client::Command element_scan(const char* word, const std::string& key, std::uint64_t cursor,
                             const std::optional<std::string>& pattern, std::uint64_t count) {
    client::Command command{word, key, std::to_string(cursor)};
    // Without a pattern the MATCH words are left out altogether, so the server filters nothing.
    if (pattern) {
        command.emplace_back("MATCH");
        command.push_back(*pattern);
    }
    command.emplace_back("COUNT");
    command.push_back(std::to_string(count));
    return command;
}
}  // namespace

// One HSCAN step. The elements arrive as a flat list of field, value, field, value, which
// reply_pairs folds into pairs. The cursor is handed back unchanged, and 0 means the walk is
// complete. The server treats count as a hint, so a page may hold more or fewer fields.
KvResult<HashPage> RedisDriver::hash_page(std::uint32_t db, const std::string& key,
                                          std::uint64_t cursor,
                                          const std::optional<std::string>& pattern,
                                          std::uint64_t count) {
    auto reply = query(db, element_scan("HSCAN", key, cursor, pattern, count));
    if (!reply) return std::unexpected(std::move(reply.error()));
    auto page = reply_cursor_page(std::move(*reply));
    if (!page) return std::unexpected(std::move(page.error()));
    auto pairs = reply_pairs(page->second);
    if (!pairs) return std::unexpected(std::move(pairs.error()));
    return HashPage{std::move(*pairs), page->first};
}

// Works like hash_page, but SSCAN returns bare members, so the list is used without pairing.
KvResult<SetPage> RedisDriver::set_page(std::uint32_t db, const std::string& key,
                                        std::uint64_t cursor,
                                        const std::optional<std::string>& pattern,
                                        std::uint64_t count) {
    auto reply = query(db, element_scan("SSCAN", key, cursor, pattern, count));
    if (!reply) return std::unexpected(std::move(reply.error()));
    auto page = reply_cursor_page(std::move(*reply));
    if (!page) return std::unexpected(std::move(page.error()));
    return SetPage{std::move(page->second), page->first};
}

// Needs no cursor: pages are addressed by index, so elements pushed or removed at the head between
// calls shift what a later page shows. A key that does not exist gives an empty page, as LRANGE
// does.
KvResult<std::vector<std::string>> RedisDriver::list_page(std::uint32_t db, const std::string& key,
                                                          std::uint64_t start,
                                                          std::uint64_t count) {
    auto reply = query(db, lrange_command(key, start, count));
    if (!reply) return std::unexpected(std::move(reply.error()));
    return reply_texts(std::move(*reply), "LRANGE reply");
}

// Reads a range by rank with scores. The flat reply "a", "1.5", "b", "2" becomes two members with
// scores 1.5 and 2. One score that cannot be parsed fails the whole page instead of dropping its
// member.
KvResult<std::vector<ScoredMember>> RedisDriver::zset_page(std::uint32_t db, const std::string& key,
                                                           std::uint64_t start, std::uint64_t count,
                                                           bool reverse) {
    auto reply = query(db, zrange_command(key, start, count, reverse));
    if (!reply) return std::unexpected(std::move(reply.error()));
    auto flat = reply_texts(std::move(*reply), "ZRANGE reply");
    if (!flat) return std::unexpected(std::move(flat.error()));
    auto pairs = reply_pairs(*flat);
    if (!pairs) return std::unexpected(std::move(pairs.error()));
    std::vector<ScoredMember> members;
    members.reserve(pairs->size());
    for (auto& [member, score_text] : *pairs) {
        const auto score = reply_score(score_text);
        if (!score) {
            return std::unexpected(
                DbError::invalid_data("Cannot parse score: " + display_key(score_text)));
        }
        members.push_back({std::move(member), *score});
    }
    return members;
}

// Reads up to one page of entries, each a two-item list of an id and a flat list of fields and
// values. Any entry of another shape fails the page. Fields are kept as a list of pairs because a
// stream entry may repeat a field name.
KvResult<std::vector<StreamEntry>> RedisDriver::stream_page(std::uint32_t db,
                                                            const std::string& key,
                                                            const std::optional<std::string>& after,
                                                            std::uint64_t count) {
    auto reply = query(db, xrange_command(key, after, count));
    if (!reply) return std::unexpected(std::move(reply.error()));
    const auto* items = reply_items(*reply);
    if (!items) return std::unexpected(DbError::invalid_data("XRANGE reply is not a list"));
    std::vector<StreamEntry> entries;
    for (const auto& item : *items) {
        const auto* parts = reply_items(item);
        if (!parts || parts->size() != 2) {
            return std::unexpected(DbError::invalid_data("XRANGE entry is not an id and fields"));
        }
        StreamEntry entry;
        entry.id = reply_text((*parts)[0]).value_or("");
        auto flat = reply_texts((*parts)[1], "XRANGE entry");
        if (!flat) return std::unexpected(std::move(flat.error()));
        auto pairs = reply_pairs(*flat);
        if (!pairs) return std::unexpected(std::move(pairs.error()));
        entry.fields = std::move(*pairs);
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Turns each group's flat name and value list into a StreamGroup. Fields are looked up by name, so
// their order in the reply does not matter and unknown ones are ignored.
KvResult<std::vector<StreamGroup>> RedisDriver::stream_groups(std::uint32_t db,
                                                              const std::string& key) {
    auto reply = query(db, {"XINFO", "GROUPS", key});
    if (!reply) return std::unexpected(std::move(reply.error()));
    const auto* groups = reply_items(*reply);
    if (!groups) return std::unexpected(DbError::invalid_data("XINFO GROUPS reply is not a list"));
    std::vector<StreamGroup> result;
    for (const auto& value : *groups) {
        const auto* fields = reply_items(value);
        if (!fields) {
            return std::unexpected(
                DbError::invalid_data("XINFO GROUPS consumer group is not an array"));
        }
        // A name given twice keeps its later value.
        auto field = [&](std::string_view name) -> const RedisReply* {
            const RedisReply* found = nullptr;
            // Names stand at even positions with their value right after. For "name", "g1",
            // "consumers", 2 a search for "consumers" matches at 2 and returns item 3. The bound i
            // + 1 keeps a last name without a value from reading past the end.
            for (std::size_t i = 0; i + 1 < fields->size(); i += 2) {
                if (reply_text((*fields)[i]) == name) found = &(*fields)[i + 1];
            }
            return found;
        };
        auto missing = [](std::string_view name) {
            return std::unexpected(
                DbError::invalid_data("XINFO GROUPS missing field '" + std::string(name) + "'"));
        };
        StreamGroup group;
        const auto text_of = [&](const char* key) {
            const auto* value = field(key);
            return value ? reply_text(*value) : std::nullopt;
        };
        const auto integer_of = [&](const char* key) {
            const auto* value = field(key);
            return value ? reply_integer(*value) : std::nullopt;
        };
        // This field and the next three are required. One that is present with an unusable type is
        // reported as missing too, because both cases arrive here as an empty optional.
        auto name = text_of("name");
        if (!name) return missing("name");
        group.name = std::move(*name);
        const auto consumers = integer_of("consumers");
        if (!consumers) return missing("consumers");
        group.consumers = *consumers;
        const auto pending = integer_of("pending");
        if (!pending) return missing("pending");
        group.pending = *pending;
        auto last = text_of("last-delivered-id");
        if (!last) return missing("last-delivered-id");
        group.last_delivered_id = std::move(*last);
        // Optional, unlike the fields above: the server may leave lag out or answer nil when it
        // cannot work it out.
        if (const auto* lag = field("lag")) group.lag = reply_integer(*lag);
        result.push_back(std::move(group));
    }
    return result;
}

// Serializes keys with their remaining time to live. Keys that vanished are left out, so the
// result can be shorter than the input; match by the key in each KeyDump, not by index.
KvResult<std::vector<KeyDump>> RedisDriver::dump_key(std::uint32_t db,
                                                     const std::vector<std::string>& keys) {
    if (keys.empty()) return std::vector<KeyDump>{};
    std::vector<client::Command> batch;
    for (const auto& key : keys) {
        batch.push_back({"DUMP", key});
        batch.push_back({"PTTL", key});
    }
    auto replies = commands(db, batch);
    if (!replies) return std::unexpected(std::move(replies.error()));
    // A refused DUMP or PTTL fails the backup: a key left out or copied without its expiry
    // would go unnoticed.
    for (const auto& reply : *replies) {
        if (auto failure = reply_failure(reply)) return std::unexpected(std::move(*failure));
    }
    std::vector<KeyDump> dumps;
    // Replies come in pairs per key, DUMP at 2 * i and PTTL at 2 * i + 1.
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const auto& dump = (*replies)[2 * i];
        auto bytes = reply_text(dump);
        const auto ttl = reply_integer((*replies)[2 * i + 1]);
        // Gone since it was listed, or expired between DUMP and PTTL: a copy without its
        // expiry would outlive the key.
        if (!bytes || !ttl || *ttl == -2) continue;
        KeyDump item{keys[i], std::move(*bytes), std::nullopt};
        // An answer of -1 means no expiry and leaves ttl_ms empty, which restore_keys later sends
        // as 0.
        if (*ttl >= 0) item.ttl_ms = ttl;
        dumps.push_back(std::move(item));
    }
    return dumps;
}

// Writes dumps back with one RESTORE per key in a single batch and returns how many were restored.
// Without replace, the server refuses a key that already exists, and that refusal fails the call.
KvResult<std::uint64_t> RedisDriver::restore_keys(std::uint32_t db,
                                                  const std::vector<KeyDump>& dumps, bool replace) {
    if (dumps.empty()) return std::uint64_t{0};
    std::vector<client::Command> batch;
    batch.reserve(dumps.size());
    for (const auto& item : dumps) {
        // A key that was about to expire keeps an expiry (1 ms) rather than none.
        const std::int64_t ttl = item.ttl_ms ? std::max<std::int64_t>(*item.ttl_ms, 1) : 0;
        // RESTORE reads a time of 0 as no expiry, hence the lower bound of 1 above: a ttl_ms of 0
        // is sent as 1, 5000 stays 5000, and an empty one is sent as 0.
        client::Command words{"RESTORE", item.key, std::to_string(ttl), item.dump};
        if (replace) words.emplace_back("REPLACE");
        batch.push_back(std::move(words));
    }
    auto replies = commands(db, batch);
    if (!replies) return std::unexpected(std::move(replies.error()));
    // The first refused key ends the count: the keys before it are the ones known restored.
    const std::size_t walked = std::min(replies->size(), dumps.size());
    // A refusal at index 2 reports 2 restored. The commands after it were sent in the same batch,
    // so some of those keys may exist as well even though the count leaves them out.
    for (std::size_t i = 0; i < walked; ++i) {
        if (const auto* error = std::get_if<RedisReply::Error>(&(*replies)[i].value)) {
            return std::unexpected(DbError::query("Failed to restore key '" +
                                                  display_key(dumps[i].key) + "': " + error->text +
                                                  " (" + std::to_string(i) + " restored)"));
        }
    }
    return std::uint64_t{walked};
}

}  // namespace velmo::db::redis::driver
