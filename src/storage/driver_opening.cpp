/*
 * Opens the driver for a stored connection and keeps it in a cache, so that later requests for the
 * same record id share it. A typical open looks in the cache, validates the record, reads the
 * secret, routes through the tunnel, connects and then inserts the result, where a driver that
 * another thread cached first wins. A failed connect is examined for a refused sign-in, since that
 * error is reported together with the secret it concerns. The public entry points wrap this path
 * in a scope that makes it cancellable, and the free functions at the end add logging and build
 * deferred openers.
 */
#include "storage/driver_opening.h"

#include <sys/stat.h>

#include <string_view>
#include <thread>
#include <vector>

#include "db/driver/clickhouse_sign_in.h"
#include "db/logging/logging_driver.h"
#include "lib/i18n.h"
#include "storage/record_validation.h"
#include "storage/secrets.h"

namespace velmo::storage {

using db::driver::DbError;

namespace {

// Turns the validation text into a StorageError. The open paths call it after their first cache
// lookup and before they read a secret, so an invalid record fails without any secret or tunnel
// being requested.
std::expected<void, StorageError> check_record(const StoredConnectionConfig& record) {
    auto valid = validate_connection(record);
    if (!valid) return std::unexpected(StorageError::message(std::move(valid.error())));
    return {};
}

// A driver that could not reach its server through a tunnel whose session is down says why the
// tunnel could not reconnect (a changed host key above all), not only that the connection closed.
StorageError connect_failure(DbError error, const TunnelLease& tunnel) {
    // The tunnel's reason replaces the database error only when there is a lease, it has a
    // reconnect_failure callback and that callback returns a reason. In every other case the
    // driver's own error is kept.
    if (tunnel && tunnel->reconnect_failure) {
        if (auto why = tunnel->reconnect_failure()) return StorageError::tunnel(std::move(*why));
    }
    return StorageError::database(std::move(error));
}

// Gives the text of a Connection error and null for every other kind of error, so the checks built
// on it answer false for those. The pointer refers into `error` and must not be used after the
// error is moved or destroyed.
const std::string* connection_message(const DbError& error) {
    const auto* connection = error.as<DbError::Connection>();
    return connection ? &connection->message : nullptr;
}

bool is_clickhouse_auth_failure(const DbError& error) {
    const auto* message = connection_message(error);
    if (!message) return false;
    // Searched for anywhere in the message, unlike the numeric codes below, which count only at
    // its start.
    if (message->find("AUTHENTICATION_FAILED") != std::string::npos) return true;
    // Refused before it was sent: the password typed may be the one no sign-in carries whole.
    if (message->contains(db::driver::kClickHouseSignInRefused)) return true;
    // Servers before the access-control rework name no error: an unknown user, a wrong or a
    // missing password come as their codes alone.
    for (std::string_view code : {"Code: 192,", "Code: 193,", "Code: 194,"})
        if (message->starts_with(code)) return true;
    // The comma in each code keeps longer numbers out: "Code: 193, ..." matches, "Code: 1930, ..."
    // does not. A code that appears later in the text does not match either.
    return false;
}

// A wrong password, or none given where the server asks for one.
bool is_postgres_auth_failure(const DbError& error) {
    // Either sign is enough: the driver flagged that a password is needed, or the server sent a
    // report with this SQLSTATE. The report is optional and is tested before it is read.
    const auto* postgres = error.as<DbError::Postgres>();
    return postgres && (postgres->error.password_needed ||
                        (postgres->error.report && postgres->error.report->sqlstate == "28P01"));
}

bool is_mysql_auth_failure(const db::driver::MySqlError& error) {
    // The class is checked along with the code, so the same number coming from an error of another
    // class is not taken for a refused sign-in.
    return error.error_class == db::driver::MySqlError::Class::Server && error.code == 1045;
}

bool is_mongo_auth_failure(const DbError& error) {
    // Matched by the beginning of the text alone, so whatever the driver appends does not matter.
    // A change to the driver's wording has to be repeated here, or a refusal is reported as a
    // plain connection error.
    const auto* message = connection_message(error);
    return message && message->starts_with(
                          "Authentication failed: incorrect username, password, or auth source");
}

// The driver's own words for a refused sign-in of a data node.
bool is_redis_auth_failure(const DbError& error) {
    // This prefix differs from the MongoDB one after "username", and the Sentinel message starts
    // with other words, so one text cannot satisfy two of these checks.
    const auto* message = connection_message(error);
    return message && message->starts_with("Authentication failed: incorrect username or password");
}

// The driver's words when every Sentinel failed and the one it tried last refused the sign-in.
bool is_sentinel_auth_failure(const DbError& error) {
    // The leading "): " closes the parenthesis opened by "(last tried ". The address between the
    // two parts varies, which is why the message is compared at both ends and not as a whole.
    constexpr std::string_view refused =
        "): Sentinel authentication failed: incorrect Sentinel username or password";
    const auto* message = connection_message(error);
    return message && message->starts_with("Cannot reach any Sentinel (last tried ") &&
           message->ends_with(refused);
}

// The secret a Sentinel's refusal is about: its own, the data password it shares, or none when
// the record gives the Sentinels no sign-in.
std::optional<SecretKind> sentinel_secret(const StoredConnectionConfig& record) {
    // Without a sign-in for the Sentinels there is no stored secret to ask for again, so None
    // leaves the switch and gives nullopt.
    switch (record.redis.sentinel_auth) {
        case SentinelAuth::Separate:
            return SecretKind::SentinelPassword;
        case SentinelAuth::SameAsData:
            return SecretKind::DatabasePassword;
        case SentinelAuth::None:
            break;
    }
    return std::nullopt;
}

// Selects the refusal check that fits the engine. File databases have no sign-in and answer false.
// The kind has to come from the record, because several engines report refusals as Connection
// errors that differ only in their text.
bool is_database_refusal(DbKind kind, const DbError& error) {
    switch (kind) {
        case DbKind::MySql:
        case DbKind::MariaDb:
        case DbKind::TiDb: {
            const auto* mysql = error.as<DbError::MySql>();
            return mysql && is_mysql_auth_failure(mysql->error);
        }
        case DbKind::Postgres:
        case DbKind::CockroachDb:
            return is_postgres_auth_failure(error);
        case DbKind::ClickHouse:
            return is_clickhouse_auth_failure(error);
        case DbKind::SqlServer:
            return is_sql_server_auth_failure(error);
        case DbKind::MongoDb:
            return is_mongo_auth_failure(error);
        case DbKind::Redis:
        case DbKind::Valkey:
            return is_redis_auth_failure(error);
        case DbKind::Sqlite:
        case DbKind::DuckDb:
            break;
    }
    return false;
}

}  // namespace

// Names the stored secret that an error says was refused, or nullopt when the error is about
// something else. A Sentinel refusal is settled first and does not fall through: with
// SentinelAuth::SameAsData it points to DatabasePassword, with Separate to SentinelPassword, with
// None to nothing.
std::optional<SecretKind> refused_secret(const StoredConnectionConfig& record,
                                         const DbError& error) {
    if ((record.kind == DbKind::Redis || record.kind == DbKind::Valkey) &&
        is_sentinel_auth_failure(error))
        return sentinel_secret(record);
    if (is_database_refusal(record.kind, error)) return SecretKind::DatabasePassword;
    return std::nullopt;
}

// Recognises a refusal by the server from the error number at the very end of the message, and one
// by the Entra sign-in from an AADSTS code anywhere in it. Used both after a connect and after a
// token request, so the two kinds of text have to be covered here together.
bool is_sql_server_auth_failure(const DbError& error) {
    const auto* message = connection_message(error);
    if (!message) return false;
    return message->ends_with("(error 18456)") || message->ends_with("(error 18452)") ||
           message->find("AADSTS50126") != std::string::npos ||
           message->find("AADSTS50034") != std::string::npos ||
           message->find("AADSTS7000215") != std::string::npos;
}

// Returns an error only for a SQL Server record that has no secret and cannot do without it.
// EntraToken needs the secret each time, while the two grants can go on as long as a token for
// this record id is still cached. The other authentication modes give nullopt.
std::optional<StorageError> ConnectionManager::lost_entra_secret(
    const StoredConnectionConfig& record, const std::optional<std::string>& secret) {
    // An access token sign-in, or a password or client secret grant, cannot succeed without its
    // secret: the missing entry is asked for before anything is sent.
    const auto auth = record.sqlserver.auth;
    // These two modes exchange the secret for a token, so a cached token can stand in for a
    // missing secret.
    const bool grant =
        auth == SqlServerAuth::EntraPassword || auth == SqlServerAuth::EntraServicePrincipal;
    if (record.kind != DbKind::SqlServer || secret ||
        !(auth == SqlServerAuth::EntraToken ||
          (grant && !cached_entra_token(*services_.sign_in, record.id))))
        return std::nullopt;
    return missing_secret(record, SecretKind::DatabasePassword, secret);
}

// Makes sure a token is at hand before a connection is opened. The steps run from cheap to costly:
// validation, reading the secret, the check for a lost one, and only then the token request. Its
// failure becomes a refused sign-in only if it is a database error that the SQL Server check
// recognises; other failures are returned unchanged.
std::expected<void, StorageError> ConnectionManager::ensure_entra_sign_in(
    const StoredConnectionConfig& record) {
    // A record that cannot sign in says what is wrong before its secret is asked for.
    if (auto valid = check_record(record); !valid) return valid;
    auto secret = this->secret(record, SecretKind::DatabasePassword);
    if (!secret) return std::unexpected(std::move(secret.error()));
    if (auto lost = lost_entra_secret(record, *secret)) return std::unexpected(std::move(*lost));
    auto token = ensure_entra_token(record, *secret);
    if (token) return token;
    const auto* failed = std::get_if<StorageError::Database>(&token.error().value);
    // `failed` points into token.error(), so it has to be inspected before that error is moved
    // into refused_sign_in below.
    if (!failed || !is_sql_server_auth_failure(failed->error)) return token;
    return std::unexpected(
        refused_sign_in(record, SecretKind::DatabasePassword, *secret, std::move(token.error())));
}

// Returns a copy of the handle, so the driver stays alive for the caller even if the cache drops
// its entry right after the lock is released.
std::optional<DriverHandle> ConnectionManager::cached_driver(const std::string& id) {
    std::lock_guard lock(drivers_mutex_);
    if (auto it = drivers_.find(id); it != drivers_.end()) return it->second;
    return std::nullopt;
}

// Settles the race between two threads that opened the same connection: the first to get here
// stores its driver, the later one receives the stored driver and its own is discarded. Callers
// must use the returned handle and not the one they passed in.
template <class Cache>
DriverHandle ConnectionManager::insert_or_keep(std::mutex& mutex, Cache& cache,
                                               const typename Cache::key_type& key,
                                               const std::string& id, DriverHandle driver,
                                               const TunnelLease& lease) {
    // Both locals are declared before the lock, so they are destroyed after it is released.
    // Closing a driver or a tunnel can take time and should not hold up other users of the cache.
    DriverHandle dropped;
    TunnelLease replaced;
    std::lock_guard lock(mutex);
    if (auto it = cache.find(key); it != cache.end()) {
        dropped = std::move(driver);
        return it->second;
    }
    cache.emplace(key, driver);
    // Reached only by the thread whose driver was stored, so the lease of a discarded driver is
    // not registered for the connection. File databases pass a null lease and skip this.
    if (lease) replaced = keep_tunnel(id, lease);
    return driver;
}

// Registers the connection's open in progress for as long as it runs, so that `cancel_open`
// reaches it.
class ConnectionManager::OpenScope {
  public:
    // id_ is declared before cancel_ and is therefore ready when begin_open receives it. The
    // preparation hook is optional; when set, it returns threads that run alongside the open.
    OpenScope(ConnectionManager& manager, const StoredConnectionConfig& record)
        : manager_(manager), id_(record.id), cancel_(manager.begin_open(id_)) {
        if (const auto& prepare = manager.openers().prepare_engine) loads_ = prepare(record.kind);
    }
    // The open is unregistered first, and loads_ joins its threads afterwards, when the members
    // are destroyed.
    ~OpenScope() { manager_.end_open(id_, cancel_); }
    // A copy would call end_open a second time for the same registration.
    OpenScope(const OpenScope&) = delete;
    OpenScope& operator=(const OpenScope&) = delete;

