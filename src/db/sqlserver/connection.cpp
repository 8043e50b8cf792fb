#include "db/sqlserver/connection.h"

#include <fmt/format.h>
#include <pthread.h>

#include <limits>
#include <memory>

#include "db/driver/exit_turns.h"
#include "db/sql/sqlserver_text.h"
#include "db/sqlserver/errors.h"
#include "db/sqlserver/values.h"
#include "db/tls/crypto_provider.h"

namespace velmo::db::sqlserver {

using driver::DbError;

namespace {

constexpr std::size_t kConnectStack = std::size_t{8} * 1024 * 1024;

DbError timed_out(const ConnectParams& params) {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(params.time_limit).count();
    return DbError::connection(fmt::format("Connection timed out after {}s", seconds));
}

// The client configuration of the params; the checks that come before any network traffic.
DbResult<pernock::Config> client_config(const ConnectParams& params) {
    pernock::Config config;
    config.host = params.host == "." ? "localhost" : params.host;
    config.port = params.port;
    config.database = params.database;
    config.application_name = "Velmo";
    // The exit wakes a call blocked on the socket, the TCP connect's and the sign-in's too
    // (exit_turns.h). A wake that ran before the connect found nothing to shut: no connect then.
    config.hold_while_open = [](int socket) -> std::shared_ptr<void> {
        return driver::SocketExitWake::unless_exiting(socket);
    };
    config.connect_under_way = [](int socket) { driver::connect_under_way(socket); };
    // Each phase, the TCP connect and the handshake, has the time limit of its own; the client's
    // own handshake bound stays where it is shorter.
    config.connect_timeout = params.time_limit;
    if (config.handshake_timeout)
        config.handshake_timeout = std::min(*config.handshake_timeout, params.time_limit);
    const bool encryption_off = params.tls == TlsMode::Disabled;
    constexpr auto kNeedsTls =
        "Microsoft Entra ID sign-in requires an encrypted connection; choose an SSL mode other "
        "than "
        "Disabled";
    if (const auto* login = std::get_if<SqlLogin>(&params.credential)) {
        config.auth = pernock::AuthMethod::SqlServer;
        config.user = login->user;
        config.password = pernock::SecretText(login->password);
    } else if (const auto* windows = std::get_if<NtlmLogin>(&params.credential)) {
        // DOMAIN\user as written: the client splits it at the first backslash.
        config.auth = pernock::AuthMethod::Windows;
        config.user = windows->user;
        config.password = pernock::SecretText(windows->password);
    } else if (std::holds_alternative<IntegratedLogin>(params.credential)) {
        return std::unexpected(
            DbError::connection("Windows sign-in as the current user is not available on this "
                                "platform; use NTLM with a user "
                                "name and password, or a SQL Server login"));
    } else if (const auto* token = std::get_if<AccessTokenLogin>(&params.credential)) {
        if (encryption_off) return std::unexpected(DbError::connection(kNeedsTls));
        config.auth = pernock::AuthMethod::AccessToken;
        config.access_token = pernock::SecretText(token->token);
    } else if (const auto* source = std::get_if<TokenSourceLogin>(&params.credential)) {
        if (encryption_off) return std::unexpected(DbError::connection(kNeedsTls));
        if (!source->source)
            return std::unexpected(DbError::connection("no Microsoft Entra ID token source"));
        auto token = source->source();
        if (!token) return std::unexpected(std::move(token.error()));
        config.auth = pernock::AuthMethod::AccessToken;
        config.access_token = pernock::SecretText(std::move(*token));
    }
    // Every mode but Disabled asks for encryption of the whole stream; Disabled still encrypts the
    // sign-in, or all of it where the server requires that. Only the verifying modes check the
    // certificate.
    config.encryption = params.tls == TlsMode::Disabled ? pernock::EncryptionLevel::Off
                                                        : pernock::EncryptionLevel::Required;
    config.tls_server_name = params.tls_host;
    switch (params.tls) {
        case TlsMode::Disabled:
        case TlsMode::Preferred:
        case TlsMode::Required:
            config.trust_cert = true;
            break;
        case TlsMode::VerifyCa:
            if (!params.ca_path || params.ca_path->empty())
                return std::unexpected(
                    DbError::connection("Verify CA needs a CA certificate file"));
            // The chain must end at the given CA, not at any public root.
            config.ca_certificates = {std::filesystem::path(*params.ca_path)};
            config.platform_roots = false;
            break;
        case TlsMode::VerifyIdentity:
            break;  // the platform's roots and the host name
    }
    return config;
}

}  // namespace

DbResult<std::unique_ptr<SqlServerConnection>> connect_entry(const ConnectParams& params) {
    auto config = client_config(params);
    if (!config) return std::unexpected(std::move(config.error()));
    // The TDS client's TLS runs on OpenSSL, which the first TLS user of the process sets up.
    tls::ensure_crypto_provider();
    auto client = pernock::Client::connect(*config);
    if (!client) {
        const auto& e = client.error();
        if (e.variant == pernock::TdsError::Variant::Io && e.io_kind == pernock::IoKind::TimedOut)
            return std::unexpected(timed_out(params));
        if (e.variant == pernock::TdsError::Variant::Io && e.message.starts_with("no address for"))
            return std::unexpected(DbError::connection("could not resolve to any address"));
        // Nothing has run yet: a handshake the client could not finish is no query failure.
        if (e.variant == pernock::TdsError::Variant::Protocol)
            return std::unexpected(
                DbError::connection(compact_error_text(pernock::error_display(e))));
        return std::unexpected(map_tds_error(e));
    }
    auto connection = std::make_unique<SqlServerConnection>();
    connection->client = std::move(*client);
    if (auto setup = simple_batch(*connection, kSessionSetup); !setup)
        return std::unexpected(std::move(setup.error()));
    return connection;
}

DbResult<std::unique_ptr<SqlServerConnection>> connect_on_thread(const ConnectParams& params) {
    struct Job {
        ConnectParams params;
        std::optional<DbResult<std::unique_ptr<SqlServerConnection>>> result;
    } job{params, std::nullopt};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kConnectStack);
    pthread_t thread;
    const int started = pthread_create(
        &thread, &attr,
        [](void* arg) -> void* {
            auto* j = static_cast<Job*>(arg);
            pthread_setname_np(pthread_self(), "sqlserver-conn");
            j->result = connect_entry(j->params);
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attr);
    if (started != 0) return std::unexpected(DbError::connection(std::strerror(started)));
    pthread_join(thread, nullptr);
    if (!job.result)
        return std::unexpected(DbError::connection("SQL Server connection thread panicked"));
    return std::move(*job.result);
}

DbError fail_call(SqlServerConnection& connection, const pernock::TdsError& error) {
    if (breaks_connection(error)) connection.broken = true;
    return map_tds_error(error);
}

namespace {

// The result sets of a response, the first `kept` of them; the rest is read and dropped.
DbResult<std::vector<QueryRows>> read_sets(SqlServerConnection& connection, std::string_view sql,
                                           const std::vector<driver::CellValue>& params,
                                           std::size_t kept) {
    auto stream = connection.client->query(sql, to_tds_params(params));
    if (!stream) return std::unexpected(fail_call(connection, stream.error()));
    std::vector<QueryRows> out;
    std::size_t seen = 0;
    for (;;) {
        auto item = stream->next_item();
        if (!item) return std::unexpected(fail_call(connection, item.error()));
        const auto& next = *item;
        if (!next) break;
        if (const auto* meta = std::get_if<pernock::ResultMetadata>(&next->item)) {
            if (++seen > kept) continue;
            out.emplace_back();
            for (const auto& c : *meta->columns) out.back().columns.push_back(c.name);
            continue;
        }
        if (seen >= 1 && seen <= kept)
            out.back().rows.push_back(row_to_cells(std::get<pernock::Row>(next->item)));
    }
    return out;
}

}  // namespace

DbResult<QueryRows> query(SqlServerConnection& connection, std::string_view sql,
                          const std::vector<driver::CellValue>& params) {
    auto sets = read_sets(connection, sql, params, 1);
    if (!sets) return std::unexpected(std::move(sets.error()));
    if (sets->empty()) return QueryRows{};
    return std::move(sets->front());
}

DbResult<std::vector<QueryRows>> query_sets(SqlServerConnection& connection, std::string_view sql,
                                            const std::vector<driver::CellValue>& params) {
    return read_sets(connection, sql, params, std::numeric_limits<std::size_t>::max());
}

DbResult<std::uint64_t> execute_count(SqlServerConnection& connection, std::string_view sql,
                                      const std::vector<driver::CellValue>& params) {
    // Sent as a plain batch, the values written as literals: only then do the statement's own
    // counts (DONE) stand apart from those of the statements its triggers run (DONEINPROC).
    const std::string text =
        params.empty() ? std::string(sql)
                       : sql::tsql_inline_params(driver::SqlWithParams{std::string(sql), params});
    auto result = connection.client->execute_batch(text);
    if (!result) return std::unexpected(fail_call(connection, result.error()));
    std::uint64_t total = 0;
    for (auto n : result->statement_rows) total += n;
    return total;
}

DbResult<void> simple_batch(SqlServerConnection& connection, std::string_view sql) {
    auto stream = connection.client->simple_query(sql);
    if (!stream) return std::unexpected(fail_call(connection, stream.error()));
    auto rest = std::move(*stream).into_results();
    if (!rest) return std::unexpected(fail_call(connection, rest.error()));
    return {};
}

DbResult<void> reset_session(SqlServerConnection& connection) {
    connection.client->reset_on_next_request();
    return simple_batch(connection, kSessionSetup);
}

std::string cell_text(const std::vector<driver::CellValue>& row, std::size_t index) {
    if (index >= row.size() || !row[index].holds_text()) return {};
    return std::string(row[index].payload());
}

bool cell_has_text(const std::vector<driver::CellValue>& row, std::size_t index) {
    return index < row.size() && row[index].holds_text();
}

std::int64_t cell_int(const std::vector<driver::CellValue>& row, std::size_t index) {
    if (index >= row.size()) return 0;
    const auto& c = row[index];
    if (c.kind() == driver::CellKind::Int) return c.as_int();
    if (c.kind() == driver::CellKind::UInt) {
        constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        return static_cast<std::int64_t>(std::min(c.as_uint(), kMax));
    }
    return 0;
}

std::uint64_t cell_count(const std::vector<driver::CellValue>& row, std::size_t index) {
    const auto v = cell_int(row, index);
    return v < 0 ? 0 : static_cast<std::uint64_t>(v);
}

bool cell_flag(const std::vector<driver::CellValue>& row, std::size_t index) {
    return cell_int(row, index) != 0;
}

}  // namespace velmo::db::sqlserver
