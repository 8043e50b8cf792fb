#include "pernock/ntlm.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "lib/ascii_case.h"
#include "pernock/message_reader.h"

namespace velmo::pernock::ntlm {

namespace {

constexpr std::uint8_t signature[8] = {'N', 'T', 'L', 'M', 'S', 'S', 'P', 0};
// Unicode, the target's name asked for, NTLM, always sign, extended session security, target
// information, 128- and 56-bit keys.
constexpr std::uint32_t flags = 0x00000001 | 0x00000004 | 0x00000200 | 0x00008000 | 0x00080000 |
                                0x00800000 | 0x20000000 | 0x80000000;

void le(std::vector<std::uint8_t>& out, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint32_t read_le(std::span<const std::uint8_t> b, std::size_t at, int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v |= static_cast<std::uint32_t>(b[at + static_cast<std::size_t>(i)]) << (8 * i);
    return v;
}

using Digest = std::array<std::uint8_t, 16>;

// The target information's pair that names the service the client signs in to.
constexpr std::uint32_t target_name_pair = 9;

Digest hmac_md5(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data) {
    Digest out{};
    unsigned int n = 0;
    HMAC(EVP_md5(), key.data(), static_cast<int>(key.size()), data.data(), data.size(), out.data(),
         &n);
    return out;
}

std::vector<std::uint8_t> joined(std::initializer_list<std::span<const std::uint8_t>> parts) {
    std::vector<std::uint8_t> out;
    for (auto p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

void wipe(std::vector<std::uint8_t>& b) {
    std::fill(b.begin(), b.end(), 0);
}

}  // namespace

Credentials::~Credentials() {
    std::fill(password.begin(), password.end(), '\0');
}

Credentials credentials(std::string_view user_text, std::string_view password,
                        std::string_view target) {
    Credentials c;
    c.target = target;
    if (const auto slash = user_text.find('\\'); slash != std::string_view::npos) {
        c.domain = user_text.substr(0, slash);
        c.user = user_text.substr(slash + 1);
    } else {
        c.user = user_text;
    }
    c.password = password;
    const char* computer = std::getenv("COMPUTERNAME");
    c.workstation = computer && *computer && utf16le_to_utf8(utf8_to_utf16le(computer))
                        ? computer
                        : default_workstation;
    return c;
}

std::vector<std::uint8_t> negotiate_message() {
    std::vector<std::uint8_t> out(std::begin(signature), std::end(signature));
    le(out, 1, 4);
    le(out, flags, 4);
    out.insert(out.end(), 16, 0);  // no domain and no workstation supplied
    return out;
}

Result<std::vector<std::uint8_t>> authenticate_message(
    const Credentials& who, std::span<const std::uint8_t> c,
    const std::array<std::uint8_t, 8>& client_challenge, std::uint64_t now) {
    // What is not a CHALLENGE gets no answer, and the caller ends the sign-in with the protocol
    // error; a challenge whose own parts are out of bounds is refused as bad data.
    if (c.size() < 48 || !std::equal(std::begin(signature), std::end(signature), c.begin()) ||
        read_le(c, 8, 4) != 2)
        return std::vector<std::uint8_t>{};
    const std::uint32_t server_flags = read_le(c, 20, 4);
    const auto server_challenge = c.subspan(24, 8);
    const std::size_t info_len = read_le(c, 40, 2), info_at = read_le(c, 44, 4);
    if (info_at > c.size() || info_len > c.size() - info_at)
        return std::unexpected(
            TdsError::io(IoKind::InvalidData,
                         "the server's NTLM target information lies outside its challenge"));
    const auto target_info = c.subspan(info_at, info_len);
    // The server's time, when its target information carries one, stands in for ours.
    bool server_time = false;
    // The server's pairs, then the name of the service signed in to, so that a server that
    // checks it sees the answer was made for it and not passed on from another.
    std::vector<std::uint8_t> pairs;
    for (std::size_t at = 0; at + 4 <= target_info.size();) {
        const std::uint32_t id = read_le(target_info, at, 2), n = read_le(target_info, at + 2, 2);
        if (id == 0 || at + 4 + n > target_info.size()) break;
        if (id == 7 && n == 8) {
            now = read_le(target_info, at + 4, 4) |
                  static_cast<std::uint64_t>(read_le(target_info, at + 8, 4)) << 32;
            server_time = true;
        }
        if (id != target_name_pair)
            pairs.insert(pairs.end(), target_info.begin() + static_cast<std::ptrdiff_t>(at),
                         target_info.begin() + static_cast<std::ptrdiff_t>(at + 4 + n));
        at += 4 + n;
    }
    if (who.target.empty()) {
        pairs.assign(target_info.begin(), target_info.end());
    } else {
        const auto name = utf8_to_utf16le(who.target);
        le(pairs, target_name_pair, 2);
        le(pairs, name.size(), 2);
        pairs.insert(pairs.end(), name.begin(), name.end());
        le(pairs, 0, 4);  // the end of the list
    }

    auto password = utf8_to_utf16le(who.password);
    const auto nt_hash = md4(password);
    wipe(password);
    if (!nt_hash) return std::unexpected(nt_hash.error());
    const auto identity = utf8_to_utf16le(lib::ascii_upper(who.user) + who.domain);
    const Digest key = hmac_md5(*nt_hash, identity);
    std::vector<std::uint8_t> blob = {1, 1, 0, 0, 0, 0, 0, 0};
    le(blob, now, 8);
    blob.insert(blob.end(), client_challenge.begin(), client_challenge.end());
    le(blob, 0, 4);
    blob.insert(blob.end(), pairs.begin(), pairs.end());
    le(blob, 0, 4);
    const Digest proof = hmac_md5(key, joined({server_challenge, blob}));
    const std::vector<std::uint8_t> nt_response = joined({proof, blob});
    std::vector<std::uint8_t> lm_response(24, 0);
    if (!server_time) {
        const Digest lm = hmac_md5(key, joined({server_challenge, client_challenge}));
        lm_response = joined({lm, client_challenge});
    }

    const auto domain = utf8_to_utf16le(who.domain);
    const auto user = utf8_to_utf16le(who.user);
    const auto workstation = utf8_to_utf16le(who.workstation);
    std::vector<std::uint8_t> out(std::begin(signature), std::end(signature));
    le(out, 3, 4);
    std::size_t offset = 64;
    std::vector<std::uint8_t> payload;
    for (const std::vector<std::uint8_t>* field :
         std::initializer_list<const std::vector<std::uint8_t>*>{&lm_response, &nt_response,
                                                                 &domain, &user, &workstation}) {
        le(out, field->size(), 2);
        le(out, field->size(), 2);
        le(out, offset + payload.size(), 4);
        payload.insert(payload.end(), field->begin(), field->end());
    }
    le(out, 0, 2);  // no session key exchange
    le(out, 0, 2);
    le(out, offset + payload.size(), 4);
    le(out, (flags & server_flags) | 0x00000001, 4);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

Result<std::vector<std::uint8_t>> authenticate_message(const Credentials& who,
                                                       std::span<const std::uint8_t> challenge) {
    std::array<std::uint8_t, 8> client_challenge{};
    if (RAND_bytes(client_challenge.data(), static_cast<int>(client_challenge.size())) != 1)
        return std::unexpected(
            TdsError::io(IoKind::Other, "no random bytes for the NTLM client challenge"));
    // 100 ns intervals since 1601-01-01.
    const auto since_1970 = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    const std::uint64_t now =
        static_cast<std::uint64_t>(since_1970.count() / 100) + 116444736000000000ULL;
    return authenticate_message(who, challenge, client_challenge, now);
}

// MD4 lives only in OpenSSL's legacy provider: it is loaded into a library context of our own, so
// the rest of the process keeps OpenSSL's default providers and none of the legacy algorithms.
// Made once and kept to the end: detached sign-ins may still use it at exit.
Result<Digest> md4(std::span<const std::uint8_t> data) {
    struct Legacy {
        EVP_MD* md = nullptr;
        std::string problem;
    };
    static const Legacy* legacy = [] {
        auto* made = new Legacy;
        OSSL_LIB_CTX* context = OSSL_LIB_CTX_new();
        OSSL_PROVIDER* provider = context ? OSSL_PROVIDER_load(context, "legacy") : nullptr;
        made->md = provider ? EVP_MD_fetch(context, "MD4", nullptr) : nullptr;
        if (!made->md) {
            const unsigned long code = ERR_get_error();
            char reason[256] = "";
            if (code) ERR_error_string_n(code, reason, sizeof reason);
            made->problem = std::string(
                                "the NTLM sign-in needs MD4, from OpenSSL's legacy "
                                "provider, which could not be loaded") +
                            (code ? std::string(" (") + reason + ")" : std::string());
            ERR_clear_error();
        }
        return made;
    }();
    if (!legacy->md) return std::unexpected(TdsError::io(IoKind::Other, legacy->problem));
    Digest out{};
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), out.data(), &length, legacy->md, nullptr) != 1 ||
        length != out.size())
        return std::unexpected(
            TdsError::io(IoKind::Other, "the MD4 digest of the NTLM sign-in failed"));
    return out;
}

}  // namespace velmo::pernock::ntlm
