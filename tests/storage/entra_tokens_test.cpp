/*
 * Drives Entra ID token handling against a scripted sign-in service and an in-memory credential
 * store. A request is answered from the provider's cache when a valid token is there; otherwise
 * the password and service principal methods call their grant, while the interactive method tries
 * a stored refresh token before the browser. New access tokens go into the cache and new refresh
 * tokens into the store, both filed under the connection's key. The last tests use a second thread
 * to check that browser sign-ins take turns and can be cancelled while they wait.
 */
#include "storage/entra_tokens.h"

#include <gtest/gtest.h>

#include <future>

#include "platform/credential_store.h"
#include "storage/secrets.h"

namespace velmo::storage {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The expiry is counted from now on the steady clock, so changes to the wall clock do not affect
// it. A negative duration makes a token that has already expired.
EntraToken token(std::string access, std::optional<std::string> refresh = std::nullopt,
                 Clock::duration valid_for = 1h) {
    return {std::move(access), std::move(refresh), Clock::now() + valid_for};
}

// A sign-in service whose answers the test sets; it records every call.
class FakeSignIn final : public EntraSignIn {
  public:
    // Until a test sets an answer the grant fails with "unset", so a call on a route the test did
    // not plan for shows up as an error.
    Result password = std::unexpected(EntraSignInError{EntraSignInError::Service{"unset"}});
    // Copies the member above, which works because members are initialised in the order of their
    // declaration; password has to stay first.
    Result client_credentials = password;
    Result refresh = password;
    Result interactive = password;
    std::function<void()> while_interactive;  // runs inside the browser sign-in

    // Guards the recorded values below, which sign-in threads write while the test thread may read
    // them. The prepared answers above are read without it, so tests set them before a call
    // starts.
    std::mutex mutex;
    std::vector<std::string> calls;
    std::optional<std::string> last_login_hint;
    std::string last_refresh_token;

    Result password_grant(const EntraApp& app, std::string_view user,
                          std::string_view pw) override {
        // Joins the arguments into one string, so that a single comparison checks the method
        // called, the app, the user and the password.
        note("password " + app.tenant + " " + app.client_id + " " + std::string(user) + " " +
             std::string(pw));
        return password;
    }
    Result client_credentials_grant(const EntraApp& app, std::string_view secret) override {
        note("client_credentials " + app.client_id + " " + std::string(secret));
        return client_credentials;
    }
    Result refresh_token_grant(const EntraApp&, std::string_view refresh_token) override {
        // Runs before the lock is taken, because note locks the same mutex and std::mutex cannot
        // be locked twice by one thread.
        note("refresh");
        std::lock_guard lock(mutex);
        last_refresh_token = refresh_token;
        return refresh;
    }
    Result interactive_sign_in(const EntraApp&, const std::optional<std::string>& hint,
                               const CancelFlag&) override {
        note("interactive");
        {
            std::lock_guard lock(mutex);
            last_login_hint = hint;
        }
        // Runs after the mutex has been released. A test may block in here for a while, and
        // taken_calls has to stay usable from other threads meanwhile.
        if (while_interactive) while_interactive();
        return interactive;
    }
    // Returns a copy made under the lock. The list itself is kept, so a test that wants to count
    // afresh clears calls itself.
    std::vector<std::string> taken_calls() {
        std::lock_guard lock(mutex);
        return calls;
    }

  private:
    void note(std::string call) {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(call));
    }
};

// Reads and removes as usual, fails every write.
class UnwritableStore final : public platform::CredentialStore {
  public:
    std::expected<std::optional<std::string>, platform::CredentialStoreError> read(
        std::string_view, std::string_view) override {
        // Writes fail here, so a read finds no entry; that counts as success and not as a store
        // error.
        return std::nullopt;
    }
    std::expected<void, platform::CredentialStoreError> write(std::string_view, std::string_view,
                                                              std::string_view) override {
        return std::unexpected(platform::CredentialStoreError{"locked"});
    }
    std::expected<void, platform::CredentialStoreError> remove(std::string_view,
                                                               std::string_view) override {
        return {};
    }
};

