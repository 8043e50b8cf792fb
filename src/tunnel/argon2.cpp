#include "tunnel/argon2.h"

#include <array>
#include <bit>
#include <vector>

#include "tunnel/blake2b.h"

namespace velmo::tunnel {

namespace {

constexpr std::uint32_t kVersion = 0x13;
constexpr std::uint32_t kSyncPoints = 4;
constexpr std::size_t kWords = 128;  // 1 KiB blocks of 64-bit words
// Key files ask for megabytes; a hostile file must not make us take gigabytes.
constexpr std::uint32_t kMostMemoryKib = 1u << 20;
constexpr std::uint32_t kMostPasses = 1u << 16;

using Block = std::array<std::uint64_t, kWords>;

std::string le32(std::uint32_t value) {
    return {static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
            static_cast<char>(value >> 24)};
}

// H': digests of any length, chained 64-byte digests of which the first halves are kept.
std::string long_hash(std::string_view input, std::uint32_t length) {
    Blake2b first(std::min<std::uint32_t>(length, 64));
    first.update_u32(length);
    first.update(input);
    std::string v = first.finish();
    if (length <= 64) return v;
    std::string out;
    const std::uint32_t rounds = (length + 31) / 32 - 2;
    for (std::uint32_t i = 1; i < rounds; ++i) {
        out += v.substr(0, 32);
        v = blake2b(v, 64);
    }
    out += v.substr(0, 32);
    out += blake2b(v, length - 32 * rounds);
    return out;
}

Block block_from(std::string_view bytes) {
    Block block{};
    for (std::size_t i = 0; i < kWords; ++i) {
        std::uint64_t word = 0;
        for (int b = 7; b >= 0; --b)
            word = (word << 8) | static_cast<unsigned char>(bytes[8 * i + b]);
        block[i] = word;
    }
    return block;
}

std::string bytes_of(const Block& block) {
    std::string out(kWords * 8, '\0');
    for (std::size_t i = 0; i < kWords; ++i)
        for (int b = 0; b < 8; ++b) out[8 * i + b] = static_cast<char>(block[i] >> (8 * b));
    return out;
}

// BLAKE2b's mixing with the multiplications that make Argon2 memory-hard.
void mix(std::uint64_t& a, std::uint64_t& b, std::uint64_t& c, std::uint64_t& d) {
    const auto mul = [](std::uint64_t x, std::uint64_t y) {
        return 2 * static_cast<std::uint64_t>(static_cast<std::uint32_t>(x)) *
               static_cast<std::uint32_t>(y);
    };
    a = a + b + mul(a, b);
    d = std::rotr(d ^ a, 32);
    c = c + d + mul(c, d);
    b = std::rotr(b ^ c, 24);
    a = a + b + mul(a, b);
    d = std::rotr(d ^ a, 16);
    c = c + d + mul(c, d);
    b = std::rotr(b ^ c, 63);
}

void round16(Block& v, const std::array<std::size_t, 16>& at) {
    const auto g = [&](int a, int b, int c, int d) { mix(v[at[a]], v[at[b]], v[at[c]], v[at[d]]); };
    g(0, 4, 8, 12);
    g(1, 5, 9, 13);
    g(2, 6, 10, 14);
    g(3, 7, 11, 15);
    g(0, 5, 10, 15);
    g(1, 6, 11, 12);
    g(2, 7, 8, 13);
    g(3, 4, 9, 14);
}

// next = G(previous, reference), XORed into what `next` held when `keep` (passes after the first).
void fill_block(const Block& previous, const Block& reference, Block& next, bool keep) {
    Block r;
    for (std::size_t i = 0; i < kWords; ++i) r[i] = previous[i] ^ reference[i];
    Block t = r;
    if (keep)
        for (std::size_t i = 0; i < kWords; ++i) t[i] ^= next[i];
    for (std::size_t row = 0; row < 8; ++row) {
        std::array<std::size_t, 16> at;
        for (std::size_t k = 0; k < 16; ++k) at[k] = 16 * row + k;
        round16(r, at);
    }
    for (std::size_t column = 0; column < 8; ++column) {
        std::array<std::size_t, 16> at;
        for (std::size_t k = 0; k < 8; ++k) {
            at[2 * k] = 2 * column + 16 * k;
            at[2 * k + 1] = 2 * column + 16 * k + 1;
        }
        round16(r, at);
    }
    for (std::size_t i = 0; i < kWords; ++i) next[i] = t[i] ^ r[i];
}

}  // namespace

std::expected<std::string, std::string> argon2(const Argon2Params& params,
                                               std::string_view password, std::string_view salt,
                                               std::string_view secret,
                                               std::string_view associated) {
    const std::uint32_t lanes = params.lanes;
    if (lanes == 0 || lanes > 255) return std::unexpected("unsupported Argon2 parallelism");
    if (params.passes == 0 || params.passes > kMostPasses)
        return std::unexpected("unsupported Argon2 pass count");
    if (params.memory_kib < 8 * lanes || params.memory_kib > kMostMemoryKib)
        return std::unexpected("unsupported Argon2 memory size");
    if (params.tag_length < 4) return std::unexpected("unsupported Argon2 tag length");

    const std::uint32_t segment = params.memory_kib / (kSyncPoints * lanes);
    const std::uint32_t lane_length = segment * kSyncPoints;
    const std::uint32_t blocks = lane_length * lanes;
    const auto type = static_cast<std::uint32_t>(params.kind);

    Blake2b h0(64);
    for (const std::uint32_t value :
         {lanes, params.tag_length, params.memory_kib, params.passes, kVersion, type})
        h0.update_u32(value);
    for (const std::string_view part : {password, salt, secret, associated}) {
        h0.update_u32(static_cast<std::uint32_t>(part.size()));
        h0.update(part);
    }
    const std::string seed = h0.finish();

    std::vector<Block> memory(blocks);
    for (std::uint32_t lane = 0; lane < lanes; ++lane)
        for (std::uint32_t i = 0; i < 2; ++i)
            memory[lane * lane_length + i] =
                block_from(long_hash(seed + le32(i) + le32(lane), 1024));

    const Block zero{};
    for (std::uint32_t pass = 0; pass < params.passes; ++pass) {
        for (std::uint32_t slice = 0; slice < kSyncPoints; ++slice) {
            for (std::uint32_t lane = 0; lane < lanes; ++lane) {
                const bool independent = params.kind == Argon2Kind::I ||
                                         (params.kind == Argon2Kind::Id && pass == 0 && slice < 2);
                Block input{};
                Block addresses{};
                const auto next_addresses = [&] {
                    ++input[6];
                    fill_block(zero, input, addresses, false);
                    fill_block(zero, addresses, addresses, false);
                };
                if (independent) {
                    input[0] = pass;
                    input[1] = lane;
                    input[2] = slice;
                    input[3] = blocks;
                    input[4] = params.passes;
                    input[5] = type;
                }
                std::uint32_t start = 0;
                if (pass == 0 && slice == 0) {
                    start = 2;
                    if (independent) next_addresses();
                }
                std::uint32_t current = lane * lane_length + slice * segment + start;
                std::uint32_t previous =
                    current % lane_length == 0 ? current + lane_length - 1 : current - 1;
                for (std::uint32_t index = start; index < segment; ++index, ++current, ++previous) {
                    if (current % lane_length == 1) previous = current - 1;
                    std::uint64_t random = 0;
                    if (independent) {
                        if (index % kWords == 0) next_addresses();
                        random = addresses[index % kWords];
                    } else {
                        random = memory[previous][0];
                    }
                    std::uint32_t reference_lane =
                        static_cast<std::uint32_t>((random >> 32) % lanes);
                    if (pass == 0 && slice == 0) reference_lane = lane;
                    const bool same_lane = reference_lane == lane;
                    // The blocks this one may refer to: those written before it, less the
                    // previous block when that lies in another lane.
                    const std::int64_t own =
                        same_lane ? std::int64_t(index) - 1 : (index == 0 ? -1 : 0);
                    const std::int64_t written =
                        pass == 0 ? (slice == 0 ? std::int64_t(index) - 1
                                                : std::int64_t(slice) * segment + own)
                                  : std::int64_t(lane_length) - segment + own;
                    const auto area = static_cast<std::uint64_t>(written);
                    std::uint64_t relative = static_cast<std::uint32_t>(random);
                    relative = (relative * relative) >> 32;
                    relative = area - 1 - ((area * relative) >> 32);
                    const std::uint64_t from = pass == 0 || slice == kSyncPoints - 1
                                                   ? 0
                                                   : std::uint64_t(slice + 1) * segment;
                    const auto reference = static_cast<std::uint32_t>(
                        reference_lane * lane_length + (from + relative) % lane_length);
                    fill_block(memory[previous], memory[reference], memory[current], pass > 0);
                }
            }
        }
    }

    Block last = memory[lane_length - 1];
    for (std::uint32_t lane = 1; lane < lanes; ++lane)
        for (std::size_t i = 0; i < kWords; ++i)
            last[i] ^= memory[lane * lane_length + lane_length - 1][i];
    return long_hash(bytes_of(last), params.tag_length);
}

}  // namespace velmo::tunnel
