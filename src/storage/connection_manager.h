#pragma once

// The one object through which the program reaches stored connections and what is opened for
// them: records, secrets, caches of drivers, pools and SSH tunnels per connection, the chosen
// database per connection and one statement log per connection. Thread-safe; each cache has its
// own mutex, held only for a lookup, insert or removal, never across the credential store, a
// tunnel start, a network connect or a driver call. The only nesting: an engine cache, then
// `tunnels`. Objects taken out of a cache are destroyed after its lock is released.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <future>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "db/driver/statement_log.h"
#include "platform/credential_store.h"
#include "storage/connection_record.h"
#include "storage/engine_openers.h"
#include "storage/entra_tokens.h"
#include "storage/secret_kind.h"
#include "storage/storage_error.h"

namespace velmo::storage {

// What the manager is built with.
struct ConnectionManagerServices {
    std::shared_ptr<platform::CredentialStore> credentials;
    std::shared_ptr<EntraTokenProvider> sign_in;
    std::shared_ptr<const EngineOpeners> openers;
    std::filesystem::path known_hosts_path;  // empty when no profile folder is known
    std::string default_entra_client_id;     // used when a record names no application id
};

class ConnectionManager {
  public:
    ConnectionManager(std::filesystem::path path, ConnectionManagerServices services);
    ConnectionManager(const ConnectionManager&) = delete;
    ConnectionManager& operator=(const ConnectionManager&) = delete;

    const std::filesystem::path& path() const { return path_; }
    const std::filesystem::path& known_hosts_path() const { return services_.known_hosts_path; }
    // Held by every read-change-write of the connection file or the sidebar state, so that two
    // store changes started close together cannot undo each other.
    std::mutex& store_lock() { return file_lock_; }

    // Records and caches.
    // Secrets a save gave up that no keyring answered to remove: kept there from another desktop
    // session, they may still be there. A SQL Server Entra record gives its refresh token up at
    // every save; that one is named only when the save changed the sign-in it was got for.
    struct SecretsLeft {
        bool password = false;
        bool entra_token = false;
    };
    std::expected<SecretsLeft, StorageError> save_connection(
        const StoredConnectionConfig& record, const std::optional<std::string>& password);
    // Drops everything kept open for the connection and its typed secrets; the removed pool.
    std::optional<MySqlPool> disconnect(std::string_view id);
    void set_database(std::string_view id, std::string database);
    std::expected<void, StorageError> set_starred(std::string_view id, bool starred);
    std::expected<void, StorageError> set_ai_access(std::string_view id, AiAccess level);
    void set_tunnel(std::string_view id, const TunnelLease& handle);
    std::shared_ptr<db::driver::StatementLog> connection_entry(std::string_view id);
    // Changes whenever what is kept open for the connection is dropped (its record saved, its
    // database switched, its AI access changed, the connection closed or removed), so a session
    // opened before, from a driver of another login, server or database, can be told apart. Read
    // it before the record and the driver.
    std::uint64_t settings_generation(std::string_view id);
    std::expected<void, StorageError> ensure_entra_token(const StoredConnectionConfig& record,
                                                         const std::optional<std::string>& secret);
    // The same with the connection's own secret: one the identity platform refuses, or one kept
    // in the keyring whose entry is gone, is asked for as a refused database password is.
    std::expected<void, StorageError> ensure_entra_sign_in(const StoredConnectionConfig& record);
    // Gives up a browser sign-in still waiting for the connection (its attempt was cancelled).
    void cancel_sign_in(std::string_view id);
    // Cancels the connection's open in progress, if one runs: a tunnel still starting gives up
    // at once, a browser sign-in stops waiting, and the open fails as cancelled, releasing what
    // it had opened (an engine connect under way ends first).
    void cancel_open(std::string_view id);

    // Sidebar state beside the connection file.
    std::expected<void, StorageError> record_opened(std::string_view id, std::int64_t seconds);
    std::expected<void, StorageError> set_collapsed_groups(std::vector<std::string> groups);