// GoogleTest builds a new fixture for each test, so the cache, the store and the recorded calls
// start out empty.
class EntraTokensTest : public ::testing::Test {
  protected:
    std::shared_ptr<FakeSignIn> service = std::make_shared<FakeSignIn>();
    std::shared_ptr<platform::InMemoryCredentialStore> store =
        std::make_shared<platform::InMemoryCredentialStore>();
    // Declared after the service and the store because it is initialised from them.
    EntraTokenProvider provider{service, store};

    // The fixed key "conn-1" decides both the cache entry and the store account "conn-1:entra"
    // that the helpers below use.
    static EntraTokenRequest request(SqlServerAuth method, std::string user = "me@example.com") {
        return {"conn-1", {"organizations", "app-id"}, std::move(user), "secret", method};
    }
    // Reads the raw entry, so a token that was split into pieces does not come back whole. value()
    // throws if the store fails, which keeps an error from passing for an absent token.
    std::optional<std::string> stored_refresh_token() {
        return store->read(kEntraCredentialService, "conn-1:entra").value();
    }
    void store_refresh_token(std::string_view value) {
        // A failed ASSERT leaves only this helper; the calling test carries on.
        ASSERT_TRUE(store->write(kEntraCredentialService, "conn-1:entra", value).has_value());
    }
};

TEST_F(EntraTokensTest, RequestComesFromTheRecordWithItsDefaults) {
    StoredConnectionConfig config;
    config.id = "id-7";
    config.name = "Renamed";  // the name plays no part: cache and credential entries follow the id
    config.user = "  me@example.com ";
    config.sqlserver = {SqlServerAuth::EntraServicePrincipal, " contoso.example ", "  "};
    // The blank client id falls back to the built-in app, the tenant and the user are trimmed, and
    // the missing password becomes an empty secret.
    auto r = entra_request(config, std::nullopt, "built-in-app");
    EXPECT_EQ(r.key, "id-7");
    EXPECT_EQ(r.app, (EntraApp{"contoso.example", "built-in-app"}));
    EXPECT_EQ(r.user, "me@example.com");
    EXPECT_EQ(r.secret, "");
    EXPECT_EQ(r.method, SqlServerAuth::EntraServicePrincipal);

    // The opposite mix: an absent tenant becomes "organizations", while the record's own client
    // id, once trimmed, wins over the built-in one.
    config.sqlserver = {SqlServerAuth::EntraPassword, std::nullopt, " my-app "};
    EXPECT_EQ(entra_request(config, "pw", "built-in-app").app,
              (EntraApp{"organizations", "my-app"}));
    EXPECT_EQ(entra_request(config, "pw", "built-in-app").secret, "pw");
    EXPECT_EQ(entra_refresh_token_account("id-7"), "id-7:entra");
}

TEST_F(EntraTokensTest, GrantsByMethodAndFilesTheToken) {
    service->password = token("from-password", "refresh-1");
    auto got = entra_access_token(provider, request(SqlServerAuth::EntraPassword), false);
    ASSERT_TRUE(got.has_value()) << got.error().display();
    EXPECT_EQ(*got, "from-password");
    EXPECT_EQ(service->taken_calls(),
              std::vector<std::string>{"password organizations app-id me@example.com secret"});
    EXPECT_EQ(stored_refresh_token(), "refresh-1");
    EXPECT_EQ(cached_entra_token(provider, "conn-1"), "from-password");

    // A valid cached token is answered without any call.
    service->calls.clear();
    // The request names another method, whose grant is still unset, yet it gets the password
    // token: the cache goes by connection key and not by method.
    EXPECT_EQ(entra_access_token(provider, request(SqlServerAuth::EntraServicePrincipal), true),
              "from-password");
    EXPECT_TRUE(service->taken_calls().empty());

    // Drops only the cached access token. The refresh token stays in the store, as the last check
    // of this test relies on.
    forget_entra_token(provider, "conn-1");
    EXPECT_EQ(cached_entra_token(provider, "conn-1"), std::nullopt);
    service->client_credentials = token("from-secret");
    // Forbidding the browser does not stop this grant, which needs no user.
    EXPECT_EQ(entra_access_token(provider, request(SqlServerAuth::EntraServicePrincipal), true),
              "from-secret");
    EXPECT_EQ(service->taken_calls(), std::vector<std::string>{"client_credentials app-id secret"});
    EXPECT_EQ(stored_refresh_token(), "refresh-1")
        << "a grant without a refresh token keeps the stored one";
}

