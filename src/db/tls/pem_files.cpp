/*
 * Loads certificates and private keys for TLS through OpenSSL in two stages: pem_sections splits a
 * file's text into labelled DER blocks, and the public readers then choose among the blocks by
 * label. The local helpers report failures as plain text, and each public reader puts its own
 * prefix and the path in front. OpenSSL keeps its error queue per thread, so the code empties it
 * around the calls whose errors it reads.
 */
#include "db/tls/pem_files.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <string_view>

#include "lib/file_io.h"

namespace velmo::db::tls {
namespace {

using driver::DbError;

// The file's bytes, or why they cannot be had; a FIFO or device in its place is refused at once.
std::expected<std::string, std::string> read_whole(const std::filesystem::path& path) {
    auto bytes = lib::read_existing_file(path);
    if (!bytes) return std::unexpected(bytes.error().reason(path));
    return std::move(*bytes);
}

// Prefers the short reason text. A code without one gets OpenSSL's formatted string instead, cut
// to fit the buffer and always terminated.
std::string openssl_text(unsigned long code) {
    if (const char* reason = ERR_reason_error_string(code)) return reason;
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    return buffer;
}

struct PemSection {
    std::string name;  // "CERTIFICATE", "PRIVATE KEY", ...
    std::vector<unsigned char> der;
};

// Every PEM section of the text, in order; text between sections is ignored.
std::expected<std::vector<PemSection>, std::string> pem_sections(std::string_view text) {
    std::vector<PemSection> sections;
    // The BIO reads the caller's memory without copying it, so the text must stay alive and
    // unchanged until the walk ends.
    BIO* bio = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
    if (bio == nullptr) return std::unexpected(std::string("out of memory"));
    ERR_clear_error();
    for (;;) {
        char* name = nullptr;
        char* header = nullptr;
        unsigned char* data = nullptr;
        long length = 0;
        if (PEM_read_bio(bio, &name, &header, &data, &length) != 1) {
            const unsigned long code = ERR_peek_last_error();
            ERR_clear_error();
            BIO_free(bio);
            // Running out of sections is how the walk ends; anything else is a broken one.
            if (ERR_GET_LIB(code) == ERR_LIB_PEM && ERR_GET_REASON(code) == PEM_R_NO_START_LINE)
                return sections;
            return std::unexpected(openssl_text(code));
        }
        // The bytes are copied before the three buffers, which PEM_read_bio allocates anew for
        // each section, are freed.
        sections.push_back(PemSection{name, std::vector<unsigned char>(data, data + length)});
        OPENSSL_free(name);
        OPENSSL_free(header);
        OPENSSL_free(data);
    }
}

// The match is exact, so a file holding only an "ENCRYPTED PRIVATE KEY" section ends as "no items
// found" in read_private_key.
bool is_private_key(std::string_view name) {
    return name == "PRIVATE KEY" || name == "RSA PRIVATE KEY" || name == "EC PRIVATE KEY";
}

}  // namespace

std::expected<std::vector<DerCertificate>, DbError> read_pem_certificates(
    const std::filesystem::path& path) {
    auto failed = [&](const std::string& why) {
        return std::unexpected(
            DbError::connection("Cannot read certificate " + path.string() + ": " + why));
    };
    auto bytes = read_whole(path);
    if (!bytes) return failed(bytes.error());
    auto sections = pem_sections(*bytes);
    // One broken section fails the whole file, even after two good certificates.
    if (!sections) return failed(sections.error());
    std::vector<DerCertificate> certificates;
    for (auto& section : *sections)
        if (section.name == "CERTIFICATE") certificates.push_back(std::move(section.der));
    if (certificates.empty())
        return std::unexpected(DbError::connection("No PEM certificate in " + path.string()));
    return certificates;
}

std::expected<PrivateKey, DbError> read_private_key(const std::filesystem::path& path) {
    auto failed = [&](const std::string& why) {
        return std::unexpected(
            DbError::connection("Cannot read private key " + path.string() + ": " + why));
    };
    auto bytes = read_whole(path);
    if (!bytes) return failed(bytes.error());
    auto sections = pem_sections(*bytes);
    if (!sections) return failed(sections.error());
    for (const auto& section : *sections) {
        // In a file with "EC PARAMETERS" followed by "EC PRIVATE KEY", the first is passed over
        // and the second is parsed.
        if (!is_private_key(section.name)) continue;
        // d2i_AutoPrivateKey moves the pointer it is given, so it gets a copy.
        const unsigned char* cursor = section.der.data();
        // A parse may fail without queueing an error; an older one left here would then be
        // reported in place of "malformed private key".
        ERR_clear_error();
        EVP_PKEY* key = d2i_AutoPrivateKey(nullptr, &cursor, static_cast<long>(section.der.size()));
        if (key == nullptr) {
            const unsigned long code = ERR_peek_last_error();
            ERR_clear_error();
            return failed(code != 0 ? openssl_text(code) : std::string("malformed private key"));
        }
        // The first matching section decides: later keys are not looked at, whether it parses or
        // not. The caller owns the key.
        return PrivateKey(key);
    }
    return failed("no items found");
}

std::expected<std::string, DbError> read_file(const std::filesystem::path& path) {
    auto bytes = read_whole(path);
    if (!bytes)
        return std::unexpected(
            DbError::connection("Cannot read " + path.string() + ": " + bytes.error()));
    return std::move(*bytes);
}

}  // namespace velmo::db::tls
