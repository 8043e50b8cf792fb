/*
 * Turns raw server replies into the texts, numbers, lists and pairs that driver operations work
 * with. The small readers return an empty optional or a null pointer when the shape does not fit,
 * and the list readers build on them and return an error naming what was expected. The list
 * readers check for an error reply before they look at the shape, so the server's own message
 * reaches the caller. Replies passed as rvalues are emptied: their strings are moved into the
 * result, and the reply should not be read afterwards.
 */
#include "db/redis/driver/reply_read.h"

#include <charconv>
#include <limits>

#include "db/redis/keyspace.h"

namespace velmo::db::redis::driver {

using db::driver::DbError;

std::optional<std::string> reply_text(const RedisReply& reply) {
    // The text is copied here because the reply is const; take_text accepts the same three shapes
    // but moves.
    if (const auto* bulk = std::get_if<RedisReply::Bulk>(&reply.value)) return bulk->bytes;
    if (const auto* status = std::get_if<RedisReply::Status>(&reply.value)) return status->text;
    if (const auto* verbatim = std::get_if<RedisReply::Verbatim>(&reply.value))
        return verbatim->text;
    return std::nullopt;
}

std::optional<std::int64_t> reply_integer(const RedisReply& reply) {
    if (const auto* integer = std::get_if<RedisReply::Integer>(&reply.value)) return integer->value;
    return std::nullopt;
}

std::optional<std::uint64_t> reply_u64(const RedisReply& reply) {
    if (const auto* integer = std::get_if<RedisReply::Integer>(&reply.value)) {
        // Without this check the cast would wrap, and -1 would become 18446744073709551615.
        if (integer->value < 0) return std::nullopt;
        return static_cast<std::uint64_t>(integer->value);
    }
    // A verbatim reply gives nothing here, although reply_text would return its text.
    if (std::holds_alternative<RedisReply::Bulk>(reply.value) ||
        std::holds_alternative<RedisReply::Status>(reply.value)) {
        const auto text = reply_text(reply);
        if (!text) return std::nullopt;
        return read_unsigned(*text, std::numeric_limits<std::uint64_t>::max());
    }
    return std::nullopt;
}

// The pointer borrows from the reply and is valid only while that reply lives unchanged. Null
// means the reply is not a list, whereas an empty list gives a valid pointer to an empty vector.
const std::vector<RedisReply>* reply_items(const RedisReply& reply) {
    if (const auto* array = std::get_if<RedisReply::Array>(&reply.value)) return &array->items;
    if (const auto* set = std::get_if<RedisReply::Set>(&reply.value)) return &set->items;
    return nullptr;
}

std::optional<DbError> reply_failure(const RedisReply& reply) {
    if (const auto* error = std::get_if<RedisReply::Error>(&reply.value)) {
        return DbError::query(error->text);
    }
    return std::nullopt;
}

namespace {

// The text of a bulk, status or verbatim reply, moved out of it.
std::optional<std::string> take_text(RedisReply& reply) {
    if (auto* bulk = std::get_if<RedisReply::Bulk>(&reply.value)) return std::move(bulk->bytes);
    if (auto* status = std::get_if<RedisReply::Status>(&reply.value))
        return std::move(status->text);
    if (auto* verbatim = std::get_if<RedisReply::Verbatim>(&reply.value))
        return std::move(verbatim->text);
    return std::nullopt;
}

// Overload for a reply that may be changed. A named RedisReply&& parameter is a non-const lvalue,
// so reply_texts and reply_cursor_page pick this one and can move the items out.
std::vector<RedisReply>* reply_items(RedisReply& reply) {
    if (auto* array = std::get_if<RedisReply::Array>(&reply.value)) return &array->items;
    if (auto* set = std::get_if<RedisReply::Set>(&reply.value)) return &set->items;
    return nullptr;
}

}  // namespace

KvResult<std::vector<std::string>> reply_texts(RedisReply&& reply, std::string_view what) {
    if (auto failure = reply_failure(reply)) return std::unexpected(std::move(*failure));
    auto* items = reply_items(reply);
    if (!items) return std::unexpected(DbError::invalid_data(std::string(what) + " is not a list"));
    std::vector<std::string> texts;
    texts.reserve(items->size());
    for (auto& item : *items) {
        auto text = take_text(item);
        // One item without text fails the whole list, even if earlier items have already been
        // moved out of the reply.
        if (!text) {
            return std::unexpected(
                DbError::invalid_data(std::string(what) + " holds a non-text item"));
        }
        texts.push_back(std::move(*text));
    }
    return texts;
}

KvResult<std::vector<std::string>> reply_texts(const RedisReply& reply, std::string_view what) {
    // The temporary copy binds to the rvalue overload, which empties the copy and leaves the
    // caller's reply intact.
    return reply_texts(RedisReply(reply), what);
}

KvResult<std::vector<std::string>> reply_lines(RedisReply&& reply, std::string_view what) {
    // Nil has to be handled first, since reply_texts would refuse it as not being a list.
    if (std::holds_alternative<RedisReply::Nil>(reply.value)) return std::vector<std::string>{};
    auto texts = reply_texts(std::move(reply), what);
    if (!texts) {
        // Only a wrong shape changes its error kind here; an error reply already has the query
        // kind and passes through as it is.
        if (const auto* shape = texts.error().as<DbError::InvalidData>())
            return std::unexpected(DbError::query(shape->message));
    }
    return texts;
}

KvResult<std::pair<std::uint64_t, std::vector<std::string>>> reply_cursor_page(RedisReply&& reply) {
    if (auto failure = reply_failure(reply)) return std::unexpected(std::move(*failure));
    auto* items = reply_items(reply);
    // The size check makes the indexing of items 0 and 1 below valid.
    if (!items || items->size() != 2) {
        return std::unexpected(DbError::invalid_data("Scan reply is not a cursor and a list"));
    }
    // The cursor has to arrive as text, so an integer reply is refused; empty text or a value
    // beyond 64 bits fails the parse.
    auto cursor_text = reply_text((*items)[0]);
    std::uint64_t cursor = 0;
    if (!cursor_text ||
        std::from_chars(cursor_text->data(), cursor_text->data() + cursor_text->size(), cursor)
                .ec != std::errc{}) {
        return std::unexpected(DbError::invalid_data("Scan reply cursor is not a number"));
    }
    // The keys are moved out of the reply, not copied.
    auto keys = reply_texts(std::move((*items)[1]), "Scan reply");
    if (!keys) return std::unexpected(std::move(keys.error()));
    return std::pair{cursor, std::move(*keys)};
}

KvResult<std::vector<std::pair<std::string, std::string>>> reply_pairs(
    const std::vector<std::string>& flat) {
    // An even size also keeps flat[i + 1] in range below: {a, 1, b, 2} becomes (a, 1) and (b, 2),
    // while {a, 1, b} is refused.
    if (flat.size() % 2 != 0) {
        return std::unexpected(DbError::invalid_data("Reply fields and values are not paired"));
    }
    std::vector<std::pair<std::string, std::string>> pairs;
    pairs.reserve(flat.size() / 2);
    for (std::size_t i = 0; i < flat.size(); i += 2) pairs.emplace_back(flat[i], flat[i + 1]);
    return pairs;
}

std::optional<double> reply_score(std::string_view text) {
    const bool negative = text.starts_with('-');
    // std::from_chars accepts a leading minus but no plus, so either sign is taken off by hand and
    // a minus is applied again at the end.
    if (negative || text.starts_with('+')) text.remove_prefix(1);
    // A second sign is refused here, since from_chars would otherwise read "+-5" as -5.
    if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
    double value = 0;
    const auto [end, ec] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    // The parse must use up the whole text, so "1.5x" gives nothing, as does a value outside the
    // range of double.
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return negative ? -value : value;
}

}  // namespace velmo::db::redis::driver