    const std::string& id() const { return id_; }
    const OpenCancel& cancel() const { return cancel_; }

  private:
    ConnectionManager& manager_;
    std::string id_;
    OpenCancel cancel_;
    // An open that fails early still waits for them here, so that no load outlives it.
    std::vector<std::jthread> loads_;
};

// Applies a cancellation that arrived while the open was running. The open itself is not
// interrupted here: the flag is read once it has returned, and a set flag turns both success and
// failure into the cancelled error. A null flag means that the open cannot be cancelled.
template <class Result>
Result ConnectionManager::finish_open(const std::string& id, const OpenCancel& cancel,
                                      Result opened) {
    if (!cancel || !cancel->load()) return opened;
    // By now the open has put its driver in a cache, so the connection is released by id;
    // otherwise the next request would be served by the cancelled open.
    if (opened) auto released = release(id);
    return std::unexpected(StorageError::database(DbError::cancelled()));
}

// Uses the result of an open made ahead of time if there is one, then goes on to open_now. When
// the early open succeeded for this same record, open_now simply finds its driver in the cache.
std::expected<DriverHandle, StorageError> ConnectionManager::get_driver(
    const StoredConnectionConfig& record) {
    if (auto ahead = take_ahead(record.id)) {
        const AheadOpen& opened = ahead->get();
        // That sign-in was this open's: its refusal is not tried a second time. One made from
        // another version of the record tells nothing.
        if (opened.record && *opened.record == record && !opened.driver)
            return std::unexpected(opened.driver.error());
        // What it opened from another version is not this record's connection.
        if (opened.record && *opened.record != record && opened.driver)
            auto released = release(record.id);
    }
    return open_now(record);
}

// Runs an open that can be dropped through a flag of its own, in addition to the one OpenScope
// registers. The flag is checked before any work and again afterwards, so an open dropped midway
// is released and not left in the cache.
std::expected<DriverHandle, StorageError> ConnectionManager::open_ahead(
    const StoredConnectionConfig& record, const OpenCancel& dropped) {
    if (dropped->load()) return std::unexpected(StorageError::database(DbError::cancelled()));
    return finish_open(record.id, dropped, open_now(record));
}

std::expected<DriverHandle, StorageError> ConnectionManager::open_now(
    const StoredConnectionConfig& record) {
    OpenScope open(*this, record);
    // The driver is opened while the arguments are evaluated, and finish_open reads the flag only
    // after that. `open` lives until the return is complete, so cancel_open can reach the whole of
    // it.
    return finish_open(open.id(), open.cancel(), open_driver(record));
}

// Unlike get_driver, this does not look for an open made ahead of time.
std::expected<KvDriverHandle, StorageError> ConnectionManager::get_kv_driver(
    const StoredConnectionConfig& record) {
    OpenScope open(*this, record);
    return finish_open(open.id(), open.cancel(), open_kv_driver(record));
}

std::expected<MongoDriverHandle, StorageError> ConnectionManager::get_mongo_driver(
    const StoredConnectionConfig& record) {
    OpenScope open(*this, record);
    return finish_open(open.id(), open.cancel(), open_mongo_handle(record));
}

// Sends the record to the function for its engine. Each of them does its own cache lookup, so
// calling this for a connection that is already open is cheap.
std::expected<DriverHandle, StorageError> ConnectionManager::open_driver(
    const StoredConnectionConfig& record) {
    switch (record.kind) {
        case DbKind::MySql:
        case DbKind::MariaDb:
        case DbKind::TiDb: {
            // What is cached for these engines is the pool with its options. A driver is made
            // around the shared pool on each call.
            auto entry = mysql_pool(record);
            if (!entry) return std::unexpected(std::move(entry.error()));
            if (!openers().mysql_driver) {
                return std::unexpected(StorageError::database(engine_unavailable(record.kind)));
            }
            return openers().mysql_driver(entry->pool, entry->options);
        }
        case DbKind::Postgres:
        case DbKind::CockroachDb:
            return postgres_driver(record);
        case DbKind::Sqlite:
        case DbKind::DuckDb:
            return file_driver(record);
        case DbKind::ClickHouse:
            return clickhouse_driver(record);
        case DbKind::SqlServer:
            // SQL Server drivers are cached per database, so the default one has to be named
            // explicitly.
            return sql_server_driver(record, default_database(record));
        case DbKind::MongoDb:
            return open_mongo_driver(record);
        case DbKind::Redis:
        case DbKind::Valkey:
            break;
    }
    // Redis and Valkey end up here, as they are served by get_kv_driver and have no SQL driver.
    return std::unexpected(StorageError::message(lib::i18n::t("connection.storage.redis_not_sql")));
}

// Opens a SQLite or DuckDB file, or shares the driver of another connection that has the same
// DuckDB file open. The file is also recorded in open_files_, which is how later opens and tests
// find it.
std::expected<DriverHandle, StorageError> ConnectionManager::file_driver(
    const StoredConnectionConfig& record) {
    if (auto cached = cached_driver(record.id)) return *cached;
    if (auto valid = check_record(record); !valid) return std::unexpected(valid.error());
    auto file = file_database(record);
    if (!file) return std::unexpected(StorageError::database(std::move(file.error())));
    // DuckDB only: SQLite keeps one lock table per process, so its opens run side by side.
    std::unique_lock opening(file_opens_mutex_, std::defer_lock);
    if (file->kind == DbKind::DuckDb) opening.lock();
    // Looked up again because another thread may have opened this very connection while this one
    // waited for the lock.
    if (auto cached = cached_driver(record.id)) return *cached;
    DriverHandle driver;
    // Two DuckDB instances on one file in one process each write it unaware of the other, and
    // closing either drops the file lock both hold: a second connection shares the first's.
    auto open = file->kind == DbKind::DuckDb ? open_driver_on_file(record) : std::nullopt;
    // Checked before the driver is shared, since a shared driver brings its own read-only or
    // writable mode along.
    if (auto refused = other_protection(record, open)) return std::unexpected(std::move(*refused));
    std::optional<FileIdentity> identity;
    if (open) {
        driver = std::move(open->driver);
        identity = open->identity;
    } else {
        auto opened = open_file_driver(openers(), record);
        if (!opened) return std::unexpected(StorageError::database(std::move(opened.error())));
        driver = std::move(*opened);
        // Taken once open: the engine may have just created the file.
        identity = identity_of(file->path);
    }
    auto kept =
        insert_or_keep(drivers_mutex_, drivers_, record.id, record.id, std::move(driver), nullptr);
    // The driver may have been released between the insert and this lock. Recording the file only
    // while the driver is cached avoids an entry without a driver, and try_emplace leaves an
    // existing entry as it is.
    std::lock_guard lock(drivers_mutex_);
    if (drivers_.contains(record.id))
        open_files_.try_emplace(record.id, OpenedFile{*file, identity});
    return kept;
}

// Finds a connection of the same kind that has this file open and still has a cached driver.
// Returns nullopt for a record without a path.
std::optional<ConnectionManager::OpenFile> ConnectionManager::open_driver_on_file(
    const StoredConnectionConfig& record) {
    if (!record.path) return std::nullopt;
    // The entries are copied under the lock and compared without it, because asking the file
    // system can be slow and cached_driver takes the same mutex again.
    std::vector<std::pair<std::string, OpenedFile>> open;
    {
        std::lock_guard lock(drivers_mutex_);
        for (const auto& [id, opened] : open_files_)
            if (opened.file.kind == record.kind) open.emplace_back(id, opened);
    }
    // The same file under another name (a link, a relative path, a rename since) is the same
    // file; a new file put in place of an open one is another.
    const auto wanted = identity_of(*record.path);
    // If an identity was stored at open time, device and inode decide and the path is ignored.
    // Without one the two paths are compared on disk, and an error there counts as a different
    // file.
    for (auto& [id, opened] : open) {
        std::error_code failed;
        const bool same = opened.identity
                              ? wanted == opened.identity
                              : std::filesystem::equivalent(opened.file.path, *record.path, failed);
        if (!same) continue;
        // The connection may have been released since the list was copied. It is then skipped and
        // the search goes on, as a further connection may share the file.
        if (auto driver = cached_driver(id))
            return OpenFile{id, std::move(*driver), std::move(opened.file), opened.identity};
    }
    return std::nullopt;
}

// Identifies a file by device and inode. stat follows links, so a link and its target give the
// same value. A path that cannot be examined, such as a file not yet created, gives nullopt.
std::optional<ConnectionManager::FileIdentity> ConnectionManager::identity_of(
    const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                        static_cast<std::uint64_t>(info.st_ino)};
}

