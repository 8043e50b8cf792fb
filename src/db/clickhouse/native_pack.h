#pragma once

// The received bytes of a range of held rows kept compressed, each column's bytes one frame, so
// a held result costs a part of its answer's size; unpacked into a buffer of the reader's own
// each time the rows are read.

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace velmo::db::clickhouse::native {

class PackedColumns {
  public:
    // Each column's bytes (its spans, in order) compressed; none where memory ran out.
    static std::optional<PackedColumns> pack(std::span<const std::vector<std::string_view>> spans);

    // The columns' bytes as they were: one span per column, into `bytes`.
    struct Unpacked {
        std::unique_ptr<char[]> bytes;
        std::vector<std::vector<std::string_view>> spans;
    };
    // False, `into` then empty, where memory ran out.
    bool unpack(Unpacked& into) const noexcept;
    std::size_t packed_bytes() const { return size_; }

  private:
    struct Free {
        void operator()(char* data) const { std::free(data); }
    };
    struct Column {
        std::size_t packed;
        std::size_t raw;
    };
    std::unique_ptr<char, Free> data_;
    std::size_t size_ = 0;
    std::vector<Column> columns_;
};

}  // namespace velmo::db::clickhouse::native
