/*
 * Runs a client TLS session whose ciphertext passes through two memory BIOs, so OpenSSL never
 * touches the socket. TlsStream::open sets up trust anchors, client certificate and ALPN on a
 * context, then alternates handshake steps with send_pending and receive, which move bytes between
 * the BIOs and the framer below. After that, read_some and write_all use the same two helpers for
 * application data. The verify callback reaches the anchors through a raw pointer, so the stream
 * owns them together with the context. Error texts come from OpenSSL's error queue, which is
 * therefore cleared wherever stale entries could end up in a later message.
 */
#include "pernock/tls_stream.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <iterator>
#include <memory>

#include "lib/file_io.h"
#include "lib/log.h"
#include "pernock/tls_files.h"

namespace velmo::pernock::tls {

namespace {

// Empties OpenSSL's error queue, oldest entry first, and keeps the text of the last entry alone. A
// second call straight afterwards finds nothing and gives the fallback text, so call it once per
// failure.
std::string openssl_text() {
    std::string text;
    while (const unsigned long code = ERR_get_error()) {
        char buf[256];
        ERR_error_string_n(code, buf, sizeof buf);
        text = buf;  // the last one is the most specific
    }
    return text.empty() ? "unknown TLS error" : text;
}

// Checks the syntax of a host name without any lookup. One trailing dot is dropped before the
// length is measured, labels may have up to 63 characters, and an underscore is accepted although
// strict host names exclude it.
bool valid_dns_name(std::string_view name) {
    if (!name.empty() && name.back() == '.') name.remove_suffix(1);
    if (name.empty() || name.size() > 253) return false;
    std::size_t label = 0;
    // Starting as if after a dot lets the first label follow the same rules as later ones. "a-.b"
    // fails at the dot because the previous character is a hyphen; "-a" fails at once because its
    // label is still empty.
    char previous = '.';
    for (const char c : name) {
        if (c == '.') {
            if (label == 0 || previous == '-') return false;
            label = 0;
        } else {
            const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '_';
            if (!ok || (c == '-' && label == 0)) return false;
            ++label;
            if (label > 63) return false;
        }
        previous = c;
    }
    // The loop checks for a hyphen at the end of a label when it meets a dot, so the last label,
    // which has none after it, is checked here.
    return previous != '-';
}

struct X509Deleter {
    void operator()(X509* x) const { X509_free(x); }
};
using X509Ptr = std::unique_ptr<X509, X509Deleter>;

// d2i_X509 moves p past what it consumed, so comparing p with the end of the buffer shows whether
// the certificate filled it. Returns null on failure and may leave entries in the error queue.
X509Ptr parse_der(const Der& der) {
    const unsigned char* p = der.data();
    X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    if (cert && p != der.data() + der.size()) cert.reset();  // trailing bytes: not one certificate
    return cert;
}

// The certificates of one PEM file of the platform's store; unreadable files are the loader's
// errors.
void read_store_file(const std::filesystem::path& path, std::vector<Der>& certs,
                     std::vector<std::string>& errors) {
    // A file that cannot be read adds a line to errors and the load goes on, so one bad file does
    // not cost the roots found in the others.
    const auto read = velmo::lib::read_existing_file(path);
    if (!read) {
        errors.push_back(path.string() + ": cannot be read");
        return;
    }
    const std::string& text = *read;
    // Parsed later, once each: a bundle and a hashed folder hold the same roots.
    for (auto& der : pem_certificates(
             std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())))
        certs.push_back(std::move(der));
}

void read_store_dir(const std::filesystem::path& dir, std::vector<Der>& certs,
                    std::vector<std::string>& errors) {
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec);
    if (ec) {
        errors.push_back(dir.string() + ": " + ec.message());
        return;
    }
    // Subfolders are not entered. The file type is taken after following symbolic links, so the
    // links of a hashed certificate folder count as files.
    for (const auto& entry : it)
        if (entry.is_regular_file(ec)) read_store_file(entry.path(), certs, errors);
}

