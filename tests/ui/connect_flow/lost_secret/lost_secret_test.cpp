// A connection that keeps its secrets in the keyring, whose entries are gone since (a reset
// keyring, a connection file from another machine): connecting asks for the missing secret and
// says why, on every engine that signs in, instead of failing with the server's refusal of none.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "engine_wiring/wired_manager.h"
#include "servers/stored_records.h"
#include "servers/test_servers.h"
#include "storage/secrets.h"
#include "ui/connect_flow/connect_flow.h"

namespace velmo::ui::connect_flow {
namespace {

using storage::DbKind;
using storage::SecretKind;
using storage::StoredConnectionConfig;

// Opens stored connections against real servers while some of their secrets are absent from the
// keyring, and checks which kind of error comes back. Entries a case still has are written with
// keep() before connecting; the absent one is simply never written. A test then plays the prompt
// by handing the manager a session secret and opening again. The manager carries stored entries
// and session secrets from one case to the next, so each record needs an id of its own.
class LostSecret : public engine_wiring::testing::WiredManagerTest {
  protected:
    // Stores the secret under the entry name made from the record's id and the kind. The assertion
    // returns only from this helper, so after a failed write the calling loop still goes on to
    // connect.
    void keep(const StoredConnectionConfig& r, SecretKind kind, const std::string& secret) {
        ASSERT_TRUE(manager().store_secret(storage::secret_entry_name(r.id, kind), secret));
    }
};

// Each case goes through the same steps: store what is still there, connect and expect to be asked
// for the lost secret, supply it for this run, connect again, then check that the keyring still
// lacks it.
TEST_F(LostSecret, ConnectingAsksForTheSecretWhoseEntryIsGoneOnEveryEngine) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    VELMO_REQUIRE_SERVER(tds, test_servers::tds());
    VELMO_REQUIRE_SERVER(redis, test_servers::redis());
    VELMO_REQUIRE_SERVER(valkey, test_servers::valkey());
    VELMO_REQUIRE_SERVER(sentinel, test_servers::sentinel());
    VELMO_REQUIRE_SERVER(ssh, test_servers::ssh());
    // The path is set and the file filled before this test first calls manager(), so the tunnel
    // cases find the SSH server's host key known.
    known_hosts = folder / "known_hosts";
    std::filesystem::copy_file(ssh.known_hosts_file, known_hosts);

