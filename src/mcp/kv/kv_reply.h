#pragma once

// Redis and Valkey replies as JSON for an AI tool, under the user's row and byte limits.

#include <cstdint>
#include <string>
#include <string_view>

#include "db/redis/reply.h"
#include "mcp/tools/tool_error.h"

namespace velmo::mcp::kv {

struct ReplyLimits {
    std::uint64_t max_rows = 0;   // the item budget of the session's reply reader
    std::uint64_t max_bytes = 0;  // one bulk string, and the whole reply
};

// "<N bytes> 0x" and at most the first 32 bytes in hexadecimal, "…" after when there are more.
std::string bytes_summary(std::string_view bytes);

// One reply value as JSON; bulk and verbatim strings longer than `max_bytes` or not UTF-8 become
// their bytes summary.
Json reply_to_json(const db::redis::RedisReply& reply, std::uint64_t max_bytes);
// A map key as an object key: a JSON string as it is, anything else as its compact JSON text.
std::string reply_key_text(const db::redis::RedisReply& key, std::uint64_t max_bytes);
// An object in pair order; a repeated key text keeps its first place and takes the later value.
Json map_reply_to_json(const db::redis::RedisReply::Map& map, std::uint64_t max_bytes);

// The answer object: "reply", "truncated", "note" and, when cut, "truncated_by". The reply as a
// whole stays within `max_bytes`: the leading items (entries of a map) that fit are kept, nested
// collections and simple strings count in full, and a lone value too large for the budget is
// given as its bytes summary.
Json cap_reply(const db::redis::RedisReply& reply, bool cut_by_rows, const ReplyLimits& limits);

}  // namespace velmo::mcp::kv