// SSL_CERT_FILE and SSL_CERT_DIR, when set, stand for the system's store.
void load_platform_certificates(std::vector<Der>& certs, std::vector<std::string>& errors) {
    const char* file = std::getenv("SSL_CERT_FILE");
    const char* dirs = std::getenv("SSL_CERT_DIR");
    // A variable set to an empty string counts as unset. Once either one has a value the system's
    // own store is left out, even if the named places yield no certificate.
    if ((file && *file) || (dirs && *dirs)) {
        if (file && *file) read_store_file(file, certs, errors);
        std::string_view rest = dirs ? dirs : "";
        // Splits the list at colons and passes over empty parts: "/a::/b" reads /a, then an empty
        // part, then /b. Without a further colon the rest becomes empty, which ends the loop.
        while (!rest.empty()) {
            const auto colon = rest.find(':');
            const auto one = rest.substr(0, colon);
            if (!one.empty()) read_store_dir(std::filesystem::path(one), certs, errors);
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        }
        return;
    }
    // The default folder is read only when the default bundle file does not exist; a bundle that
    // exists but cannot be read does not fall back to the folder.
    const std::filesystem::path system_file = X509_get_default_cert_file();
    std::error_code ec;
    if (std::filesystem::exists(system_file, ec))
        read_store_file(system_file, certs, errors);
    else
        read_store_dir(X509_get_default_cert_dir(), certs, errors);
}

// The platform's roots, parsed once per process and shared by every connection: parsing some 150
// certificates costs more than the rest of a sign-in. Reloaded only when SSL_CERT_FILE or
// SSL_CERT_DIR names another store.
struct PlatformRoots {
    std::vector<X509Ptr> certs;
    bool unreadable = false;  // some file or folder of the store could not be read
};

// Read afresh for each connection, so a root added to the store counts from the next sign-in on.
PlatformRoots load_platform_roots() {
    PlatformRoots roots;
    std::vector<Der> certs;
    std::vector<std::string> errors;
    load_platform_certificates(certs, errors);
    roots.unreadable = !errors.empty();
    // A bundle file and a hashed folder hold the same roots: each is kept once.
    std::sort(certs.begin(), certs.end());
    // std::unique drops only neighbouring duplicates, so it depends on the sort just before.
    // Comparing the raw DER bytes also avoids parsing the same root twice.
    certs.erase(std::unique(certs.begin(), certs.end()), certs.end());
    for (const auto& der : certs) {
        if (auto cert = parse_der(der))
            roots.certs.push_back(std::move(cert));  // what does not parse is skipped
        // A root that fails to parse leaves entries in the error queue; left there, they could
        // show up later as the reason for an unrelated failure.
        ERR_clear_error();
    }
    return roots;
}

// The chain is checked against our list of anchors, with the host and flags the SSL object set.
int verify_against_roots(X509_STORE_CTX* ctx, void* roots) {
    // The stack is lent, not given: the set0 call takes no reference, so the anchors must be alive
    // whenever a verification runs. It also replaces the lookup in the context's own store, which
    // open leaves unfilled.
    X509_STORE_CTX_set0_trusted_stack(ctx, static_cast<STACK_OF(X509)*>(roots));
    return X509_verify_cert(ctx);
}

// Starts with a space because it is appended to a message that already ends in a full stop.
constexpr const char* advice_text =
    " To connect anyway you can: (1) trust a specific CA certificate file or an in-memory CA "
    "bundle through "
    "`Config::ca_certificates`; (2) if the operating system's trust store is unusable, "
    "base trust on a built-in set of public web roots with `Config::trust_builtin_roots`, which "
    "needs the TDS client's "
    "optional `builtin-roots` build feature; (3) skip certificate validation entirely with "
    "`Config::trust_cert`, which "
    "accepts any certificate, also disables host-name verification, and is only safe on a trusted "
    "network; (4) build "
    "the TDS client with the more lenient `native-tls` back end. Note that SQL Server always "
    "performs a TLS handshake "
    "during login, even when encryption is turned off, so this failure can occur whatever the "
    "encryption setting.";

TdsError handshake_failure(const Config& config, SSL* ssl) {
    // A verification fault is all the verifier leaves behind: the certificate was rejected.
    const long verify = SSL_get_verify_result(ssl);
    // trust_cert has to be tested too: under SSL_VERIFY_NONE a client handshake carries on past a
    // verification fault but still records it, so the recorded result would not explain this
    // failure.
    if (!config.trust_cert && verify != X509_V_OK) {
        ERR_clear_error();
        const std::string fault = X509_verify_cert_error_string(verify);
        std::string message =
            "the server's certificate was rejected during the TLS handshake: " + fault + ".";
        // Recognises an outdated certificate by the word "version" in OpenSSL's text, so this hint
        // depends on the library's wording.
        if (fault.find("version") != std::string::npos)
            message +=
                " SQL Server presented a certificate that is considered too old (an outdated X.509 "
                "version); this "
                "often happens with the self-signed certificate SQL Server generates "
                "automatically.";
        return TdsError::tls(message + advice_text);
    }
    return TdsError::io(IoKind::InvalidData, openssl_text());
}

}  // namespace

// Frees the stack along with each certificate in it, which is why a certificate pushed onto the
// stack must have no other owner.
void RootsDeleter::operator()(stack_st_X509* s) const {
    sk_X509_pop_free(s, X509_free);
}

