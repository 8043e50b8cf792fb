#include "db/mysql/connection.h"

#include <errmsg.h>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <mysql.h>
#include <mysqld_error.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "db/driver/sql_dialect.h"
#include "db/driver/woken_connect.h"
#include "db/mysql/local_load.h"
#include "db/sql/mysql_connection.h"
#include "db/sql/quoting.h"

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

namespace {

using Row = std::vector<std::optional<std::string>>;

// The rows of each result of a text, as far as its statements ran, and the code of the one that
// failed (0 when all ran).
struct Results {
    std::vector<std::vector<Row>> sets;
    unsigned int failed = 0;
};

Results read_results(st_mysql* handle, std::string_view sql) {
    Results results;
    if (mysql_real_query(handle, sql.data(), sql.size()) != 0) {
        results.failed = mysql_errno(handle);
        return results;
    }
    for (;;) {
        MYSQL_RES* result = mysql_store_result(handle);
        if (result == nullptr && mysql_field_count(handle) != 0) break;
        auto& rows = results.sets.emplace_back();
        while (MYSQL_ROW row = result ? mysql_fetch_row(result) : nullptr) {
            const unsigned long* lengths = mysql_fetch_lengths(result);
            Row& values = rows.emplace_back();
            for (unsigned int i = 0; i < mysql_num_fields(result); ++i)
                values.push_back(row[i]
                                     ? std::optional<std::string>(std::in_place, row[i], lengths[i])
                                     : std::nullopt);
        }
        if (result) mysql_free_result(result);
        const int next = mysql_next_result(handle);
        if (next < 0) return results;
        if (next > 0) break;
    }
    results.failed = mysql_errno(handle);
    return results;
}

// The one row of a result that has one, `columns` wide.
const Row* only_row(const Results& results, std::size_t set, std::size_t columns) {
    if (results.sets.size() <= set || results.sets[set].size() != 1) return nullptr;
    const Row& row = results.sets[set].front();
    return row.size() == columns ? &row : nullptr;
}

// Reads the limits an account's CREATE USER text gives; a value not plainly 0 is a limit.
void read_limits(const std::vector<Row>& rows, SignInState& sign_in) {
    const auto limited = [&](std::string_view clause) {
        if (rows.empty()) return true;
        for (const Row& row : rows) {
            if (row.empty() || !row[0]) return true;
            const std::string_view text = *row[0];
            for (auto at = text.find(clause); at != std::string_view::npos;
                 at = text.find(clause, at + 1)) {
                auto digits = text.substr(at + clause.size());
                digits.remove_prefix(std::min(digits.find_first_not_of(' '), digits.size()));
                digits = digits.substr(0, digits.find_first_not_of("0123456789"));
                if (digits.find_first_not_of('0') != std::string_view::npos || digits.empty())
                    return true;
            }
        }
        return false;
    };
    sign_in.counted = limited("MAX_QUERIES_PER_HOUR") || limited("MAX_UPDATES_PER_HOUR") ||
                      limited("MAX_USER_CONNECTIONS");
    sign_in.hourly_connections = limited("MAX_CONNECTIONS_PER_HOUR");
}

// A value that goes into a statement unquoted: a number or a collation name.
bool plain_word(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               c == '_' || c == '.';
    });
}

DbError unread_sign_in() {
    return DbError::mysql(
        MySqlError::other("the server did not tell the session's sign-in values"));
}

}  // namespace

SignInForm sign_in_form(std::string_view handshake_version) {
    return sql::mysql_flavor_from_version(handshake_version) == sql::MySqlFlavor::MariaDb
               ? SignInForm::MariaDb
               : SignInForm::MySql;
}

std::expected<void, DbError> read_sign_in(Connection& connection) {
    const char* version = mysql_get_server_info(connection.handle());
    return read_sign_in(connection, sign_in_form(version ? version : ""));
}

