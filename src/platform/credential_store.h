#pragma once

// The operating system's credential store: secrets addressed by a service name and an account name,
// values UTF-8 texts. The Secret Service (libsecret) here; an in-memory store for tests.

#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace velmo::platform {

// A failure of the credential store other than a missing entry.
struct CredentialStoreError {
    std::string message;
    // No credential store answers at all (no session bus, no Secret Service on it), as opposed
    // to one that refused or failed the call.
    bool unavailable = false;
    const std::string& display() const { return message; }
};

class CredentialStore {
  public:
    virtual ~CredentialStore() = default;

    // The secret, or nothing when there is no such entry.
    virtual std::expected<std::optional<std::string>, CredentialStoreError> read(
        std::string_view service, std::string_view account) = 0;
    // Creates or replaces the entry.
    virtual std::expected<void, CredentialStoreError> write(std::string_view service,
                                                            std::string_view account,
                                                            std::string_view secret) = 0;
    // Deletes the entry; a missing entry counts as deleted.
    virtual std::expected<void, CredentialStoreError> remove(std::string_view service,
                                                             std::string_view account) = 0;
};

// Thread-safe store held in memory, for tests. `fail_with(message)` makes every later call fail
// with that message until `fail_with(std::nullopt)`, so callers can test their error paths.
class InMemoryCredentialStore final : public CredentialStore {
  public:
    std::expected<std::optional<std::string>, CredentialStoreError> read(
        std::string_view service, std::string_view account) override;
    std::expected<void, CredentialStoreError> write(std::string_view service,
                                                    std::string_view account,
                                                    std::string_view secret) override;
    std::expected<void, CredentialStoreError> remove(std::string_view service,
                                                     std::string_view account) override;

    void fail_with(std::optional<std::string> message);
    std::size_t size() const;

  private:
    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, std::string, std::less<>> entries_;
    std::optional<std::string> failure_;
};

// The Secret Service through libsecret: one item per entry in the default collection, found by the
// attributes "service" and "account" of the schema "org.velmo.Credential".
class SecretServiceCredentialStore final : public CredentialStore {
  public:
    std::expected<std::optional<std::string>, CredentialStoreError> read(
        std::string_view service, std::string_view account) override;
    std::expected<void, CredentialStoreError> write(std::string_view service,
                                                    std::string_view account,
                                                    std::string_view secret) override;
    std::expected<void, CredentialStoreError> remove(std::string_view service,
                                                     std::string_view account) override;
};

// The store of this machine (the Secret Service), shared by the whole process.
std::shared_ptr<CredentialStore> system_credential_store();

}  // namespace velmo::platform
