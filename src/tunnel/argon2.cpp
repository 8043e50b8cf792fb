/*
 * Computes an Argon2 tag in one library call, after checking the parameters and input sizes
 * against fixed limits. The checks run first, so a refused request neither needs the library nor
 * allocates memory for the tag. Errors from the checks, from loading and from the computation all
 * come back as text.
 */
#include "tunnel/argon2.h"

#include <argon2.h>

#include "lazy_library/lazy_library.h"

namespace velmo::tunnel {

namespace {

// Key files ask for megabytes; a hostile file must not make us take gigabytes or hours.
constexpr std::uint32_t kMostMemoryKib = 1u << 20;
constexpr std::uint32_t kMostPasses = 1u << 16;
constexpr std::uint32_t kMostLanes = 255;
constexpr std::uint32_t kMostTagLength = 1024;

// The library takes its inputs through pointers to writable bytes; it writes them only when asked
// to wipe them, which no call here asks.
std::uint8_t* bytes(std::string_view text) {
    return reinterpret_cast<std::uint8_t*>(const_cast<char*>(text.data()));
}

// The cast cannot cut a size short: argon2 refuses inputs above UINT32_MAX before it calls this.
std::uint32_t length(std::string_view text) {
    return static_cast<std::uint32_t>(text.size());
}

}  // namespace

std::expected<std::string, std::string> argon2(const Argon2Params& params,
                                               std::string_view password, std::string_view salt,
                                               std::string_view secret,
                                               std::string_view associated) {
    if (params.lanes == 0 || params.lanes > kMostLanes)
        return std::unexpected("unsupported Argon2 parallelism");
    if (params.passes == 0 || params.passes > kMostPasses)
        return std::unexpected("unsupported Argon2 pass count");
    // Argon2 needs at least 8 KiB for each lane, so 4 lanes need 32. The lane limit checked above
    // keeps the product at 2040 or less, so it cannot wrap.
    if (params.memory_kib < 8 * params.lanes || params.memory_kib > kMostMemoryKib)
        return std::unexpected("unsupported Argon2 memory size");
    if (params.tag_length < 4 || params.tag_length > kMostTagLength)
        return std::unexpected("unsupported Argon2 tag length");
    for (const std::string_view part : {password, salt, secret, associated})
        if (part.size() > UINT32_MAX) return std::unexpected("Argon2 input too long");
    if (auto problem = lazy_library::load_problem("argon2")) return std::unexpected(*problem);

    // Sized in advance, since the library writes outlen bytes straight into the string.
    std::string tag(params.tag_length, '\0');
    argon2_context context{};
    context.out = bytes(tag);
    context.outlen = params.tag_length;
    context.pwd = bytes(password);
    context.pwdlen = length(password);
    context.salt = bytes(salt);
    context.saltlen = length(salt);
    context.secret = bytes(secret);
    context.secretlen = length(secret);
    context.ad = bytes(associated);
    context.adlen = length(associated);
    context.t_cost = params.passes;
    context.m_cost = params.memory_kib;
    context.lanes = params.lanes;
    // The lane count changes the tag, the thread count does not, so one thread gives the same
    // result as several.
    context.threads = 1;
    context.version = ARGON2_VERSION_13;
    context.flags = ARGON2_DEFAULT_FLAGS;
    // The cast relies on Argon2Kind having the library's own numbers: 0 for D, 1 for I, 2 for Id.
    const int status = argon2_ctx(&context, static_cast<argon2_type>(params.kind));
    if (status != ARGON2_OK)
        return std::unexpected(std::string("Argon2: ") + argon2_error_message(status));
    return tag;
}

}  // namespace velmo::tunnel
