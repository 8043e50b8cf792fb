#include "tunnel/known_hosts.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <sstream>
#include <vector>

#include "lib/file_io.h"
#include "lib/utf8.h"

namespace velmo::tunnel {

namespace {

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const auto at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string_view::npos ? at : at - start));
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
    return parts;
}

bool hashed_entry_matches(std::string_view entry, std::string_view name) {
    // "|1|" salt "|" hash
    const auto rest = entry.substr(3);
    const auto bar = rest.find('|');
    if (bar == std::string_view::npos) return false;
    auto salt = base64_decode(rest.substr(0, bar));
    auto hash = base64_decode(rest.substr(bar + 1));
    if (!salt || !hash) return false;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha1(), salt->data(), static_cast<int>(salt->size()),
              reinterpret_cast<const unsigned char*>(name.data()), name.size(), digest, &length)) {
        return false;
    }
    return hash->size() == length && std::memcmp(hash->data(), digest, length) == 0;
}

bool host_list_matches(std::string_view hosts, std::string_view name) {
    for (auto entry : split(hosts, ',')) {
        if (entry.starts_with("|1|") ? hashed_entry_matches(entry, name) : entry == name)
            return true;
    }
    return false;
}

std::optional<std::string> blob_type(std::string_view blob) {
    if (blob.size() < 4) return std::nullopt;
    const auto* p = reinterpret_cast<const unsigned char*>(blob.data());
    const std::size_t length = (std::size_t(p[0]) << 24) | (std::size_t(p[1]) << 16) |
                               (std::size_t(p[2]) << 8) | std::size_t(p[3]);
    if (length == 0 || length > blob.size() - 4) return std::nullopt;
    return std::string(blob.substr(4, length));
}

struct RecordedKey {
    bool revoked = false;
    std::string type;
    std::string blob;
};

}  // namespace

std::string key_blob_type(std::string_view blob) {
    return blob_type(blob).value_or("");
}

std::string known_hosts_lookup_name(std::string_view host, std::uint16_t port) {
    if (port == 22) return std::string(host);
    return "[" + std::string(host) + "]:" + std::to_string(port);
}

std::string base64_encode(std::string_view bytes, bool pad) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    if (!pad) {
        while (!out.empty() && out.back() == '=') out.pop_back();
    }
    return out;
}

std::expected<std::string, std::string> base64_decode(std::string_view text) {
    std::string padded(text);
    while (padded.size() % 4 != 0) padded.push_back('=');
    std::string out(padded.size() / 4 * 3 + 1, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(padded.data()),
                                  static_cast<int>(padded.size()));
    if (n < 0 || padded.empty()) return std::unexpected(std::string("invalid Base64 data"));
    std::size_t length = static_cast<std::size_t>(n);
    // EVP_DecodeBlock counts padding as zero bytes.
    for (auto it = padded.rbegin(); it != padded.rend() && *it == '='; ++it) --length;
    out.resize(length);
    return out;
}

std::string host_key_fingerprint(std::string_view blob) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(blob.data()), blob.size(), digest);
    return "SHA256:" +
           base64_encode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest),
                         false);
}

std::string host_key_line(const HostKey& key) {
    if (key.type.empty() || key.blob.empty()) return {};
    return key.type + " " + base64_encode(key.blob);
}

std::expected<void, TunnelError> check_known_host(std::string_view host, std::uint16_t port,
                                                  const HostKey& key,
                                                  const std::filesystem::path& known_hosts) {
    const auto name = known_hosts_lookup_name(host, port);
    const auto unknown = [&](bool other_type) {
        return std::unexpected(TunnelError{
            TunnelError::UnknownHost{std::string(host), port, host_key_fingerprint(key.blob),
                                     host_key_line(key), other_type, key.type}});
    };
    const auto failed = [](std::string err) {
        return std::unexpected(TunnelError{TunnelError::KnownHostsFailed{std::move(err)}});
    };
    if (known_hosts.empty()) return unknown(false);
    auto text = lib::read_regular_file(known_hosts);
    if (!text) return failed(text.error().describe(known_hosts));
    if (!*text) return unknown(false);

    std::istringstream file(std::move(**text));
    std::vector<RecordedKey> recorded;
    std::string line;
    while (std::getline(file, line)) {
        if (!lib::is_valid_utf8(line))
            return failed(known_hosts.string() + ": stream did not contain valid UTF-8");
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line.front() == '#') continue;
        std::string_view rest = line;
        bool revoked = false;
        if (rest.front() == '@') {
            const auto space = rest.find(' ');
            const auto marker = rest.substr(0, space);
            // Certificate authorities would vouch for certificates, which are refused anyway.
            if (marker != "@revoked" || space == std::string_view::npos) continue;
            revoked = true;
            rest = rest.substr(space + 1);
        }
        const auto fields = split(rest, ' ');
        if (fields.size() < 3) continue;
        if (!host_list_matches(fields[0], name)) continue;
        auto blob = base64_decode(fields[2]);
        auto type = blob ? blob_type(*blob) : std::nullopt;
        if (!type) return failed(known_hosts.string() + ": invalid key on a line for " + name);
        recorded.push_back({revoked, std::move(*type), std::move(*blob)});
    }

    for (const auto& entry : recorded) {
        if (entry.revoked && entry.blob == key.blob) {
            return std::unexpected(TunnelError{
                TunnelError::HostKeyRevoked{std::string(host), port, known_hosts.string()}});
        }
    }
    bool matched = false;
    bool other_type = false;
    for (const auto& entry : recorded) {
        if (entry.revoked) continue;
        if (entry.type != key.type) {
            other_type = true;
            continue;
        }
        if (entry.blob != key.blob) {
            return std::unexpected(TunnelError{
                TunnelError::HostKeyChanged{std::string(host), port, known_hosts.string()}});
        }
        matched = true;
    }
    if (matched) return {};
    return unknown(other_type);
}

}  // namespace velmo::tunnel