// Refuses to share a DuckDB file between connections with different write protection. If one
// connection has it open for writing and this record is ReadOnly, the comparison below is false
// against true and the error is returned. A connection is not compared with itself, and SQLite
// files are not restricted.
std::optional<StorageError> ConnectionManager::other_protection(
    const StoredConnectionConfig& record, const std::optional<OpenFile>& open) {
    if (!open || record.kind != DbKind::DuckDb || open->id == record.id) return std::nullopt;
    if (open->file.read_only == (record.write_protection == WriteProtection::ReadOnly))
        return std::nullopt;
    return StorageError::message(
        lib::i18n::t("connection.storage.file_open_otherwise",
                     {{"path", record.path.value_or(open->file.path).string()}}));
}

// Follows the common order of cache, validation, secret, tunnel and connect. No lock is held while
// connecting, so two threads may both connect; insert_or_keep then keeps one driver.
std::expected<DriverHandle, StorageError> ConnectionManager::clickhouse_driver(
    const StoredConnectionConfig& record) {
    if (auto cached = cached_driver(record.id)) return *cached;
    if (auto valid = check_record(record); !valid) return std::unexpected(valid.error());
    auto password = secret(record, SecretKind::DatabasePassword);
    if (!password) return std::unexpected(std::move(password.error()));
    auto routed = tunnel_config(record);
    if (!routed) return std::unexpected(std::move(routed.error()));
    auto driver = connect_clickhouse(openers(), routed->record, *password, record.ssl);
    if (!driver) {
        // Decided before the next line moves the error away, because the check reads its text. The
        // same order is needed in the other open functions.
        const bool refused = is_clickhouse_auth_failure(driver.error());
        auto failure = connect_failure(std::move(driver.error()), routed->tunnel);
        if (refused)
            failure = refused_sign_in(record, SecretKind::DatabasePassword, *password,
                                      std::move(failure));
        return std::unexpected(std::move(failure));
    }
    // The driver is wrapped so that it holds the lease itself: the tunnel stays up as long as
    // anyone uses the driver, even after the cache has let go of it.
    return insert_or_keep(drivers_mutex_, drivers_, record.id, record.id,
                          keeping_tunnel(std::move(*driver), routed->tunnel), routed->tunnel);
}

