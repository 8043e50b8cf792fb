/*
 * Turns a stored SslConfig into a reusable TLS client configuration and applies it to OpenSSL
 * contexts. `client_config` picks the verifier by mode, builds a trust store where the chain is to
 * be checked, sets up the configuration's own context and only then attaches the client
 * certificate. `apply_to` repeats the same setup on a context made elsewhere, so both kinds of
 * context behave alike. The contexts hold a raw pointer to the verifier, which the configuration
 * owns. The `expect_server_name` overloads set the expected server name separately, per
 * connection.
 */
#include "db/tls/client_config.h"

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include "db/tls/crypto_provider.h"
#include "db/tls/public_roots.h"

namespace velmo::db::tls {
namespace {

using driver::DbError;

// Takes the newest entry of this thread's OpenSSL error queue, then empties the queue so that a
// later failure cannot report this one. `fallback` is used when the queue is empty; a code without
// a reason string comes out in OpenSSL's generic numeric form.
std::string last_openssl_text(std::string_view fallback) {
    const unsigned long code = ERR_peek_last_error();
    ERR_clear_error();
    if (code == 0) return std::string(fallback);
    if (const char* reason = ERR_reason_error_string(code)) return reason;
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    return buffer;
}

// OpenSSL hands back the pointer registered in `apply_to` as `void*`, so it must have been stored
// as a `CertificateVerifier*` for this cast to be valid. Returning 0 rejects the chain.
int run_verifier(X509_STORE_CTX* context, void* verifier) {
    return static_cast<const CertificateVerifier*>(verifier)->verify(context) ? 1 : 0;
}

// Null when the allocation fails, so each caller checks before adding roots.
TrustStore new_trust_store() {
    TrustStore store(X509_STORE_new());
    // Every root given is an anchor in itself, as a trust root is, even when it is not
    // self-signed.
    if (store) X509_STORE_set_flags(store.get(), X509_V_FLAG_PARTIAL_CHAIN);
    return store;
}

// Exactly the CA file's certificates, in file order.
std::expected<TrustStore, DbError> ca_file_roots(const std::filesystem::path& path) {
    auto certificates = read_pem_certificates(path);
    if (!certificates) return std::unexpected(std::move(certificates.error()));
    TrustStore store = new_trust_store();
    if (!store) {
        return std::unexpected(DbError::connection("Cannot set up certificate verification: " +
                                                   last_openssl_text("out of memory")));
    }
    for (const auto& der : *certificates) {
        // d2i_X509 advances the pointer it is given, so it gets a copy and `der` stays untouched.
        const unsigned char* cursor = der.data();
        ERR_clear_error();
        Certificate root(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
        // The store takes its own reference, so `root` can release its one at the end of each
        // pass. One unreadable or refused certificate fails the whole file rather than leaving a
        // smaller set of roots.
        if (!root || X509_STORE_add_cert(store.get(), root.get()) != 1) {
            return std::unexpected(DbError::connection("Invalid CA certificate " + path.string() +
                                                       ": " + last_openssl_text("refused")));
        }
    }
    return store;
}

std::expected<TrustStore, DbError> compiled_in_roots() {
    TrustStore store = new_trust_store();
    if (!store) {
        return std::unexpected(DbError::connection("Cannot set up certificate verification: " +
                                                   last_openssl_text("out of memory")));
    }
    // Adding takes a reference; the certificates stay owned by the list they come from.
    for (X509* root : public_roots()) X509_STORE_add_cert(store.get(), root);
    // A store without anchors would refuse every chain at the handshake, so an empty list is
    // reported here, where the cause is still known.
    if (public_roots().empty()) {
        return std::unexpected(
            DbError::connection("Cannot set up certificate verification: no root certificates"));
    }
    return store;
}

// Keeps the file's order, which matters: `apply_identity` presents the first certificate as the
// client's own and sends the rest as its chain.
std::expected<std::vector<Certificate>, DbError> parsed_chain(const std::filesystem::path& path) {
    auto certificates = read_pem_certificates(path);
    if (!certificates) return std::unexpected(std::move(certificates.error()));
    std::vector<Certificate> chain;
    for (const auto& der : *certificates) {
        const unsigned char* cursor = der.data();
        ERR_clear_error();
        Certificate certificate(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
        if (!certificate) {
            return std::unexpected(DbError::connection("Cannot read certificate " + path.string() +
                                                       ": " +
                                                       last_openssl_text("malformed certificate")));
        }
        chain.push_back(std::move(certificate));
    }
    return chain;
}

}  // namespace

ClientConfig::ClientConfig(std::shared_ptr<const CertificateVerifier> verifier,
                           Verification verification, Files files)
    : verifier_(std::move(verifier)), verification_(verification), files_(std::move(files)) {}

// Stops at the first failing step and leaves earlier settings in place, so a context that was
// refused here is only half configured and must not be used.
std::expected<void, std::string> ClientConfig::apply_to(SSL_CTX* context) const {
    ERR_clear_error();
    if (SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) != 1 ||
        SSL_CTX_set_max_proto_version(context, TLS1_3_VERSION) != 1)
        return std::unexpected(last_openssl_text("unsupported protocol versions"));
    // SSL_CTX_set_cert_store takes over one reference, and the verifier keeps its own; without the
    // extra one the store would be freed twice. A verifier with no store leaves the context's
    // existing one.
    if (X509_STORE* roots = verifier_->trust_store()) {
        X509_STORE_up_ref(roots);
        SSL_CTX_set_cert_store(context, roots);
    }
    // The verifier alone decides on the chain; a refusal ends the handshake.
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    // This replaces OpenSSL's built-in chain check altogether. The cast only fits the C signature:
    // `run_verifier` restores the const.
    SSL_CTX_set_cert_verify_callback(context, &run_verifier,
                                     const_cast<CertificateVerifier*>(verifier_.get()));
    return apply_identity(context);
}

std::expected<void, std::string> ClientConfig::apply_identity(SSL_CTX* context) const {
    // No identity is a success. This is the path taken while `set_up_own_context` runs, before a
    // certificate is attached.
    if (!key_ || chain_.empty()) return {};
    ERR_clear_error();
    if (SSL_CTX_use_certificate(context, chain_.front().get()) != 1)
        return std::unexpected(last_openssl_text("certificate refused"));
    // Index 0 is already loaded as the client's own certificate. The "add1" call takes a reference
    // of its own, so `chain_` stays intact and can be applied to further contexts.
    for (std::size_t i = 1; i < chain_.size(); ++i) {
        if (SSL_CTX_add1_chain_cert(context, chain_[i].get()) != 1)
            return std::unexpected(last_openssl_text("certificate refused"));
    }
    // The certificate has to be loaded before this point, since the key is compared with it.
    if (SSL_CTX_use_PrivateKey(context, key_.get()) != 1 || SSL_CTX_check_private_key(context) != 1)
        return std::unexpected(last_openssl_text("key values mismatch"));
    return {};
}

std::expected<void, std::string> ClientConfig::set_up_own_context() {
    ERR_clear_error();
    context_.reset(SSL_CTX_new(TLS_client_method()));
    if (!context_) return std::unexpected(last_openssl_text("out of memory"));
    return apply_to(context_.get());
}

// Needs the context from `set_up_own_context`. The members are filled first because
// `apply_identity` reads them; on failure they are emptied again, so a later `apply_to` does not
// offer a refused identity. The context itself is not rolled back.
std::expected<void, std::string> ClientConfig::attach_client_identity(
    std::vector<Certificate> chain, PrivateKey key) {
    chain_ = std::move(chain);
    key_ = std::move(key);
    auto applied = apply_identity(context_.get());
    if (!applied) {
        chain_.clear();
        key_.reset();
    }
    return applied;
}

std::expected<std::optional<SharedClientConfig>, DbError> client_config(const SslConfig& ssl) {
    ensure_crypto_provider();
    std::shared_ptr<const CertificateVerifier> verifier;
    Verification verification = Verification::None;
    ClientConfig::Files files;
    switch (ssl.mode) {
        case SslMode::Preferred:
            // Returns before any path is looked at, so a missing file or a certificate without its
            // key is no error in this mode.
            return std::optional<SharedClientConfig>{};
        case SslMode::Disabled:
        case SslMode::Required:
            verifier = std::make_shared<NoVerification>();
            break;
        case SslMode::VerifyCa:
        case SslMode::VerifyIdentity: {
            auto roots = ssl.ca_path ? ca_file_roots(*ssl.ca_path) : compiled_in_roots();
            if (!roots) return std::unexpected(std::move(roots.error()));
            auto web_pki = std::make_shared<const WebPkiVerifier>(std::move(*roots));
            // Recorded only for the verifying modes: a CA path given with "required" is neither
            // read nor reported by `files()`.
            files.ca_path = ssl.ca_path;
            if (ssl.mode == SslMode::VerifyCa) {
                // Wraps the full verifier, so both verifying modes share the same roots and differ
                // only in the host name check.
                verifier = std::make_shared<SkipHostname>(std::move(web_pki));
                verification = Verification::ChainOnly;
            } else {
                verifier = std::move(web_pki);
                verification = Verification::Full;
            }
            break;
        }
    }

    files.cert_path = ssl.cert_path;
    files.key_path = ssl.key_path;
    auto config = std::make_shared<ClientConfig>(verifier, verification, files);
    if (auto own = config->set_up_own_context(); !own)
        return std::unexpected(DbError::connection("TLS configuration failed: " + own.error()));
    // True when exactly one of the two is set; with neither, the configuration simply has no
    // client identity.
    if (ssl.cert_path.has_value() != ssl.key_path.has_value())
        return std::unexpected(
            DbError::connection("Client certificate and private key must be provided together"));
    if (ssl.cert_path && ssl.key_path) {
        // The key first, then the chain: a bad key is the error the user sees first.
        auto key = read_private_key(*ssl.key_path);
        if (!key) return std::unexpected(std::move(key.error()));
        auto chain = parsed_chain(*ssl.cert_path);
        if (!chain) return std::unexpected(std::move(chain.error()));
        if (auto attached = config->attach_client_identity(std::move(*chain), std::move(*key));
            !attached) {
            return std::unexpected(DbError::connection(
                "Client certificate does not match the private key: " + attached.error()));
        }
    }
    return std::optional<SharedClientConfig>{config};
}

bool expect_server_name(X509_VERIFY_PARAM* param, const std::string& host) {
    std::string name = host;
    // "[::1]" has five characters and becomes "::1"; a bare "[]" is too short and stays as it is.
    if (name.size() > 2 && name.front() == '[' && name.back() == ']')
        name = name.substr(1, name.size() - 2);
    // An address is tried first because it is matched against the certificate's IP entries, not
    // its DNS names. For a DNS name this attempt fails, and the errors it may queue are cleared
    // before the name is set.
    if (X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str()) == 1) return true;
    ERR_clear_error();
    return X509_VERIFY_PARAM_set1_host(param, name.c_str(), name.size()) == 1;
}

bool expect_server_name(SSL* connection, const std::string& host) {
    if (!expect_server_name(SSL_get0_param(connection), host)) return false;
    std::string name = host;
    if (name.size() > 2 && name.front() == '[' && name.back() == ']') return true;
    ASN1_OCTET_STRING* ip = a2i_IPADDRESS(name.c_str());
    if (ip != nullptr) {
        ASN1_OCTET_STRING_free(ip);
        return true;
    }
    return SSL_set_tlsext_host_name(connection, name.c_str()) == 1;
}

}  // namespace velmo::db::tls
