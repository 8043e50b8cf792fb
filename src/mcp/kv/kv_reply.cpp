/*
 * Turns parsed server replies into the JSON object an AI tool is given. reply_to_json() converts a
 * value in full, limiting each bulk or verbatim string by itself, while convert_within() walks the
 * same shapes against one shared budget and gives up once it is spent. cap_reply() sits on top: it
 * passes top-level items to convert_within() one by one with a single remaining count, keeps those
 * that fit and names what cut the reply short.
 */
#include "mcp/kv/kv_reply.h"

#include <cmath>
#include <optional>
#include <type_traits>

#include "lib/utf8.h"
#include "mcp/limits/query_output.h"

namespace velmo::mcp::kv {
namespace {

using db::redis::RedisReply;

// A string of exactly max_bytes is still given as text. Other bytes than UTF-8 must not go into a
// Json string, since dumping it would throw.
Json text_or_summary(const std::string& bytes, std::uint64_t max_bytes) {
    if (bytes.size() <= max_bytes && lib::is_valid_utf8(bytes)) return bytes;
    return bytes_summary(bytes);
}

// The reply's text, for a lone value that does not fit; none for numbers and the like.
const std::string* text_of(const RedisReply& reply) {
    return std::visit(
        [](const auto& v) -> const std::string* {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, RedisReply::Bulk>) return &v.bytes;
            if constexpr (std::is_same_v<T, RedisReply::Status> ||
                          std::is_same_v<T, RedisReply::BigNumber> ||
                          std::is_same_v<T, RedisReply::Verbatim> ||
                          std::is_same_v<T, RedisReply::Error>)
                return &v.text;
            return nullptr;
        },
        reply.value);
}

// The pointer leads into `reply` and holds only while the reply lives. A map gives null, so
// callers handle it apart.
const std::vector<RedisReply>* items_of(const RedisReply& reply) {
    if (const auto* array = std::get_if<RedisReply::Array>(&reply.value)) return &array->items;
    if (const auto* set = std::get_if<RedisReply::Set>(&reply.value)) return &set->items;
    return nullptr;
}

void put_entry(Json& object, const std::string& key, Json value) {
    object[key] = std::move(value);  // a repeated key keeps its place
}

// Converts while the budget lasts, each value counted by its compact JSON text; none as soon as
// the budget is spent, so a large reply stops being converted early.
std::optional<Json> convert_within(const RedisReply& reply, std::uint64_t max_bytes,
                                   std::uint64_t& remaining) {
    if (const auto* items = items_of(reply)) {
        Json out = Json::array();
        for (const auto& item : *items) {
            auto converted = convert_within(item, max_bytes, remaining);
            // One part that does not fit fails the entire nested value, and what was spent on it
            // is not given back. cap_reply() stops at that point, so the lowered count is not used
            // again.
            if (!converted) return std::nullopt;
            out.push_back(std::move(*converted));
        }
        return out;
    }
    if (const auto* map = std::get_if<RedisReply::Map>(&reply.value)) {
        Json out = Json::object();
        for (const auto& [key, value] : map->entries) {
            const auto text = reply_key_text(key, max_bytes);
            if (text.size() > remaining) return std::nullopt;
            // The key is paid for before its value: with 10 bytes left, the key "name" leaves 6
            // for what it maps to. The test above keeps the unsigned count from wrapping.
            remaining -= text.size();
            auto converted = convert_within(value, max_bytes, remaining);
            if (!converted) return std::nullopt;
            put_entry(out, text, std::move(*converted));
        }
        return out;
    }
    // Collections have returned by now, so this call cannot convert a large one before the budget
    // is looked at.
    Json value = reply_to_json(reply, max_bytes);
    const auto size = compact_json_size(value);
    if (size > remaining) return std::nullopt;
    remaining -= size;
    return value;
}

}  // namespace

std::string bytes_summary(std::string_view bytes) {
    return limits::bytes_preview(bytes);
}

