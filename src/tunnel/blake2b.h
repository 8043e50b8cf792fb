#pragma once

// BLAKE2b with any digest length from 1 to 64 bytes, unkeyed: the hash Argon2 is built on. The
// OpenSSL of this platform has only the 64-byte digest, and Argon2 needs the others too.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmo::tunnel {

class Blake2b {
  public:
    explicit Blake2b(std::size_t digest_length);

    void update(std::string_view data);
    void update_u32(std::uint32_t value);  // little-endian, as Argon2 feeds its lengths
    std::string finish();

  private:
    void compress(bool last);

    std::array<std::uint64_t, 8> h_{};
    std::array<unsigned char, 128> buffer_{};
    std::size_t filled_ = 0;
    std::uint64_t counter_ = 0;
    std::size_t digest_length_;
};

std::string blake2b(std::string_view data, std::size_t digest_length);

}  // namespace velmo::tunnel