Result<ServerName> server_name(const Config& config) {
    std::string text = config.tls_server_name ? *config.tls_server_name : config.effective_host();
    unsigned char addr[16];
    std::string bare = text;
    // An IPv6 host may come in brackets: "[::1]" is tested, and returned, as "::1". The DNS check
    // below still gets the text with its brackets, so "[host]" is refused there.
    if (bare.size() > 2 && bare.front() == '[' && bare.back() == ']')
        bare = bare.substr(1, bare.size() - 2);
    if (inet_pton(AF_INET, bare.c_str(), addr) == 1 || inet_pton(AF_INET6, bare.c_str(), addr) == 1)
        return ServerName{bare, true};
    if (valid_dns_name(text)) return ServerName{text, false};
    if (config.trust_cert) return ServerName{placeholder_server_name, false};
    return std::unexpected(TdsError::tls("invalid dns name"));
}

Result<RootStore> platform_roots(const Config& config) {
    RootStore store(sk_X509_new_null());
    if (!store) return std::unexpected(TdsError::tls(openssl_text()));
    // The push stores the bare pointer and returns the new count, or 0 on failure. Ownership is
    // released only after a successful push; otherwise the unique_ptr frees the certificate.
    auto add = [&](X509Ptr cert) {
        return sk_X509_push(store.get(), cert.get()) > 0 ? (cert.release(), true) : false;
    };
    std::size_t added = 0;
    bool unreadable = false;
    if (config.platform_roots) {
        auto roots = load_platform_roots();
        unreadable = roots.unreadable;
        for (auto& cert : roots.certs)
            if (add(std::move(cert))) ++added;
    }
    // Configured sources are held to a stricter rule than the platform's store: one that cannot be
    // loaded, or holds one certificate that does not parse, fails the whole call instead of being
    // skipped.
    for (const auto& source : config.ca_certificates) {
        auto certs = load_ca_source(source);
        if (!certs) return std::unexpected(certs.error());
        for (const auto& der : *certs) {
            auto cert = parse_der(der);
            if (!cert || !add(std::move(cert))) {
                const std::string why =
                    cert ? openssl_text() : "the bytes are not a DER certificate";
                ERR_clear_error();
                return std::unexpected(TdsError::io(
                    IoKind::InvalidData, "the CA source `" + ca_source_label(source) +
                                             "` contains an invalid certificate: " + why));
            }
        }
    }
    // An empty platform store is an error only when no CA source is configured. With platform
    // roots turned off and no source given, the call ends here as well, since no server could be
    // verified.
    if (config.ca_certificates.empty() && added == 0)
        return std::unexpected(TdsError::io(
            IoKind::NotFound, !unreadable
                                  ? "no usable CA certificates found in the platform trust store"
                                  : "could not load platform certificates"));
    return store;
}

TlsStream::TlsStream(std::unique_ptr<PreloginFramer> lower, SSL_CTX* ctx, SSL* ssl, RootStore roots)
    : lower_(std::move(lower)), ctx_(ctx), ssl_(ssl), roots_(std::move(roots)) {}

// The anchors outlast both objects that may use them: roots_ is a member, so it is destroyed after
// this body has run. SSL_free also frees the two BIOs handed over by SSL_set_bio.
TlsStream::~TlsStream() {
    SSL_free(ssl_);
    SSL_CTX_free(ctx_);
}