// Keeps the driver of the default database in a cache of its own. The lookup is repeated after the
// connect, as another thread may have stored a driver meanwhile.
std::expected<DriverHandle, StorageError> ConnectionManager::postgres_driver(
    const StoredConnectionConfig& record) {
    {
        std::lock_guard lock(postgres_drivers_mutex_);
        if (auto it = postgres_drivers_.find(record.id); it != postgres_drivers_.end()) {
            return it->second;
        }
    }
    auto opened = open_postgres(record, default_database(record));
    if (!opened) return std::unexpected(std::move(opened.error()));
    // Filled under the lock and returned outside it, so that the losing connection is not closed
    // while the mutex is held.
    DriverHandle result;
    {
        std::lock_guard lock(postgres_drivers_mutex_);
        if (auto it = postgres_drivers_.find(record.id); it != postgres_drivers_.end()) {
            result = it->second;
        } else {
            postgres_drivers_.emplace(record.id, opened->driver);
        }
    }
    if (result) return result;  // `opened` drops the new driver after the lock is released
    // Reached only when the new driver was stored, so the lease of a discarded one is not
    // recorded.
    set_tunnel(record.id, opened->tunnel);
    return opened->driver;
}

// Connects to the named database without caching anything. The lease is returned beside the driver
// because it is the caller who decides whether to register it with set_tunnel.
std::expected<ConnectionManager::UncachedDriver, StorageError> ConnectionManager::open_postgres(
    const StoredConnectionConfig& record, const std::string& database) {
    if (auto valid = check_record(record); !valid) return std::unexpected(valid.error());
    auto password = secret(record, SecretKind::DatabasePassword);
    if (!password) return std::unexpected(std::move(password.error()));
    auto routed = tunnel_config(record);
    if (!routed) return std::unexpected(std::move(routed.error()));
    // Only the routed copy is changed. The caller's record keeps its own database and is still the
    // one that secrets and refusals are looked up by.
    routed->record.database = database;
    auto driver = connect_postgres(openers(), routed->record, *password, record.ssl);
    if (!driver) {
        const bool refused = is_postgres_auth_failure(driver.error());
        auto failure = connect_failure(std::move(driver.error()), routed->tunnel);
        if (refused)
            failure = refused_sign_in(record, SecretKind::DatabasePassword, *password,
                                      std::move(failure));
        return std::unexpected(std::move(failure));
    }
    return UncachedDriver{keeping_tunnel(std::move(*driver), routed->tunnel), routed->tunnel};
}

