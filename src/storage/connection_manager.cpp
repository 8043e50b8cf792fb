/*
 * Changes connection records in the connection file and drops, switches or cancels what is kept
 * open for them. A record change loads the file, edits the entry and writes it back, all under
 * file_lock_, so no other change can slip in between. Changes that make open sessions outdated,
 * such as a save, a disconnect, a database switch or a new AI access level, end by raising the
 * connection's generation, which tells sessions opened earlier apart. Opening goes through
 * tunnel_config, which reuses or starts the SSH tunnel, and is tied to cancel_open by a flag that
 * begin_open hands out and end_open gives back.
 */
#include "storage/connection_manager.h"

#include <set>

#include "lib/i18n.h"
#include "lib/log.h"
#include "storage/connection_file.h"
#include "storage/connection_file_location.h"
#include "storage/record_validation.h"
#include "storage/secrets.h"
#include "storage/sidebar_state.h"
#include "storage/text_trim.h"

namespace velmo::storage {

// Fills in the services the caller left null, since later code dereferences openers and sign_in
// without a check. The known hosts path and the default application id stay as given, empty ones
// included.
ConnectionManager::ConnectionManager(std::filesystem::path path, ConnectionManagerServices services)
    : path_(std::move(path)), services_(std::move(services)) {
    // Must come before the sign-in default below, which is built with this same credential store;
    // the other way round it would be given a null one.
    if (!services_.credentials) services_.credentials = platform::system_credential_store();
    if (!services_.openers) services_.openers = std::make_shared<const EngineOpeners>();
    if (!services_.sign_in) {
        services_.sign_in = std::make_shared<EntraTokenProvider>(nullptr, services_.credentials);
    }
}

// An unusable data folder does not stop the start: the manager is then built on the fallback file
// and the failure is only logged here.
std::shared_ptr<ConnectionManager> make_connection_manager(
    const std::expected<std::filesystem::path, StorageError>& data_file,
    ConnectionManagerServices services) {
    auto location = choose_connection_file(data_file);
    if (location.fallback_reason) {
        lib::log::error("Failed to initialize ConnectionManager: {}", *location.fallback_reason);
    }
    return std::make_shared<ConnectionManager>(std::move(location.path), std::move(services));
}

// Three answers must be kept apart by callers: an error when the file cannot be loaded, an empty
// optional when it loads but holds no such id, and otherwise the record, moved out of the freshly
// loaded list.
std::expected<std::optional<StoredConnectionConfig>, StorageError> find_connection(
    const ConnectionManager& manager, std::string_view id) {
    auto records = load_connections(manager.path());
    if (!records) return std::unexpected(std::move(records.error()));
    for (auto& record : *records) {
        if (record.id == id) return std::move(record);
    }
    return std::nullopt;
}

std::string invalid_connection_file_message(std::string_view error) {
    return lib::i18n::t("connection.storage.invalid_connection_file", {{"err", error}});
}

namespace {

// Whether the record signs in through Microsoft Entra ID, which can leave a refresh token.
bool signs_in_with_entra(const std::optional<StoredConnectionConfig>& record) {
    // The kind is tested first because every record carries the SQL Server settings, so a
    // PostgreSQL record may hold an Entra method that means nothing for it.
    if (!record || record->kind != DbKind::SqlServer) return false;
    const auto auth = record->sqlserver.auth;
    return auth == SqlServerAuth::EntraPassword || auth == SqlServerAuth::EntraServicePrincipal ||
           auth == SqlServerAuth::EntraInteractive;
}

// Whether the save changes what a refresh token kept for the record was got for (the method, the
// account, the tenant or the application), or has its secrets asked for instead of kept: only
// then is a token the keyring may still hold news to the user.
bool entra_sign_in_changed(const std::optional<StoredConnectionConfig>& before,
                           const StoredConnectionConfig& record) {
    // With no earlier record there is nothing to compare, so a new one counts as changed. A save
    // that alters only a field not compared below, such as the star, answers false.
    if (!before) return true;
    const auto& was = before->sqlserver;
    const auto& now = record.sqlserver;
    return before->kind != record.kind || was.auth != now.auth || before->user != record.user ||
           was.tenant != now.tenant || was.client_id != now.client_id ||
           before->ask_password != record.ask_password;
}

}  // namespace

// Works in a fixed order: the record goes to the file first, then its secrets are stored or given
// up, then everything opened with the old settings is dropped. A file error returns at once and
// leaves secrets and open drivers untouched; a secret error is returned only after the drop,
// because the new record is already in the file by then.
std::expected<ConnectionManager::SecretsLeft, StorageError> ConnectionManager::save_connection(
    const StoredConnectionConfig& record, const std::optional<std::string>& password) {
    std::optional<StoredConnectionConfig> before;  // the record as stored until now
    {
        // Held from load to save, so that a change made by another thread between the two is not
        // overwritten. It is released before the secrets are handled, so the keyring is never
        // reached under it.
        std::lock_guard lock(file_lock_);
        auto records = load_connections(path_);
        if (!records) return std::unexpected(std::move(records.error()));
        for (auto& stored : *records) {
            if (stored.id == record.id) {
                // The old record is copied before it is overwritten: the steps below need its
                // sign-in method and its ask_password setting to decide which secrets may exist.
                before = stored.clone();
                stored = record.clone();
                break;
            }
        }
        // No entry had this id, so the record is new and goes to the end of the list; a known one
        // keeps its place.
        if (!before) records->push_back(record.clone());
        if (auto saved = save_connections(path_, *records); !saved)
            return std::unexpected(std::move(saved.error()));
    }

    const bool sqlserver = record.kind == DbKind::SqlServer;
    const auto auth = record.sqlserver.auth;
    // Kerberos and the browser sign-in use no database password, so one stored for an earlier
    // method is given up just as when the password is to be asked for.
    const bool no_password =
        sqlserver && (auth == SqlServerAuth::Kerberos || auth == SqlServerAuth::EntraInteractive);
    // The secret steps run in a lambda so that their early returns leave only this step; the
    // cleanup after it has to run in every case.
    const auto secrets = [&]() -> std::expected<SecretsLeft, StorageError> {
        SecretsLeft left;
        // Only a secret that may be stored is deleted, so a record that never stored one saves
        // without reaching the store.
        if (record.ask_password || no_password) {
            if (may_hold_secret(record.id, before, SecretKind::DatabasePassword)) {
                auto gone = give_up_secret(record.id);
                if (!gone) return std::unexpected(std::move(gone.error()));
                // give_up_secret answers false when no keyring answered, which is the case to
                // report as possibly left behind.
                left.password = !*gone;
            }
        } else if (password) {
            // Reached only when a password was passed. Without one the stored password stays as it
            // is, so an edit that does not touch it cannot erase it.
            if (auto stored = store_secret(record.id, *password); !stored)
                return std::unexpected(std::move(stored.error()));
        }
        // Only the browser sign-in keeps its refresh token; another SQL Server method gives it up
        // when the old record signed in through Entra or when a token is known for this id.
        if (sqlserver && auth != SqlServerAuth::EntraInteractive &&
            (signs_in_with_entra(before) ||
             secret_known(entra_refresh_token_account(record.id), {kEntraCredentialService}))) {
            auto gone = give_up_entra_token(record.id);
            if (!gone) return std::unexpected(std::move(gone.error()));
            // A token that may remain is reported only if the sign-in changed. Example: an
            // EntraPassword record saved with just a new star, while no keyring answers, gives
            // true && false, so nothing is reported.
            left.entra_token = !*gone && entra_sign_in_changed(before, record);
        }
        return left;
    }();
    // The record is saved whatever became of its secrets: nothing opened keeps the old settings.
    forget_entra_token(*services_.sign_in, record.id);
    // The removed pool is released here, at once.
    (void)disconnect(record.id);
    return secrets;
}

// Ends the connection for this process: a sign-in begun ahead is cancelled first, then the caches
// are emptied, then the typed secrets are forgotten, so the next open has to ask for them again.
// The pool is handed to the caller, who decides when it is let go.
std::optional<MySqlPool> ConnectionManager::disconnect(std::string_view id_view) {
    const std::string id(id_view);
    // One begun ahead would keep what it opens after this; its tunnel's wait ends now.
    if (drop_ahead(id)) cancel_open(id);
    auto pool = release(id);
    forget_session_secret(id, SecretKind::DatabasePassword);
    forget_session_secret(id, SecretKind::SshSecret);
    forget_session_secret(id, SecretKind::SentinelPassword);
    return pool;
}

// Moves each cached object into a local and lets the locals go at the end. The locks are taken one
// after another, never two at once, so no lock order has to be kept here and no slow close holds
// up another connection.
std::optional<MySqlPool> ConnectionManager::release(const std::string& id) {
    // Everything removed is destroyed at the end of this function, after every lock is released.
    MySqlPool pool;
    DriverHandle driver, postgres;
    MongoDriverHandle mongo;
    KvDriverHandle kv;
    std::vector<DriverHandle> sqlserver;
    std::optional<TunnelSlot> tunnel;
    {
        std::lock_guard lock(mysql_pools_mutex_);
        if (auto node = mysql_pools_.extract(id)) pool = std::move(node.mapped().pool);
    }
    {
        std::lock_guard lock(drivers_mutex_);
        // extract takes the entry out without destroying the driver, which would otherwise close
        // while the mutex is held. The open_files_ entry goes under the same lock, so it never
        // describes a driver that is no longer cached.
        if (auto node = drivers_.extract(id)) driver = std::move(node.mapped());
        open_files_.erase(id);
    }
    {
        std::lock_guard lock(mongo_drivers_mutex_);
        if (auto node = mongo_drivers_.extract(id)) mongo = std::move(node.mapped());
    }
    {
        std::lock_guard lock(kv_drivers_mutex_);
        if (auto node = kv_drivers_.extract(id)) kv = std::move(node.mapped());
    }
    {
        std::lock_guard lock(postgres_drivers_mutex_);
        if (auto node = postgres_drivers_.extract(id)) postgres = std::move(node.mapped());
    }
    {
        std::lock_guard lock(current_databases_mutex_);
        // Forgets the database chosen with set_database; default_database then goes back to the
        // one in the record.
        current_databases_.erase(id);
    }
    sqlserver = take_sqlserver_drivers(id);
    {
        std::lock_guard lock(tunnels_mutex_);
        // This gives up the manager's own lease. A driver that somebody still holds through
        // keeping_tunnel has a lease too, and its tunnel runs on until that driver is let go.
        if (auto node = tunnels_.extract(id)) tunnel = std::move(node.mapped());
    }
    // After the caches are emptied: a reader of the new value finds no driver of before.
    next_generation(id);
    if (!pool) return std::nullopt;
    return pool;
}

// The cache key is the pair of connection id and database, so one connection can have several
// entries. With ("a", "master"), ("a", "sales") and ("b", "master"), taking "a" returns two
// drivers and leaves one. They are returned rather than erased in place so that the caller
// destroys them without the lock.
std::vector<DriverHandle> ConnectionManager::take_sqlserver_drivers(const std::string& id) {
    std::vector<DriverHandle> taken;
    std::lock_guard lock(sqlserver_drivers_mutex_);
    for (auto it = sqlserver_drivers_.begin(); it != sqlserver_drivers_.end();) {
        if (it->first.first == id) {
            taken.push_back(std::move(it->second));
            // erase answers the next valid iterator; advancing the erased one would be undefined
            // behaviour.
            it = sqlserver_drivers_.erase(it);
        } else {
            ++it;
        }
    }
    return taken;
}

// A missing entry starts at 0, so the first drop makes it 1. Entries must outlive a disconnect: a
// counter started again could reach an old session's number and make that session look current.
void ConnectionManager::next_generation(const std::string& id) {
    std::lock_guard lock(generations_mutex_);
    ++generations_[id];
}

// Answers 0 for a connection nothing was dropped for yet, without adding an entry.
std::uint64_t ConnectionManager::settings_generation(std::string_view id) {
    std::lock_guard lock(generations_mutex_);
    const auto found = generations_.find(std::string(id));
    return found == generations_.end() ? 0 : found->second;
}

// Drops only the PostgreSQL and SQL Server drivers, then records the choice that default_database
// reads first. The generation is raised last, so a reader who sees the new number also finds the
// new database. The drivers taken out are destroyed on return, when no lock is held.
void ConnectionManager::set_database(std::string_view id_view, std::string database) {
    const std::string id(id_view);
    DriverHandle postgres;
    std::vector<DriverHandle> sqlserver;
    {
        std::lock_guard lock(postgres_drivers_mutex_);
        if (auto node = postgres_drivers_.extract(id)) postgres = std::move(node.mapped());
    }
    sqlserver = take_sqlserver_drivers(id);
    {
        std::lock_guard lock(current_databases_mutex_);
        current_databases_[id] = std::move(database);
    }
    // A session kept open in the database left is not read through again.
    next_generation(id);
}

namespace {

// Applies a change to the first record with this id and writes the whole list back, under one lock
// from load to save. An unknown id answers not_found and leaves the file unwritten. The change
// runs with the lock held, so it must not call anything that takes file_lock_ again.
template <class Change>
std::expected<void, StorageError> change_record(std::mutex& file_lock,
                                                const std::filesystem::path& path,
                                                std::string_view id, Change change) {
    std::lock_guard lock(file_lock);
    auto records = load_connections(path);
    if (!records) return std::unexpected(std::move(records.error()));
    for (auto& record : *records) {
        if (record.id == id) {
            change(record);
            return save_connections(path, *records);
        }
    }
    return std::unexpected(StorageError::not_found(std::string(id)));
}

}  // namespace

// Nothing open depends on the star, so neither the caches nor the generation are touched.
std::expected<void, StorageError> ConnectionManager::set_starred(std::string_view id,
                                                                 bool starred) {
    return change_record(file_lock_, path_, id,
                         [starred](StoredConnectionConfig& record) { record.starred = starred; });
}

std::expected<void, StorageError> ConnectionManager::set_ai_access(std::string_view id,
                                                                   AiAccess level) {
    auto changed = change_record(file_lock_, path_, id, [level](StoredConnectionConfig& record) {
        record.ai_access = level;
    });
    // Sessions the AI kept open are closed, and not used again once access is given back.
    if (changed) next_generation(std::string(id));
    return changed;
}

void ConnectionManager::set_tunnel(std::string_view id, const TunnelLease& handle) {
    // An empty lease is ignored, since storing it would replace the kept one and could close a
    // running tunnel.
    if (!handle) return;
    auto replaced = keep_tunnel(std::string(id), handle);
    replaced.reset();
}

// Sets both sides of the slot: live is a weak reference through which later opens find the tunnel,
// kept is the lease that holds it open. The old lease is returned because dropping the last one
// here would close a tunnel under tunnels_mutex_.
TunnelLease ConnectionManager::keep_tunnel(const std::string& id, const TunnelLease& lease) {
    std::lock_guard lock(tunnels_mutex_);
    auto& slot = tunnels_[id];
    slot.live = lease;
    return std::exchange(slot.kept, lease);
}

// Gives one mutex per connection, so a slow tunnel start delays only opens of the same connection.
// The shared pointer lets the caller lock it after the map's own mutex is released.
std::shared_ptr<std::mutex> ConnectionManager::tunnel_guard(const std::string& id) {
    std::lock_guard lock(tunnel_guards_mutex_);
    auto& guard = tunnel_guards_[id];
    if (!guard) guard = std::make_shared<std::mutex>();
    return guard;
}

// Creates the log on first use. Since release leaves the logs alone, the same one goes on after a
// disconnect and a new open.
std::shared_ptr<db::driver::StatementLog> ConnectionManager::connection_entry(std::string_view id) {
    std::lock_guard lock(statement_logs_mutex_);
    auto& log = statement_logs_[std::string(id)];
    if (!log) log = std::make_shared<db::driver::StatementLog>();
    return log;
}

// Makes sure a token can be had before the connection is opened. Records that do not sign in
// through Entra succeed at once, so callers need not check the kind; the token itself is not
// handed back, only whether one was got.
std::expected<void, StorageError> ConnectionManager::ensure_entra_token(
    const StoredConnectionConfig& record, const std::optional<std::string>& secret) {
    if (record.kind != DbKind::SqlServer) return {};
    const auto auth = record.sqlserver.auth;
    if (auth != SqlServerAuth::EntraPassword && auth != SqlServerAuth::EntraServicePrincipal &&
        auth != SqlServerAuth::EntraInteractive) {
        return {};
    }
    // No sign-in goes out without the organization's application id.
    if (auto valid = validate_connection(record); !valid)
        return std::unexpected(StorageError::message(std::move(valid.error())));
    const auto request = entra_request(record, secret, services_.default_entra_client_id);
    // Without a sign-in function no new token can be fetched, but one already cached for this
    // connection is still good enough to go on.
    if (!services_.sign_in->sign_in && !cached_entra_token(*services_.sign_in, record.id)) {
        return std::unexpected(StorageError::database(
            db::driver::DbError::connection("Entra ID sign-in is not available in this build")));
    }
    auto token = entra_access_token(*services_.sign_in, request, false);
    if (!token) return std::unexpected(StorageError::database(std::move(token.error())));
    return {};
}

void ConnectionManager::cancel_sign_in(std::string_view id) {
    (void)cancel_entra_sign_in(*services_.sign_in, id);
}

// Reaches each stage an open may be in: one begun ahead, one that watches the flag, and one that
// waits for a browser sign-in. With nothing running, the flag step does nothing. opens_mutex_ is
// released before the sign-in is cancelled.
void ConnectionManager::cancel_open(std::string_view id) {
    // A sign-in begun ahead ends as cancelled; the next open signs in anew.
    (void)drop_ahead(std::string(id));
    {
        std::lock_guard lock(opens_mutex_);
        if (auto it = opens_.find(std::string(id)); it != opens_.end())
            it->second.cancel->store(true);
    }
    cancel_sign_in(id);
}

// Opens that run together share one flag and are counted. Example: A and B share a flag with a
// count of 2; after a cancel, C finds it set and gets a new flag with a count of 1, while A and B
// still hold the old one and end as cancelled.
OpenCancel ConnectionManager::begin_open(const std::string& id) {
    std::lock_guard lock(opens_mutex_);
    auto& open = opens_[id];
    // An open that starts after a cancel is not cancelled by it.
    if (!open.cancel || open.cancel->load()) {
        open.cancel = std::make_shared<std::atomic<bool>>(false);
        open.opens = 0;
    }
    ++open.opens;
    return open.cancel;
}

void ConnectionManager::end_open(const std::string& id, const OpenCancel& cancel) {
    std::lock_guard lock(opens_mutex_);
    auto it = opens_.find(id);
    // An open from before a cancel may end after a new flag took its place. Comparing the flags
    // keeps it from lowering the count of the newer opens and removing their entry too early.
    if (it == opens_.end() || it->second.cancel != cancel) return;
    if (--it->second.opens <= 0) opens_.erase(it);
}

// Null when no open is counted for the connection, so callers test the pointer before they read
// the flag.
OpenCancel ConnectionManager::open_cancel(const std::string& id) {
    std::lock_guard lock(opens_mutex_);
    auto it = opens_.find(id);
    return it == opens_.end() ? nullptr : it->second.cancel;
}

std::expected<void, StorageError> ConnectionManager::record_opened(std::string_view id,
                                                                   std::int64_t seconds) {
    auto records = load_connections(path_);
    // Leaving here on an error matters for the pruning below: with an empty id list every entry
    // would be taken for a removed connection.
    if (!records) return std::unexpected(std::move(records.error()));
    std::set<std::string, std::less<>> ids;
    for (const auto& record : *records) ids.insert(record.id);

    std::lock_guard lock(file_lock_);
    auto state = read_sidebar_state(path_);
    // Drops the times of connections no longer in the file. With records a and b and times {a: 10,
    // c: 20}, opening b at 30 leaves {a: 10, b: 30}.
    std::erase_if(state.last_opened, [&](const auto& entry) { return !ids.contains(entry.first); });
    state.last_opened[std::string(id)] = seconds;
    return write_sidebar_state(path_, state);
}

std::expected<void, StorageError> ConnectionManager::set_collapsed_groups(
    std::vector<std::string> groups) {
    std::lock_guard lock(file_lock_);
    // The state is read first because the write replaces all of it; the last opened times would be
    // lost otherwise.
    auto state = read_sidebar_state(path_);
    state.collapsed_groups = std::move(groups);
    return write_sidebar_state(path_, state);
}

// Answers the record to connect with: a plain copy without a tunnel when no SSH is set, otherwise
// one routed through a local port together with the lease. The caller must hold that lease while
// it connects, as a newly started tunnel is noted here only through a weak reference and closes
// when the last lease goes.
std::expected<RoutedRecord, StorageError> ConnectionManager::tunnel_config(
    const StoredConnectionConfig& record) {
    if (!record.ssh) return RoutedRecord{record.clone(), nullptr};
    // One opener at a time per connection, so a concurrent open joins the tunnel instead of
    // starting a second one.
    const auto guard = tunnel_guard(record.id);
    std::lock_guard once(*guard);
    {
        std::lock_guard lock(tunnels_mutex_);
        if (auto it = tunnels_.find(record.id); it != tunnels_.end()) {
            // Locking the weak reference either gives a lease that keeps the tunnel up for this
            // caller or null when it has already closed, in which case a new one is started below.
            auto live = it->second.live.lock();
            // A tunnel that could not reconnect is opened anew, so the user sees the real
            // failure (and the trust prompt of a new host key) rather than a closed connection.
            const bool failing = live && live->reconnect_failure && live->reconnect_failure();
            if (live && !failing) {
                return RoutedRecord{routed_through(record, live->local_port), std::move(live)};
            }
        }
    }
    auto ssh_secret = secret(record, SecretKind::SshSecret);
    if (!ssh_secret) return std::unexpected(std::move(ssh_secret.error()));
    TunnelFailureKind kind = TunnelFailureKind::Other;
    const auto cancel = open_cancel(record.id);
    auto routed =
        open_tunnel_for_config(openers(), record, *ssh_secret, known_hosts_path(), &kind, cancel);
    // Tested before the result, so a cancel wins both over a failure it caused and over a tunnel
    // that opened just in time; that tunnel is let go on return.
    if (cancel && cancel->load())
        return std::unexpected(StorageError::database(db::driver::DbError::cancelled()));
    if (!routed) {
        // With a key, only a passphrase asked for can be a missing secret: a key the server
        // refuses may well have none.
        const bool secret_missing = record.ssh->auth.key_path()
                                        ? kind == TunnelFailureKind::PassphraseRequired
                                        : kind == TunnelFailureKind::AuthenticationFailed;
        if (secret_missing)
            return std::unexpected(refused_sign_in(record, SecretKind::SshSecret, *ssh_secret,
                                                   std::move(routed.error())));
        // A secret typed for this session is forgotten after the remaining failures, so the next
        // attempt asks again. It is kept for an unknown host and for unclassified failures, so the
        // user need not retype it after accepting the host key.
        if (kind != TunnelFailureKind::Other && kind != TunnelFailureKind::UnknownHost)
            forget_session_secret(record.id, SecretKind::SshSecret);
        return routed;
    }
    {
        std::lock_guard lock(tunnels_mutex_);
        tunnels_[record.id].live = routed->tunnel;
    }
    return routed;
}

// Looks in three places in order: the database chosen for this session, the record's own, then the
// engine's usual one. A record with " sales " gives "sales"; one with only blanks counts as unset
// and gives "master" for SQL Server and "postgres" for any other kind.
std::string ConnectionManager::default_database(const StoredConnectionConfig& record) {
    {
        std::lock_guard lock(current_databases_mutex_);
        if (auto it = current_databases_.find(record.id); it != current_databases_.end()) {
            return it->second;
        }
    }
    if (record.database) {
        const auto trimmed = trim_white_space(*record.database);
        if (!trimmed.empty()) return std::string(trimmed);
    }
    return record.kind == DbKind::SqlServer ? "master" : "postgres";
}

}  // namespace velmo::storage
