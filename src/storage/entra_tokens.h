#pragma once

// Entra ID access tokens of SQL Server connections: a per-process cache by connection id, refresh
// tokens of browser sign-ins kept in the credential store, and at most one browser sign-in at a
// time. Tokens are secrets: nothing here logs them.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "db/driver/db_error.h"
#include "lib/cancel_event.h"
#include "platform/credential_store.h"
#include "storage/connection_record.h"

namespace velmo::storage {

struct EntraApp {
    std::string tenant;     // "organizations" when the record names none
    std::string client_id;  // the built-in application id when the record names none

    bool operator==(const EntraApp&) const = default;
};

// The tenant and application id trimmed, with the defaults for absent or empty ones.
EntraApp entra_app(const std::optional<std::string>& tenant,
                   const std::optional<std::string>& client_id, std::string_view default_client_id);

struct EntraToken {
    std::string access_token;
    std::optional<std::string> refresh_token;
    std::chrono::steady_clock::time_point expires_at;  // the access token is used only before this
};

struct EntraSignInError {
    struct Service {
        std::string message;
    };
    struct Expired {};  // the service no longer accepts the refresh token
    struct Cancelled {};
    struct TimedOut {};

    std::variant<Service, Expired, Cancelled, TimedOut> value;

    std::string display() const;
};

// Requested to end a browser sign-in; the sign-in's wait wakes at the request.
using CancelFlag = std::shared_ptr<lib::CancelEvent>;

// The Entra sign-in service; the network flows live with the connection transport.
class EntraSignIn {
  public:
    virtual ~EntraSignIn() = default;

    using Result = std::expected<EntraToken, EntraSignInError>;
    virtual Result password_grant(const EntraApp& app, std::string_view user,
                                  std::string_view password) = 0;
    virtual Result client_credentials_grant(const EntraApp& app,
                                            std::string_view client_secret) = 0;
    virtual Result refresh_token_grant(const EntraApp& app, std::string_view refresh_token) = 0;
    // Opens the browser and waits for the callback; a set cancel flag ends it as cancelled.
    virtual Result interactive_sign_in(const EntraApp& app,
                                       const std::optional<std::string>& login_hint,
                                       const CancelFlag& cancel) = 0;
};

struct EntraTokenRequest {
    std::string key;  // the record's id: names the cache entry and the credential-store entry
    EntraApp app;
    std::string user;    // trimmed; the login hint of the browser sign-in
    std::string secret;  // password or client secret; empty when there is none
    SqlServerAuth method = SqlServerAuth::Sql;
};

EntraTokenRequest entra_request(const StoredConnectionConfig& config,
                                const std::optional<std::string>& secret,
                                std::string_view default_client_id);

// The credential-store service and the account of a refresh token ("<key>:entra").
inline constexpr std::string_view kEntraCredentialService = "Velmo";
std::string entra_refresh_token_account(std::string_view key);

// One per connection manager, for the life of the process.
struct EntraTokenProvider {
    EntraTokenProvider(std::shared_ptr<EntraSignIn> sign_in,
                       std::shared_ptr<platform::CredentialStore> store)
        : sign_in(std::move(sign_in)), refresh_tokens(std::move(store)) {}

    std::shared_ptr<EntraSignIn> sign_in;
    std::shared_ptr<platform::CredentialStore> refresh_tokens;

    std::mutex cache_mutex;  // held for lookups and updates only, never across a network call
    std::map<std::string, EntraToken, std::less<>> cache;

    std::mutex pending_mutex;
    std::map<std::string, CancelFlag, std::less<>> pending;
    std::condition_variable registered;  // told of each pending sign-in (tests wait on it)

    std::mutex browser_lock;  // held for the whole of a browser sign-in
};

// The access token of the request: from the cache, or by a grant of the request's method. With
// `no_browser`, a browser sign-in that would be needed fails with the sign-in-expired message.
std::expected<std::string, db::driver::DbError> entra_access_token(EntraTokenProvider& provider,
                                                                   const EntraTokenRequest& request,
                                                                   bool no_browser);

// The cached access token while it is still valid.
std::optional<std::string> cached_entra_token(EntraTokenProvider& provider, std::string_view key);

// Drops the cached token, so the next attempt fetches a new one.
void forget_entra_token(EntraTokenProvider& provider, std::string_view key);

// A pending browser sign-in of one key; ending it removes the entry only while it still holds
// this registration's flag.
class EntraSignInRegistration {
  public:
    EntraSignInRegistration(EntraTokenProvider& provider, std::string key, CancelFlag flag);
    EntraSignInRegistration(const EntraSignInRegistration&) = delete;
    EntraSignInRegistration& operator=(const EntraSignInRegistration&) = delete;
    ~EntraSignInRegistration();

    const CancelFlag& cancel_flag() const { return flag_; }

  private:
    EntraTokenProvider& provider_;
    std::string key_;
    CancelFlag flag_;
};

std::unique_ptr<EntraSignInRegistration> register_entra_sign_in(EntraTokenProvider& provider,
                                                                std::string_view key);

// Ends the browser sign-in pending for the key, if one is; false when none was.
bool cancel_entra_sign_in(EntraTokenProvider& provider, std::string_view key);

}  // namespace velmo::storage
