// A sign-in refused without the secret the keyring was to give reads the keyring once for it:
// what that read found (no entry, or no keyring at all) is what the refusal reports, and a
// missing keyring's message names the secret the sign-in needed.

#include <gtest/gtest.h>

#include <filesystem>

#include "engine_wiring/engine_openers.h"
#include "platform/credential_store.h"
#include "servers/stored_records.h"
#include "servers/test_servers.h"
#include "storage/connection_manager.h"
#include "storage/secrets.h"
#include "storage/temp_folder.h"
#include "ui/connect_flow/connect_flow.h"

namespace velmo::ui::connect_flow {
namespace {

using storage::DbKind;
using storage::SecretKind;
using storage::StoredConnectionConfig;

// A keyring holding the given entries, or none that answers at all; it counts its reads.
class CountingKeyring final : public platform::CredentialStore {
  public:
    // With answers false every call fails with the missing() error. With true the calls go to an
    // in-memory store that starts empty, and since the test writes nothing to it, each lookup
    // succeeds and finds no entry.
    explicit CountingKeyring(bool answers) : answers_(answers) {}

    std::expected<std::optional<std::string>, platform::CredentialStoreError> read(
        std::string_view service, std::string_view account) override {
        // Counted before the answers_ check, so a read that fails for want of a keyring counts
        // too; the expected counts of the NoKeyring run rest on this.
        ++reads;
        if (!answers_) return std::unexpected(missing());
        return entries_.read(service, account);
    }
    std::expected<void, platform::CredentialStoreError> write(std::string_view service,
                                                              std::string_view account,
                                                              std::string_view secret) override {
        if (!answers_) return std::unexpected(missing());
        return entries_.write(service, account, secret);
    }
    std::expected<void, platform::CredentialStoreError> remove(std::string_view service,
                                                               std::string_view account) override {
        if (!answers_) return std::unexpected(missing());
        return entries_.remove(service, account);
    }

    // Public so the test can zero it before each attempt. Writes and removals leave it alone.
    int reads = 0;

  private:
    // The trailing true marks the error as "no keyring" rather than "a keyring that failed". The
    // text comes back word for word at the end of the message the test compares, so the two must
    // change together.
    static platform::CredentialStoreError missing() {
        return {"The name org.freedesktop.secrets was not provided by any .service files", true};
    }
    bool answers_;
    platform::InMemoryCredentialStore entries_;
};

// The parameter picks the keyring: true for one that answers but holds no entry, false for one
// that does not answer at all.
class KeyringReads : public ::testing::TestWithParam<bool> {
  protected:
    // Builds the manager on the first call and returns the same one afterwards, so all cases and
    // attempts of a test share its state. The keyring is handed over as a shared pointer, which
    // lets the test go on reading the counter while the manager uses it.
    storage::ConnectionManager& manager() {
        if (!manager_) {
            storage::ConnectionManagerServices services;
            services.credentials = keyring;
            services.openers =
                std::make_shared<const storage::EngineOpeners>(engine_wiring::engine_openers());
            services.known_hosts_path = known_hosts;
            manager_ = std::make_unique<storage::ConnectionManager>(folder / "connections.json",
                                                                    std::move(services));
        }
        return *manager_;
    }
    // Sets only the address, the user and a name equal to the id; database, TLS, tunnel and Redis
    // settings keep their defaults until a case changes them.
    static StoredConnectionConfig server(std::string id, DbKind kind, const std::string& host,
                                         int port, std::string user) {
        StoredConnectionConfig r;
        r.id = std::move(id);
        r.name = r.id;
        r.kind = kind;
        r.host = host;
        r.port = static_cast<std::uint16_t>(port);
        r.user = std::move(user);
        return r;
    }

    // Declaration order matters: known_hosts is built from folder, so folder comes first. The
    // manager is declared last and is therefore destroyed first, while the folder it was given a
    // path in still exists.
    storage::testing::TempFolder folder;
    std::filesystem::path known_hosts = folder / "known_hosts";
    std::shared_ptr<CountingKeyring> keyring = std::make_shared<CountingKeyring>(GetParam());

