#pragma once

// The bytes of a Native answer as its reader walks them: where they lie in the pieces received,
// a value that crosses from one piece to the next joined in a small buffer of its own. A reader
// that hands ranges of the answer to other threads holds the pieces and gives out spans of them.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/clickhouse/result_reader.h"

namespace velmo::db::clickhouse::native {

driver::DbError truncated_answer();

class ByteSource {
  public:
    static constexpr std::size_t kScratchBytes = 64 * 1024;

    // `hold`: every piece received is kept until `release_before` lets go of it. `scratch_bytes`
    // is the buffer a body without one of its own reads into.
    explicit ByteSource(ResponseBody& body, bool hold = false,
                        std::size_t scratch_bytes = kScratchBytes)
        : body_(body), hold_(hold), scratch_(scratch_bytes) {}

    // The bytes available now; empty only at the end of the body.
    std::expected<std::string_view, driver::DbError> available();
    void consume(std::size_t count) { view_.remove_prefix(count); }
    // Exactly `count` bytes in one piece; false when the body ends first.
    std::expected<bool, driver::DbError> ensure(std::size_t count);
    std::string_view view() const { return view_; }
    // A variable-length unsigned number (7 bits a byte, low first).
    std::expected<std::uint64_t, driver::DbError> varint();
    // A length-prefixed text of at most `limit` bytes, valid until the next read.
    std::expected<std::string_view, driver::DbError> text(std::uint64_t limit);
    // Moves past `count` bytes; the answer is truncated when the body ends first.
    std::expected<void, driver::DbError> skip(std::uint64_t count);

    // Where in the body the first byte of `view()` lies.
    std::uint64_t offset() const { return received_ - next_.size() - view_.size(); }
    // Lets go of the held pieces that end at or before `offset`.
    void release_before(std::uint64_t offset);
    // The held bytes of [from, to), appended to `spans` in order.
    void held_spans(std::uint64_t from, std::uint64_t to,
                    std::vector<std::string_view>& spans) const;
    // What keeps the held bytes of [from, to) as they are.
    std::vector<std::shared_ptr<const void>> held_keeps(std::uint64_t from, std::uint64_t to) const;

  private:
    std::expected<std::string_view, driver::DbError> fetch();

    struct Held {
        std::uint64_t start;
        ResponseBody::HeldBytes bytes;
    };

    ResponseBody& body_;
    bool hold_;
    std::vector<char> scratch_;
    std::string_view view_;  // into the last piece received, or into `joined_`
    std::string_view next_;  // the rest of the last piece while `view_` is in `joined_`
    std::string joined_;
    std::uint64_t received_ = 0;  // bytes received from the body
    std::deque<Held> held_;
};

// Spans of held bytes read in turn, as a body.
class SpanBody final : public ResponseBody {
  public:
    explicit SpanBody(std::span<const std::string_view> spans) : spans_(spans) {}
    std::expected<std::size_t, std::string> read(std::span<char> buffer) override;
    std::expected<std::string_view, std::string> next_chunk(std::span<char>) override;
    void close() override { next_ = spans_.size(); }

  private:
    std::span<const std::string_view> spans_;
    std::size_t next_ = 0;
    std::size_t at_ = 0;  // bytes of span `next_` read
};

}  // namespace velmo::db::clickhouse::native
