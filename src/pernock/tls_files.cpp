/*
 * Loads certificates and private keys from PEM or DER, from disk or, for CA certificates, from
 * memory, and hands them on as DER bytes. For files the extension picks the format; for an
 * in-memory bundle the contents do. The strict loaders split PEM text into sections, move out the
 * wanted ones and wipe the rest, because one file can hold keys beside certificates. Certificates
 * are not parsed as X.509 here, so a malformed one gets through to whoever uses the bytes.
 */
#include "pernock/tls_files.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "lib/ascii_case.h"
#include "lib/file_io.h"

namespace velmo::pernock::tls {

namespace {

std::unexpected<TdsError> fail(IoKind kind, std::string message) {
    return std::unexpected(TdsError::io(kind, std::move(message)));
}

// Gives, for example, "No such file or directory (os error 2)" on Linux.
std::string os_text(int err) {
    return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

// The whole file, or the system's text of why it cannot be read.
std::expected<Der, std::string> read_file(const std::filesystem::path& path) {
    auto text = velmo::lib::read_existing_file(path);
    if (!text) {
        // An error without a system code has no strerror text, so the file library's own
        // description is used instead.
        if (text.error().code) return std::unexpected(os_text(text.error().code.value()));
        return std::unexpected(text.error().describe(path));
    }
    return Der(text->begin(), text->end());
}

std::string lowered_extension(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    // Takes what follows the last dot of the file name: "CA.PEM" gives "pem". A file named just
    // ".pem" gives "pem" too, where path::extension() would be empty. Without a dot the result is
    // empty, which the loaders refuse as unsupported.
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return {};
    return lib::ascii_lower(std::string_view(name).substr(dot + 1));
}

// Returns a view into the same bytes, so the caller's buffer must stay alive.
std::span<const std::uint8_t> without_bom(std::span<const std::uint8_t> bytes) {
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        return bytes.subspan(3);
    return bytes;
}

std::string openssl_text() {
    // Takes the oldest queued error, usually the root cause, then empties the queue so that
    // leftovers are not blamed on a later call.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return "unknown error";
    char buf[256];
    ERR_error_string_n(code, buf, sizeof buf);
    return buf;
}

// One BEGIN/END block: the label, such as "CERTIFICATE", and the decoded bytes between its lines.
struct PemSection {
    std::string name;
    Der data;
};

// Every section of a PEM text in order; the reader's text of the first fault.
std::expected<std::vector<PemSection>, std::string> pem_sections(
    std::span<const std::uint8_t> text) {
    // The BIO reads directly from text without copying it, so text must outlive the loop.
    std::unique_ptr<BIO, int (*)(BIO*)> bio(
        BIO_new_mem_buf(text.data(), static_cast<int>(text.size())), &BIO_free);
    if (!bio) return std::unexpected(openssl_text());
    std::vector<PemSection> out;
    // The loop judges failures by the last queued error, so entries left by earlier OpenSSL calls
    // have to go first.
    ERR_clear_error();
    for (;;) {
        char* name = nullptr;
        char* header = nullptr;
        unsigned char* data = nullptr;
        long len = 0;
        if (PEM_read_bio(bio.get(), &name, &header, &data, &len) != 1) {
            const unsigned long code = ERR_peek_last_error();
            // Running out of sections is reported by OpenSSL as a failure, and this reason code
            // tells it from a real fault. Text without any section thus gives an empty list, while
            // a section that is cut off gives an error.
            if (ERR_GET_LIB(code) == ERR_LIB_PEM && ERR_GET_REASON(code) == PEM_R_NO_START_LINE) {
                ERR_clear_error();
                return out;  // no further section
            }
            return std::unexpected(openssl_text());
        }
        PemSection section{name, Der(data, data + len)};
        // The decoded bytes may be a private key, so OpenSSL's buffer is overwritten before it is
        // freed; the section holds its own copy by now.
        OPENSSL_cleanse(data, static_cast<std::size_t>(len));
        OPENSSL_free(name);
        OPENSSL_free(header);
        OPENSSL_free(data);
        out.push_back(std::move(section));
    }
}

// Moves the matching data out and keeps file order. The label must match exactly, so "TRUSTED
// CERTIFICATE" is passed over.
std::vector<Der> certificates_of(std::vector<PemSection>& sections) {
    std::vector<Der> out;
    for (auto& s : sections)
        if (s.name == "CERTIFICATE") out.push_back(std::move(s.data));
    return out;
}

// Overwrites whatever the sections still hold. Move wanted data out first, or it is destroyed as
// well.
void wipe(std::vector<PemSection>& sections) {
    for (auto& s : sections) OPENSSL_cleanse(s.data.data(), s.data.size());
}

// Tells PKCS#8, PKCS#1 and SEC1 keys apart by what their DER parses as.
std::optional<KeyForm> der_key_form(const Der& der) {
    // PKCS#8 is tried first because OpenSSL's d2i_PrivateKey can also accept that wrapping, and a
    // wrapped RSA key would then be labelled PKCS#1. The objects are freed at once, as just the
    // fact that they parse matters.
    const unsigned char* p = der.data();
    if (PKCS8_PRIV_KEY_INFO* info =
            d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(der.size()))) {
        PKCS8_PRIV_KEY_INFO_free(info);
        return KeyForm::Pkcs8;
    }
    for (const auto& [type, form] :
         {std::pair{EVP_PKEY_RSA, KeyForm::Pkcs1}, std::pair{EVP_PKEY_EC, KeyForm::Sec1}}) {
        // The d2i functions may advance the pointer, so each attempt starts again from the first
        // byte.
        p = der.data();
        if (EVP_PKEY* key = d2i_PrivateKey(type, nullptr, &p, static_cast<long>(der.size()))) {
            EVP_PKEY_free(key);
            return form;
        }
    }
    ERR_clear_error();
    return std::nullopt;
}

bool starts_with_boundary(std::span<const std::uint8_t> b) {
    constexpr std::string_view boundary = "-----BEGIN";
    return b.size() >= boundary.size() && std::equal(boundary.begin(), boundary.end(), b.begin());
}

}  // namespace

PrivateKey::~PrivateKey() {
    // Runs on error paths too, so key bytes owned by a PrivateKey do not stay readable in freed
    // memory.
    OPENSSL_cleanse(der.data(), der.size());
}

// The lenient counterpart of load_certificate: it stops at the first section that cannot be read
// and returns what it has, without an error. Two good certificates followed by a truncated third
// give two here, whereas the strict reader refuses the whole text.
std::vector<Der> pem_certificates(std::span<const std::uint8_t> text) {
    std::unique_ptr<BIO, int (*)(BIO*)> bio(
        BIO_new_mem_buf(text.data(), static_cast<int>(text.size())), &BIO_free);
    std::vector<Der> out;
    for (;;) {
        char* name = nullptr;
        char* header = nullptr;
        unsigned char* data = nullptr;
        long len = 0;
        if (!bio || PEM_read_bio(bio.get(), &name, &header, &data, &len) != 1) break;
        if (std::string_view(name) == "CERTIFICATE") out.emplace_back(data, data + len);
        OPENSSL_free(name);
        OPENSSL_free(header);
        OPENSSL_free(data);
    }
    ERR_clear_error();
    return out;
}

Result<std::vector<Der>> load_certificate(const std::filesystem::path& path) {
    auto bytes = read_file(path);
    if (!bytes)
        return fail(IoKind::InvalidData,
                    "Could not read certificate " + path.string() + ": " + bytes.error());
    // The file is read before its extension is looked at, so a missing file with an unsupported
    // extension is reported as unreadable.
    const std::string ext = lowered_extension(path);
    if (ext == "pem" || ext == "crt") {
        auto sections = pem_sections(without_bom(*bytes));
        if (!sections)
            return fail(IoKind::InvalidData, "Failed to parse PEM certificate " + path.string() +
                                                 ": " + sections.error());
        // May be an empty list, for instance from a file that holds nothing but a key. That is no
        // error here; load_ca_source and load_private_key both refuse an empty result.
        auto certs = certificates_of(*sections);
        wipe(*sections);
        return certs;
    }
    if (ext == "der") {
        // An empty file gives no certificate instead of one with zero bytes, so the callers'
        // emptiness checks catch it.
        if (bytes->empty()) return std::vector<Der>{};
        return std::vector<Der>{std::move(*bytes)};
    }
    return fail(IoKind::InvalidInput,
                "Certificate " + path.string() +
                    " has an unsupported file-extension! Supported types are pem, crt and der.");
}

std::string ca_source_label(const CaSource& source) {
    if (const auto* path = std::get_if<std::filesystem::path>(&source)) return path->string();
    return "in-memory CA bundle (" + std::to_string(std::get<Der>(source).size()) + " bytes)";
}

Result<std::vector<Der>> load_ca_source(const CaSource& source) {
    std::vector<Der> certs;
    if (const auto* path = std::get_if<std::filesystem::path>(&source)) {
        auto loaded = load_certificate(*path);
        if (!loaded) return loaded;
        certs = std::move(*loaded);
    } else {
        const auto bytes = without_bom(std::get<Der>(source));
        bool pem = bytes.size() >= 10 && starts_with_boundary(bytes);
        // A bundle may open with remarks, so the boundary is also looked for after each line
        // break. In "# roots\n-----BEGIN" the break is at index 7 and the match starts at 8. A
        // boundary in the middle of a line does not count.
        for (std::size_t i = 0; !pem && i + 1 < bytes.size(); ++i)
            pem = (bytes[i] == '\r' || bytes[i] == '\n') &&
                  starts_with_boundary(bytes.subspan(i + 1));
        if (pem) {
            auto sections = pem_sections(bytes);
            if (!sections)
                return fail(IoKind::InvalidData,
                            "Failed to parse PEM CA bundle: " + sections.error());
            certs = certificates_of(*sections);
        } else if (!bytes.empty()) {
            // With no boundary found, the whole buffer is taken as a single DER certificate.
            certs.emplace_back(bytes.begin(), bytes.end());
        }
    }
    // Covers both branches, so a successful result holds at least one certificate.
    if (certs.empty())
        return fail(IoKind::InvalidData, "the CA source `" + ca_source_label(source) +
                                             "` contained no usable certificates");
    return certs;
}

Result<Identity> load_private_key(const ClientCertificate& files) {
    // The certificate chain comes first, so a fault in it is reported before the key file is
    // opened.
    auto chain = load_certificate(files.certificate);
    if (!chain) return std::unexpected(chain.error());
    if (chain->empty())
        return fail(IoKind::InvalidInput, "Client certificate file " + files.certificate.string() +
                                              " contains no certificates");
    auto bytes = read_file(files.key);
    if (!bytes)
        return fail(IoKind::InvalidData,
                    "Could not read private key " + files.key.string() + ": " + bytes.error());
    // The form given here is provisional: for a DER file it is replaced below, and for PEM this
    // object merely holds the text.
    PrivateKey raw(KeyForm::Pkcs8, std::move(*bytes));  // wiped however this ends
    const std::string ext = lowered_extension(files.key);
    if (ext == "pem" || ext == "key") {
        auto sections = pem_sections(raw.der);
        if (!sections)
            return fail(IoKind::InvalidData, "Failed to parse PEM private key " +
                                                 files.key.string() + ": " + sections.error());
        std::optional<PrivateKey> key;
        for (auto& s : *sections) {
            // The first section with a known label wins and later ones stay behind for the wipe.
            // Other labels are skipped, so a certificate ahead of the key does no harm, and a file
            // with just "ENCRYPTED PRIVATE KEY" ends as "no items found".
            if (key) break;
            if (s.name == "PRIVATE KEY")
                key.emplace(KeyForm::Pkcs8, std::move(s.data));
            else if (s.name == "RSA PRIVATE KEY")
                key.emplace(KeyForm::Pkcs1, std::move(s.data));
            else if (s.name == "EC PRIVATE KEY")
                key.emplace(KeyForm::Sec1, std::move(s.data));
        }
        // After the wanted key was moved out, and before the test below, so that the error return
        // leaves no section contents behind either.
        wipe(*sections);
        if (!key)
            return fail(IoKind::InvalidData, "Failed to parse PEM private key " +
                                                 files.key.string() + ": no items found");
        return Identity{std::move(*chain), std::move(*key)};
    }
    if (ext == "der") {
        const auto form = der_key_form(raw.der);
        if (!form)
            return fail(IoKind::InvalidData, "Failed to parse DER private key " +
                                                 files.key.string() +
                                                 ": unknown or invalid key format");
        // Set before the move, since the identity must carry the form that was detected and not
        // the provisional one.
        raw.form = *form;
        return Identity{std::move(*chain), std::move(raw)};
    }
    return fail(IoKind::InvalidInput,
                "Private key " + files.key.string() +
                    " has an unsupported file-extension! Supported types are pem, key and der.");
}

}  // namespace velmo::pernock::tls
