#pragma once

// What the fuzz targets share: a check that stops the run with the input libFuzzer then writes
// out, and a byte source that hands a text over in pieces of sizes the input chooses, so every
// split of a stream is tried.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::fuzz {

[[noreturn]] inline void fail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "check failed: %s (%s:%d)\n", what, file, line);
    std::abort();
}

// Reads an input from its front: a few bytes that choose how the input is read, then the bytes
// themselves, so a recorded answer with such a header in front of it is a seed as it stands.
class Front {
  public:
    Front(const std::uint8_t* data, std::size_t size)
        : rest_(reinterpret_cast<const char*>(data), size) {}
    // The next byte, 0 once the input is used up.
    std::uint8_t byte() {
        if (rest_.empty()) return 0;
        const auto b = static_cast<std::uint8_t>(rest_.front());
        rest_.remove_prefix(1);
        return b;
    }
    // Piece sizes from 1 to 256, one byte each.
    std::vector<std::size_t> piece_sizes(std::size_t count) {
        std::vector<std::size_t> sizes;
        for (std::size_t i = 0; i < count; ++i) sizes.push_back(std::size_t{byte()} + 1);
        return sizes;
    }
    std::string_view rest() const { return rest_; }

  private:
    std::string_view rest_;
};

// Hands out `text` piece by piece, the sizes repeating.
class Pieces {
  public:
    Pieces(std::string_view text, std::vector<std::size_t> sizes)
        : text_(text), sizes_(std::move(sizes)) {
        if (sizes_.empty()) sizes_.push_back(text.size() > 0 ? text.size() : 1);
    }
    // At most `capacity` bytes; empty at the end.
    std::string_view next(std::size_t capacity) {
        const std::size_t n =
            std::min({sizes_[turn_++ % sizes_.size()], capacity, text_.size() - pos_});
        const std::string_view piece = text_.substr(pos_, n);
        pos_ += n;
        return piece;
    }
    bool done() const { return pos_ == text_.size(); }

  private:
    std::string_view text_;
    std::vector<std::size_t> sizes_;
    std::size_t turn_ = 0;
    std::size_t pos_ = 0;
};

}  // namespace velmo::fuzz

#define VELMO_FUZZ_CHECK(condition) \
    ((condition) ? (void)0 : ::velmo::fuzz::fail(#condition, __FILE__, __LINE__))