// Returns the connection's pool together with the options it was opened with, which the driver
// needs as well. The pool is created on first use, after a single probing connect.
std::expected<ConnectionManager::MySqlPoolEntry, StorageError> ConnectionManager::mysql_pool(
    const StoredConnectionConfig& record) {
    {
        std::lock_guard lock(mysql_pools_mutex_);
        if (auto it = mysql_pools_.find(record.id); it != mysql_pools_.end()) return it->second;
    }
    if (auto valid = check_record(record); !valid) return std::unexpected(valid.error());
    auto password = secret(record, SecretKind::DatabasePassword);
    if (!password) return std::unexpected(std::move(password.error()));
    // A new pool joins the connection's running tunnel, as every engine's open does, rather than
    // sign in to the SSH server a second time for the same forwarding.
    auto routed = tunnel_config(record);
    if (!routed) return std::unexpected(std::move(routed.error()));

    auto options = mysql_opts(routed->record, *password, record.ssl);
    options.connect_timeout = kMySqlConnectTimeout;
    // Shared by the probe and the pool creation, so both report failures alike. It captures by
    // reference and is used only within this call.
    const auto failed = [&](const db::driver::MySqlError& error) {
        auto failure = connect_failure(mysql_connect_error(error, record.ssl), routed->tunnel);
        if (is_mysql_auth_failure(error))
            failure = refused_sign_in(record, SecretKind::DatabasePassword, *password,
                                      std::move(failure));
        return std::unexpected(std::move(failure));
    };
    if (!openers().new_mysql_pool || !openers().mysql_connect) {
        return std::unexpected(StorageError::database(engine_unavailable(record.kind)));
    }
    // The same connect as Test Connection decides TLS: which CA file goes, whether "preferred"
    // fell back to plain text. The pool opens with the options it ended with. It runs in every
    // mode, not for "preferred" alone: the other modes settle their CA file here too, so the
    // pool never connects with other TLS options than the test did.
    auto probe = openers().mysql_connect(options, record.ssl);
    if (!probe) return failed(probe.error());
    // If the probe fell back to plain text under "preferred", its options already say so, and the
    // pool does not negotiate again.
    options = probe->options;
    auto pool = openers().new_mysql_pool(options);
    if (!pool) return failed(pool.error());

    MySqlPoolEntry entry{keeping_tunnel(std::move(*pool), routed->tunnel), std::move(options)};
    // Declared before the lock, like `replaced`, so a pool that lost the race is closed after the
    // mutex is free.
    std::optional<MySqlPoolEntry> dropped;
    TunnelLease replaced;
    std::lock_guard lock(mysql_pools_mutex_);
    if (auto it = mysql_pools_.find(record.id); it != mysql_pools_.end()) {
        dropped = std::move(entry);
        return it->second;
    }
    mysql_pools_.emplace(record.id, entry);
    if (routed->tunnel) replaced = keep_tunnel(record.id, routed->tunnel);
    return entry;
}