Json reply_to_json(const RedisReply& reply, std::uint64_t max_bytes) {
    return std::visit(
        [&](const auto& v) -> Json {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, RedisReply::Nil>) {
                return nullptr;
            } else if constexpr (std::is_same_v<T, RedisReply::Integer>) {
                return v.value;
            } else if constexpr (std::is_same_v<T, RedisReply::Double>) {
                // JSON has no NaN or infinity, and a Json number holding one would be dumped as
                // null, so they go as strings.
                if (std::isnan(v.value)) return "NaN";
                if (std::isinf(v.value)) return v.value > 0 ? "inf" : "-inf";
                return v.value;
            } else if constexpr (std::is_same_v<T, RedisReply::Boolean>) {
                return v.value;
            } else if constexpr (std::is_same_v<T, RedisReply::BigNumber> ||
                                 std::is_same_v<T, RedisReply::Status>) {
                return v.text;
            } else if constexpr (std::is_same_v<T, RedisReply::Bulk>) {
                return text_or_summary(v.bytes, max_bytes);
            } else if constexpr (std::is_same_v<T, RedisReply::Verbatim>) {
                return text_or_summary(v.text, max_bytes);
            } else if constexpr (std::is_same_v<T, RedisReply::Array> ||
                                 std::is_same_v<T, RedisReply::Set>) {
                Json out = Json::array();
                for (const auto& item : v.items) out.push_back(reply_to_json(item, max_bytes));
                return out;
            } else if constexpr (std::is_same_v<T, RedisReply::Map>) {
                return map_reply_to_json(v, max_bytes);
            } else {
                // An error reply becomes an object, which sets it apart from a plain string. A new
                // reply kind with a `text` member would also land here unless it gets its own
                // branch.
                return Json{{"error", v.text}};
            }
        },
        reply.value);
}

std::string reply_key_text(const RedisReply& key, std::uint64_t max_bytes) {
    Json converted = reply_to_json(key, max_bytes);
    if (converted.is_string()) return converted.get<std::string>();
    // The integer 1 and the string "1" both become the key "1", so within one map the later of
    // them gives the value.
    return compact_json(converted);
}

Json map_reply_to_json(const RedisReply::Map& map, std::uint64_t max_bytes) {
    Json out = Json::object();
    for (const auto& [key, value] : map.entries)
        put_entry(out, reply_key_text(key, max_bytes), reply_to_json(value, max_bytes));
    return out;
}

// limits.max_rows is not read here: the caller tells through cut_by_rows whether rows were cut.
Json cap_reply(const RedisReply& reply, bool cut_by_rows, const ReplyLimits& limits) {
    std::optional<std::string> truncated_by;
    if (cut_by_rows) truncated_by = "max_rows";
    std::uint64_t remaining = limits.max_bytes;
    Json converted;
    const auto* items = items_of(reply);
    const auto* map = std::get_if<RedisReply::Map>(&reply.value);
    if (items || map) {
        // Top-level items are kept whole or not at all.
        converted = items ? Json::array() : Json::object();
        const std::size_t count = items ? items->size() : map->entries.size();
        // With max_bytes 7 and the integers 100, 200 and 300, the first two take 3 bytes each and
        // leave 1, so the third ends the loop.
        for (std::size_t i = 0; i < count; ++i) {
            std::optional<Json> item;
            std::string key;
            if (items) {
                item = convert_within((*items)[i], limits.max_bytes, remaining);
            } else {
                key = reply_key_text(map->entries[i].first, limits.max_bytes);
                if (key.size() <= remaining) {
                    remaining -= key.size();
                    item = convert_within(map->entries[i].second, limits.max_bytes, remaining);
                }
            }
            // Stopping at the first misfit keeps a leading run, with no smaller item let in after
            // a gap. A byte cut replaces "max_rows" as the reason, since only one is reported.
            if (!item) {
                truncated_by = "max_bytes";
                break;
            }
            if (items)
                converted.push_back(std::move(*item));
            else
                put_entry(converted, key, std::move(*item));
        }
    } else if (auto whole = convert_within(reply, limits.max_bytes, remaining)) {
        converted = std::move(*whole);
    } else {
        // A 10-byte bulk string under max_bytes 10 passes text_or_summary(), but its quotes make
        // the JSON text 12 bytes, so it comes here and is summarized. An integer has no text to
        // shorten: it is given whole and not marked as truncated.
        const std::string* text = text_of(reply);
        converted = text ? Json(bytes_summary(*text)) : reply_to_json(reply, limits.max_bytes);
        if (text) truncated_by = "max_bytes";
    }
    Json out{{"reply", std::move(converted)},
             {"truncated", truncated_by.has_value()},
             {"note", limits::kUntrustedNote}};
    if (truncated_by) out["truncated_by"] = *truncated_by;
    return out;
}

}  // namespace velmo::mcp::kv