TEST_F(EntraTokensTest, OtherMethodsAreRefusedWithoutAnyCall) {
    // Makes store access fail with its own message, so the exact error text expected below also
    // shows that the refusal comes before the store is asked.
    store->fail_with("must not be asked");
    for (auto method : {SqlServerAuth::Sql, SqlServerAuth::Windows, SqlServerAuth::Kerberos,
                        SqlServerAuth::EntraToken}) {
        auto got = entra_access_token(provider, request(method), false);
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error().display(),
                  "Connection failed: not a Microsoft Entra ID sign-in method")
            << json_name(method);
    }
    EXPECT_TRUE(service->taken_calls().empty());
}

TEST_F(EntraTokensTest, ExpiredTokenIsRefreshedWithoutTheBrowser) {
    {
        std::lock_guard lock(provider.cache_mutex);
        // Puts an entry that expired a second ago straight into the cache. The block ends before
        // the provider is called again, so the lock is not held across that call.
        provider.cache.insert_or_assign("conn-1", token("stale", std::nullopt, -1s));
    }
    // An expired entry is reported as if there were none.
    EXPECT_EQ(cached_entra_token(provider, "conn-1"), std::nullopt);
    store_refresh_token("refresh-old");
    service->refresh = token("fresh", "refresh-new");
    EXPECT_EQ(entra_access_token(provider, request(SqlServerAuth::EntraInteractive), true),
              "fresh");
    EXPECT_EQ(service->taken_calls(), std::vector<std::string>{"refresh"});
    EXPECT_EQ(service->last_refresh_token, "refresh-old");
    // The service handed out a new refresh token along with the access token, and it has to
    // replace the old one in the store.
    EXPECT_EQ(stored_refresh_token(), "refresh-new");
}

TEST_F(EntraTokensTest, LongRefreshTokenIsKeptInPiecesAndReadBackWhole) {
    // Longer than one store entry may hold, so that writing it has to use several entries.
    const std::string long_token(3000, 'r');
    service->interactive = token("first", long_token);
    ASSERT_EQ(entra_access_token(provider, request(SqlServerAuth::EntraInteractive), false),
              "first");
    EXPECT_NE(stored_refresh_token(), long_token) << "one entry holds at most one piece";
    EXPECT_EQ(credential_read(*store, kEntraCredentialService, "conn-1:entra").value(), long_token);

    {
        std::lock_guard lock(provider.cache_mutex);
        // Without this the next call would be answered with "first" from the cache and the stored
        // pieces would not be read.
        provider.cache.clear();
    }
    service->refresh = token("second", std::nullopt);
    EXPECT_EQ(entra_access_token(provider, request(SqlServerAuth::EntraInteractive), true),
              "second");
    // The service has to receive the joined token, not just its first piece.
    EXPECT_EQ(service->last_refresh_token, long_token);
}

