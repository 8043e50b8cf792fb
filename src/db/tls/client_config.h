#pragma once

// The one place where a connection's TLS mode decides how the server's certificate is checked:
// a stored SslConfig becomes a TLS client configuration (versions, trust roots, verifier, client
// certificate) that our transports use directly and that client libraries taking an OpenSSL
// context get applied to theirs. Clients that only take files read the same decision back.

#include <openssl/ssl.h>

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/driver/db_error.h"
#include "db/tls/pem_files.h"
#include "db/tls/ssl_config.h"
#include "db/tls/verifiers.h"

namespace velmo::db::tls {

struct SslContextFree {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
using SslContext = std::unique_ptr<SSL_CTX, SslContextFree>;

struct CertificateFree {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using Certificate = std::unique_ptr<X509, CertificateFree>;

// What the verifier checks, for clients that are told by mode rather than given the verifier.
enum class Verification : std::uint8_t { None, ChainOnly, Full };

class ClientConfig {
  public:
    // The files the configuration was read from; `ca_path` is none when the compiled-in roots
    // are the trust roots (and none without verification).
    struct Files {
        std::optional<std::filesystem::path> ca_path;
        std::optional<std::filesystem::path> cert_path;
        std::optional<std::filesystem::path> key_path;
    };

    ClientConfig(std::shared_ptr<const CertificateVerifier> verifier, Verification verification,
                 Files files);

    const CertificateVerifier& verifier() const { return *verifier_; }
    Verification verification() const { return verification_; }
    const Files& files() const { return files_; }
    bool uses_public_roots() const {
        return verification_ != Verification::None && !files_.ca_path;
    }

    // Sets a TLS context up with this configuration: TLS 1.3 and 1.2 only, the trust roots, the
    // verifier and the client certificate. Our own context, or one a client library made (it
    // must stay within this configuration's lifetime). The failure is the TLS implementation's
    // text.
    std::expected<void, std::string> apply_to(SSL_CTX* context) const;
    // Our own context, set up when the configuration was built.
    SSL_CTX* context() const { return context_.get(); }

    // Steps of building the configuration: our own context, then the client certificate with
    // its key (refused when they do not belong together).
    std::expected<void, std::string> set_up_own_context();
    std::expected<void, std::string> attach_client_identity(std::vector<Certificate> chain,
                                                            PrivateKey key);

  private:
    std::expected<void, std::string> apply_identity(SSL_CTX* context) const;

    std::shared_ptr<const CertificateVerifier> verifier_;
    Verification verification_;
    Files files_;
    std::vector<Certificate> chain_;
    PrivateKey key_;
    SslContext context_;
};

using SharedClientConfig = std::shared_ptr<const ClientConfig>;

// No configuration for "preferred" (the caller connects without TLS or decides by itself); for
// "disabled" and "required" one that checks nothing; for "verify_ca" and "verify_identity" the
// CA file's roots, or the compiled-in public roots without one. Every failure is a connection
// error naming the file at fault.
std::expected<std::optional<SharedClientConfig>, driver::DbError> client_config(
    const SslConfig& ssl);

// The name a connection's server must carry: an IP literal (brackets taken off) or a DNS name.
// False when the TLS implementation takes neither.
bool expect_server_name(X509_VERIFY_PARAM* param, const std::string& host);
// The same on one connection, with the name sent as SNI too (never for an IP literal).
bool expect_server_name(SSL* connection, const std::string& host);

}  // namespace velmo::db::tls
