/*
 * Looks up, caches, writes and removes the secrets of saved connections, and turns a refused
 * sign-in into a request for the secret when one is missing. A lookup tries the secrets typed in
 * this session, then the cache, then the credential store, and notes whether the store had the
 * entry. Those notes later let a refused sign-in be explained without reading the keyring again.
 * Session secrets have one mutex, cached hits and misses share another, and neither is held during
 * a call to the credential store.
 */
#include "lib/log.h"
#include "storage/connection_manager.h"
#include "storage/entra_tokens.h"
#include "storage/secrets.h"

namespace velmo::storage {
namespace {

// With no keyring answering nothing can be removed, yet one kept in another session outlives this
// one: the caller says so.
std::expected<bool, StorageError> gone_or_left(std::string_view entry,
                                               std::expected<void, StorageError> deleted) {
    if (deleted) return true;
    // An unavailable keyring alone becomes false; a different failure reaches the caller as an
    // error, so false can be shown as a notice and not as a failed operation.
    if (!deleted.error().keyring_unavailable()) return std::unexpected(std::move(deleted.error()));
    lib::log::info("No keyring answered: keyring entry {} was not removed and may still be there",
                   entry);
    return false;
}

}  // namespace

std::expected<std::optional<std::string>, StorageError> ConnectionManager::secret(
    const StoredConnectionConfig& record, SecretKind kind) {
    // A kind that does not apply gives an empty success, the same answer as an applicable secret
    // with no entry in the store.
    if (!secret_applies(record, kind)) return std::nullopt;
    const auto entry = secret_entry_name(record.id, kind);
    {
        // Typed at the prompt: a secret asked for each time, or one kept in the store with no
        // entry.
        std::lock_guard lock(session_secrets_mutex_);
        if (auto it = session_secrets_.find(entry); it != session_secrets_.end()) {
            return it->second;
        }
    }
    // Has to stay after the session lookup: the prompt's answer is put there, and testing this
    // first would ask again for a secret that was just typed.
    if (secret_asked_each_time(record, kind))
        return std::unexpected(StorageError::need_secret(record.id, kind));
    auto stored = stored_secret(entry);
    // Without a keyring no secret can have been kept there for this desktop session: the
    // connection tries without one, and a sign-in the server refuses says the keyring is missing.
    if (!stored && stored.error().keyring_unavailable()) return std::nullopt;
    return stored;
}

std::expected<std::optional<std::string>, StorageError> ConnectionManager::stored_secret(
    std::string_view entry_view) {
    const std::string entry(entry_view);
    {
        std::lock_guard lock(secret_cache_mutex_);
        // Misses are not consulted here, so an absent entry is read from the store again at the
        // next call and a secret added meanwhile is found.
        if (auto it = secret_cache_.find(entry); it != secret_cache_.end()) return it->second;
    }
    // Read without the lock, so a slow keyring does not block other users of the cache. Two
    // threads that both find nothing cached may both read the store.
    auto value = credential_read_migrating(*services_.credentials, entry);
    std::lock_guard lock(secret_cache_mutex_);
    // Two levels are tested: found is null when the read failed, and *found is empty when the read
    // worked but there is no entry.
    if (const auto* found = value ? &*value : nullptr; found && *found) {
        secret_cache_[entry] = **found;
        secret_misses_.erase(entry);
    } else if (value) {
        // An empty miss means the keyring answered and had no entry; a miss holding an error means
        // no keyring answered. missing_secret relies on this difference.
        secret_misses_[entry] = std::nullopt;
    } else if (value.error().keyring_unavailable()) {
        secret_misses_[entry] = value.error();
    } else {
        // Other failures say nothing about the entry, so an older miss is dropped and
        // missing_secret will read again.
        secret_misses_.erase(entry);
    }
    return value;
}

std::expected<void, StorageError> ConnectionManager::store_secret(std::string_view entry,
                                                                  std::string_view value) {
    auto written = credential_write(*services_.credentials, kCredentialService, entry, value);
    // A failed write leaves cache and misses untouched, so lookups keep giving what they gave
    // before.
    if (!written) return written;
    std::lock_guard lock(secret_cache_mutex_);
    secret_cache_[std::string(entry)] = std::string(value);
    secret_misses_.erase(std::string(entry));
    return {};
}

std::expected<void, StorageError> ConnectionManager::delete_secret(std::string_view entry) {
    {
        // The cache is emptied before the store is touched: if the delete then fails, the next
        // lookup asks the store.
        std::lock_guard lock(secret_cache_mutex_);
        secret_cache_.erase(std::string(entry));
        secret_misses_.erase(std::string(entry));
    }
    auto deleted = credential_delete(*services_.credentials, kCredentialService, entry);
    if (!deleted) return deleted;
    // The legacy entry goes too, since may_hold_secret also looks under that service name. It is
    // not tried when the first delete failed.
    return credential_delete(*services_.credentials, kLegacyCredentialService, entry);
}

std::expected<bool, StorageError> ConnectionManager::give_up_secret(std::string_view entry) {
    return gone_or_left(entry, delete_secret(entry));
}

std::expected<bool, StorageError> ConnectionManager::give_up_entra_token(std::string_view id) {
    const auto account = entra_refresh_token_account(id);
    return gone_or_left(
        account, credential_delete(*services_.credentials, kEntraCredentialService, account));
}

bool ConnectionManager::may_hold_secret(std::string_view id,
                                        const std::optional<StoredConnectionConfig>& before,
                                        SecretKind kind) {
    // A previous record whose secret belongs in the store is enough for a yes, without reading the
    // keyring. Otherwise, as with no previous record, the entry itself is looked for.
    if (before && secret_applies(*before, kind) && !secret_asked_each_time(*before, kind))
        return true;
    return secret_known(secret_entry_name(id, kind),
                        {kCredentialService, kLegacyCredentialService});
}

bool ConnectionManager::secret_known(std::string_view entry,
                                     std::initializer_list<std::string_view> services) {
    {
        std::lock_guard lock(secret_cache_mutex_);
        if (secret_cache_.contains(std::string(entry))) return true;
    }
    for (const auto service : services) {
        // A failed read counts as not found, so with no keyring and nothing cached the answer is
        // false. The value read is not put in the cache.
        auto value = credential_read_raw(*services_.credentials, service, entry);
        if (value && value->has_value()) return true;
    }
    return false;
}

std::optional<StorageError> ConnectionManager::missing_secret(
    const StoredConnectionConfig& record, SecretKind kind, const std::optional<std::string>& used) {
    auto lost = lost_secret(record, kind, used);
    if (!lost) return lost;
    const auto entry = secret_entry_name(record.id, kind);
    // The sign-in went without the secret because this attempt's read found none: what it found
    // answers, without reading the keyring again.
    std::optional<StorageError> no_keyring;
    // Separates a recorded plain absence from no record at all, as no_keyring is empty in both
    // cases.
    bool remembered = false;
    {
        std::lock_guard lock(secret_cache_mutex_);
        if (auto it = secret_misses_.find(entry); it != secret_misses_.end()) {
            no_keyring = it->second;
            remembered = true;
        }
    }
    if (!remembered) {
        auto stored = stored_secret(entry);
        if (!stored && stored.error().keyring_unavailable()) no_keyring = std::move(stored.error());
    }
    // Past this point lost must hold a NeedSecret and no_keyring a Keyring, because std::get
    // throws on another alternative.
    if (!no_keyring) return lost;
    // Nothing could have been kept without a keyring: the secret is asked for, saying why.
    std::get<StorageError::NeedSecret>(lost->value).no_keyring =
        std::get<StorageError::Keyring>(no_keyring->value).message;
    return lost;
}

void ConnectionManager::set_session_secret(std::string_view id, SecretKind kind,
                                           std::string value) {
    std::lock_guard lock(session_secrets_mutex_);
    session_secrets_[secret_entry_name(id, kind)] = std::move(value);
}

StorageError ConnectionManager::refused_sign_in(const StoredConnectionConfig& record,
                                                SecretKind kind,
                                                const std::optional<std::string>& used,
                                                StorageError failure) {
    // Dropped first, so the next attempt does not send the refused secret again; one asked for
    // each time is then requested anew by secret().
    forget_session_secret(record.id, kind);
    if (auto missing = missing_secret(record, kind, used)) return std::move(*missing);
    return failure;
}

void ConnectionManager::forget_session_secret(std::string_view id, SecretKind kind) {
    std::lock_guard lock(session_secrets_mutex_);
    session_secrets_.erase(secret_entry_name(id, kind));
}

}  // namespace velmo::storage
