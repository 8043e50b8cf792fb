#pragma once

// Reading the shapes of server replies the operations expect.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/driver/db_error.h"
#include "db/redis/kv_driver.h"

namespace velmo::db::redis::driver {

std::optional<std::string> reply_text(const RedisReply& reply);
std::optional<std::int64_t> reply_integer(const RedisReply& reply);
// An integer that is not negative, or decimal digits (one leading "+" allowed).
std::optional<std::uint64_t> reply_u64(const RedisReply& reply);
const std::vector<RedisReply>* reply_items(const RedisReply& reply);
// An error reply as the query-failed kind, else nothing.
std::optional<db::driver::DbError> reply_failure(const RedisReply& reply);
// A list of texts (bulk or status items); other shapes fail with `what` in the message. A reply
// handed over gives its texts up without a copy.
KvResult<std::vector<std::string>> reply_texts(RedisReply&& reply, std::string_view what);
KvResult<std::vector<std::string>> reply_texts(const RedisReply& reply, std::string_view what);
// The lines of a list of texts, nil as none. A reply of another shape fails as an error reply
// does, with the query-failed kind.
KvResult<std::vector<std::string>> reply_lines(RedisReply&& reply, std::string_view what);
// "cursor" and a list, as SCAN, HSCAN and SSCAN answer.
KvResult<std::pair<std::uint64_t, std::vector<std::string>>> reply_cursor_page(RedisReply&& reply);
// Consecutive pairs of a flat list.
KvResult<std::vector<std::pair<std::string, std::string>>> reply_pairs(
    const std::vector<std::string>& flat);
// A score as the server writes it: decimal notation, or inf, infinity and nan in any case, each
// with one optional sign.
std::optional<double> reply_score(std::string_view text);

}  // namespace velmo::db::redis::driver
