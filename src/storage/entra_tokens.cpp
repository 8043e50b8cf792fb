/*
 * Gets an access token for a SQL Server connection: a valid cached one first, else a grant chosen
 * by the request's sign-in method. The interactive method tries a stored refresh token and turns
 * to the browser only when there is none or the service reports it expired. A token won by a grant
 * goes through keep, which files it for later calls. The cache and the pending sign-ins each have
 * their own mutex, held for short map work, while browser_lock spans a whole browser sign-in.
 */
#include "storage/entra_tokens.h"

#include "lib/i18n.h"
#include "storage/secrets.h"
#include "storage/storage_error.h"
#include "storage/text_trim.h"

namespace velmo::storage {
namespace {

using db::driver::DbError;

std::string trimmed(std::string_view text) {
    return std::string(trim_white_space(text));
}

// Text of nothing but white space counts as absent: with the fallback "organizations", "  " gives
// "organizations" and " my-tenant " gives "my-tenant".
std::string trimmed_or(const std::optional<std::string>& text, std::string_view fallback) {
    std::string value = text ? trimmed(*text) : std::string();
    return value.empty() ? std::string(fallback) : value;
}

// A cancelled sign-in keeps its own error kind, so callers can tell it from a failure; the other
// outcomes become connection errors that carry the display text.
DbError sign_in_failure(const EntraSignInError& error) {
    if (std::holds_alternative<EntraSignInError::Cancelled>(error.value))
        return DbError::cancelled();
    return DbError::connection(error.display());
}

bool is_expired(const EntraSignInError& error) {
    return std::holds_alternative<EntraSignInError::Expired>(error.value);
}

std::optional<std::string> valid_cached(EntraTokenProvider& provider, std::string_view key) {
    std::lock_guard lock(provider.cache_mutex);
    auto it = provider.cache.find(key);
    // The expiry moment itself is already too late: a token that expires at t is handed out before
    // t, not at t. An expired entry stays in the map until a new token replaces it or it is
    // forgotten.
    if (it == provider.cache.end() || std::chrono::steady_clock::now() >= it->second.expires_at)
        return std::nullopt;
    return it->second.access_token;
}

// Files a new token: its refresh token in the credential store (a failure only costs a sign-in
// at the next start), the token in the cache.
std::string keep(EntraTokenProvider& provider, const std::string& key, EntraToken token) {
    if (token.refresh_token && provider.refresh_tokens) {
        // Refresh tokens can outgrow one credential entry, so they take the chunked form too.
        (void)credential_write(*provider.refresh_tokens, kEntraCredentialService,
                               entra_refresh_token_account(key), *token.refresh_token);
    }
    // Copied before the token is moved into the cache below. The credential store was written
    // before the mutex is taken, so a slow store does not hold up cache lookups.
    std::string access = token.access_token;
    std::lock_guard lock(provider.cache_mutex);
    provider.cache.insert_or_assign(key, std::move(token));
    return access;
}

std::expected<std::string, DbError> kept_or_failure(EntraTokenProvider& provider,
                                                    const std::string& key,
                                                    EntraSignIn::Result result) {
    if (!result) return std::unexpected(sign_in_failure(result.error()));
    return keep(provider, key, std::move(*result));
}

std::expected<std::string, DbError> browser_sign_in(EntraTokenProvider& provider,
                                                    const EntraTokenRequest& request) {
    // Registered before the wait for browser_lock, so cancel_entra_sign_in can also reach a caller
    // still queued behind another sign-in. Such a request is noticed at the check right after the
    // lock is taken, before a browser opens.
    auto registration = register_entra_sign_in(provider, request.key);
    std::unique_lock browser(provider.browser_lock);
    if (registration->cancel_flag()->requested()) return std::unexpected(DbError::cancelled());
    // A sign-in that held the lock before may have brought the token this caller waits for.
    if (auto token = valid_cached(provider, request.key)) return *token;
    std::optional<std::string> hint;
    if (!request.user.empty()) hint = request.user;
    auto result =
        provider.sign_in->interactive_sign_in(request.app, hint, registration->cancel_flag());
    // Takes the entry out of the pending map as soon as the browser flow is over, so a later
    // cancel finds nothing to end and returns false while the token is being filed.
    registration.reset();
    return kept_or_failure(provider, request.key, std::move(result));
}

std::expected<std::string, DbError> interactive(EntraTokenProvider& provider,
                                                const EntraTokenRequest& request, bool no_browser) {
    std::optional<std::string> refresh_token;
    if (provider.refresh_tokens) {
        auto stored = credential_read(*provider.refresh_tokens, kEntraCredentialService,
                                      entra_refresh_token_account(request.key));
        // A store that cannot be read ends the attempt; a readable store without an entry leaves
        // refresh_token empty and goes on towards the browser.
        if (!stored) return std::unexpected(DbError::connection(stored.error().display()));
        refresh_token = std::move(*stored);
    }
    if (refresh_token) {
        auto refreshed = provider.sign_in->refresh_token_grant(request.app, *refresh_token);
        // When the grant brings no new refresh token, keep writes nothing to the store and the
        // stored one stays in use.
        if (refreshed) return keep(provider, request.key, std::move(*refreshed));
        // Only Expired falls through to a new sign-in. After a timeout or a service error the
        // stored token may still be good, so the error is returned and no browser opens.
        if (!is_expired(refreshed.error()))
            return std::unexpected(sign_in_failure(refreshed.error()));
    }
    // Tested only here, so a no_browser caller can still be served by the cache or by a refresh
    // grant.
    if (no_browser)
        return std::unexpected(
            DbError::connection(lib::i18n::t("connection.storage.entra_sign_in_expired")));
    return browser_sign_in(provider, request);
}

}  // namespace

EntraApp entra_app(const std::optional<std::string>& tenant,
                   const std::optional<std::string>& client_id,
                   std::string_view default_client_id) {
    return {trimmed_or(tenant, "organizations"), trimmed_or(client_id, default_client_id)};
}

std::string EntraSignInError::display() const {
    // One overload per alternative: std::visit does not compile if an alternative is added to the
    // variant without a text here.
    struct Text {
        std::string operator()(const Service& s) const {
            return "Microsoft Entra ID: " + s.message;
        }
        std::string operator()(const Expired&) const {
            return "Microsoft Entra ID sign-in has expired, sign in again";
        }
        std::string operator()(const Cancelled&) const {
            return "Microsoft Entra ID sign-in was cancelled";
        }
        std::string operator()(const TimedOut&) const {
            return "Microsoft Entra ID sign-in timed out";
        }
    };
    return std::visit(Text{}, value);
}

// The user is trimmed but the secret is passed on exactly as given, since white space can be part
// of a password. An absent secret becomes an empty string.
EntraTokenRequest entra_request(const StoredConnectionConfig& config,
                                const std::optional<std::string>& secret,
                                std::string_view default_client_id) {
    return {config.id,
            entra_app(config.sqlserver.tenant, config.sqlserver.client_id, default_client_id),
            trimmed(config.user), secret.value_or(std::string()), config.sqlserver.auth};
}

std::string entra_refresh_token_account(std::string_view key) {
    return std::string(key) + ":entra";
}

std::expected<std::string, DbError> entra_access_token(EntraTokenProvider& provider,
                                                       const EntraTokenRequest& request,
                                                       bool no_browser) {
    // The cache is looked up by key alone, whatever the method, user or secret. After those change
    // under the same id, the old token is served until it expires or forget_entra_token drops it.
    if (auto token = valid_cached(provider, request.key)) return *token;
    switch (request.method) {
        case SqlServerAuth::EntraPassword:
            return kept_or_failure(
                provider, request.key,
                provider.sign_in->password_grant(request.app, request.user, request.secret));
        case SqlServerAuth::EntraServicePrincipal:
            return kept_or_failure(
                provider, request.key,
                provider.sign_in->client_credentials_grant(request.app, request.secret));
        case SqlServerAuth::EntraInteractive:
            return interactive(provider, request, no_browser);
        default:
            return std::unexpected(DbError::connection("not a Microsoft Entra ID sign-in method"));
    }
}

std::optional<std::string> cached_entra_token(EntraTokenProvider& provider, std::string_view key) {
    return valid_cached(provider, key);
}

// Leaves the stored refresh token alone, so the next interactive request can still renew without a
// browser. A key with no entry is a no-op.
void forget_entra_token(EntraTokenProvider& provider, std::string_view key) {
    std::lock_guard lock(provider.cache_mutex);
    if (auto it = provider.cache.find(key); it != provider.cache.end()) provider.cache.erase(it);
}

// Holds the provider by reference, so the provider must outlive the registration.
EntraSignInRegistration::EntraSignInRegistration(EntraTokenProvider& provider, std::string key,
                                                 CancelFlag flag)
    : provider_(provider), key_(std::move(key)), flag_(std::move(flag)) {}

EntraSignInRegistration::~EntraSignInRegistration() {
    std::lock_guard lock(provider_.pending_mutex);
    auto it = provider_.pending.find(key_);
    // A second registration of the same key replaces the flag in the map. Comparing flags keeps
    // the end of the first one from removing the entry of the second.
    if (it != provider_.pending.end() && it->second == flag_) provider_.pending.erase(it);
}

std::unique_ptr<EntraSignInRegistration> register_entra_sign_in(EntraTokenProvider& provider,
                                                                std::string_view key) {
    auto flag = std::make_shared<lib::CancelEvent>();
    {
        std::lock_guard lock(provider.pending_mutex);
        provider.pending.insert_or_assign(std::string(key), flag);
    }
    // Notified after the entry is in the map and the mutex is free, so a woken waiter finds the
    // entry and can lock at once.
    provider.registered.notify_all();
    return std::make_unique<EntraSignInRegistration>(provider, std::string(key), std::move(flag));
}

// Copies the shared flag under the lock and requests it outside. The copy keeps the event alive if
// the registration ends in between. True means that a request was made, not that the sign-in ended
// as cancelled.
bool cancel_entra_sign_in(EntraTokenProvider& provider, std::string_view key) {
    CancelFlag flag;
    {
        std::lock_guard lock(provider.pending_mutex);
        if (auto it = provider.pending.find(key); it != provider.pending.end()) flag = it->second;
    }
    if (!flag) return false;
    flag->request();
    return true;
}

}  // namespace velmo::storage