    // A case must not list its lost kind in stored, or the first attempt would sign in. The
    // default for stored lets cases with a single secret leave it out.
    struct Case {
        StoredConnectionConfig record;
        SecretKind lost;
        std::string secret;                                        // the one to type
        std::vector<std::pair<SecretKind, std::string>> stored{};  // still in the keyring
    };
    std::vector<Case> cases;
    {
        auto r = record("pg", DbKind::Postgres);
        test_servers::point_at(r, pg);
        cases.push_back({r, SecretKind::DatabasePassword, pg.password});
    }
    cases.push_back({address_record("maria", DbKind::MariaDb, maria.host, maria.port,
                                    maria.native_password.user, maria.database),
                     SecretKind::DatabasePassword, maria.native_password.password});
    cases.push_back(
        {address_record("ch", DbKind::ClickHouse, ch.host, ch.port, ch.user, ch.database),
         SecretKind::DatabasePassword, ch.password});
    cases.push_back(
        {address_record("mssql", DbKind::SqlServer, tds.host, tds.tls_port, tds.user, tds.database),
         SecretKind::DatabasePassword, tds.password});
    cases.push_back(
        {address_record("redis", DbKind::Redis, redis.host, redis.port, "", std::nullopt),
         SecretKind::DatabasePassword, redis.password});
    cases.push_back(
        {address_record("valkey", DbKind::Valkey, valkey.host, valkey.port, "", std::nullopt),
         SecretKind::DatabasePassword, valkey.password});
    // Either of a Sentinel connection's two passwords may be the one gone.
    const auto sentinel_record = [&](std::string id) {
        auto r = address_record(std::move(id), DbKind::Redis, sentinel.host, sentinel.port, "",
                                std::nullopt);
        r.redis.mode = storage::RedisMode::Sentinel;
        r.redis.master_name = sentinel.master_name;
        r.redis.sentinel_auth = storage::SentinelAuth::Separate;
        return r;
    };
    cases.push_back({sentinel_record("sentinel"),
                     SecretKind::SentinelPassword,
                     sentinel.password,
                     {{SecretKind::DatabasePassword, sentinel.master_password}}});
    // The mirror of the case before: the Sentinel itself accepts the sign-in here, and the data
    // server behind it is what lacks a password.
    cases.push_back({sentinel_record("sentinel-data"),
                     SecretKind::DatabasePassword,
                     sentinel.master_password,
                     {{SecretKind::SentinelPassword, sentinel.password}}});
    {
        auto r = record("pg-ssh", DbKind::Postgres);
        test_servers::point_at(r, pg);
        r.ssl.mode = storage::SslMode::Disabled;
        // With no key listed the tunnel signs in by password, and the stored database password
        // leaves the SSH secret as the only one missing.
        r.ssh =
            storage::SshConfig{ssh.host, static_cast<std::uint16_t>(ssh.port), ssh.user, {}, false};
        cases.push_back({r,
                         SecretKind::SshSecret,
                         ssh.password,
                         {{SecretKind::DatabasePassword, pg.password}}});
    }
    {
        // The accepted key, its copy locked by a passphrase the keyring no longer holds.
        const auto locked_key = folder / "locked_key";
        std::filesystem::copy_file(ssh.key_file, locked_key);
        // OpenSSH tools refuse a private key that others can read, and the copy may have come with
        // wider permissions. Write access is kept because the next step rewrites the file.
        std::filesystem::permissions(
            locked_key, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        // Changes the passphrase of the copy in place, from none (-P '') to the new one (-N), and
        // leaves the server's own key file untouched. The exit status is checked because a copy
        // left unlocked would sign in without any secret.
        ASSERT_EQ(std::system(("ssh-keygen -q -p -P '' -N 'key-passphrase' -f '" +
                               locked_key.string() + "' >/dev/null")
                                  .c_str()),
                  0);
        auto r = record("pg-ssh-key", DbKind::Postgres);
        test_servers::point_at(r, pg);
        r.ssl.mode = storage::SslMode::Disabled;
        r.ssh = storage::SshConfig{ssh.host,
                                   static_cast<std::uint16_t>(ssh.port),
                                   ssh.user,
                                   {storage::SshAuth::PrivateKey{locked_key}},
                                   false};
        // The passphrase must be the same text as the one given to ssh-keygen above. It is kept
        // under the same kind as an SSH password, so the prompt asks for SshSecret in both tunnel
        // cases.
        cases.push_back({r,
                         SecretKind::SshSecret,
                         "key-passphrase",
                         {{SecretKind::DatabasePassword, pg.password}}});
    }

    for (const auto& c : cases) {
        SCOPED_TRACE(c.record.id);
        // Has to come before the first attempt; otherwise a case with two secrets could be asked
        // for the one that is meant to be present.
        for (const auto& [kind, secret] : c.stored) keep(c.record, kind, secret);
        const auto first = open_and_probe(manager(), c.record);
        ASSERT_FALSE(first) << "opened without its secret";
        const auto* asked = std::get_if<storage::StorageError::NeedSecret>(&first.error().value);
        // A failure of another kind is recorded and the loop moves on, so one engine that does not
        // ask does not hide the results of the others. The checks below read through the pointer
        // and need it to be set.
        if (!asked) {
            ADD_FAILURE() << "not asked for: " << first.error().display();
            continue;
        }
        EXPECT_EQ(asked->kind, c.lost);
        EXPECT_TRUE(asked->lost);
        EXPECT_NE(first.error().display().find("was found in the system keyring"),
                  std::string::npos)
            << first.error().display();

        // What the prompt does with the typed secret: this run's attempts sign in with it.
        manager().set_session_secret(c.record.id, c.lost, c.secret);
        const auto typed = open_and_probe(manager(), c.record);
        EXPECT_TRUE(typed) << typed.error().display();
        // The lookup yields a result that may hold a secret or nothing. value_or turns a failed
        // lookup into "kept", which counts as true, so this passes only when the keyring was read
        // successfully and has no entry.
        EXPECT_FALSE(manager()
                         .stored_secret(storage::secret_entry_name(c.record.id, c.lost))
                         .value_or("kept"))
            << "typed at the prompt, never stored";
        manager().disconnect(c.record.id);
    }
}

// Failures that no missing secret explains keep their own words, whatever the keyring holds: an
// SSH key the server does not take (a key without passphrase has no secret), a server that is
// down or unknown, a locked account.
TEST_F(LostSecret, FailuresNoMissingSecretExplainsAreReportedAsTheyAre) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    VELMO_REQUIRE_SERVER(ssh, test_servers::ssh());
    known_hosts = folder / "known_hosts";
    std::filesystem::copy_file(ssh.known_hosts_file, known_hosts);
    const auto unaccepted = folder / "unaccepted_key";
    // Makes a fresh key that the SSH server has never been given. The empty passphrase matters: a
    // locked key could rightly lead to a prompt, while this one leaves nothing to ask for.
    ASSERT_EQ(
        std::system(
            ("ssh-keygen -q -t ed25519 -N '' -f '" + unaccepted.string() + "' >/dev/null").c_str()),
        0);
    const std::string locked_user = "velmo_lost_secret_locked";
    const auto admin = mariadb_record(maria, "maria-admin");
    // OR REPLACE lets the test start over when an earlier run stopped before the DROP USER at the
    // end. A statement that returns no result set shows up as "no rows".
    ASSERT_EQ(first_cell(admin, "CREATE OR REPLACE USER '" + locked_user + "'@'%' ACCOUNT LOCK"),
              "no rows");