std::expected<void, DbError> read_sign_in(Connection& connection, SignInForm form) {
    st_mysql* handle = connection.handle();
    const bool mariadb = form == SignInForm::MariaDb;
    // The account's own limits and the server's version (whose flavour the driver keeps), read
    // in the same round trip: any account may read its own.
    static constexpr std::string_view kLimits =
        ", @@GLOBAL.max_user_connections, VERSION(), @@SESSION.character_set_results; SHOW "
        "CREATE USER CURRENT_USER";
    const std::string ask =
        mariadb ? fmt::format(
                      "SELECT @@SESSION.max_statement_time, @@GLOBAL.max_statement_time, "
                      "CURRENT_ROLE(), EXISTS (SELECT 1 FROM "
                      "information_schema.APPLICABLE_ROLES){}",
                      kLimits)
                : fmt::format(
                      "SELECT @@SESSION.collation_connection, CONCAT_WS(',', "
                      "@@GLOBAL.character_set_client, @@GLOBAL.character_set_connection, "
                      "@@GLOBAL.character_set_results, @@GLOBAL.collation_connection){}",
                      kLimits);
    const Results results = read_results(handle, ask);
    connection.sign_in = {};
    if (results.sets.empty()) {
        // A server from before statement time limits and roles has neither to set again.
        if (mariadb && (results.failed == ER_UNKNOWN_SYSTEM_VARIABLE ||
                        results.failed == ER_SP_DOES_NOT_EXIST))
            return {};
        return std::unexpected(error_of(handle));
    }
    std::vector<std::string> statements;
    std::string_view most_connections;
    std::string server_version;
    std::optional<std::string> results_charset;
    if (mariadb) {
        const Row* row = only_row(results, 0, 7);
        if (!row) return std::unexpected(unread_sign_in());
        results_charset = (*row)[6];
        const auto& own_time = (*row)[0];
        if (own_time && own_time != (*row)[1] && plain_word(*own_time))
            statements.push_back("SET SESSION max_statement_time = " + *own_time);
        // A stored function may set a role, and the reset keeps it: only an account that can
        // hold none needs nothing set.
        if (const auto& role = (*row)[2])
            statements.push_back("SET ROLE " + sql::quote_ident(driver::kDialectMySql, *role));
        else if ((*row)[3] != "0")
            statements.emplace_back("SET ROLE NONE");
        if (const auto& most = (*row)[4]) most_connections = *most;
        server_version = (*row)[5].value_or("");
    } else {
        const Row* row = only_row(results, 0, 5);
        if (!row || !(*row)[0]) return std::unexpected(unread_sign_in());
        results_charset = (*row)[4];
        const std::string& collation = *(*row)[0];
        if ((*row)[1] != "utf8mb4,utf8mb4,utf8mb4," + collation && plain_word(collation))
            statements.push_back("SET NAMES utf8mb4 COLLATE " + collation);
        if (const auto& most = (*row)[2]) most_connections = *most;
        server_version = (*row)[3].value_or("");
    }
    connection.sign_in.version = std::move(server_version);
    connection.sign_in.results_in_utf8mb4 = results_charset == kConnectionCharset;
    connection.sign_in.after_reset = fmt::format("{}", fmt::join(statements, "; "));
    if (results.sets.size() == 2) read_limits(results.sets[1], connection.sign_in);
    // A server-wide cap on each account's connections keeps a record for every account.
    if (most_connections != "0") connection.sign_in.counted = true;
    return {};
}

bool in_transaction(const Connection& connection) {
    unsigned int status = 0;
    if (mariadb_get_infov(connection.handle(), MARIADB_CONNECTION_SERVER_STATUS, &status) != 0)
        return true;
    return (status & SERVER_STATUS_IN_TRANS) != 0;
}

bool reset_to_sign_in(Connection& connection) {
    if (mysql_reset_connection(connection.handle()) != 0) return false;
    const std::string& again = connection.sign_in.after_reset;
    return again.empty() || run_discarding(connection, again).has_value();
}

bool change_to_sign_in(Connection& connection, const driver::MySqlClientOptions& client) {
    const auto& database = client.database;
    if (mysql_change_user(connection.handle(), client.user.c_str(),
                          client.password ? client.password->c_str() : nullptr,
                          database && !database->empty() ? database->c_str() : nullptr) != 0)
        return false;
    connection.dirty = false;
    return true;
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
