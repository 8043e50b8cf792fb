/*
 * Keeps secrets in a map from service and account to text, holding one mutex for the whole of each
 * call. Reads, writes and removals first check a settable failure message and, while one is set,
 * return it without touching the map, so entries outlast a simulated failure.
 */
#include "platform/credential_store.h"

namespace velmo::platform {

std::expected<std::optional<std::string>, CredentialStoreError> InMemoryCredentialStore::read(
    std::string_view service, std::string_view account) {
    std::lock_guard lock(mutex_);
    // Leaves `unavailable` false, so a simulated failure looks like a refused call, not an absent
    // store.
    if (failure_) return std::unexpected(CredentialStoreError{*failure_});
    auto it = entries_.find(std::pair{std::string(service), std::string(account)});
    // Success with an empty optional; a stored empty secret comes back as an engaged one.
    if (it == entries_.end()) return std::optional<std::string>{};
    return std::optional<std::string>{it->second};
}

std::expected<void, CredentialStoreError> InMemoryCredentialStore::write(std::string_view service,
                                                                         std::string_view account,
                                                                         std::string_view secret) {
    std::lock_guard lock(mutex_);
    if (failure_) return std::unexpected(CredentialStoreError{*failure_});
    entries_[std::pair{std::string(service), std::string(account)}] = std::string(secret);
    return {};
}

std::expected<void, CredentialStoreError> InMemoryCredentialStore::remove(
    std::string_view service, std::string_view account) {
    std::lock_guard lock(mutex_);
    if (failure_) return std::unexpected(CredentialStoreError{*failure_});
    entries_.erase(std::pair{std::string(service), std::string(account)});
    return {};
}

void InMemoryCredentialStore::fail_with(std::optional<std::string> message) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(message);
}

std::size_t InMemoryCredentialStore::size() const {
    std::lock_guard lock(mutex_);
    // Counts entries even while a failure is set.
    return entries_.size();
}

}  // namespace velmo::platform
