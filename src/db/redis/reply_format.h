#pragma once

// The console text of Redis replies and the escaped display of binary-safe bytes.

#include <string>
#include <string_view>

#include "db/redis/reply.h"

namespace velmo::db::redis {

// How many elements the console session reads of one reply before it stops.
inline constexpr std::size_t kReplyItemLimit = 10000;

// The display form; with `raw`, bulk bytes that are valid UTF-8 show as they are and others
// escaped, both without quotes. `truncated` appends the note that only the first items are shown.
std::string format_reply(const RedisReply& reply, bool truncated, bool raw);

// A backslash doubled; tab, LF, CR and the double quote as \t \n \r \"; other control characters
// and bytes that are not valid UTF-8 as \xhh; valid characters kept.
std::string escape_bytes(std::string_view bytes);

}  // namespace velmo::db::redis