Result<std::unique_ptr<TlsStream>> TlsStream::open(const Config& config,
                                                   std::unique_ptr<PreloginFramer> lower,
                                                   std::optional<Millis> bound) {
    // Entries left on this thread by earlier OpenSSL work would otherwise be reported as this
    // connection's error.
    ERR_clear_error();
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx) return std::unexpected(TdsError::tls(openssl_text()));
    // Frees the context on the early returns below, until release() hands it to the stream.
    std::unique_ptr<SSL_CTX, void (*)(SSL_CTX*)> ctx_guard(ctx, &SSL_CTX_free);
    if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1 ||
        SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION) != 1)
        return std::unexpected(TdsError::tls(openssl_text()));

    RootStore roots;
    if (config.trust_cert) {
        lib::log::warn("Trusting the server certificate without validation.");
        SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
    } else {
        auto loaded = platform_roots(config);
        if (!loaded) return std::unexpected(loaded.error());
        roots = std::move(*loaded);
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
        // The raw pointer stays valid when roots is moved into the stream later, because moving a
        // unique_ptr changes the owner and not the address of the stack.
        SSL_CTX_set_cert_verify_callback(ctx, &verify_against_roots, roots.get());
    }

    if (config.client_certificate) {
        lib::log::debug("Presenting a client certificate for mutual TLS.");
        auto identity = load_private_key(*config.client_certificate);
        if (!identity) return std::unexpected(identity.error());
        // The first certificate of the chain is the client's own, and the key is checked against
        // it below; the others are sent along as its issuers.
        auto leaf = parse_der(identity->chain.front());
        if (!leaf || SSL_CTX_use_certificate(ctx, leaf.get()) != 1)
            return std::unexpected(TdsError::tls(
                leaf ? openssl_text() : "the client certificate is not a valid certificate"));
        for (std::size_t i = 1; i < identity->chain.size(); ++i) {
            auto extra = parse_der(identity->chain[i]);
            // add1 takes a reference of its own, so extra can free its reference at the end of
            // each pass.
            if (!extra || SSL_CTX_add1_chain_cert(ctx, extra.get()) != 1)
                return std::unexpected(TdsError::tls(
                    extra ? openssl_text()
                          : "the client certificate chain holds an invalid certificate"));
        }
        const auto& der = identity->key.der;
        const unsigned char* p = der.data();
        EVP_PKEY* key = nullptr;
        // PKCS#8 names the key's algorithm inside the structure. The two older forms hold bare key
        // fields, so the decoder has to be told whether to expect RSA or EC.
        if (identity->key.form == KeyForm::Pkcs8) {
            if (PKCS8_PRIV_KEY_INFO* info =
                    d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(der.size()))) {
                key = EVP_PKCS82PKEY(info);
                PKCS8_PRIV_KEY_INFO_free(info);
            }
        } else {
            key = d2i_PrivateKey(identity->key.form == KeyForm::Pkcs1 ? EVP_PKEY_RSA : EVP_PKEY_EC,
                                 nullptr, &p, static_cast<long>(der.size()));
        }
        // The last check confirms that the key matches the certificate, so the certificate has to
        // be installed before this point.
        const bool used =
            key && SSL_CTX_use_PrivateKey(ctx, key) == 1 && SSL_CTX_check_private_key(ctx) == 1;
        EVP_PKEY_free(key);
        if (!used)
            return std::unexpected(
                TdsError::tls(key ? openssl_text() : "the client key is not a usable private key"));
    }

    if (config.encryption == EncryptionLevel::Strict) {
        // ALPN's wire form puts a length byte before each protocol name: 7 for the seven
        // characters of "tds/8.0". Unlike most OpenSSL setters, the call below returns 0 on
        // success.
        static constexpr unsigned char alpn[] = {7, 't', 'd', 's', '/', '8', '.', '0'};
        if (SSL_CTX_set_alpn_protos(ctx, alpn, sizeof alpn) != 0)
            return std::unexpected(TdsError::tls(openssl_text()));
    }

    auto name = server_name(config);
    if (!name) return std::unexpected(name.error());

    SSL* ssl = SSL_new(ctx);
    if (!ssl) return std::unexpected(TdsError::io(IoKind::Other, openssl_text()));
    // From here the stream owns the framer, context, SSL object and anchors, so the returns below
    // free them all by dropping it.
    std::unique_ptr<TlsStream> stream(
        new TlsStream(std::move(lower), ctx_guard.release(), ssl, std::move(roots)));
    BIO* in = BIO_new(BIO_s_mem());
    BIO* out = BIO_new(BIO_s_mem());
    if (!in || !out) {
        BIO_free(in);
        BIO_free(out);
        return std::unexpected(TdsError::io(IoKind::Other, openssl_text()));
    }
    // The SSL object takes over both BIOs: it reads the server's ciphertext from the first and
    // writes its own to the second.
    SSL_set_bio(ssl, in, out);
    SSL_set_connect_state(ssl);
    // SNI carries DNS names only, so nothing is sent for an address literal.
    if (!name->ip) SSL_set_tlsext_host_name(ssl, name->text.c_str());
    if (!config.trust_cert) {
        X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        // A configured anchor is trusted wherever it stands in the chain, an intermediate or the
        // server's own certificate included.
        X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_PARTIAL_CHAIN);
        // Ties the certificate to the host as part of verification, so a mismatch fails the
        // handshake itself. An address is compared with the certificate's IP entries, a name with
        // its DNS names.
        const int set =
            name->ip ? X509_VERIFY_PARAM_set1_ip_asc(param, name->text.c_str())
                     : X509_VERIFY_PARAM_set1_host(param, name->text.c_str(), name->text.size());
        if (set != 1) return std::unexpected(TdsError::tls("invalid dns name"));
    }

    // Each pass lets OpenSSL work on the bytes it has, sends what it produced, and reads more if
    // it is not done. The bound applies to each single read, not to the handshake as a whole.
    for (;;) {
        const int r = SSL_do_handshake(ssl);
        const int err = r == 1 ? SSL_ERROR_NONE : SSL_get_error(ssl, r);
        if (err != SSL_ERROR_NONE && err != SSL_ERROR_WANT_READ) {
            // The failure is built first, while the verify result and error queue still describe
            // it; sending the alert is a best effort whose own outcome is ignored.
            TdsError failure = handshake_failure(config, ssl);
            (void)stream->send_pending();  // the alert that tells the server why
            return std::unexpected(std::move(failure));
        }
        // Comes before the test for completion because the call that returns 1 may also have
        // produced the client's last flight, which the server still needs.
        if (auto sent = stream->send_pending(); !sent) return std::unexpected(sent.error());
        if (r == 1) break;
        if (auto got = stream->receive(bound); !got) {
            if (got.error().variant == TdsError::Variant::Io &&
                got.error().io_kind == IoKind::UnexpectedEof)
                return std::unexpected(TdsError::io(IoKind::UnexpectedEof, "tls handshake eof"));
            return std::unexpected(got.error());
        }
    }
    // Must follow the last send_pending, so that the final handshake bytes still pass through the
    // framer in its handshake mode.
    stream->lower_->finish_handshake();
    return stream;
}

