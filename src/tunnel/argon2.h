#pragma once

// Argon2 (version 1.3) in its three kinds, as the key files of PuTTY's third format derive their
// key from the passphrase with it: the reference library, behind the limits a key file may ask
// for. One lane after another on the calling thread: key files ask for little memory and one or
// two lanes.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace velmo::tunnel {

enum class Argon2Kind : std::uint8_t { D = 0, I = 1, Id = 2 };

struct Argon2Params {
    Argon2Kind kind = Argon2Kind::Id;
    std::uint32_t memory_kib = 0;
    std::uint32_t passes = 0;
    std::uint32_t lanes = 1;
    std::uint32_t tag_length = 32;
};

// The tag, or why the parameters cannot be used (too little or too much memory, no passes...).
std::expected<std::string, std::string> argon2(const Argon2Params& params,
                                               std::string_view password, std::string_view salt,
                                               std::string_view secret = {},
                                               std::string_view associated = {});

}  // namespace velmo::tunnel