TEST_F(EntraTokensTest, InteractiveOutcomes) {
    const auto expired = EntraSignInError{EntraSignInError::Expired{}};
    const std::string reconnect =
        "Connection failed: Microsoft Entra ID sign-in has expired; reconnect to sign in again";
    struct Case {
        const char* name;
        std::optional<std::string> refresh_token;  // stored before the call
        EntraSignIn::Result refresh;
        EntraSignIn::Result interactive;
        bool no_browser;
        std::string user;
        std::expected<std::string, std::string> expected;  // token or error display
        std::vector<std::string> calls;
    };
    // token("x") marks an answer that must not be reached. Only an expired refresh token leads on
    // to the browser, and only where the browser is allowed; a timeout ends the request at once
    // even though the browser was permitted. A cancelled sign-in is shown as "Query cancelled",
    // without the connection prefix.
    const Case cases[] = {
        {"no refresh token, no browser",
         std::nullopt,
         token("x"),
         token("x"),
         true,
         "me",
         std::unexpected(reconnect),
         {}},
        {"revoked refresh token, no browser",
         "r",
         std::unexpected(expired),
         token("x"),
         true,
         "me",
         std::unexpected(reconnect),
         {"refresh"}},
        {"revoked refresh token, browser",
         "r",
         std::unexpected(expired),
         token("browser"),
         false,
         "me",
         "browser",
         {"refresh", "interactive"}},
        {"refresh times out",
         "r",
         std::unexpected(EntraSignInError{EntraSignInError::TimedOut{}}),
         token("x"),
         false,
         "me",
         std::unexpected("Connection failed: Microsoft Entra ID sign-in timed out"),
         {"refresh"}},
        {"service message",
         std::nullopt,
         token("x"),
         std::unexpected(EntraSignInError{EntraSignInError::Service{"AADSTS50126: bad password"}}),
         false,
         "me",
         std::unexpected("Connection failed: Microsoft Entra ID: AADSTS50126: bad password"),
         {"interactive"}},
        {"cancelled by the user",
         std::nullopt,
         token("x"),
         std::unexpected(EntraSignInError{EntraSignInError::Cancelled{}}),
         false,
         "me",
         std::unexpected("Query cancelled"),
         {"interactive"}},
    };
    for (const auto& c : cases) {
        // Each case gets its own service, store and provider, since a token cached by one case
        // would answer the next without any call.
        auto fresh_service = std::make_shared<FakeSignIn>();
        auto fresh_store = std::make_shared<platform::InMemoryCredentialStore>();
        EntraTokenProvider p{fresh_service, fresh_store};
        if (c.refresh_token)
            (void)fresh_store->write(kEntraCredentialService, "conn-1:entra", *c.refresh_token);
        fresh_service->refresh = c.refresh;
        fresh_service->interactive = c.interactive;
        auto got =
            entra_access_token(p, request(SqlServerAuth::EntraInteractive, c.user), c.no_browser);
        if (c.expected) {
            ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().display();
            EXPECT_EQ(*got, *c.expected) << c.name;
        } else {
            ASSERT_FALSE(got.has_value()) << c.name;
            EXPECT_EQ(got.error().display(), c.expected.error()) << c.name;
        }
        EXPECT_EQ(fresh_service->taken_calls(), c.calls) << c.name;
        // Declared after the provider, so it is released before the provider and its mutex are
        // destroyed at the end of the pass.
        std::lock_guard lock(p.pending_mutex);
        EXPECT_TRUE(p.pending.empty()) << c.name << ": the registration ends with the sign-in";
    }
}

TEST_F(EntraTokensTest, LoginHintOnlyForAUser) {
    service->interactive = token("t");
    EXPECT_TRUE(entra_access_token(
        provider, request(SqlServerAuth::EntraInteractive, "me@example.com"), false));
    EXPECT_EQ(service->last_login_hint, "me@example.com");
    // Needed so that the second request reaches the browser again instead of the cache. The first
    // token brought no refresh token, so that route is closed too.
    forget_entra_token(provider, "conn-1");
    // An empty user has to arrive as no hint at all, not as an empty hint.
    EXPECT_TRUE(entra_access_token(provider, request(SqlServerAuth::EntraInteractive, ""), false));
    EXPECT_EQ(service->last_login_hint, std::nullopt);
}

TEST_F(EntraTokensTest, CredentialStoreFailures) {
    store->fail_with("no keyring daemon");
    // An unreadable store ends the request. Treating the error as "no refresh token" would open
    // the browser, and the empty call list below rules that out.
    auto got = entra_access_token(provider, request(SqlServerAuth::EntraInteractive), false);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().display(),
              "Connection failed: Keyring operation failed: no keyring daemon");
    EXPECT_TRUE(service->taken_calls().empty());

    // A refresh token that cannot be kept does not fail the sign-in.
    auto unwritable = std::make_shared<UnwritableStore>();
    EntraTokenProvider p{service, unwritable};
    service->password = token("t", "refresh");
    EXPECT_EQ(entra_access_token(p, request(SqlServerAuth::EntraPassword), false), "t");
    // The access token is cached even though its refresh token could not be stored.
    EXPECT_EQ(cached_entra_token(p, "conn-1"), "t");
}

