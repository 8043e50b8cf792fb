#pragma once

// The server-certificate verifiers a TLS client configuration chooses from: no check at all, the
// web-PKI check (chain to the trust roots, validity, key usage, server name), and that check with
// the server name left out. Each decides on one handshake's chain as the TLS implementation hands
// it over; the handshake's own signatures are always checked by the TLS implementation.

#include <openssl/x509.h>

#include <memory>
#include <string_view>

namespace velmo::db::tls {

class CertificateVerifier {
  public:
    virtual ~CertificateVerifier() = default;
    // How diagnostics name it.
    virtual std::string_view name() const = 0;
    // `context` comes prepared for this handshake: the trust store, the server's chain, the name
    // expected of the server and the TLS server purpose.
    virtual bool verify(X509_STORE_CTX* context) const = 0;
    // The trust roots the check needs; none for a verifier that checks nothing.
    virtual X509_STORE* trust_store() const { return nullptr; }
};

class NoVerification final : public CertificateVerifier {
  public:
    std::string_view name() const override { return "NoVerification"; }
    bool verify(X509_STORE_CTX* context) const override;
};

struct TrustStoreFree {
    void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
using TrustStore = std::unique_ptr<X509_STORE, TrustStoreFree>;

class WebPkiVerifier final : public CertificateVerifier {
  public:
    explicit WebPkiVerifier(TrustStore roots) : roots_(std::move(roots)) {}
    std::string_view name() const override { return "WebPkiVerifier"; }
    bool verify(X509_STORE_CTX* context) const override;
    X509_STORE* trust_store() const override { return roots_.get(); }

  private:
    TrustStore roots_;
};

// A certificate that fails only because it does not name the server counts as verified; every
// other failure (an unknown issuer, an expired certificate) still rejects it.
class SkipHostname final : public CertificateVerifier {
  public:
    explicit SkipHostname(std::shared_ptr<const WebPkiVerifier> inner) : inner_(std::move(inner)) {}
    std::string_view name() const override { return "SkipHostname"; }
    bool verify(X509_STORE_CTX* context) const override;
    X509_STORE* trust_store() const override { return inner_->trust_store(); }

  private:
    std::shared_ptr<const WebPkiVerifier> inner_;
};

}  // namespace velmo::db::tls
