#include "mcp/bridge/json_string_end.h"

#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmo::mcp::bridge {
namespace {

constexpr std::ptrdiff_t kBlock = 64;
constexpr std::uint64_t kOddBits = 0xAAAAAAAAAAAAAAAAULL;

// One bit per byte of a 64-byte block.
struct Marks {
    std::uint64_t quotes = 0;
    std::uint64_t backslashes = 0;
};

Marks marks_of(const char* at) {
    Marks out;
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    for (std::ptrdiff_t part = 0; part < 4; ++part) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + part * 16));
        const auto bits = [&](__m128i c) {
            return static_cast<std::uint64_t>(
                static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, c))));
        };
        out.quotes |= bits(quote) << (part * 16);
        out.backslashes |= bits(backslash) << (part * 16);
    }
#else
    for (int i = 0; i < kBlock; ++i) {
        out.quotes |= static_cast<std::uint64_t>(at[i] == '"') << i;
        out.backslashes |= static_cast<std::uint64_t>(at[i] == '\\') << i;
    }
#endif
    return out;
}

}  // namespace

// A block at a time, whatever the density of escapes: the bytes an escape takes come from the
// runs of backslashes by one subtraction, a run that starts on an odd byte being told from one
// that starts on an even byte by the odd bits. `carried` is set when the block's first byte is
// taken by a backslash at the end of the block before.
const char* json_string_end(const char* at, const char* end) {
    std::uint64_t carried = 0;
    for (; end - at >= kBlock; at += kBlock) {
        const Marks marks = marks_of(at);
        const std::uint64_t starts = marks.backslashes & ~carried;
        // Per run of backslashes: its escapes and the byte after it where the run is odd.
        const std::uint64_t codes = (((starts << 1) | kOddBits) - starts) ^ kOddBits;
        const std::uint64_t taken = codes ^ (marks.backslashes | carried);
        carried = (codes & marks.backslashes) >> 63;
        if (const std::uint64_t closing = marks.quotes & ~taken)
            return at + std::countr_zero(closing);
    }
    for (bool escaped = carried != 0; at < end; ++at) {
        if (escaped) {
            escaped = false;
        } else if (*at == '\\') {
            escaped = true;
        } else if (*at == '"') {
            return at;
        }
    }
    return end;
}

}  // namespace velmo::mcp::bridge
