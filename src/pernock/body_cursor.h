#pragma once
// A token body read whole into memory, taken apart from the front. Reading past its end fails as
// the stream would have and leaves the cursor at the end.

#include <cstdint>
#include <span>
#include <string>

#include "pernock/error.h"

namespace velmo::pernock {

class BodyCursor {
  public:
    explicit BodyCursor(std::span<const std::uint8_t> body) : body_(body) {}

    // n little-endian bytes (at most 8).
    Result<std::uint64_t> le(std::size_t n);
    Result<std::span<const std::uint8_t>> take(std::size_t n);
    // A count byte, then that many UTF-16 code units; invalid UTF-16 is a Utf16 error.
    Result<std::string> b_varchar();
    std::size_t size() const { return body_.size(); }
    std::size_t left() const { return body_.size() - at_; }

  private:
    std::span<const std::uint8_t> body_;
    std::size_t at_ = 0;
};

}  // namespace velmo::pernock