  private:
    std::unique_ptr<storage::ConnectionManager> manager_;
};

TEST_P(KeyringReads, ARefusedSignInReadsTheKeyringOnceForTheSecretItNeeded) {
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    VELMO_REQUIRE_SERVER(sentinel, test_servers::sentinel());
    VELMO_REQUIRE_SERVER(ssh, test_servers::ssh());
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    // Puts the SSH server's known hosts at the path the manager is given, before the first
    // manager() call, so the tunnel case can get as far as the sign-in.
    std::filesystem::copy_file(ssh.known_hosts_file, known_hosts);
    const bool answers = GetParam();

    // The read counts follow from how many secrets an attempt looks up. An answering keyring costs
    // two reads for each missing secret and an absent one costs a single read, as the first error
    // ends that lookup. One secret gives 2 or 1, two secrets give 4 or 2. Reading again just to
    // explain the refusal would push the count up, for maria from 2 to 4.
    struct Case {
        StoredConnectionConfig record;
        SecretKind needed;
        std::string label;  // the secret, as the missing keyring's message names it
        int reads;          // of the keyring, for an attempt
    };
    std::vector<Case> cases;
    auto maria_record =
        server("maria", DbKind::MariaDb, maria.host, maria.port, maria.native_password.user);
    maria_record.database = maria.database;
    // A read that finds no entry looks under the current name, then the older one.
    cases.push_back({maria_record, SecretKind::DatabasePassword, "password", answers ? 2 : 1});
    auto sentinel_record =
        server("sentinel", DbKind::Redis, sentinel.host, sentinel.port, std::string());
    sentinel_record.redis.mode = storage::RedisMode::Sentinel;
    sentinel_record.redis.master_name = sentinel.master_name;
    // Gives the Sentinel a password of its own, apart from the data password, so this record has
    // two secrets and the one reported must be the Sentinel's.
    sentinel_record.redis.sentinel_auth = storage::SentinelAuth::Separate;
    // The data password is read before the Sentinel refuses the sign-in.
    cases.push_back(
        {sentinel_record, SecretKind::SentinelPassword, "Sentinel password", answers ? 4 : 2});
    auto tunnelled = server("pg-ssh", DbKind::Postgres, pg.host, pg.port, pg.user);
    tunnelled.database = pg.database;
    tunnelled.ssl.mode = storage::SslMode::Disabled;
    // The empty braces list no private key, so the secret this tunnel lacks is the SSH password.
    tunnelled.ssh =
        storage::SshConfig{ssh.host, static_cast<std::uint16_t>(ssh.port), ssh.user, {}, false};
    // The database password is read before the tunnel that refuses the sign-in.
    cases.push_back(
        {tunnelled, SecretKind::SshSecret, "SSH password or passphrase", answers ? 4 : 2});

    for (const auto& c : cases) {
        SCOPED_TRACE(c.record.id);
        // The second attempt must cost and report the same as the first: what one attempt found is
        // not remembered in place of reading the keyring again.
        for (int attempt = 1; attempt <= 2; ++attempt) {
            SCOPED_TRACE(attempt);
            // Makes the count that of this attempt alone; without it the second attempt for maria
            // would show 4 instead of 2.
            keyring->reads = 0;
            const auto opened = open_and_probe(manager(), c.record);
            ASSERT_FALSE(opened) << "signed in without the secret";
            EXPECT_EQ(keyring->reads, c.reads);
            const auto said = opened.error().display();
            if (answers) {
                // The pointer refers into opened, so it is valid only as long as this attempt's
                // result.
                const auto* asked =
                    std::get_if<storage::StorageError::NeedSecret>(&opened.error().value);
                ASSERT_TRUE(asked) << said;
                EXPECT_EQ(asked->kind, c.needed);
                // The flag tells a secret that was expected in the keyring and not found there
                // from one that is simply asked for.
                EXPECT_TRUE(asked->lost);
                continue;
            }
            EXPECT_TRUE(opened.error().keyring_unavailable()) << said;
            // Compares the whole message, not a part of it: a fixed lead, the label of the needed
            // secret, then the keyring's own error. For pg-ssh the middle reads "so the saved SSH
            // password or passphrase cannot be read or stored", which shows that the tunnel's
            // secret is named and not the database password that was read before it.
            EXPECT_EQ(said,
                      "The keyring is not available (no Secret Service answers on this desktop), "
                      "so the saved " +
                          c.label +
                          " cannot be read or stored: The name org.freedesktop.secrets was not "
                          "provided by any .service files");
        }
        manager().disconnect(c.record.id);
    }
}

// Bool() runs the test for false and for true, and the name function turns these into NoKeyring
// and WithoutTheEntry.
INSTANTIATE_TEST_SUITE_P(Keyrings, KeyringReads, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "WithoutTheEntry" : "NoKeyring");
                         });

}  // namespace
}  // namespace velmo::ui::connect_flow