// Drains the outgoing BIO into the framer and flushes once at the end, and only if there was
// something to send.
Result<void> TlsStream::send_pending() {
    BIO* out = SSL_get_wbio(ssl_);
    std::uint8_t buf[16384];
    bool any = false;
    while (BIO_ctrl_pending(out) > 0) {
        const int n = BIO_read(out, buf, sizeof buf);
        if (n <= 0) break;
        any = true;
        if (auto w = lower_->write_all(std::span(buf, static_cast<std::size_t>(n))); !w) return w;
    }
    return any ? lower_->flush() : Result<void>{};
}

// Does a single read and hands over whatever came. A TLS record may arrive in pieces; OpenSSL then
// asks for more and the caller's loop comes back here.
Result<void> TlsStream::receive(std::optional<Millis> bound) {
    std::uint8_t buf[16384];
    auto got = lower_->read_some(buf, bound);
    if (!got) return std::unexpected(got.error());
    if (BIO_write(SSL_get_rbio(ssl_), buf, static_cast<int>(*got)) != static_cast<int>(*got))
        return std::unexpected(TdsError::io(IoKind::Other, openssl_text()));
    return {};
}

Result<std::size_t> TlsStream::read_some(std::span<std::uint8_t> into,
                                         std::optional<Millis> bound) {
    for (;;) {
        // SSL_read takes an int length, so a larger buffer is capped. It may return fewer bytes
        // than fit, and callers have to expect that.
        const int n = SSL_read(ssl_, into.data(),
                               static_cast<int>(std::min<std::size_t>(into.size(), INT_MAX)));
        if (n > 0) return static_cast<std::size_t>(n);
        const int err = SSL_get_error(ssl_, n);
        if (err == SSL_ERROR_WANT_READ) {
            // A post-handshake message may need an answer before more data comes.
            if (auto sent = send_pending(); !sent) return std::unexpected(sent.error());
            if (auto got = receive(bound); !got) return std::unexpected(got.error());
            continue;
        }
        // The server ended the session with a close_notify alert, which is reported as an end of
        // stream and not as corrupt data.
        if (err == SSL_ERROR_ZERO_RETURN)
            return std::unexpected(
                TdsError::io(IoKind::UnexpectedEof, "the server closed the TLS stream"));
        return std::unexpected(TdsError::io(IoKind::InvalidData, openssl_text()));
    }
}

Result<void> TlsStream::write_all(std::span<const std::uint8_t> bytes) {
    // Feeds OpenSSL at most 1 MiB at a time: 2,500,000 bytes go as 1,048,576, 1,048,576 and
    // 402,848. Empty input skips the loop, so SSL_write is not called with a zero length.
    while (!bytes.empty()) {
        const int n = SSL_write(ssl_, bytes.data(),
                                static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20)));
        if (n <= 0) return std::unexpected(TdsError::io(IoKind::InvalidData, openssl_text()));
        bytes = bytes.subspan(static_cast<std::size_t>(n));
        // Records go out as they are made, so a long message never waits whole in memory.
        if (auto sent = send_pending(); !sent) return sent;
    }
    return {};
}

std::string TlsStream::protocol_version() const {
    return SSL_get_version(ssl_);
}

}  // namespace velmo::pernock::tls