// Opens or reuses the driver for one database of the connection. The connection's databases share
// a secret and a tunnel configuration but not a driver.
std::expected<DriverHandle, StorageError> ConnectionManager::sql_server_driver(
    const StoredConnectionConfig& record, const std::string& database) {
    // Two databases of the same connection make two entries, for example ("a", "sales") and ("a",
    // "stock").
    const auto key = std::make_pair(record.id, database);
    {
        std::lock_guard lock(sqlserver_drivers_mutex_);
        if (auto it = sqlserver_drivers_.find(key); it != sqlserver_drivers_.end()) {
            return it->second;
        }
    }
    if (auto valid = check_record(record); !valid) return std::unexpected(valid.error());
    auto password = secret(record, SecretKind::DatabasePassword);
    if (!password) return std::unexpected(std::move(password.error()));
    // Comes before the tunnel is set up, so a missing secret is reported without contacting any
    // server.
    if (auto lost = lost_entra_secret(record, *password)) return std::unexpected(std::move(*lost));
    auto routed = tunnel_config(record);
    if (!routed) return std::unexpected(std::move(routed.error()));
    auto settings = sqlserver_connect_settings(routed->record, *password, record.ssl, database,
                                               kSqlServerOpenTimeout, services_.sign_in,
                                               services_.default_entra_client_id);
    // The name for the certificate is taken from the original record, because the routed one may
    // point to the local end of the tunnel, which the server's certificate does not name.
    settings.tls_host = certificate_host(record, routed->tunnel != nullptr);
    auto driver = open_sql_server(openers(), settings);
    if (!driver) {
        const bool refused = is_sql_server_auth_failure(driver.error());
        auto failure = connect_failure(std::move(driver.error()), routed->tunnel);
        if (refused) {
            // A token the server has refused must not be reused. With it gone, the next attempt
            // requests a new one, or asks for the secret if none is stored.
            forget_entra_token(*services_.sign_in, record.id);
            failure = refused_sign_in(record, SecretKind::DatabasePassword, *password,
                                      std::move(failure));
        }
        return std::unexpected(std::move(failure));
    }
    return insert_or_keep(sqlserver_drivers_mutex_, sqlserver_drivers_, key, record.id,
                          keeping_tunnel(std::move(*driver), routed->tunnel), routed->tunnel);
}

