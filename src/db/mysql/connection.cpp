#include "db/mysql/connection.h"

#include <errmsg.h>
#include <fmt/format.h>
#include <mysql.h>
#include <mysqld_error.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "db/driver/woken_connect.h"
#include "db/mysql/local_load.h"

namespace velmo::db::mysql {

using driver::DbError;
using driver::MySqlError;

Connection::Connection(st_mysql* handle) : handle_(handle) {
    if (handle_ != nullptr) exit_wake_.emplace(static_cast<int>(mysql_get_socket(handle_)));
}

Connection::~Connection() {
    exit_wake_.reset();
    if (handle_ != nullptr) mysql_close(handle_);
}

std::uint64_t Connection::id() const {
    return mysql_thread_id(handle_);
}

std::optional<std::string> Connection::tls_version() const {
    const char* version = nullptr;
    if (mariadb_get_infov(handle_, MARIADB_CONNECTION_TLS_VERSION, static_cast<void*>(&version)) !=
        0)
        return {};
    if (version == nullptr || *version == '\0') return {};
    return std::string(version);
}

unsigned int Connection::warning_count() const {
    return mysql_warning_count(handle_);
}

MySqlError last_error(st_mysql* handle) {
    const char* state = mysql_sqlstate(handle);
    return MySqlError::from_client(mysql_errno(handle), state ? state : "", mysql_error(handle));
}

DbError error_of(st_mysql* handle) {
    return DbError::mysql(last_error(handle));
}

namespace {

// An address that gave no answer within `waited`.
MySqlError no_answer(const driver::MySqlClientOptions& client, std::chrono::seconds waited) {
    return MySqlError::connect_failed(fmt::format("{}:{}", client.host, client.port),
                                      fmt::format("no answer within {}s", waited.count()));
}

// How the waits of a connect went: the bound of one that ran out, and whether the server sent
// anything before it.
struct Waits {
    std::optional<std::chrono::milliseconds> ran_out;
    bool answered = false;
};

struct Attempt {
    st_mysql* handle = nullptr;
    unsigned int code = 0;
    MySqlError error;
};

void set_text_option(st_mysql* handle, mysql_option option,
                     const std::optional<std::filesystem::path>& path) {
    if (path) mysql_optionsv(handle, option, path->c_str());
}

// The library's wait for its socket in its blocking calls, and in the connect's TLS handshake.
// It takes no exit wake of its own: during the connect the connect's wake covers the socket, and
// after it the connection's own, held for its life.
int wait_for_socket(int socket, char is_read, int timeout_ms) {
    pollfd descriptor{socket, static_cast<short>(is_read != 0 ? POLLIN : POLLOUT), 0};
    int ready = 0;
    do {
        ready = ::poll(&descriptor, 1, timeout_ms);
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) errno = ETIMEDOUT;  // the handshake's "Connection timed out" comes from errno
    return ready;
}

// Connects through the library's non-blocking calls: its socket is known from its TCP connect on,
// so the exit's wake covers the TLS handshake and the sign-in too, which the blocking call runs
// where no wait of ours sees them. `waits` tells how the waits on the last socket went.
bool connect_woken(st_mysql* handle, const driver::MySqlClientOptions& client, const char* password,
                   const char* database, unsigned long flags, Waits& waits) {
    std::size_t stack = std::size_t{256} * 1024;  // the TLS handshake runs on it
    if (mysql_optionsv(handle, MYSQL_OPT_NONBLOCK, &stack) != 0) return false;
    MYSQL* connected = nullptr;
    int wanted =
        mysql_real_connect_start(&connected, handle, client.host.c_str(), client.user.c_str(),
                                 password, database, client.port, nullptr, flags);
    std::optional<driver::SocketExitWake> wake;
    int woken = -1;
    while (wanted != 0) {
        const int socket = static_cast<int>(mysql_get_socket(handle));
        if (socket != woken) {
            wake.reset();
            wake.emplace(socket);
            woken = socket;
            waits = {};  // an earlier address's wait says nothing of this one
            // A new socket's first wait is its connect's.
            if (socket >= 0) driver::connect_under_way(socket);
        }
        short events = 0;
        if ((wanted & MYSQL_WAIT_READ) != 0) events |= POLLIN;
        if ((wanted & MYSQL_WAIT_WRITE) != 0) events |= POLLOUT;
        if ((wanted & MYSQL_WAIT_EXCEPT) != 0) events |= POLLPRI;
        const int timeout_ms = (wanted & MYSQL_WAIT_TIMEOUT) != 0
                                   ? static_cast<int>(mysql_get_timeout_value_ms(handle))
                                   : -1;
        pollfd descriptor{socket, events, 0};
        int ready = 0;
        do {
            ready = ::poll(&descriptor, 1, timeout_ms);
        } while (ready < 0 && errno == EINTR);
        int happened = 0;
        if (ready <= 0) {
            // The library words a timed-out wait with errno, as its own blocking wait does.
            if (ready == 0) {
                errno = ETIMEDOUT;
                waits.ran_out = std::chrono::milliseconds(timeout_ms);
            }
            happened = MYSQL_WAIT_TIMEOUT;
        } else {
            if ((descriptor.revents & (POLLIN | POLLHUP | POLLERR)) != 0)
                happened |= MYSQL_WAIT_READ;
            if ((descriptor.revents & POLLIN) != 0) waits.answered = true;
            if ((descriptor.revents & POLLOUT) != 0) happened |= MYSQL_WAIT_WRITE;
            if ((descriptor.revents & POLLPRI) != 0) happened |= MYSQL_WAIT_EXCEPT;
        }
        wanted = mysql_real_connect_cont(&connected, handle, happened);
    }
    return connected != nullptr;
}

Attempt connect_once(const ConnectOptions& options, bool with_tls) {
    const auto& client = options.client;
    Attempt attempt;
    st_mysql* handle = mysql_init(nullptr);
    if (handle == nullptr) {
        attempt.error = MySqlError::other("out of memory");
        return attempt;
    }
    unsigned int timeout = static_cast<unsigned int>(client.connect_timeout.count());
    if (timeout > 0) mysql_optionsv(handle, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    if (const auto io = static_cast<unsigned int>(options.io_timeout.count()); io > 0) {
        mysql_optionsv(handle, MYSQL_OPT_READ_TIMEOUT, &io);
        mysql_optionsv(handle, MYSQL_OPT_WRITE_TIMEOUT, &io);
    }
    mysql_optionsv(handle, MYSQL_SET_CHARSET_NAME, kConnectionCharset);
    mysql_optionsv(handle, MARIADB_OPT_IO_WAIT, reinterpret_cast<void*>(&wait_for_socket));
    // Plain TCP even for "localhost": the record names a network address, never a socket.
    unsigned int protocol = MYSQL_PROTOCOL_TCP;
    mysql_optionsv(handle, MYSQL_OPT_PROTOCOL, &protocol);
    // The library allows local files unless told otherwise, and a server may ask for one in
    // answer to any statement: only an import's connection allows them, and none is read by the
    // library's own reader of any file named.
    unsigned int allow = options.local_files ? 1 : 0;
    mysql_optionsv(handle, MYSQL_OPT_LOCAL_INFILE, &allow);
    refuse_local_files(handle);
    if (with_tls && client.ssl) {
        const auto& ssl = *client.ssl;
        my_bool enforce = 1;
        mysql_optionsv(handle, MYSQL_OPT_SSL_ENFORCE, &enforce);
        set_text_option(handle, MYSQL_OPT_SSL_CA, ssl.ca_path);
        if (ssl.client_identity) {
            mysql_optionsv(handle, MYSQL_OPT_SSL_CERT, ssl.client_identity->cert_path.c_str());
            mysql_optionsv(handle, MYSQL_OPT_SSL_KEY, ssl.client_identity->key_path.c_str());
        }
        // Connector/C checks the chain against a given CA file on its own, and the host name
        // too only with the server-certificate check. Verify CA with its file checks the chain
        // alone (through a tunnel the host is this machine); without one only the full check
        // verifies anything, so it gets that.
        const bool chain_only = ssl.skip_domain_validation && ssl.ca_path.has_value();
        my_bool verify = ssl.accept_invalid_certs || chain_only ? 0 : 1;
        mysql_optionsv(handle, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &verify);
    }
    const char* password = client.password ? client.password->c_str() : nullptr;
    const char* database =
        client.database && !client.database->empty() ? client.database->c_str() : nullptr;
    const unsigned long flags = CLIENT_MULTI_STATEMENTS | CLIENT_MULTI_RESULTS;
    Waits waits;
    if (!connect_woken(handle, client, password, database, flags, waits)) {
        attempt.code = mysql_errno(handle);
        const std::string address = fmt::format("{}:{}", client.host, client.port);
        const bool unreached = attempt.code == CR_CONN_HOST_ERROR ||
                               attempt.code == CR_CONNECTION_ERROR ||
                               attempt.code == CR_SERVER_LOST;
        // A silent address reads the same whether the library or the look at the greeting met it;
        // a server that answered and then went silent keeps the library's words.
        if (unreached && waits.ran_out && !waits.answered)
            attempt.error =
                no_answer(client, std::chrono::ceil<std::chrono::seconds>(*waits.ran_out));
        else if (unreached || attempt.code == CR_UNKNOWN_HOST)
            attempt.error = MySqlError::connect_failed(address, mysql_error(handle));
        else
            attempt.error = last_error(handle);
        mysql_close(handle);
        return attempt;
    }
    attempt.handle = handle;
    return attempt;
}

// The look's own bound where the connection sets no connect timeout; the library itself then
// waits as long as the system lets a connect wait.
std::chrono::seconds look_timeout(const driver::MySqlClientOptions& client) {
    return client.connect_timeout.count() > 0 ? client.connect_timeout : std::chrono::seconds(10);
}

// What the look at the server's greeting found.
enum class Greeting : std::uint8_t { OffersTls, WithoutTls, Silent, Unread };

// Reads the greeting on the connected non-blocking `fd` before `deadline`.
Greeting read_greeting(int fd, driver::Deadline deadline) {
    std::string packet;
    char buffer[512];
    // Header (3 bytes length, 1 sequence), protocol 10, version text, thread id (4),
    // scramble (8), filler (1), the low capability bytes (2).
    while (packet.size() < sizeof buffer) {
        if (!driver::ready_before(fd, POLLIN, deadline)) return Greeting::Silent;
        const ssize_t got = ::read(fd, buffer, sizeof buffer - packet.size());
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) return Greeting::Unread;
        packet.append(buffer, static_cast<std::size_t>(got));
        if (packet.size() < 5) continue;
        if (static_cast<unsigned char>(packet[4]) != 10)
            return Greeting::Unread;  // an error packet or another protocol
        const std::size_t version_end = packet.find('\0', 5);
        if (version_end == std::string::npos) continue;
        const std::size_t flags_at = version_end + 1 + 4 + 8 + 1;
        if (packet.size() < flags_at + 2) continue;
        const unsigned int low = static_cast<unsigned char>(packet[flags_at]) |
                                 (static_cast<unsigned char>(packet[flags_at + 1]) << 8);
        return (low & CLIENT_SSL) != 0 ? Greeting::OffersTls : Greeting::WithoutTls;
    }
    return Greeting::Unread;
}

// Reads the server's greeting on a connection of its own and tells whether it offers TLS; Unread
// when it cannot be read (the real connect then reports why). Connector/C signs in in plain text
// with a server that has no TLS, whatever it was asked, so a mode that requires TLS looks first.
// The connect timeout bounds each address, its connect and its greeting, as the library's own
// connect does: a name whose first address never answers goes on to the next. Silent once the
// exit has begun.
Greeting look_at_greeting(const driver::MySqlClientOptions& client) {
    driver::AddressConnects connects(client.host, client.port, look_timeout(client));
    bool silent = false;
    while (auto connected = connects.next()) {
        const Greeting got = read_greeting(connected->socket.get(), connected->deadline);
        if (got == Greeting::Silent)
            silent = true;
        else if (got != Greeting::Unread)
            return got;
    }
    return silent || connects.some_silent() || connects.exiting() ? Greeting::Silent
                                                                  : Greeting::Unread;
}

DbError look_timed_out(const driver::MySqlClientOptions& client) {
    return DbError::mysql(no_answer(client, look_timeout(client)));
}

DbError server_without_tls() {
    return DbError::mysql(MySqlError::from_client(
        CR_SSL_CONNECTION_ERROR, "HY000",
        "Client requires secure connection but server does not have this capability"));
}

// Every text the library is handed as a C string.
std::optional<DbError> nul_in_client(const driver::MySqlClientOptions& client) {
    const std::pair<std::string_view, const std::string*> texts[] = {
        {"host", &client.host},
        {"user", &client.user},
        {"password", client.password ? &*client.password : nullptr},
        {"database", client.database ? &*client.database : nullptr},
    };
    for (const auto& [setting, text] : texts)
        if (text)
            if (auto refused = driver::nul_in_setting(setting, *text)) return refused;
    return std::nullopt;
}

}  // namespace

std::expected<std::unique_ptr<Connection>, DbError> open_connection(const ConnectOptions& options) {
    if (auto refused = nul_in_client(options.client)) return std::unexpected(*refused);
    const bool tls = options.client.ssl.has_value() && options.tls_use != TlsUse::Off;
    const bool must_have_tls = tls && options.tls_use == TlsUse::Required;
    const Greeting greeting = must_have_tls ? look_at_greeting(options.client) : Greeting::Unread;
    // The look above was woken by the quit: the library's own connect would not be.
    if (driver::exit_has_begun()) return std::unexpected(DbError::cancelled());
    if (greeting == Greeting::WithoutTls) return std::unexpected(server_without_tls());
    if (greeting == Greeting::Silent) return std::unexpected(look_timed_out(options.client));
    Attempt attempt = connect_once(options, tls);
    if (attempt.handle == nullptr) return std::unexpected(DbError::mysql(attempt.error));
    auto connection = std::make_unique<Connection>(attempt.handle);
    // Still checked after the sign-in: a greeting that offered TLS to the look above may not
    // have offered it here.
    if (must_have_tls && !connection->tls_version()) return std::unexpected(server_without_tls());
    return connection;
}

std::expected<void, DbError> run_discarding(Connection& connection, std::string_view sql) {
    st_mysql* handle = connection.handle();
    if (mysql_real_query(handle, sql.data(), sql.size()) != 0)
        return std::unexpected(error_of(handle));
    for (;;) {
        if (MYSQL_RES* result = mysql_use_result(handle)) {
            while (mysql_fetch_row(result) != nullptr) {
            }
            const bool failed = mysql_errno(handle) != 0;
            mysql_free_result(result);
            if (failed) return std::unexpected(error_of(handle));
        } else if (mysql_field_count(handle) != 0) {
            return std::unexpected(error_of(handle));
        }
        const int next = mysql_next_result(handle);
        if (next < 0) break;
        if (next > 0) return std::unexpected(error_of(handle));
    }
    return {};
}

std::expected<std::vector<std::string>, DbError> read_warnings(Connection& connection) {
    st_mysql* handle = connection.handle();
    constexpr std::string_view kShow = "SHOW WARNINGS";
    if (mysql_real_query(handle, kShow.data(), kShow.size()) != 0)
        return std::unexpected(error_of(handle));
    MYSQL_RES* result = mysql_use_result(handle);
    if (result == nullptr) return std::unexpected(error_of(handle));
    std::vector<std::string> warnings;
    const auto text = [](MYSQL_ROW row, const unsigned long* lengths, unsigned i) {
        return row[i] ? std::string_view(row[i], lengths[i]) : std::string_view();
    };
    const bool three = mysql_num_fields(result) >= 3;
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
        if (!three) continue;
        const unsigned long* lengths = mysql_fetch_lengths(result);
        warnings.push_back(fmt::format("{} {}: {}", text(row, lengths, 0), text(row, lengths, 1),
                                       text(row, lengths, 2)));
    }
    const bool failed = mysql_errno(handle) != 0;
    std::optional<DbError> error;
    if (failed) error = error_of(handle);
    mysql_free_result(result);
    if (error) return std::unexpected(std::move(*error));
    return warnings;
}

}  // namespace velmo::db::mysql
