#pragma once
// What a connection needs to know before it starts: where, how to sign in, how to protect the stream.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "pernock/prelogin.h"
#include "pernock/transport.h"

namespace velmo::pernock {

enum class AuthMethod : std::uint8_t { SqlServer, AccessToken };

// A text whose bytes are wiped when it is replaced or released.
class SecretText {
public:
    SecretText() = default;
    explicit SecretText(std::string text) : text_(std::move(text)) {}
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

struct Config {
    std::string host = "localhost";
    std::uint16_t port = 1433;
    std::string database;
    std::string application_name = "Velmo";
    AuthMethod auth = AuthMethod::SqlServer;
    std::string user;
    SecretText password;      // SQL Server sign-in
    SecretText access_token;  // an access token from the sign-in service
    // NotSupported: never encrypt. Off: encrypt the sign-in only, if the server can. On/Required:
    // encrypt everything.
    EncryptionLevel encryption = EncryptionLevel::NotSupported;
    std::uint32_t packet_size = 4096;
    Millis connect_timeout{15000};
    // No limit for user statements: the caller's own time-out and Stop send an attention. Where a
    // limit is set and expires, the command is cancelled with an attention too.
    std::optional<Millis> command_timeout;
    // How long a cancelled command may take to be acknowledged before the connection is given up.
    Millis attention_timeout{30000};
    bool read_only_intent = false;
};

}  // namespace velmo::pernock