TEST_F(EntraTokensTest, SecondBrowserRequestWaitsAndTakesTheFirstOnesToken) {
    std::promise<void> entered;
    std::promise<void> release;
    auto released = release.get_future().share();
    service->interactive = token("signed-in");
    // Holds the first sign-in inside the browser step until the test lets it go. A second run
    // would throw at set_value, because a promise can be fulfilled only once.
    service->while_interactive = [&, released] {
        entered.set_value();
        released.wait();
    };
    auto first = std::async(std::launch::async, [&] {
        return entra_access_token(provider, request(SqlServerAuth::EntraInteractive), false);
    });
    // Makes sure that the first request is already in the browser before the second one starts;
    // otherwise either of them could get there first.
    entered.get_future().wait();
    auto second = std::async(std::launch::async, [&] {
        return entra_access_token(provider, request(SqlServerAuth::EntraInteractive), false);
    });
    // EXPECT and not ASSERT: returning from here would leave the first sign-in blocked, and the
    // destructor of its future would wait for it without end.
    EXPECT_EQ(second.wait_for(100ms), std::future_status::timeout)
        << "the second waits for the browser lock";
    release.set_value();
    EXPECT_EQ(first.get(), "signed-in");
    EXPECT_EQ(second.get(), "signed-in");
    // One recorded call shows that the second request, once it had the lock, took the token the
    // first had filed and did not sign in again.
    EXPECT_EQ(service->taken_calls(), std::vector<std::string>{"interactive"});
}

TEST_F(EntraTokensTest, CancelledWhileWaitingForTheBrowserLock) {
    std::unique_lock browser(provider.browser_lock);  // another sign-in holds the browser
    auto waiting = std::async(std::launch::async, [&] {
        return entra_access_token(provider, request(SqlServerAuth::EntraInteractive), false);
    });
    CancelFlag flag;
    {
        std::unique_lock lock(provider.pending_mutex);
        // The predicate also covers a registration made before the wait begins, and the 30 second
        // limit keeps a missing one from hanging the wait.
        provider.registered.wait_for(lock, 30s,
                                     [&] { return provider.pending.contains("conn-1"); });
        // Looked up again because the wait may have timed out; the flag then stays empty and the
        // assertion below reports it. The copied flag can still be used after the mutex is
        // released.
        if (auto it = provider.pending.find("conn-1"); it != provider.pending.end())
            flag = it->second;
    }
    ASSERT_TRUE(flag) << "the waiting sign-in is registered";
    // Cancel first, then free the browser. In the other order the waiting sign-in could take the
    // lock and start before it saw the request.
    flag->request();
    browser.unlock();
    auto got = waiting.get();
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(got.error().is_cancelled());
    EXPECT_TRUE(service->taken_calls().empty());
}

TEST_F(EntraTokensTest, RegistrationRemovesOnlyItsOwnFlag) {
    auto first = register_entra_sign_in(provider, "k");
    auto second = register_entra_sign_in(provider, "k");
    // Both registrations share one key and the second has replaced the first one's flag. Ending
    // the first must leave that newer flag alone, or the running sign-in could no longer be
    // cancelled.
    first.reset();
    {
        std::lock_guard lock(provider.pending_mutex);
        ASSERT_EQ(provider.pending.count("k"), 1u);
        EXPECT_EQ(provider.pending.at("k"), second->cancel_flag());
    }
    // Ended before the lock is taken, since ending a registration changes the pending map that the
    // mutex guards.
    second.reset();
    std::lock_guard lock(provider.pending_mutex);
    EXPECT_TRUE(provider.pending.empty());
}

}  // namespace
}  // namespace velmo::storage