    // Secrets.
    std::expected<std::optional<std::string>, StorageError> secret(
        const StoredConnectionConfig& record, SecretKind kind);
    std::expected<std::optional<std::string>, StorageError> stored_secret(std::string_view entry);
    std::expected<void, StorageError> store_secret(std::string_view entry, std::string_view value);
    std::expected<void, StorageError> delete_secret(std::string_view entry);
    // Deletes a secret the record no longer keeps; false when no keyring answers, so one kept in
    // another desktop session may still be there (logged by entry name).
    std::expected<bool, StorageError> give_up_secret(std::string_view entry);
    // The same for the Entra refresh token of connection `id`.
    std::expected<bool, StorageError> give_up_entra_token(std::string_view id);
    // Whether connection `id` may have a secret of this kind stored: the record as stored before
    // (none for a new one) stored that secret, or the entry is known to hold one. A read that
    // fails tells nothing.
    bool may_hold_secret(std::string_view id, const std::optional<StoredConnectionConfig>& before,
                         SecretKind kind);
    // For a sign-in that went without the secret the record keeps in the keyring: the secret, asked
    // for as lost (`lost_secret`), with the keyring's error when there is no keyring to keep it in;
    // none when `used` was a secret or none is kept.
    std::optional<StorageError> missing_secret(const StoredConnectionConfig& record,
                                               SecretKind kind,
                                               const std::optional<std::string>& used);
    void set_session_secret(std::string_view id, SecretKind kind, std::string value);
    void forget_session_secret(std::string_view id, SecretKind kind);

    // Drivers by kind. A sign-in begun ahead for the id (`sign_in_ahead`) is waited for, and its
    // failure answered, rather than signing in a second time.
    std::expected<DriverHandle, StorageError> get_driver(const StoredConnectionConfig& record);
    // A sign-in begun before anyone asked for the connection: the record read from the file
    // (none when it holds no such id, or no sign-in was begun for its kind) and what it opened.
    struct AheadOpen {
        std::optional<StoredConnectionConfig> record;
        std::expected<DriverHandle, StorageError> driver;
    };
    using AheadResult = std::shared_future<AheadOpen>;
    // Set once the sign-in is dropped; none when one already waits for the id, or the id's driver
    // is open.
    OpenCancel begin_ahead(const std::string& id, const AheadResult& result);
    // For the open that takes the sign-in as its own.
    std::optional<AheadResult> take_ahead(const std::string& id);
    // Nobody will take it (a cancel, a disconnect): what it opens is released. False when none
    // waited.
    bool drop_ahead(const std::string& id);
    // get_driver without looking for a sign-in begun ahead.
    std::expected<DriverHandle, StorageError> open_now(const StoredConnectionConfig& record);
    // open_now for a sign-in begun ahead: nothing is opened once it is dropped, and what it opened
    // is released when it was dropped meanwhile.
    std::expected<DriverHandle, StorageError> open_ahead(const StoredConnectionConfig& record,
                                                         const OpenCancel& dropped);
    std::expected<DriverHandle, StorageError> postgres_driver(const StoredConnectionConfig& record);
    struct UncachedDriver {
        DriverHandle driver;
        TunnelLease tunnel;  // set when the tunnel was started for this open
    };
    std::expected<UncachedDriver, StorageError> open_postgres(const StoredConnectionConfig& record,
                                                              const std::string& database);
    struct MySqlPoolEntry {
        MySqlPool pool;
        MySqlClientOptions options;
    };
    std::expected<MySqlPoolEntry, StorageError> mysql_pool(const StoredConnectionConfig& record);
    std::expected<DriverHandle, StorageError> sql_server_driver(
        const StoredConnectionConfig& record, const std::string& database);
    std::expected<DriverHandle, StorageError> open_mongo_driver(
        const StoredConnectionConfig& record);
    std::expected<KvDriverHandle, StorageError> get_kv_driver(const StoredConnectionConfig& record);
    std::expected<MongoDriverHandle, StorageError> get_mongo_driver(
        const StoredConnectionConfig& record);
    // The record to connect with: through the connection's running tunnel when there is one,
    // else through a new one (joined by concurrent openers of the same connection).
    std::expected<RoutedRecord, StorageError> tunnel_config(const StoredConnectionConfig& record);
    std::string default_database(const StoredConnectionConfig& record);

    // Opens a throw-away connection with the settings as edited; touches no cache.
    std::expected<void, StorageError> test_connection(
        const StoredConnectionConfig& record, const std::optional<std::string>& password,
        const std::optional<std::string>& ssh_secret,
        const std::optional<std::string>& sentinel_password);