// Opens one MongoDB connection that is seen through two interfaces, a general driver and a MongoDB
// one, and caches each in its own map.
std::expected<DriverHandle, StorageError> ConnectionManager::open_mongo_driver(
    const StoredConnectionConfig& record) {
    if (auto cached = cached_driver(record.id)) return *cached;
    if (auto valid = check_record(record); !valid) return std::unexpected(valid.error());
    auto password = secret(record, SecretKind::DatabasePassword);
    if (!password) return std::unexpected(std::move(password.error()));
    auto routed = tunnel_config(record);
    if (!routed) return std::unexpected(std::move(routed.error()));
    auto opened = connect_mongodb(openers(), record, routed->record, *password, kMongoOpenTimeout,
                                  connection_entry(record.id));
    if (!opened) {
        const bool refused = is_mongo_auth_failure(opened.error());
        auto failure = StorageError::database(std::move(opened.error()));
        if (refused)
            failure = refused_sign_in(record, SecretKind::DatabasePassword, *password,
                                      std::move(failure));
        return std::unexpected(std::move(failure));
    }
    // Both views of the one driver keep the tunnel.
    struct Holder {
        // Members are destroyed in reverse order, so the driver closes before the lease goes and
        // still has its tunnel while closing.
        TunnelLease lease;
        MongoOpened opened;
    };
    auto holder = std::make_shared<Holder>(Holder{routed->tunnel, std::move(*opened)});
    // Both handles point into the holder but share its reference count, so either of them keeps
    // the driver, the MongoDB view and the lease alive.
    DriverHandle driver(holder, holder->opened.driver.get());
    MongoDriverHandle mongo(holder, holder->opened.mongo.get());
    // Gives up the local reference, leaving the two handles as the only owners.
    holder.reset();
    {
        // Receives the handle stored before, if any, and outlives the lock, so an old connection
        // is not closed under the mutex.
        MongoDriverHandle replaced;
        std::lock_guard lock(mongo_drivers_mutex_);
        replaced = std::exchange(mongo_drivers_[record.id], mongo);
    }
    return insert_or_keep(drivers_mutex_, drivers_, record.id, record.id, std::move(driver),
                          routed->tunnel);
}

