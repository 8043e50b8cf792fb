// SQL Server connections that sign in with Entra ID through the stand-in identity platform, which
// hands out the one token the TDS test server takes, or with that token itself: the password,
// client secret or token whose keyring entry is gone is asked for as every other engine's is, and
// a typed one that is refused is asked for again.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <optional>

#include "engine_wiring/engine_openers.h"
#include "entra/identity_server.h"
#include "entra/sign_in_service.h"
#include "platform/credential_store.h"
#include "servers/test_servers.h"
#include "storage/connection_manager.h"
#include "storage/driver_opening.h"
#include "storage/temp_folder.h"
#include "ui/connect_flow/connect_flow.h"

namespace velmo::ui::connect_flow {
namespace {

using storage::SecretKind;
using storage::SqlServerAuth;

// Gives each test its own identity server, credential store and connection manager. The tests here
// never put an entry into the store themselves, so a record that expects a saved secret finds none
// until a session secret is set.
class EntraLostSecret : public ::testing::Test {
  protected:
    void SetUp() override {
        VELMO_REQUIRE_SERVER(tds, test_servers::tds());
        tds_ = tds;
        ::setenv("VELMO_IDENTITY_ACCESS_TOKEN", tds_.access_token.c_str(), 1);
        // The server has to start while the variable holds the TDS server's token, since that is
        // how it learns which token to hand out. The variable is removed right after, so later
        // code in the process does not see it. The member is optional because this token is known
        // only once SetUp runs.
        identity_.emplace();
        ::unsetenv("VELMO_IDENTITY_ACCESS_TOKEN");
        ASSERT_TRUE(identity_->running());
        storage::ConnectionManagerServices services;
        services.credentials = store_;
        services.openers =
            std::make_shared<const storage::EngineOpeners>(engine_wiring::engine_openers());
        // The token provider gets the same store as the manager, so both look for secrets in one
        // place.
        services.sign_in = std::make_shared<storage::EntraTokenProvider>(
            std::make_shared<entra::EntraService>(identity_->endpoints), store_);
        manager_ = std::make_unique<storage::ConnectionManager>(folder_ / "connections.json",
                                                                std::move(services));
    }

    // Builds a record that is complete for its sign-in method, which lets a test spoil one field
    // and know the cause of the refusal. The process id in the id keeps test processes running at
    // the same time apart.
    storage::StoredConnectionConfig record(const std::string& id, SqlServerAuth auth) const {
        storage::StoredConnectionConfig r;
        r.id = id + "-" + std::to_string(::getpid());
        r.name = r.id;
        r.kind = storage::DbKind::SqlServer;
        r.host = tds_.host;
        r.port = static_cast<std::uint16_t>(tds_.tls_port);
        r.database = tds_.database;
        r.sqlserver.auth = auth;
        r.sqlserver.tenant = "contoso.com";
        r.sqlserver.client_id = "app-1";
        // A service principal or a ready token signs in without a user name, so the field stays
        // unset for them.
        if (auth == SqlServerAuth::EntraPassword) r.user = "alice@example.com";
        return r;
    }

    struct Case {
        std::string name;
        SqlServerAuth auth;
        std::string secret;
        std::string refusal;  // in the failure's text when a wrong one is typed
    };
    // The access token goes to the TDS server itself, which refuses a wrong one.
    std::vector<Case> cases() const {
        // The first two refusals come from the identity platform and the third from the database
        // server. The password holds characters with a meaning in form data: sent unescaped,
        // "pa&ss=w+rd" would end at "pa", so the successful sign-in also covers its encoding.
        return {{"entra-password", SqlServerAuth::EntraPassword, "pa&ss=w+rd", "AADSTS50126"},
                {"entra-client-secret", SqlServerAuth::EntraServicePrincipal, "s3cret",
                 "AADSTS7000215"},
                {"entra-token", SqlServerAuth::EntraToken, tds_.access_token, "(error 18456)"}};
    }

