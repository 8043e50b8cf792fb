#pragma once

// A recorded ClickHouse answer body handed out in pieces of a chosen size, so values and lines
// cross the pieces the reader receives; a read past `fail_after` bytes fails as a dropped
// connection would.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "db/clickhouse/result_reader.h"

namespace velmo::db::clickhouse::testing {

class RecordedBody final : public ResponseBody {
  public:
    explicit RecordedBody(std::string bytes, std::size_t piece = 3,
                          std::size_t fail_after = SIZE_MAX)
        : bytes_(std::move(bytes)), piece_(piece), fail_after_(fail_after) {}

    std::expected<std::size_t, std::string> read(std::span<char> buffer) override {
        if (closed_) return std::unexpected(std::string("read after close"));
        if (pos_ >= fail_after_) return std::unexpected(std::string("connection reset by peer"));
        const std::size_t n =
            std::min({piece_, buffer.size(), bytes_.size() - pos_, fail_after_ - pos_});
        std::copy_n(bytes_.data() + pos_, n, buffer.data());
        pos_ += n;
        return n;
    }
    void close() override { closed_ = true; }
    bool closed() const { return closed_; }
    std::size_t bytes_read() const { return pos_; }

  private:
    std::string bytes_;
    std::size_t piece_;
    std::size_t fail_after_;
    std::size_t pos_ = 0;
    bool closed_ = false;
};

}  // namespace velmo::db::clickhouse::testing
