/*
 * Hands out the bytes of a response body as views into the pieces received, copying them only when
 * a value crosses pieces. `fetch` takes a piece from the body, `available` and `ensure` put it
 * behind `view_`, and `varint`, `text` and `skip` build on those two. While `view_` looks into
 * `joined_`, `next_` keeps the unread rest of the piece, so bytes are taken from `view_`, then
 * `next_`, then the body. With `hold_` set, pieces also stay in `held_` by their offset, and spans
 * cut from them can be read again through a `SpanBody`.
 */
#include "db/clickhouse/native_bytes.h"

#include <algorithm>
#include <cstring>

namespace velmo::db::clickhouse::native {

using driver::DbError;

DbError truncated_answer() {
    return DbError::invalid_data("The binary answer ends inside a block");
}

std::expected<std::string_view, DbError> ByteSource::available() {
    if (view_.empty()) {
        if (!next_.empty()) {
            view_ = next_;
            next_ = {};
        } else if (auto fetched = fetch(); !fetched) {
            return std::unexpected(std::move(fetched.error()));
        } else {
            view_ = *fetched;
        }
    }
    return view_;
}

// Joins only what is asked for, so the rest of the piece can still be read in place. With 3 bytes
// in view, `count` 8 and a piece of 100 bytes next, 5 are appended and 95 stay in `next_`.
std::expected<bool, DbError> ByteSource::ensure(std::size_t count) {
    if (view_.size() >= count) return true;
    // Copied before any fetch, which may write over the scratch buffer that `view_` looks into.
    std::string joined(view_);
    while (joined.size() < count) {
        if (next_.empty()) {
            auto fetched = fetch();
            if (!fetched) return std::unexpected(std::move(fetched.error()));
            if (fetched->empty()) {
                joined_ = std::move(joined);
                view_ = joined_;
                return false;
            }
            next_ = *fetched;
        }
        const std::size_t take = std::min(count - joined.size(), next_.size());
        joined.append(next_.substr(0, take));
        next_.remove_prefix(take);
    }
    joined_ = std::move(joined);
    // Taken after the move, since a short string keeps its bytes inside the object and a view of
    // `joined` would dangle.
    view_ = joined_;
    return true;
}

std::expected<std::uint64_t, DbError> ByteSource::varint() {
    std::uint64_t value = 0;
    // Shifts run from 0 to 63, so ten bytes at most are read. The bytes AC 02 give 44 + (2 << 7) =
    // 300.
    for (unsigned shift = 0; shift < 64; shift += 7) {
        auto ready = ensure(1);
        if (!ready) return std::unexpected(std::move(ready.error()));
        if (!*ready) return std::unexpected(truncated_answer());
        const auto byte = static_cast<unsigned char>(view_.front());
        view_.remove_prefix(1);
        value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
        if ((byte & 0x80) == 0) return value;
    }
    return std::unexpected(DbError::invalid_data("The binary answer holds a malformed length"));
}

std::expected<std::string_view, DbError> ByteSource::text(std::uint64_t limit) {
    auto length = varint();
    if (!length) return std::unexpected(std::move(length.error()));
    // Refused before `ensure`, which would gather that many bytes in memory.
    if (*length > limit)
        return std::unexpected(DbError::invalid_data("The binary answer holds an oversized text"));
    auto ready = ensure(static_cast<std::size_t>(*length));
    if (!ready) return std::unexpected(std::move(ready.error()));
    if (!*ready) return std::unexpected(truncated_answer());
    const std::string_view bytes = view_.substr(0, static_cast<std::size_t>(*length));
    view_.remove_prefix(bytes.size());
    return bytes;
}

// Goes piece by piece through `available` rather than `ensure`, so a long stretch is never joined.
std::expected<void, DbError> ByteSource::skip(std::uint64_t count) {
    while (count > 0) {
        auto bytes = available();
        if (!bytes) return std::unexpected(std::move(bytes.error()));
        if (bytes->empty()) return std::unexpected(truncated_answer());
        const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(count, bytes->size()));
        consume(take);
        count -= take;
    }
    return {};
}

std::expected<std::string_view, DbError> ByteSource::fetch() {
    const std::span<char> scratch(scratch_.data(), scratch_.size());
    std::string_view bytes;
    if (hold_) {
        auto chunk = body_.next_held_chunk(scratch);
        if (!chunk)
            return std::unexpected(DbError::query("Failed to read result: " + chunk.error()));
        bytes = chunk->bytes;
        // `received_` does not count this piece yet, so it is the offset of the piece's first
        // byte.
        if (!bytes.empty()) held_.push_back(Held{received_, std::move(*chunk)});
    } else {
        auto chunk = body_.next_chunk(scratch);
        if (!chunk)
            return std::unexpected(DbError::query("Failed to read result: " + chunk.error()));
        bytes = *chunk;
    }
    received_ += bytes.size();
    return bytes;
}

void ByteSource::release_before(std::uint64_t offset) {
    // Pieces lie in order without gaps, so the first that reaches past `offset` ends the loop and
    // is kept whole.
    while (!held_.empty() && held_.front().start + held_.front().bytes.bytes.size() <= offset)
        held_.pop_front();
}

void ByteSource::held_spans(std::uint64_t from, std::uint64_t to,
                            std::vector<std::string_view>& spans) const {
    // With pieces [0, 100) and [100, 250), the range [80, 120) gives the last 20 bytes of the
    // first and the first 20 of the second.
    for (const Held& held : held_) {
        const std::uint64_t end = held.start + held.bytes.bytes.size();
        if (end <= from) continue;
        if (held.start >= to) break;
        const std::uint64_t first = std::max(from, held.start);
        const std::uint64_t last = std::min(to, end);
        spans.push_back(held.bytes.bytes.substr(static_cast<std::size_t>(first - held.start),
                                                static_cast<std::size_t>(last - first)));
    }
}

std::vector<std::shared_ptr<const void>> ByteSource::held_keeps(std::uint64_t from,
                                                                std::uint64_t to) const {
    std::vector<std::shared_ptr<const void>> keeps;
    for (const Held& held : held_) {
        if (held.start + held.bytes.bytes.size() <= from) continue;
        if (held.start >= to) break;
        keeps.push_back(held.bytes.keep);
    }
    return keeps;
}

std::expected<std::size_t, std::string> SpanBody::read(std::span<char> buffer) {
    // `next_chunk` marks the whole rest of the span as read: for a span of 10 bytes and a buffer
    // of 4, `at_` goes to 10 and then back to 4.
    auto chunk = next_chunk({});
    if (!chunk) return std::unexpected(std::move(chunk.error()));
    const std::size_t n = std::min(buffer.size(), chunk->size());
    std::memcpy(buffer.data(), chunk->data(), n);
    // What did not fit is read next time.
    at_ -= chunk->size() - n;
    return n;
}

std::expected<std::string_view, std::string> SpanBody::next_chunk(std::span<char>) {
    // Also passes over empty spans, since an empty chunk would be taken for the end of the body.
    while (next_ < spans_.size() && at_ == spans_[next_].size()) {
        ++next_;
        at_ = 0;
    }
    if (next_ == spans_.size()) return std::string_view();
    const std::string_view rest = spans_[next_].substr(at_);
    at_ = spans_[next_].size();
    return rest;
}

}  // namespace velmo::db::clickhouse::native
