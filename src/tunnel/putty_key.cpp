#include "tunnel/putty_key.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "tunnel/argon2.h"
#include "tunnel/known_hosts.h"

namespace velmo::tunnel {

namespace {

std::unexpected<TunnelError> read_failed(std::string why) {
    return std::unexpected(TunnelError{TunnelError::KeyReadFailed{std::move(why)}});
}

void put_u32(std::string& out, std::uint32_t n) {
    out.push_back(static_cast<char>(n >> 24));
    out.push_back(static_cast<char>(n >> 16));
    out.push_back(static_cast<char>(n >> 8));
    out.push_back(static_cast<char>(n));
}

void put_string(std::string& out, std::string_view s) {
    put_u32(out, static_cast<std::uint32_t>(s.size()));
    out.append(s);
}

// Reads SSH wire strings (and mpints, which are strings too) one after another.
class WireReader {
  public:
    explicit WireReader(std::string_view data) : data_(data) {}
    std::optional<std::string_view> next() {
        if (data_.size() < 4) return std::nullopt;
        const auto* p = reinterpret_cast<const unsigned char*>(data_.data());
        const std::size_t n = (std::size_t(p[0]) << 24) | (std::size_t(p[1]) << 16) |
                              (std::size_t(p[2]) << 8) | std::size_t(p[3]);
        if (n > data_.size() - 4) return std::nullopt;
        auto value = data_.substr(4, n);
        data_.remove_prefix(4 + n);
        return value;
    }

  private:
    std::string_view data_;
};

struct PuttyFile {
    int version = 0;
    std::string algorithm;
    std::map<std::string, std::string> headers;
    std::string public_blob;
    std::string private_blob;
};

std::expected<PuttyFile, TunnelError> parse(std::string_view text) {
    PuttyFile file;
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string line(text.substr(start, end - start));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto colon = lines[i].find(": ");
        if (colon == std::string::npos) continue;
        const auto name = lines[i].substr(0, colon);
        const auto value = lines[i].substr(colon + 2);
        if (name.starts_with("PuTTY-User-Key-File-")) {
            file.version = std::atoi(name.c_str() + 20);
            file.algorithm = value;
            continue;
        }
        if (name == "Public-Lines" || name == "Private-Lines") {
            const auto count = static_cast<std::size_t>(std::atoi(value.c_str()));
            if (count > lines.size() - i - 1) return read_failed("truncated PuTTY key file");
            std::string base64;
            for (std::size_t k = 0; k < count; ++k) base64 += lines[++i];
            auto blob = base64_decode(base64);
            if (!blob) return read_failed("damaged PuTTY key file");
            (name == "Public-Lines" ? file.public_blob : file.private_blob) = std::move(*blob);
            continue;
        }
        file.headers[name] = value;
    }
    if (file.version != 2 && file.version != 3)
        return read_failed("unsupported PuTTY key file version");
    if (file.public_blob.empty() || file.private_blob.empty() ||
        !file.headers.contains("Private-MAC")) {
        return read_failed("incomplete PuTTY key file");
    }
    return file;
}

std::string sha1(std::string_view data) {
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
    return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

std::expected<std::string, TunnelError> aes256_cbc_decrypt(const std::string& blob,
                                                           std::string_view key,
                                                           std::string_view iv) {
    std::string out(blob.size() + 16, '\0');
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int length = 0;
    int tail = 0;
    const bool ok =
        ctx && blob.size() % 16 == 0 && key.size() == 32 && iv.size() == 16 &&
        EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr,
                           reinterpret_cast<const unsigned char*>(key.data()),
                           reinterpret_cast<const unsigned char*>(iv.data())) == 1 &&
        EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
        EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &length,
                          reinterpret_cast<const unsigned char*>(blob.data()),
                          static_cast<int>(blob.size())) == 1 &&
        EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + length, &tail) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) return read_failed("cannot decrypt the PuTTY key");
    out.resize(static_cast<std::size_t>(length + tail));
    return out;
}