    test_servers::TdsServer tds_;
    std::optional<entra::test::IdentityServer> identity_;
    storage::testing::TempFolder folder_;
    std::shared_ptr<platform::InMemoryCredentialStore> store_ =
        std::make_shared<platform::InMemoryCredentialStore>();
    // Declared last and so destroyed first, while the store, the folder and the identity server
    // still exist.
    std::unique_ptr<storage::ConnectionManager> manager_;
};

// Through the connect flow, and straight through the manager as the AI service and the dialogs
// open their drivers.
TEST_F(EntraLostSecret, TheSecretWhoseEntryIsGoneIsAskedForAndTheTypedOneOpens) {
    using Open = std::function<std::expected<void, storage::StorageError>(
        const storage::StoredConnectionConfig&)>;
    // Brings both entry points to one signature, so the same checks can run on either.
    struct Way {
        const char* name;
        Open open;
    };
    const Way ways[] = {
        {"connect flow", [&](const auto& r) { return open_and_probe(*manager_, r); }},
        {"manager",
         [&](const auto& r) -> std::expected<void, storage::StorageError> {
             // The driver itself is dropped at the end of the lambda; just success or the error is
             // passed on.
             auto driver = storage::open_logged_driver(*manager_, r);
             if (!driver) return std::unexpected(std::move(driver.error()));
             return {};
         }},
    };
    for (const auto& way : ways) {
        for (const auto& c : cases()) {
            SCOPED_TRACE(std::string(way.name) + ": " + c.name);
            // The id includes the way and the case, so the 2 × 3 = 6 rounds use different ids and
            // a secret typed in one cannot serve another.
            const auto r = record(c.name + "-" + way.name, c.auth);
            const auto first = way.open(r);
            ASSERT_FALSE(first) << "opened without its secret";
            const auto* asked =
                std::get_if<storage::StorageError::NeedSecret>(&first.error().value);
            ASSERT_NE(asked, nullptr) << first.error().display();
            // The kind is the same for a password, a client secret and an access token, so one
            // prompt and one session entry serve all three.
            EXPECT_EQ(asked->kind, SecretKind::DatabasePassword);
            // The record does not ask each time, so a missing secret counts as lost, and the
            // message says that the keyring had none.
            EXPECT_TRUE(asked->lost);
            EXPECT_EQ(first.error().display(),
                      "No saved database password was found in the system keyring");

            // Stands for the user's answer to the prompt. The same record is then opened again
            // with nothing else changed.
            manager_->set_session_secret(r.id, SecretKind::DatabasePassword, c.secret);
            const auto typed = way.open(r);
            EXPECT_TRUE(typed) << typed.error().display();
            manager_->disconnect(r.id);
        }
    }
}

TEST_F(EntraLostSecret, ATypedSecretThatIsRefusedIsAskedForAgain) {
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.name);
        auto r = record(c.name + "-typed", c.auth);
        // Asking each time makes a missing secret expected, which is why the later request must
        // not be marked as lost.
        r.ask_password = true;
        manager_->set_session_secret(r.id, SecretKind::DatabasePassword, c.secret + "-wrong");
        const auto refused = open_and_probe(*manager_, r);
        ASSERT_FALSE(refused);
        // The first try must report the refusal itself, not a request for a secret, so the user
        // learns why it failed.
        EXPECT_TRUE(refused.error().is<storage::StorageError::Database>())
            << refused.error().display();
        EXPECT_NE(refused.error().display().find(c.refusal), std::string::npos)
            << refused.error().display();

        // Nothing is set between the two tries. A request for the secret here shows that the
        // refused one was forgotten; had it been kept, this try would end in the same refusal.
        const auto again = open_and_probe(*manager_, r);
        ASSERT_FALSE(again);
        const auto* asked = std::get_if<storage::StorageError::NeedSecret>(&again.error().value);
        ASSERT_NE(asked, nullptr) << again.error().display();
        EXPECT_FALSE(asked->lost);
    }
}

