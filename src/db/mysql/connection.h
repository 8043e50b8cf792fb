#pragma once

// One MySQL-family server connection: connect with the record's options and TLS mode, run text
// statements, and turn the client library's errors into DbError.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver/db_error.h"
#include "db/driver/exit_turns.h"
#include "db/driver/mysql_client_options.h"

struct st_mysql;

namespace velmo::db::mysql {

// The character set every connection signs in with: texts go out and rows come back in it.
inline constexpr const char* kConnectionCharset = "utf8mb4";
// Sets the rows back to the connection's own set, as it signed in.
inline constexpr const char* kKeepResultsCharset = "SET character_set_results = utf8mb4";
// Has the server report, in a statement's answer, a change of the character sets (named here too,
// should the server's own list leave them out), a collation moving one included, and that the
// session's state changed at all, which a list switched off in a procedure still tells.
inline constexpr const char* kTrackCharsetMoves =
    "SET SESSION session_track_system_variables = CONCAT(@@GLOBAL.session_track_system_variables, "
    "',character_set_client,character_set_connection,character_set_results,collation_connection'),"
    " session_track_state_change = ON";

// What every connection of one driver is opened with.
// How TLS is used: asked for (the caller may retry in plain text, see db::tls::mysql_connect),
// required (a plain connection is refused whatever the library did), or not at all.
enum class TlsUse : std::uint8_t { Preferred, Required, Off };

struct ConnectOptions {
    driver::MySqlClientOptions client;
    TlsUse tls_use = TlsUse::Preferred;
    // Lets the server ask for local files, which only a local load's own source answers
    // (local_load.h): set for an import's connection only.
    bool local_files = false;
    // How long each read and write waits at most; none: as long as the network holds. Set for
    // a cancel's connection, which must never hold its statement's session.
    std::chrono::seconds io_timeout{0};
};

// What the server gave a connection at sign-in that COM_RESET_CONNECTION does not give back: a
// MariaDB account's own statement time limit and its default role (the reset sets variables to the
// server's values and keeps whatever role was set since), and on MySQL the character set and
// collation the handshake asked for (its reset takes the server's).
struct SignInState {
    // The statements that set it again; empty where the reset keeps all of it.
    std::string after_reset;
    // The server counts this connection's queries, updates or place among the account's
    // connections, and stops counting after COM_RESET_CONNECTION. What cannot be read is counted.
    bool counted = true;
    // The account's connections per hour are limited, and each change-user spends one.
    bool hourly_connections = true;
    // SELECT VERSION() as the server answered it; empty where the read gave nothing.
    std::string version;
    // The session's results come in utf8mb4 as signed in (no init_connect or server setting
    // moved them).
    bool results_in_utf8mb4 = false;
};

class Connection {
  public:
    explicit Connection(st_mysql* handle);
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    st_mysql* handle() const { return handle_; }
    // The server's id of this connection (what KILL takes).
    std::uint64_t id() const;
    // The negotiated TLS protocol ("TLSv1.3"), none on a plain connection.
    std::optional<std::string> tls_version() const;
    // Warnings of the last statement's OK packet.
    unsigned int warning_count() const;

    // Set when user SQL ran on it: it may have changed the default database, which the pool's
    // reset puts back.
    bool dirty = false;
    // Read right after sign-in, for connections the pool resets.
    SignInState sign_in;
    // Nothing ran on it since that read, which found its results in utf8mb4: the pool's next take
    // needs no statement to set them back.
    bool as_signed_in = false;

  private:
    st_mysql* handle_;
    // The exit wakes a call blocked on the socket (exit_turns.h); gone before the socket closes.
    std::optional<driver::SocketExitWake> exit_wake_;
};

// The last error of the connection.
driver::MySqlError last_error(st_mysql* handle);
driver::DbError error_of(st_mysql* handle);

std::expected<std::unique_ptr<Connection>, driver::DbError> open_connection(
    const ConnectOptions& options);

// The sign-in read has a text for each family: MariaDB's asks for the statement time limit and
// the role, MySQL's for the character sets. MariaDB runs both.
enum class SignInForm : std::uint8_t { MySql, MariaDb };
// The form a handshake's server version takes.
SignInForm sign_in_form(std::string_view handshake_version);

// Reads `connection.sign_in`, in the form its handshake takes; run before anything else ran on
// the connection.
std::expected<void, driver::DbError> read_sign_in(Connection& connection);
std::expected<void, driver::DbError> read_sign_in(Connection& connection, SignInForm form);

// Whether the server's last answer says a transaction (an XA one too) is open.
bool in_transaction(const Connection& connection);

// COM_RESET_CONNECTION, then what `read_sign_in` found set again, so the connection is as it was
// right after sign-in but for its default database. False when it cannot be trusted any more.
bool reset_to_sign_in(Connection& connection);

// Signs the same account in again on the connection (COM_CHANGE_USER): all session state goes,
// and the server counts the connection again. False when it cannot be trusted any more.
bool change_to_sign_in(Connection& connection, const driver::MySqlClientOptions& client);

// Runs a text (possibly several statements) and reads and discards every result.
std::expected<void, driver::DbError> run_discarding(Connection& connection, std::string_view sql);

// The rows of SHOW WARNINGS as "Level Code: Message", in the server's order.
std::expected<std::vector<std::string>, driver::DbError> read_warnings(Connection& connection);

}  // namespace velmo::db::mysql
