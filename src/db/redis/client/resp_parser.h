#pragma once

// Reading RESP2 and RESP3 replies from a byte buffer that may hold only part of a reply.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/redis/reply.h"

namespace velmo::db::redis::client {

struct ParsedReply {
    RedisReply reply;
    std::size_t consumed = 0;
};

// The first whole reply of `buffer` and the bytes it took; nothing while the reply is still
// incomplete; an error text for bytes that are not RESP.
std::expected<std::optional<ParsedReply>, std::string> parse_reply(std::string_view buffer);

// One command in the request form the server reads (an array of bulk strings).
void append_command(std::string& out, const std::vector<std::string>& words);

}  // namespace velmo::db::redis::client
