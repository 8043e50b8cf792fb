#include "tunnel/putty_key.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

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
    if (file.version != 2 && file.version != 3) return read_failed("unsupported PuTTY key file version");
    if (file.public_blob.empty() || file.private_blob.empty() || !file.headers.contains("Private-MAC")) {
        return read_failed("incomplete PuTTY key file");
    }
    return file;
}

std::string sha1(std::string_view data) {
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
    return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

std::expected<std::string, TunnelError> decrypt_v2(const std::string& blob, const std::string& passphrase) {
    std::string seed0 = std::string("\0\0\0\0", 4) + passphrase;
    std::string seed1 = std::string("\0\0\0\1", 4) + passphrase;
    const std::string key = (sha1(seed0) + sha1(seed1)).substr(0, 32);
    const unsigned char iv[16] = {};
    std::string out(blob.size() + 16, '\0');
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int length = 0;
    int tail = 0;
    const bool ok =
        ctx && blob.size() % 16 == 0 &&
        EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr,
                           reinterpret_cast<const unsigned char*>(key.data()), iv) == 1 &&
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

std::string hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

bool mac_matches(const PuttyFile& file, const std::string& encryption, const std::string& private_blob,
                 const std::string& passphrase) {
    std::string data;
    put_string(data, file.algorithm);
    put_string(data, encryption);
    put_string(data, file.headers.contains("Comment") ? file.headers.at("Comment") : "");
    put_string(data, file.public_blob);
    put_string(data, private_blob);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (file.version == 2) {
        const auto key = sha1("putty-private-key-file-mac-key" + passphrase);
        HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
             reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest, &length);
    } else {
        HMAC(EVP_sha256(), "", 0, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
             digest, &length);
    }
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
        if (!pk || !sk || pk->size() != 32 || sk->size() != 32) return read_failed("damaged Ed25519 key");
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

bool is_putty_key(std::string_view text) { return text.starts_with("PuTTY-User-Key-File-"); }

std::expected<std::string, TunnelError> putty_key_to_openssh(
    std::string_view text, const std::optional<std::string>& passphrase) {
    auto file = parse(text);
    if (!file) return std::unexpected(std::move(file.error()));
    const auto encryption = file->headers["Encryption"];
    std::string private_blob = file->private_blob;
    std::string phrase;
    if (encryption != "none") {
        if (!passphrase || passphrase->empty()) {
            return std::unexpected(TunnelError{TunnelError::KeyPassphraseRequired{}});
        }
        if (encryption != "aes256-cbc") return read_failed("unsupported PuTTY key encryption " + encryption);
        if (file->version == 3) {
            return read_failed(
                "PuTTY format 3 keys with a passphrase are not supported; export the key in "
                "OpenSSH format or as a format 2 PuTTY key");
        }
        phrase = *passphrase;
        auto decrypted = decrypt_v2(private_blob, phrase);
        if (!decrypted) return std::unexpected(std::move(decrypted.error()));
        private_blob = std::move(*decrypted);
    }
    if (!mac_matches(*file, encryption, private_blob, phrase)) {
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
