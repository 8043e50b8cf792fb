/*
 * Runs argon2() on fixed inputs and compares the tag in hex with a known value for each kind, then
 * checks a long tag, a changed password and parameters that must give an error.
 */
#include "tunnel/argon2.h"

#include <gtest/gtest.h>

namespace velmo::tunnel {
namespace {

// Bytes are read as unsigned char because a negative plain char would index before digits. 0xb3
// gives digits[11] and digits[3], "b3".
std::string hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// The reference vectors of the Argon2 standard: 32 KiB, 3 passes, 4 lanes, with secret and data.
TEST(Argon2, ReferenceVectorsOfEachKind) {
    const std::string password(32, '\x01'), salt(16, '\x02'), secret(8, '\x03'),
        associated(12, '\x04');
    struct Case {
        Argon2Kind kind;
        const char* tag;
    };
    for (const auto& c :
         {Case{Argon2Kind::D, "512b391b6f1162975371d30919734294f868e3be3984f3c1a13a4db9fabe4acb"},
          Case{Argon2Kind::I, "c814d9d1dc7f37aa13f0d77f2494bda1c8de6b016dd388d29952a4c4672b6ce8"},
          Case{Argon2Kind::Id,
               "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659"}}) {
        auto tag = argon2({c.kind, 32, 3, 4, 32}, password, salt, secret, associated);
        ASSERT_TRUE(tag) << tag.error();
        EXPECT_EQ(hex(*tag), c.tag);
    }
}

TEST(Argon2, LongTagsAndParametersItRefuses) {
    // 80 bytes is more than the 64 one BLAKE2b digest can give, so the tag has to be chained from
    // several.
    auto tag = argon2({Argon2Kind::Id, 64, 1, 1, 80}, "password", "somesalt");
    ASSERT_TRUE(tag);
    EXPECT_EQ(tag->size(), 80u);
    EXPECT_NE(*tag, *argon2({Argon2Kind::Id, 64, 1, 1, 80}, "passworD", "somesalt"));
    // Each entry breaks one limit: 7 KiB where a lane needs 8, no passes, no lanes, 1 TiB of
    // memory, and a tag under 4 bytes.
    for (const Argon2Params& refused :
         {Argon2Params{Argon2Kind::Id, 7, 1, 1, 32}, Argon2Params{Argon2Kind::Id, 64, 0, 1, 32},
          Argon2Params{Argon2Kind::Id, 64, 1, 0, 32},
          Argon2Params{Argon2Kind::Id, 1u << 30, 1, 1, 32},
          Argon2Params{Argon2Kind::Id, 64, 1, 1, 3}})
        EXPECT_FALSE(argon2(refused, "p", "saltsalt"));
}

}  // namespace
}  // namespace velmo::tunnel
