#include "db/postgres/connection.h"

#include <libpq-events.h>
#include <libpq-fe.h>
#include <poll.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "db/postgres/certificate_probe.h"
#include "db/postgres/errors.h"
#include "db/tls/client_config.h"
#include "db/tls/public_roots.h"

namespace velmo::db::postgres {

void ClientCloser::operator()(pg_conn* connection) {
    exit_wake.reset();  // before the socket's number is freed
    PQfinish(connection);
}

const char* libpq_ssl_mode(TlsMode mode) {
    switch (mode) {
        case TlsMode::Disabled:
            return "disable";
        case TlsMode::Preferred:
            return "prefer";
        case TlsMode::Required:
            return "require";
        case TlsMode::VerifyCa:
            return "verify-ca";
        case TlsMode::VerifyIdentity:
            return "verify-full";
    }
    return "prefer";
}

namespace {

// A path that cannot exist (its parent is no folder): libpq goes without the file it names,
// where an unset one would make it look in ~/.postgresql and let a file there change the check.
constexpr const char* kNoFile = "/dev/null/velmo-no-file";

}  // namespace

TlsOptions tls_options(TlsMode mode, const tls::ClientConfig* config) {
    TlsOptions options;
    options.mode = mode;
    if (mode == TlsMode::Disabled || mode == TlsMode::Preferred || config == nullptr)
        return options;
    switch (config->verification()) {
        case tls::Verification::None:
            options.mode = TlsMode::Required;
            break;
        case tls::Verification::ChainOnly:
            options.mode = TlsMode::VerifyCa;
            break;
        case tls::Verification::Full:
            options.mode = TlsMode::VerifyIdentity;
            break;
    }
    const auto& files = config->files();
    if (config->verification() != tls::Verification::None) {
        const auto roots = files.ca_path ? *files.ca_path : tls::public_roots_file();
        options.ca_path = roots.string();
    }
    if (files.cert_path && files.key_path) {
        options.cert_path = files.cert_path->string();
        options.key_path = files.key_path->string();
    }
    return options;
}

std::vector<std::pair<std::string, std::string>> connection_keywords(
    const ConnectSettings& settings) {
    std::vector<std::pair<std::string, std::string>> out{
        {"host", settings.host},
        {"port", std::to_string(settings.port)},
        {"user", settings.user},
        {"dbname", settings.database},
        {"application_name", settings.application_name},
        {"connect_timeout", std::to_string(settings.connect_timeout.count())},
        {"client_encoding", "UTF8"},
        {"sslmode", libpq_ssl_mode(settings.tls.mode)},
    };
    if (settings.password) out.emplace_back("password", *settings.password);
    if (settings.tls.mode == TlsMode::Disabled) return out;
    // Only the files the mode uses; without them libpq checks nothing and sends no certificate.
    const bool verifying =
        settings.tls.mode == TlsMode::VerifyCa || settings.tls.mode == TlsMode::VerifyIdentity;
    std::string roots = kNoFile;
    if (verifying)
        roots = settings.tls.ca_path ? *settings.tls.ca_path : tls::public_roots_file().string();
    out.emplace_back("sslrootcert", roots);
    const bool identity =
        settings.tls.mode != TlsMode::Preferred && settings.tls.cert_path && settings.tls.key_path;
    out.emplace_back("sslcert", identity ? *settings.tls.cert_path : kNoFile);
    out.emplace_back("sslkey", identity ? *settings.tls.key_path : kNoFile);
    return out;
}

namespace {

void receive_notice(void* sink, const PGresult* notice) {
    if (sink == nullptr || notice == nullptr) return;
    (*static_cast<NoticeSink*>(sink))(notice_text(notice));
}

struct NoticeHolder {
    NoticeSink sink;
};

std::expected<void, driver::DbError> wait_for_connect(PGconn* connection,
                                                      std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    PostgresPollingStatusType state = PGRES_POLLING_WRITING;
    while (true) {
        if (state == PGRES_POLLING_OK) return {};
        if (state == PGRES_POLLING_FAILED) return std::unexpected(connection_error(connection));
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            driver::PostgresError error;
            error.client_message = "timeout expired";
            return std::unexpected(driver::DbError::postgres(std::move(error)));
        }
        pollfd descriptor{PQsocket(connection),
                          static_cast<short>(state == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
        int ready = 0;
        {
            // Only while this waits: the next step may close the socket and open another.
            const driver::SocketExitWake wake(descriptor.fd);
            ready = ::poll(&descriptor, 1, static_cast<int>(left.count()));
        }
        if (ready < 0 && errno != EINTR) return std::unexpected(connection_error(connection));
        if (ready == 0) continue;
        state = PQconnectPoll(connection);
    }
}

// libpq's "certificate verify failed" with the reason our own look at the certificate finds.
driver::DbError with_certificate_reason(driver::DbError error, const ConnectSettings& settings) {
    auto* postgres = std::get_if<driver::DbError::Postgres>(&error.value);
    if (postgres == nullptr || postgres->error.report ||
        postgres->error.text().find("certificate verify failed") == std::string::npos)
        return error;
    if (auto reason = certificate_failure_reason(settings))
        postgres->error.sources.push_back(*reason);
    return error;
}

}  // namespace

std::expected<Client, driver::DbError> connect_client(const ConnectSettings& settings,
                                                      NoticeSink notices) {
    const auto keywords = connection_keywords(settings);
    std::vector<const char*> keys;
    std::vector<const char*> values;
    for (const auto& [key, value] : keywords) {
        if (auto refused = driver::nul_in_setting(key == "dbname" ? "database" : key, value))
            return std::unexpected(*refused);
        keys.push_back(key.c_str());
        values.push_back(value.c_str());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);

    Client client(PQconnectStartParams(keys.data(), values.data(), 0));
    if (!client) {
        driver::PostgresError error;
        error.client_message = "out of memory";
        return std::unexpected(driver::DbError::postgres(std::move(error)));
    }
    // Server errors during sign-in then carry their SQLSTATE in the message fields.
    PQsetErrorVerbosity(client.get(), PQERRORS_VERBOSE);
    if (PQstatus(client.get()) == CONNECTION_BAD)
        return std::unexpected(with_certificate_reason(connection_error(client.get()), settings));
    if (auto waited = wait_for_connect(client.get(), settings.connect_timeout); !waited)
        return std::unexpected(with_certificate_reason(std::move(waited.error()), settings));
    PQsetErrorVerbosity(client.get(), PQERRORS_DEFAULT);
    client.get_deleter().exit_wake =
        std::make_unique<driver::SocketExitWake>(PQsocket(client.get()));
    if (notices) receive_notices(client, std::move(notices));
    return client;
}

void receive_notices(Client& client, NoticeSink notices) {
    // libpq keeps only a pointer to the receiver's argument; the event procedure owns the
    // holder and frees it when the connection is destroyed.
    auto* holder = new NoticeHolder{std::move(notices)};
    PQsetNoticeReceiver(client.get(), receive_notice, &holder->sink);
    const int registered = PQregisterEventProc(
        client.get(),
        [](PGEventId id, void*, void* pass_through) -> int {
            if (id == PGEVT_CONNDESTROY) delete static_cast<NoticeHolder*>(pass_through);
            return 1;
        },
        "velmo_notices", holder);
    if (registered == 0) {
        PQsetNoticeReceiver(
            client.get(), [](void*, const PGresult*) {}, nullptr);
        delete holder;
    }
}

bool client_is_closed(const pg_conn* connection) {
    return connection == nullptr || PQstatus(connection) != CONNECTION_OK;
}

PooledClient::PooledClient(std::shared_ptr<PostgresPool> pool, Client client)
    : pool_(std::move(pool)), client_(std::move(client)) {}

PooledClient& PooledClient::operator=(PooledClient&& other) noexcept {
    if (this != &other) {
        give_back();
        pool_ = std::move(other.pool_);
        client_ = std::move(other.client_);
    }
    return *this;
}

PooledClient::~PooledClient() {
    give_back();
}

pg_conn* PooledClient::get() const {
    return client_.get();
}

void PooledClient::give_back() {
    if (!client_ || !pool_) return;
    pool_->give_back(std::move(client_));
}

void PooledClient::give_back_unchanged() {
    if (!client_ || !pool_) return;
    pool_->give_back_unchanged(std::move(client_));
}

void PooledClient::close() {
    client_.reset();
}

std::size_t PostgresPool::idle_count() const {
    std::lock_guard lock(mutex_);
    return idle_.size();
}

namespace {

bool run_quietly(PGconn* connection, const char* sql) {
    PGresult* result = PQexec(connection, sql);
    const bool ok = result != nullptr && PQresultStatus(result) == PGRES_COMMAND_OK;
    PQclear(result);
    return ok;
}

// DISCARD ALL refuses to run inside a transaction, so one left open is rolled back first. The
// settings given at connect (client_encoding, application_name, options) are the session's own
// defaults, which the reset returns to.
bool send_reset(PGconn* connection) {
    if (PQtransactionStatus(connection) != PQTRANS_IDLE && !run_quietly(connection, "ROLLBACK"))
        return false;
    if (PQtransactionStatus(connection) != PQTRANS_IDLE) return false;
    return PQsendQuery(connection, "DISCARD ALL") == 1;
}

// Reads the answer of send_reset; false unless the reset alone ran and succeeded.
bool finish_reset(PGconn* connection) {
    int results = 0;
    bool ok = false;
    while (PGresult* result = PQgetResult(connection)) {
        ok = ++results == 1 && PQresultStatus(result) == PGRES_COMMAND_OK;
        PQclear(result);
    }
    // Notifications of a LISTEN the reset ended, queued before it.
    while (PGnotify* notify = PQnotifies(connection)) PQfreemem(notify);
    return ok && !client_is_closed(connection) && PQtransactionStatus(connection) == PQTRANS_IDLE;
}

// A backend ended while the client sat idle (a server restart, idle_session_timeout) has sent
// its last words and closed: reading what already waits, which never blocks, tells so. The
// second read meets the end of the stream when the first stopped at the words before it.
bool still_open(PGconn* connection) {
    for (int read = 0; read < 2; ++read)
        if (PQconsumeInput(connection) != 1 || client_is_closed(connection)) return false;
    return true;
}

}  // namespace

std::optional<Client> PostgresPool::take_idle() {
    while (true) {
        Idle idle;
        {
            std::lock_guard lock(mutex_);
            if (idle_.empty()) return std::nullopt;
            idle = std::move(idle_.back());
            idle_.pop_back();
        }
        if ((!idle.reset_sent || finish_reset(idle.client.get())) && still_open(idle.client.get()))
            return std::move(idle.client);
    }
}

std::expected<PooledClient, driver::DbError> PostgresPool::take() {
    if (auto idle = take_idle()) return PooledClient(shared_from_this(), std::move(*idle));
    auto client = connect_client(settings_);
    if (!client) return std::unexpected(std::move(client.error()));
    return PooledClient(shared_from_this(), std::move(*client));
}

void PostgresPool::give_back(Client client) {
    if (!client || client_is_closed(client.get())) return;
    {
        std::lock_guard lock(mutex_);
        if (idle_.size() >= kMaxIdle) return;  // closed here
    }
    if (!send_reset(client.get()) || client_is_closed(client.get())) return;
    keep_idle(std::move(client), true);
}

void PostgresPool::give_back_unchanged(Client client) {
    if (!client || client_is_closed(client.get())) return;
    if (PQtransactionStatus(client.get()) != PQTRANS_IDLE) return give_back(std::move(client));
    keep_idle(std::move(client), false);
}

void PostgresPool::keep_idle(Client client, bool reset_sent) {
    std::unique_lock lock(mutex_);
    if (idle_.size() < kMaxIdle) {
        idle_.push_back({std::move(client), reset_sent});
        return;
    }
    lock.unlock();
    client.reset();
}

}  // namespace velmo::db::postgres