// Format 2: the key from two SHA-1 digests of the passphrase, a zero IV, and a MAC key of its own.
struct Unlock {
    std::string key;
    std::string iv;
    std::string mac_key;
};

Unlock unlock_v2(const std::string& passphrase) {
    const std::string seed0 = std::string("\0\0\0\0", 4) + passphrase;
    const std::string seed1 = std::string("\0\0\0\1", 4) + passphrase;
    return {(sha1(seed0) + sha1(seed1)).substr(0, 32), std::string(16, '\0'),
            sha1("putty-private-key-file-mac-key" + passphrase)};
}

std::optional<std::string> unhex(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        unsigned value = 0;
        for (const char c : text.substr(i, 2)) {
            value <<= 4;
            if (c >= '0' && c <= '9')
                value |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                value |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                value |= static_cast<unsigned>(c - 'A' + 10);
            else
                return std::nullopt;
        }
        out.push_back(static_cast<char>(value));
    }
    return out;
}

std::optional<std::uint32_t> header_number(const PuttyFile& file, const char* name) {
    const auto found = file.headers.find(name);
    if (found == file.headers.end() || found->second.empty() || found->second.size() > 9)
        return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : found->second) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return value;
}

// Format 3: cipher key, IV and MAC key are the 80 bytes Argon2 derives from the passphrase.
std::expected<Unlock, TunnelError> unlock_v3(const PuttyFile& file, const std::string& passphrase) {
    static const std::map<std::string, Argon2Kind> kinds = {
        {"Argon2id", Argon2Kind::Id}, {"Argon2i", Argon2Kind::I}, {"Argon2d", Argon2Kind::D}};
    const auto derivation = file.headers.find("Key-Derivation");
    if (derivation == file.headers.end() || !kinds.contains(derivation->second))
        return read_failed("unsupported PuTTY key derivation");
    const auto memory = header_number(file, "Argon2-Memory");
    const auto passes = header_number(file, "Argon2-Passes");
    const auto lanes = header_number(file, "Argon2-Parallelism");
    const auto salt_text = file.headers.find("Argon2-Salt");
    const auto salt = salt_text == file.headers.end() ? std::nullopt : unhex(salt_text->second);
    if (!memory || !passes || !lanes || !salt) return read_failed("damaged PuTTY key file");
    Argon2Params params;
    params.kind = kinds.at(derivation->second);
    params.memory_kib = *memory;
    params.passes = *passes;
    params.lanes = *lanes;
    params.tag_length = 80;
    auto derived = argon2(params, passphrase, *salt);
    if (!derived) return read_failed(derived.error());
    return Unlock{derived->substr(0, 32), derived->substr(32, 16), derived->substr(48, 32)};
}

std::string hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

bool mac_matches(const PuttyFile& file, const std::string& encryption,
                 const std::string& private_blob, const std::string& mac_key) {
    std::string data;
    put_string(data, file.algorithm);
    put_string(data, encryption);
    put_string(data, file.headers.contains("Comment") ? file.headers.at("Comment") : "");
    put_string(data, file.public_blob);
    put_string(data, private_blob);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(file.version == 2 ? EVP_sha1() : EVP_sha256(), mac_key.data(),
         static_cast<int>(mac_key.size()), reinterpret_cast<const unsigned char*>(data.data()),
         data.size(), digest, &length);
    return hex(std::string_view(reinterpret_cast<const char*>(digest), length)) ==
           file.headers.at("Private-MAC");
}

