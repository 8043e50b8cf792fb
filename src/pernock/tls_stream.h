#pragma once
// The client TLS stream of a SQL Server connection: trust, the client's certificate, the server
// name, ALPN for TDS 8.0 strict, and the handshake over the TCP stream or inside PRELOGIN packets.

#include <memory>
#include <string>

#include "pernock/byte_stream.h"
#include "pernock/config.h"
#include "pernock/prelogin_framer.h"

using SSL = struct ssl_st;
using SSL_CTX = struct ssl_ctx_st;
using X509 = struct x509_st;
struct stack_st_X509;

namespace velmo::pernock::tls {

struct ServerName {
    std::string text;
    bool ip = false;  // an IPv4 or IPv6 address literal, not a DNS name
};
// tls_server_name, else the host; with trust_cert a name that does not parse gives way to a
// placeholder that belongs to no server.
Result<ServerName> server_name(const Config& config);
inline constexpr const char* placeholder_server_name = "unverified.invalid";

// The trust anchors, searched in order; a plain list, since adding hundreds of roots to an OpenSSL
// store one by one costs more with every root.
struct RootsDeleter {
    void operator()(stack_st_X509* s) const;
};
using RootStore = std::unique_ptr<stack_st_X509, RootsDeleter>;
// The platform's roots (from SSL_CERT_FILE / SSL_CERT_DIR when set) unless the config turns them
// off, and the configured CA certificates besides.
Result<RootStore> platform_roots(const Config& config);

class TlsStream final : public ByteStream {
  public:
    // Runs the client handshake over `lower` and ends the framer's handshake mode once it is done.
    static Result<std::unique_ptr<TlsStream>> open(const Config& config,
                                                   std::unique_ptr<PreloginFramer> lower,
                                                   std::optional<Millis> bound);
    ~TlsStream() override;

    Result<std::size_t> read_some(std::span<std::uint8_t> into,
                                  std::optional<Millis> bound) override;
    Result<void> write_all(std::span<const std::uint8_t> bytes) override;

    std::string protocol_version() const;

  private:
    TlsStream(std::unique_ptr<PreloginFramer> lower, SSL_CTX* ctx, SSL* ssl, RootStore roots);
    Result<void> send_pending();
    Result<void> receive(std::optional<Millis> bound);

    std::unique_ptr<PreloginFramer> lower_;
    SSL_CTX* ctx_;
    SSL* ssl_;
    RootStore roots_;  // what the verifier trusts; outlives the handshake
};

}  // namespace velmo::pernock::tls