// A record that cannot sign in says what is wrong at once: no prompt for a secret that could not
// help, whether its entry is gone or it is asked for each time, and nothing sent to the platform.
TEST_F(EntraLostSecret, AnIncompleteRecordIsRefusedBeforeItsSecretIsAskedFor) {
    // spoil changes one field of an otherwise complete record, and refusal is the full text
    // expected for it.
    struct Broken {
        const char* name;
        SqlServerAuth auth;
        std::function<void(storage::StoredConnectionConfig&)> spoil;
        std::string refusal;
    };
    // Covers fields that are unset and fields holding a single space, which must count as missing
    // too. The last two tenants are filled in but malformed, and their text is quoted back in the
    // message.
    const Broken broken[] = {
        {"service principal without tenant", SqlServerAuth::EntraServicePrincipal,
         [](auto& r) { r.sqlserver.tenant.reset(); },
         "The tenant is required for service principal sign-in: enter the directory (tenant) ID "
         "or a domain such as contoso.onmicrosoft.com"},
        {"service principal without client id", SqlServerAuth::EntraServicePrincipal,
         [](auto& r) { r.sqlserver.client_id = " "; },
         "The Entra application (client) ID is required for service principal sign-in"},
        {"password without application id", SqlServerAuth::EntraPassword,
         [](auto& r) { r.sqlserver.client_id.reset(); },
         "The Entra application (client) ID is required for Microsoft Entra ID sign-in: enter the "
         "ID of the application your organization registered for it"},
        {"password without user", SqlServerAuth::EntraPassword, [](auto& r) { r.user = " "; },
         "The Entra user name is required for password sign-in"},
        {"authority URL as tenant", SqlServerAuth::EntraPassword,
         [](auto& r) { r.sqlserver.tenant = "https://login.microsoftonline.com/contoso.com"; },
         "The tenant \"https://login.microsoftonline.com/contoso.com\" is not a directory (tenant) "
         "ID or a domain: enter it alone, such as contoso.onmicrosoft.com, not a sign-in URL"},
        {"tenant with a path", SqlServerAuth::EntraServicePrincipal,
         [](auto& r) { r.sqlserver.tenant = "contoso.com/v2.0"; },
         "The tenant \"contoso.com/v2.0\" is not a directory (tenant) ID or a domain: enter it "
         "alone, such as contoso.onmicrosoft.com, not a sign-in URL"},
    };
    // Taken before the loops and compared after them, so one request from any of the 6 × 2 × 2 =
    // 24 attempts would show.
    const auto before = identity_->requests();
    for (const auto& b : broken) {
        for (const bool ask_each_time : {false, true}) {
            SCOPED_TRACE(std::string(b.name) + (ask_each_time ? ", asked each time" : ", lost"));
            // Records spoiled in different ways share an id within a mode. No secret is set for
            // these ids, so there is none to carry over from one round to the next.
            auto r = record(std::string("broken-") + (ask_each_time ? "ask" : "lost"), b.auth);
            b.spoil(r);
            r.ask_password = ask_each_time;
            const auto through_manager = [&]() -> std::expected<void, storage::StorageError> {
                auto driver = storage::open_logged_driver_for_database(*manager_, r, tds_.database);
                if (!driver) return std::unexpected(std::move(driver.error()));
                return {};
            };
            // Both attempts are made while the list is built, before the first result is checked.
            for (const auto& opened : {open_and_probe(*manager_, r), through_manager()}) {
                ASSERT_FALSE(opened);
                // A plain message, as opposed to NeedSecret, means that no prompt would be shown
                // for a record that a secret cannot help.
                EXPECT_TRUE(opened.error().is<storage::StorageError::Message>())
                    << opened.error().display();
                EXPECT_EQ(opened.error().display(), b.refusal);
            }
        }
    }
    EXPECT_EQ(identity_->requests(), before);
}

}  // namespace
}  // namespace velmo::ui::connect_flow
