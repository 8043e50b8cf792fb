/*
 * Computes BLAKE2b incrementally: the constructor sets up the state, update collects input into
 * 128-byte blocks, and finish pads the last block and writes out the digest. compress folds the
 * buffered block into the state h_, and relies on counter_ already including that block's bytes.
 * 200 bytes of input make two calls: a full block with the counter at 128, then 72 bytes and
 * padding with it at 200.
 */
#include "tunnel/blake2b.h"

#include <bit>
#include <cstring>

namespace velmo::tunnel {

namespace {

constexpr std::array<std::uint64_t, 8> kIv = {
    0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL, 0xa54ff53a5f1d36f1ULL,
    0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL, 0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL};

// Row r gives the order in which round r uses the message words. The ten distinct orders serve
// twelve rounds, so the last two rows repeat the first two.
constexpr unsigned char kSigma[12][16] = {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
                                          {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
                                          {11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4},
                                          {7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8},
                                          {9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13},
                                          {2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9},
                                          {12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11},
                                          {13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10},
                                          {6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5},
                                          {10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0},
                                          {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
                                          {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3}};

// Little-endian whatever the host's byte order: bytes 1, 2 and six zeros give 513.
std::uint64_t load64(const unsigned char* p) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | p[i];
    return value;
}

// Stirs two message words into four words of the working state. The additions wrap modulo 2^64 by
// design, and each step uses the result of the one before, so their order is part of the hash.
void mix(std::uint64_t* v, int a, int b, int c, int d, std::uint64_t x, std::uint64_t y) {
    v[a] = v[a] + v[b] + x;
    v[d] = std::rotr(v[d] ^ v[a], 32);
    v[c] = v[c] + v[d];
    v[b] = std::rotr(v[b] ^ v[c], 24);
    v[a] = v[a] + v[b] + y;
    v[d] = std::rotr(v[d] ^ v[a], 16);
    v[c] = v[c] + v[d];
    v[b] = std::rotr(v[b] ^ v[c], 63);
}

}  // namespace

// Mixes the parameters into the first word: digest length in the low byte, key length 0, fanout
// and depth 1. A 32-byte digest gives 0x01010020, so its result is no mere prefix of the 64-byte
// one. The length must be 1 to 64, as h_ holds 64 bytes.
Blake2b::Blake2b(std::size_t digest_length) : h_(kIv), digest_length_(digest_length) {
    h_[0] ^= 0x01010000ULL ^ static_cast<std::uint64_t>(digest_length);
}

void Blake2b::compress(bool last) {
    std::uint64_t m[16];
    for (int i = 0; i < 16; ++i) m[i] = load64(buffer_.data() + 8 * i);
    std::uint64_t v[16];
    for (int i = 0; i < 8; ++i) {
        v[i] = h_[i];
        v[i + 8] = kIv[i];
    }
    v[12] ^= counter_;
    // Marks the final block, which makes it hash differently from the same bytes in mid-stream.
    if (last) v[14] = ~v[14];
    for (const auto& s : kSigma) {
        // Four mixes down the columns of the 4x4 state, then four along its diagonals, so every
        // word affects the others over the rounds.
        mix(v, 0, 4, 8, 12, m[s[0]], m[s[1]]);
        mix(v, 1, 5, 9, 13, m[s[2]], m[s[3]]);
        mix(v, 2, 6, 10, 14, m[s[4]], m[s[5]]);
        mix(v, 3, 7, 11, 15, m[s[6]], m[s[7]]);
        mix(v, 0, 5, 10, 15, m[s[8]], m[s[9]]);
        mix(v, 1, 6, 11, 12, m[s[10]], m[s[11]]);
        mix(v, 2, 7, 8, 13, m[s[12]], m[s[13]]);
        mix(v, 3, 4, 9, 14, m[s[14]], m[s[15]]);
    }
    for (int i = 0; i < 8; ++i) h_[i] ^= v[i] ^ v[i + 8];
}

void Blake2b::update(std::string_view data) {
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    std::size_t left = data.size();
    while (left > 0) {
        // A full buffer is compressed only once more input follows: the last block is special.
        if (filled_ == buffer_.size()) {
            // Counted before compressing, because compress mixes in the total including this
            // block.
            counter_ += buffer_.size();
            compress(false);
            filled_ = 0;
        }
        const std::size_t take = std::min(left, buffer_.size() - filled_);
        std::memcpy(buffer_.data() + filled_, p, take);
        filled_ += take;
        p += take;
        left -= take;
    }
}

void Blake2b::update_u32(std::uint32_t value) {
    const char bytes[4] = {static_cast<char>(value), static_cast<char>(value >> 8),
                           static_cast<char>(value >> 16), static_cast<char>(value >> 24)};
    update(std::string_view(bytes, 4));
}

// Pads and compresses in place, so the object is spent afterwards: call it once, after the last
// update. With no input it compresses one zero block with the counter at 0.
std::string Blake2b::finish() {
    counter_ += filled_;
    // The buffer may still hold bytes of an earlier block past filled_; zeros must replace them.
    std::memset(buffer_.data() + filled_, 0, buffer_.size() - filled_);
    compress(true);
    std::string digest(digest_length_, '\0');
    // Takes the state words little-endian: byte 9 of the digest is bits 8 to 15 of h_[1].
    for (std::size_t i = 0; i < digest_length_; ++i)
        digest[i] = static_cast<char>(h_[i / 8] >> (8 * (i % 8)));
    return digest;
}

std::string blake2b(std::string_view data, std::size_t digest_length) {
    Blake2b hash(digest_length);
    hash.update(data);
    return hash.finish();
}

}  // namespace velmo::tunnel
