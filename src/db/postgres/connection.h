#pragma once

// Opening libpq connections and the small pool of idle clients behind one PostgresDriver. Every
// pooled client is reset before it is reused: any statement may have run a trigger or a function
// of the user's, so nothing it left behind (an open transaction, SET ROLE, a search path, a temp
// table, an advisory lock) reaches the next operation.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "db/driver/db_error.h"
#include "db/driver/exit_turns.h"

struct pg_conn;

namespace velmo::db::tls {
class ClientConfig;
}

namespace velmo::db::postgres {

enum class TlsMode : std::uint8_t { Disabled, Preferred, Required, VerifyCa, VerifyIdentity };

struct TlsOptions {
    TlsMode mode = TlsMode::Preferred;
    std::optional<std::string> ca_path;
    std::optional<std::string> cert_path;
    std::optional<std::string> key_path;

    friend bool operator==(const TlsOptions&, const TlsOptions&) = default;
};

// The client settings the connection store builds for one stored connection.
struct ConnectSettings {
    std::string host;
    std::uint16_t port = 5432;
    std::string user;
    std::string database = "postgres";
    std::optional<std::string> password;
    std::string application_name = "Velmo";
    std::chrono::seconds connect_timeout{5};
    TlsOptions tls;

    friend bool operator==(const ConnectSettings&, const ConnectSettings&) = default;
};

// libpq's sslmode for a TLS mode: "disable", "prefer", "require", "verify-ca", "verify-full".
const char* libpq_ssl_mode(TlsMode mode);

// libpq takes a mode and files, not a verifier: the TLS configuration's verifier becomes the
// sslmode that checks the same, and its files (the compiled-in roots' file when it has no CA
// file) the libpq file settings. `mode` is the record's; "disabled" and "preferred" need none.
TlsOptions tls_options(TlsMode mode, const tls::ClientConfig* config);

// The keyword/value pairs handed to PQconnectStartParams (the password included).
std::vector<std::pair<std::string, std::string>> connection_keywords(
    const ConnectSettings& settings);

struct ClientCloser {
    // Set once connected: the exit wakes a call blocked on the socket (exit_turns.h).
    std::unique_ptr<driver::SocketExitWake> exit_wake;
    void operator()(pg_conn* connection);
};
// One open libpq connection.
using Client = std::unique_ptr<pg_conn, ClientCloser>;

// Called with each notice the server sends on a connection (severity, message, detail, hint
// already formatted).
using NoticeSink = std::function<void(std::string text)>;

// Connects one client: our own poll with the settings' timeout so that a rejected sign-in keeps
// its SQLSTATE (28P01), client_encoding UTF8. A failure is the Postgres kind of DbError.
std::expected<Client, driver::DbError> connect_client(const ConnectSettings& settings,
                                                      NoticeSink notices = {});
// Hands the notices of a connected client to `notices` from now on.
void receive_notices(Client& client, NoticeSink notices);

bool client_is_closed(const pg_conn* connection);

class PostgresPool;

// A client checked out of the pool; goes back when released.
class PooledClient {
  public:
    PooledClient(std::shared_ptr<PostgresPool> pool, Client client);
    PooledClient(PooledClient&&) noexcept = default;
    PooledClient& operator=(PooledClient&&) noexcept;
    PooledClient(const PooledClient&) = delete;
    PooledClient& operator=(const PooledClient&) = delete;
    ~PooledClient();

    pg_conn* get() const;
    bool has_client() const { return client_ != nullptr; }
    // Gives the client back now; a second call does nothing.
    void give_back();
    // Gives it back with no reset, for a client that ran nothing since it was taken.
    void give_back_unchanged();
    // Closes the client instead, for one left where no reset can reach (mid-COPY).
    void close();

  private:
    std::shared_ptr<PostgresPool> pool_;
    Client client_;
};

class PostgresPool : public std::enable_shared_from_this<PostgresPool> {
  public:
    static constexpr std::size_t kMaxIdle = 5;

    explicit PostgresPool(ConnectSettings settings) : settings_(std::move(settings)) {}

    const ConnectSettings& settings() const { return settings_; }
    std::size_t idle_count() const;

    // The most recently returned client whose reset succeeded, or a new connection.
    std::expected<PooledClient, driver::DbError> take();
    // The same idle client, the caller's for good; none when no idle one is left (it opens none).
    std::optional<Client> take_idle();
    // Rolls back what the client left open and sends DISCARD ALL without waiting for it; take()
    // reads the answer, so neither side waits a round trip. A client that cannot be reset, or is
    // closed, is dropped.
    void give_back(Client client);
    // For a client whose session nothing has changed since sign-in (the connect's version
    // probe): idle as it is, with no reset to send or wait for. Any other goes to give_back.
    void give_back_unchanged(Client client);

  private:
    struct Idle {
        Client client;
        bool reset_sent = true;  // its DISCARD ALL's answer is still to be read
    };
    void keep_idle(Client client, bool reset_sent);

    ConnectSettings settings_;
    mutable std::mutex mutex_;
    std::vector<Idle> idle_;
};

}  // namespace velmo::db::postgres
