#pragma once
// What a connection needs to know before it starts: where, how to sign in, how to protect the
// stream.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "pernock/prelogin.h"
#include "pernock/transport.h"

namespace velmo::pernock {

// Windows: NTLMv2 with `user` ("DOMAIN\\name" or "name") and `password`, computed in-process; None
// sends no credentials. Signing in as the current Windows user needs Windows' security package,
// which Linux lacks.
enum class AuthMethod : std::uint8_t { SqlServer, AccessToken, Windows, None };

// A text whose bytes are wiped when it is replaced or released.
class SecretText {
  public:
    SecretText() = default;
    // The secret gets a buffer of exactly its length; the text it came from is wiped, spare
    // capacity included.
    explicit SecretText(std::string text) {
        text_.reserve(text.size());
        text_.assign(text);
        text.resize(text.capacity());  // writes zeros over the spare capacity
        volatile char* p = text.data();
        for (std::size_t i = 0; i < text.size(); ++i) p[i] = 0;
        text.clear();
    }
    SecretText(const SecretText& o) : text_(o.text_) {}
    SecretText& operator=(const SecretText& o) {
        if (this != &o) {
            wipe();
            text_ = o.text_;
        }
        return *this;
    }
    ~SecretText() { wipe(); }
    const std::string& reveal() const { return text_; }

  private:
    void wipe() {
        volatile char* p = text_.data();
        for (std::size_t i = 0; i < text_.size(); ++i) p[i] = 0;
        text_.clear();
    }
    std::string text_;
};

// A trust anchor for the server's certificate: a certificate file (pem, crt or der), or
// certificates in memory (PEM text or one DER certificate).
using CaSource = std::variant<std::filesystem::path, std::vector<std::uint8_t>>;

struct ClientCertificate {
    std::filesystem::path certificate;  // pem, crt or der; the end-entity certificate first
    std::filesystem::path key;          // pem, key or der
};

struct Config {
    std::string host = "localhost";
    std::optional<std::uint16_t> port;  // none: effective_port() decides
    std::string database;
    std::string application_name = "Velmo";
    std::optional<std::string> instance_name;     // the named instance the server must be
    std::optional<std::string> client_host_name;  // in place of this computer's name
    AuthMethod auth = AuthMethod::None;
    std::string user;
    SecretText password;      // SQL Server sign-in
    SecretText access_token;  // an access token from the sign-in service
    // NotSupported: never encrypt. Off: encrypt the sign-in only, if the server can. On/Required:
    // encrypt everything. Strict: TLS before any TDS byte (TDS 8.0).
    EncryptionLevel encryption = EncryptionLevel::Required;
    // Accept the server's certificate without any check (never with ca_certificates).
    bool trust_cert = false;
    // Trusted besides the platform's roots, or instead of them without platform_roots.
    std::vector<CaSource> ca_certificates;
    bool platform_roots = true;
    std::optional<ClientCertificate> client_certificate;
    // The name the server's certificate must carry, in place of the host.
    std::optional<std::string> tls_server_name;
    std::uint32_t packet_size = 4096;
    // The TCP phase, the name lookup included; none: the system's own.
    std::optional<Millis> connect_timeout;
    // The sign-in after the TCP connect, to the end of the login answer; none: no bound.
    std::optional<Millis> handshake_timeout = Millis(15000);
    // No limit for user statements: the caller's own time-out and Stop send an attention. Where a
    // limit is set and expires, the command is cancelled with an attention too.
    std::optional<Millis> command_timeout;
    // How long a cancelled command may take to be acknowledged before the connection is given up.
    Millis attention_timeout{30000};
    bool readonly = false;  // read-only intent
    // Text values that are not valid UTF-16 are read with U+FFFD in place of the bad units.
    bool lossy_text = false;
    // Called with each socket before its TCP connect; what it gives is held until just before
    // the socket closes (the caller's wake of a blocked connect or read). Nothing given refuses
    // the connect.
    std::function<std::shared_ptr<void>(int socket)> hold_while_open;
    // Called with each socket whose TCP connect is under way, before the wait for it.
    std::function<void(int socket)> connect_under_way;

    // The host, where none and "." both mean this machine.
    std::string effective_host() const { return host.empty() || host == "." ? "localhost" : host; }

    // An explicit port always wins; a named instance without one answers on 1434, else 1433.
    std::uint16_t effective_port() const { return port ? *port : instance_name ? 1434 : 1433; }

    // The name of the service a Windows sign-in is made for.
    std::string service_principal_name() const {
        return "MSSQLSvc/" + effective_host() + ":" + std::to_string(effective_port());
    }
};

}  // namespace velmo::pernock