    // The text in says is matched as a part of the displayed error. Several of these texts are the
    // client libraries' own wording, so they can change with the library.
    struct Case {
        StoredConnectionConfig record;
        std::string says;  // in the failure's text
        std::vector<std::pair<SecretKind, std::string>> stored{};
    };
    std::vector<Case> cases;
    {
        auto r = record("pg-unaccepted-key", DbKind::Postgres);
        test_servers::point_at(r, pg);
        r.ssl.mode = storage::SslMode::Disabled;
        r.ssh = storage::SshConfig{ssh.host,
                                   static_cast<std::uint16_t>(ssh.port),
                                   ssh.user,
                                   {storage::SshAuth::PrivateKey{unaccepted}},
                                   false};
        // The database password is in the keyring, so the refused key is the only thing that can
        // stop this connection.
        cases.push_back(
            {r, "SSH authentication failed", {{SecretKind::DatabasePassword, pg.password}}});
    }
    // A closed port stands for a server that is down.
    const std::string unknown_host = "velmo-no-such-host.invalid";
    // point_at fills in the real server's address first, so the host and port have to be replaced
    // after it.
    const auto pg_at = [&](std::string id, const std::string& host, int port) {
        auto r = record(std::move(id), DbKind::Postgres);
        test_servers::point_at(r, pg);
        r.host = host;
        r.port = static_cast<std::uint16_t>(port);
        return r;
    };
    const auto maria_at = [&](std::string id, const std::string& host, int port) {
        return address_record(std::move(id), DbKind::MariaDb, host, port,
                              maria.native_password.user, maria.database);
    };
    const auto redis_at = [&](std::string id, const std::string& host, int port) {
        return address_record(std::move(id), DbKind::Redis, host, port, "", std::nullopt);
    };
    // None of the records from here on has its password stored. That is the point of them: an
    // entry is missing, yet the attempt fails for another reason, and that reason must be reported
    // instead of a prompt.
    cases.push_back({pg_at("pg-down", pg.host, 1), "Connection refused"});
    cases.push_back({maria_at("maria-down", maria.host, 1), "Can't connect to server"});
    // Borrows the PostgreSQL host, since only an address with nothing listening on the port is
    // needed; the test thus does not require a Redis server.
    cases.push_back({redis_at("redis-down", pg.host, 1), "Connection refused"});
    cases.push_back({pg_at("pg-unknown", unknown_host, pg.port), "could not translate host name"});
    cases.push_back({maria_at("maria-unknown", unknown_host, maria.port), "Unknown server host"});
    // The port plays no part here, as the name lookup fails before a connection is tried.
    cases.push_back({redis_at("redis-unknown", unknown_host, pg.port), "Host not found"});
    // The account exists but is locked and was created without a password. The server turns the
    // sign-in down and no secret is stored, which comes closest to a lost password, so the lock
    // has to be told apart from it.
    cases.push_back({address_record("maria-locked", DbKind::MariaDb, maria.host, maria.port,
                                    locked_user, maria.database),
                     "this account is locked"});

    for (const auto& c : cases) {
        SCOPED_TRACE(c.record.id);
        for (const auto& [kind, secret] : c.stored) keep(c.record, kind, secret);
        const auto opened = open_and_probe(manager(), c.record);
        ASSERT_FALSE(opened) << "opened";
        // Checked apart from the text below, because a prompt that happened to quote the server's
        // words would still be wrong.
        EXPECT_FALSE(opened.error().is<storage::StorageError::NeedSecret>())
            << "asked for a secret: " << opened.error().display();
        EXPECT_NE(opened.error().display().find(c.says), std::string::npos)
            << opened.error().display();
    }
    EXPECT_EQ(first_cell(admin, "DROP USER '" + locked_user + "'@'%'"), "no rows");
}

// A wrong secret typed at the prompt is refused as the server words it and forgotten, so the
// next attempt asks again; a server that asks for no password opens with none stored.
TEST_F(LostSecret, ATypedSecretIsRefusedPlainlyAndNoneIsAskedWhereNoneIsNeeded) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    VELMO_REQUIRE_SERVER(mongo, test_servers::mongo());
    auto r = record("pg", DbKind::Postgres);
    test_servers::point_at(r, pg);
    // Set before any attempt, so the first sign-in already uses the wrong password and no prompt
    // comes before it.
    manager().set_session_secret(r.id, SecretKind::DatabasePassword, pg.password + "-wrong");
    const auto refused = open_and_probe(manager(), r);
    ASSERT_FALSE(refused);
    // A password was supplied and turned down, so the error is the database's refusal and not a
    // request for a secret.
    EXPECT_TRUE(refused.error().is<storage::StorageError::Database>()) << refused.error().display();
    // Nothing is set between the two attempts. Had the refused password been kept, this one would
    // end in the same database error; a request for the secret shows that it was dropped.
    const auto again = open_and_probe(manager(), r);
    ASSERT_FALSE(again);
    EXPECT_TRUE(again.error().is<storage::StorageError::NeedSecret>()) << again.error().display();

    // Has no user and no stored entry, so an open here shows that a missing entry alone does not
    // lead to a prompt.
    const auto open =
        address_record("mongo", DbKind::MongoDb, mongo.host, mongo.port, "", std::nullopt);
    const auto opened = open_and_probe(manager(), open);
    EXPECT_TRUE(opened) << opened.error().display();
}

}  // namespace
}  // namespace velmo::ui::connect_flow