    const EngineOpeners& openers() const { return *services_.openers; }

  private:
    // What the getters of the same names open, each as one open in progress.
    std::expected<DriverHandle, StorageError> open_driver(const StoredConnectionConfig& record);
    std::expected<KvDriverHandle, StorageError> open_kv_driver(
        const StoredConnectionConfig& record);
    std::expected<MongoDriverHandle, StorageError> open_mongo_handle(
        const StoredConnectionConfig& record);
    class OpenScope;
    // The cancel flag shared by the opens of one connection that run together.
    struct OpenInProgress {
        std::shared_ptr<std::atomic<bool>> cancel;
        int opens = 0;
    };
    OpenCancel begin_open(const std::string& id);
    void end_open(const std::string& id, const OpenCancel& cancel);
    OpenCancel open_cancel(const std::string& id);
    // What a cancelled open answers once its steps are done: what it opened is released.
    template <class Result>
    Result finish_open(const std::string& id, const OpenCancel& cancel, Result opened);
    // For an Entra ID sign-in that cannot go without the secret and has none (its entry gone):
    // the secret, asked for as lost.
    std::optional<StorageError> lost_entra_secret(const StoredConnectionConfig& record,
                                                  const std::optional<std::string>& secret);
    // A sign-in the server refused: the secret typed for it is forgotten, so the next attempt asks
    // again; one made without the stored secret, with no entry found, asks for it now.
    StorageError refused_sign_in(const StoredConnectionConfig& record, SecretKind kind,
                                 const std::optional<std::string>& used, StorageError failure);
    // Whether the entry is cached or found under one of the services.
    bool secret_known(std::string_view entry, std::initializer_list<std::string_view> services);
    // Takes everything kept open for the connection out of the caches; for the caller to drop.
    std::optional<MySqlPool> release(const std::string& id);
    void next_generation(const std::string& id);

    struct TunnelSlot {
        std::weak_ptr<const TunnelHandle> live;  // running, maybe only held by drivers
        TunnelLease kept;                        // kept open for the connection
    };

    // Stores a lease in `tunnels` as live and kept; answers the lease it replaced, for the caller
    // to drop once it holds no lock.
    [[nodiscard]] TunnelLease keep_tunnel(const std::string& id, const TunnelLease& lease);
    std::shared_ptr<std::mutex> tunnel_guard(const std::string& id);
    std::expected<DriverHandle, StorageError> file_driver(const StoredConnectionConfig& record);
    std::expected<DriverHandle, StorageError> clickhouse_driver(
        const StoredConnectionConfig& record);
    // A hit of the `drivers` cache, looked up under its lock only.
    std::optional<DriverHandle> cached_driver(const std::string& id);
    // A file driver this process already has open on the file `record` names, for the same
    // engine, and how it opened the file.
    // Which file a driver opened: the path may later name another file, or none.
    struct FileIdentity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        bool operator==(const FileIdentity&) const = default;
    };
    struct OpenedFile {
        FileDatabase file;
        std::optional<FileIdentity> identity;
    };
    struct OpenFile {
        std::string id;
        DriverHandle driver;
        FileDatabase file;
        std::optional<FileIdentity> identity;
    };
    std::optional<OpenFile> open_driver_on_file(const StoredConnectionConfig& record);
    static std::optional<FileIdentity> identity_of(const std::filesystem::path& path);
    // The refusal for a DuckDB `record` of another connection than `open`'s that asks for other
    // write protection: sharing would let writes through a read-only connection, and a second
    // open would drop the file's locks when it closes.
    static std::optional<StorageError> other_protection(const StoredConnectionConfig& record,
                                                        const std::optional<OpenFile>& open);
    // The cache protocol's last step on a driver cache: the entry a concurrent opener inserted
    // first under `key`, or `driver` (already holding its tunnel lease), with the lease kept in
    // `tunnels` for connection `id`. What loses is destroyed after the lock is released.
    template <class Cache>
    DriverHandle insert_or_keep(std::mutex& mutex, Cache& cache,
                                const typename Cache::key_type& key, const std::string& id,
                                DriverHandle driver, const TunnelLease& lease);
    // Takes every SQL Server driver of connection `id` (one per database) out of their cache.
    std::vector<DriverHandle> take_sqlserver_drivers(const std::string& id);