// The key fields of the OpenSSH private section for the PuTTY public and private parts.
std::expected<std::string, TunnelError> openssh_fields(const std::string& algorithm,
                                                       const std::string& public_blob,
                                                       const std::string& private_blob) {
    WireReader pub(public_blob);
    WireReader priv(private_blob);
    const auto type = pub.next();
    if (!type || *type != algorithm) return read_failed("PuTTY key parts do not agree");
    std::string out;
    if (algorithm == "ssh-ed25519") {
        const auto pk = pub.next();
        const auto sk = priv.next();
        if (!pk || !sk || pk->size() != 32 || sk->size() != 32)
            return read_failed("damaged Ed25519 key");
        put_string(out, *pk);
        put_string(out, std::string(*sk) + std::string(*pk));
        return out;
    }
    if (algorithm == "ssh-rsa") {
        const auto e = pub.next();
        const auto n = pub.next();
        const auto d = priv.next();
        const auto p = priv.next();
        const auto q = priv.next();
        const auto iqmp = priv.next();
        if (!e || !n || !d || !p || !q || !iqmp) return read_failed("damaged RSA key");
        for (auto part : {*n, *e, *d, *iqmp, *p, *q}) put_string(out, part);
        return out;
    }
    if (algorithm.starts_with("ecdsa-sha2-")) {
        const auto curve = pub.next();
        const auto point = pub.next();
        const auto scalar = priv.next();
        if (!curve || !point || !scalar) return read_failed("damaged ECDSA key");
        for (auto part : {*curve, *point, *scalar}) put_string(out, part);
        return out;
    }
    return read_failed("unsupported PuTTY key type " + algorithm);
}

}  // namespace

bool is_putty_key(std::string_view text) {
    return text.starts_with("PuTTY-User-Key-File-");
}

std::expected<std::string, TunnelError> putty_key_to_openssh(
    std::string_view text, const std::optional<std::string>& passphrase) {
    auto file = parse(text);
    if (!file) return std::unexpected(std::move(file.error()));
    const auto encryption = file->headers["Encryption"];
    std::string private_blob = file->private_blob;
    // An unencrypted key's MAC: format 2 keys it by the empty passphrase, format 3 by nothing.
    std::string mac_key = file->version == 2 ? unlock_v2("").mac_key : std::string();
    if (encryption != "none") {
        if (!passphrase || passphrase->empty()) {
            return std::unexpected(TunnelError{TunnelError::KeyPassphraseRequired{}});
        }
        if (encryption != "aes256-cbc")
            return read_failed("unsupported PuTTY key encryption " + encryption);
        Unlock unlock;
        if (file->version == 3) {
            auto derived = unlock_v3(*file, *passphrase);
            if (!derived) return std::unexpected(std::move(derived.error()));
            unlock = std::move(*derived);
        } else {
            unlock = unlock_v2(*passphrase);
        }
        auto decrypted = aes256_cbc_decrypt(private_blob, unlock.key, unlock.iv);
        if (!decrypted) return std::unexpected(std::move(decrypted.error()));
        private_blob = std::move(*decrypted);
        mac_key = std::move(unlock.mac_key);
    }
    if (!mac_matches(*file, encryption, private_blob, mac_key)) {
        return read_failed(encryption == "none" ? "the PuTTY key file is damaged"
                                                : "the passphrase is wrong");
    }
    auto fields = openssh_fields(file->algorithm, file->public_blob, private_blob);
    if (!fields) return std::unexpected(std::move(fields.error()));

    std::string section;
    put_u32(section, 0x5e11c0de);
    put_u32(section, 0x5e11c0de);
    put_string(section, file->algorithm);
    section += *fields;
    put_string(section, file->headers["Comment"]);
    for (char pad = 1; section.size() % 8 != 0; ++pad) section.push_back(pad);

    std::string blob("openssh-key-v1", 15);  // with its terminating NUL
    put_string(blob, "none");
    put_string(blob, "none");
    put_string(blob, "");
    put_u32(blob, 1);
    put_string(blob, file->public_blob);
    put_string(blob, section);
    const auto base64 = base64_encode(blob);
    std::string pem = "-----BEGIN OPENSSH PRIVATE KEY-----\n";
    for (std::size_t at = 0; at < base64.size(); at += 70) pem += base64.substr(at, 70) + "\n";
    pem += "-----END OPENSSH PRIVATE KEY-----\n";
    return pem;
}

}  // namespace velmo::tunnel