// The cache holds the bare driver and the logging wrapper is made anew on each call. Wrappers of
// one connection all write to the entry for its record id.
std::expected<DriverHandle, StorageError> open_logged_driver(ConnectionManager& manager,
                                                             const StoredConnectionConfig& record) {
    auto driver = manager.get_driver(record);
    if (!driver) return driver;
    return db::logging::make_logging_driver(std::move(*driver),
                                            manager.connection_entry(record.id));
}

// Opens a driver for a given database where the engine ties a connection to one. For the other
// kinds `database` is ignored and the usual driver is returned.
std::expected<DriverHandle, StorageError> open_logged_driver_for_database(
    ConnectionManager& manager, const StoredConnectionConfig& record, const std::string& database) {
    switch (record.kind) {
        case DbKind::Postgres:
        case DbKind::CockroachDb: {
            // The default database is served from the cache. Any other one gets a new connection
            // on each call, which lives as long as the returned driver does.
            if (manager.default_database(record) == database) {
                return open_logged_driver(manager, record);
            }
            auto opened = manager.open_postgres(record, database);
            if (!opened) return std::unexpected(std::move(opened.error()));
            // open_postgres leaves this to its caller; it registers the tunnel under the
            // connection's id.
            manager.set_tunnel(record.id, opened->tunnel);
            return db::logging::make_logging_driver(std::move(opened->driver),
                                                    manager.connection_entry(record.id));
        }
        case DbKind::SqlServer: {
            // The token is obtained first, so a refused Entra sign-in is reported as such and no
            // connect is tried without a token.
            if (auto token = manager.ensure_entra_sign_in(record); !token) {
                return std::unexpected(std::move(token.error()));
            }
            auto driver = manager.sql_server_driver(record, database);
            if (!driver) return driver;
            return db::logging::make_logging_driver(std::move(*driver),
                                                    manager.connection_entry(record.id));
        }
        default:
            return open_logged_driver(manager, record);
    }
}

// Packs an open for later use. The opener shares ownership of the manager and holds its own copy
// of the record, so it can outlive the caller and does not see later edits. Nothing is opened
// until it is called, and errors come out as display text.
DriverOpener make_driver_opener(std::shared_ptr<ConnectionManager> manager,
                                StoredConnectionConfig record) {
    return [manager = std::move(manager),
            record = std::move(record)]() -> std::expected<DriverHandle, std::string> {
        if (!manager) return std::unexpected(std::string("No connection manager"));
        auto driver = open_logged_driver(*manager, record);
        if (!driver) return std::unexpected(driver.error().display());
        return std::move(*driver);
    };
}

// Like make_driver_opener, but bound to one database. For a PostgreSQL database other than the
// default, each call of the opener makes a new connection.
DriverOpener make_driver_opener_for_database(std::shared_ptr<ConnectionManager> manager,
                                             StoredConnectionConfig record, std::string database) {
    return [manager = std::move(manager), record = std::move(record),
            database = std::move(database)]() -> std::expected<DriverHandle, std::string> {
        if (!manager) return std::unexpected(std::string("No connection manager"));
        auto driver = open_logged_driver_for_database(*manager, record, database);
        if (!driver) return std::unexpected(driver.error().display());
        return std::move(*driver);
    };
}

// The MongoDB view is returned directly, without the logging wrapper that the SQL openers add; the
// connection's log entry was already given to the driver when it connected.
MongoDriverOpener make_mongo_driver_opener(std::shared_ptr<ConnectionManager> manager,
                                           StoredConnectionConfig record) {
    return [manager = std::move(manager),
            record = std::move(record)]() -> std::expected<MongoDriverHandle, std::string> {
        if (!manager) return std::unexpected(std::string("No connection manager"));
        auto driver = manager->get_mongo_driver(record);
        if (!driver) return std::unexpected(driver.error().display());
        return std::move(*driver);
    };
}

}  // namespace velmo::storage