    std::filesystem::path path_;
    ConnectionManagerServices services_;

    std::mutex file_lock_;

    std::mutex mysql_pools_mutex_;
    std::unordered_map<std::string, MySqlPoolEntry> mysql_pools_;
    std::mutex tunnels_mutex_;
    std::unordered_map<std::string, TunnelSlot> tunnels_;
    std::mutex tunnel_guards_mutex_;
    std::unordered_map<std::string, std::shared_ptr<std::mutex>> tunnel_guards_;
    std::mutex drivers_mutex_;
    std::unordered_map<std::string, DriverHandle> drivers_;
    // Held from looking for an open DuckDB driver to caching the new one (or closing a tested
    // one): a second instance of a file opened meanwhile, once closed, drops the file's locks.
    std::mutex file_opens_mutex_;
    // What each file driver in `drivers_` opened, under `drivers_mutex_`.
    std::unordered_map<std::string, OpenedFile> open_files_;
    std::mutex mongo_drivers_mutex_;
    std::unordered_map<std::string, MongoDriverHandle> mongo_drivers_;
    std::mutex kv_drivers_mutex_;
    std::unordered_map<std::string, KvDriverHandle> kv_drivers_;
    std::mutex postgres_drivers_mutex_;
    std::unordered_map<std::string, DriverHandle> postgres_drivers_;
    std::mutex sqlserver_drivers_mutex_;
    std::map<std::pair<std::string, std::string>, DriverHandle> sqlserver_drivers_;
    std::mutex current_databases_mutex_;
    std::unordered_map<std::string, std::string> current_databases_;
    std::mutex session_secrets_mutex_;
    std::unordered_map<std::string, std::string> session_secrets_;
    std::mutex secret_cache_mutex_;
    std::unordered_map<std::string, std::string> secret_cache_;
    // What the last read of an entry found when it found no secret: the error of a keyring that
    // is not there, or none for a keyring without the entry. A refused sign-in reports it.
    std::unordered_map<std::string, std::optional<StorageError>> secret_misses_;
    std::mutex generations_mutex_;
    std::unordered_map<std::string, std::uint64_t> generations_;
    std::mutex opens_mutex_;
    std::unordered_map<std::string, OpenInProgress> opens_;
    struct Ahead {
        AheadResult result;
        std::shared_ptr<std::atomic<bool>> dropped;
    };
    std::mutex aheads_mutex_;
    std::unordered_map<std::string, Ahead> aheads_;
    std::mutex statement_logs_mutex_;
    std::unordered_map<std::string, std::shared_ptr<db::driver::StatementLog>> statement_logs_;
};

// The manager of the process on the data folder's connection file; when that file's path cannot
// be determined, on the fallback file in the temporary folder, with the reason logged.
std::shared_ptr<ConnectionManager> make_connection_manager(
    const std::expected<std::filesystem::path, StorageError>& data_file,
    ConnectionManagerServices services);

// Begins, on a thread of its own that the exit waits for (briefly, waking a connect that hangs),
// the sign-in of connection `id` as its record stands in the file, for the PostgreSQL, MySQL
// family and ClickHouse kinds. The connection's next get_driver takes it: its driver from the
// cache, or its failure (wrong password, server down, TLS refused, a secret to ask for) as that
// open's own. Cancelling the connection's open drops it.
void sign_in_ahead(const std::shared_ptr<ConnectionManager>& manager, const std::string& id);

// The first record with exactly this id; reads the connection file, takes no lock.
std::expected<std::optional<StoredConnectionConfig>, StorageError> find_connection(
    const ConnectionManager& manager, std::string_view id);

// "Invalid connection file content: %{err}" in the active language.
std::string invalid_connection_file_message(std::string_view error);

// `object` handed out so that it keeps `lease` (the tunnel it runs through) alive while held.
template <class T>
std::shared_ptr<T> keeping_tunnel(std::shared_ptr<T> object, TunnelLease lease) {
    if (!lease || !object) return object;
    struct Holder {
        TunnelLease lease;  // destroyed last: the tunnel outlives the driver
        std::shared_ptr<T> object;
    };
    auto holder = std::make_shared<Holder>(Holder{std::move(lease), std::move(object)});
    T* raw = holder->object.get();
    return std::shared_ptr<T>(std::move(holder), raw);
}

}  // namespace velmo::storage
