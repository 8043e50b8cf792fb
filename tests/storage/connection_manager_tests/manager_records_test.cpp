/*
 * Checks how a connection manager keeps records in its connections file, secrets in a credential
 * store and sidebar state next to the file. A typical test prepares the file or the store, calls
 * the manager, then reads the file, the store or the state directly, so that a value held in
 * memory can't hide a wrong write. The shared store fails with a given message from
 * fail_with(message) until fail_with(std::nullopt), so a test lifts the failure before it uses the
 * store again. The final test builds its managers through make_connection_manager instead of the
 * fixture.
 */
#include <thread>

#include "manager_fixture.h"
#include "storage/secrets.h"
#include "storage/sidebar_state.h"

namespace velmo::storage::testing {
namespace {

class ManagerRecords : public ManagerTest {};

// Reads the file itself instead of asking the manager, so the result shows what was saved and in
// which order. A load error fails the test through EXPECT_TRUE, since ASSERT macros can't be used
// in a function that returns a value, and then gives an empty list.
std::vector<std::string> stored_ids(const std::filesystem::path& file) {
    std::vector<std::string> ids;
    const auto records = load_connections(file);
    EXPECT_TRUE(records);
    for (const auto& r : records.value_or(std::vector<StoredConnectionConfig>{}))
        ids.push_back(r.id);
    return ids;
}

TEST_F(ManagerRecords, FindComparesIdsExactly) {
    save({record("Prod", DbKind::Postgres)});
    // The result has two layers: the outer one reports a read error, the inner one whether the id
    // exists. A missing id is therefore a success that holds nothing, and "prod" doesn't match
    // "Prod".
    EXPECT_TRUE(find_connection(manager(), "Prod")->has_value());
    EXPECT_FALSE(find_connection(manager(), "prod")->has_value());
}

TEST_F(ManagerRecords, FindReportsAnUnreadableFile) {
    // Broken JSON must come back as an error. If it looked like an empty list, a caller would take
    // the connection for deleted.
    write_file(manager().path(), "{ not json");
    const auto found = find_connection(manager(), "x");
    ASSERT_FALSE(found);
    EXPECT_TRUE(found.error().is<StorageError::Json>());
}

TEST_F(ManagerRecords, SaveAppendsNewAndReplacesInPlace) {
    save({record("a", DbKind::Postgres), record("b", DbKind::Postgres)});
    ASSERT_TRUE(manager().save_connection(record("c", DbKind::Postgres), std::nullopt));
    EXPECT_EQ(stored_ids(manager().path()), (std::vector<std::string>{"a", "b", "c"}));

    // The id decides between adding and replacing. The changed name still lands on the first
    // record, so the order stays a, b, c instead of becoming b, c, a.
    auto renamed = record("a", DbKind::Postgres);
    renamed.name = "renamed";
    ASSERT_TRUE(manager().save_connection(renamed, std::nullopt));
    EXPECT_EQ(stored_ids(manager().path()), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ((*find_connection(manager(), "a"))->name, "renamed");
}

TEST_F(ManagerRecords, SavePasswordRules) {
    auto r = record("a", DbKind::Postgres);
    ASSERT_TRUE(manager().save_connection(r, "first"));
    EXPECT_EQ(*manager().stored_secret("a"), "first");

    ASSERT_TRUE(manager().save_connection(r, std::nullopt));  // an empty field keeps it
    // Reads the store directly, because stored_secret could answer from the manager's cache. The
    // first star unwraps the expected, the second the optional.
    EXPECT_EQ(**store->read(kCredentialService, "a"), "first");

    ASSERT_TRUE(manager().save_connection(r, "second"));
    EXPECT_EQ(**store->read(kCredentialService, "a"), "second");

    // An entry under the legacy service must go as well. Left there, it would be moved back to the
    // current service by the next stored_secret call, and the password would return.
    ASSERT_TRUE(store->write(kLegacyCredentialService, "a", "legacy"));
    r.ask_password = true;
    // With ask_password set, even a password given to the save isn't stored, and the one stored
    // before is removed.
    ASSERT_TRUE(manager().save_connection(r, "ignored"));
    EXPECT_EQ(*store->read(kCredentialService, "a"), std::nullopt);
    EXPECT_EQ(*store->read(kLegacyCredentialService, "a"), std::nullopt);
    // This also covers the manager's cache, which was filled with this account's password by the
    // earlier stored_secret call.
    EXPECT_EQ(*manager().stored_secret("a"), std::nullopt);
}

TEST_F(ManagerRecords, SaveOfSqlServerEntraRecordsAndTheTokenEntry) {
    struct Case {
        SqlServerAuth auth;
        bool token_kept;
    };
    // The sign-in token has its own account, the record id plus ":entra". It outlives a save only
    // when the record uses EntraInteractive; EntraPassword drops it just as a plain SQL login
    // does.
    for (const auto c : {Case{SqlServerAuth::EntraPassword, false}, Case{SqlServerAuth::Sql, false},
                         Case{SqlServerAuth::EntraInteractive, true}}) {
        // Written again for each case, because a save in an earlier pass has deleted it.
        ASSERT_TRUE(store->write(kCredentialService, "s:entra", "refresh"));
        auto r = record("s", DbKind::SqlServer);
        r.sqlserver.auth = c.auth;
        ASSERT_TRUE(manager().save_connection(r, std::nullopt));
        EXPECT_EQ(store->read(kCredentialService, "s:entra")->has_value(), c.token_kept)
            << json_name(c.auth);
    }
}

TEST_F(ManagerRecords, SaveThatFailsOnThePasswordKeepsTheRecord) {
    store->fail_with("locked");
    // The record reaches the file although the password can't be stored. The caller gets an error
    // but the new connection isn't lost, so a failed save doesn't mean that nothing changed.
    const auto saved = manager().save_connection(record("a", DbKind::Postgres), "pw");
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().display(), "Keyring operation failed: locked");
    store->fail_with(std::nullopt);
    EXPECT_TRUE(find_connection(manager(), "a")->has_value());
}

// With a store that fails every call, a record that stores no secret saves cleanly, new and saved
// again: nothing of it can be in the store. A password to store still fails the save.
TEST_F(ManagerRecords, SaveOfWhatStoresNoSecretWithAFailingStore) {
    store->fail_with("Cannot autolaunch D-Bus without X11 $DISPLAY");
    struct Case {
        const char* id;
        DbKind kind;
        bool ask_password;
        SqlServerAuth auth;
    };
    // Two cases ask for the password each time and one signs in with Kerberos, which needs no
    // stored password. Each must save without letting the store's failure through.
    for (const auto& c : {Case{"asks", DbKind::Postgres, true, SqlServerAuth::Sql},
                          Case{"asks-sql", DbKind::SqlServer, true, SqlServerAuth::Sql},
                          Case{"kerberos", DbKind::SqlServer, false, SqlServerAuth::Kerberos}}) {
        auto r = record(c.id, c.kind);
        r.ask_password = c.ask_password;
        r.sqlserver.auth = c.auth;
        r.ssh = ssh(true);
        // The first pass adds the record. The second finds it in the file and replaces it, so the
        // check for a secret given up compares two records that both store none.
        for (const char* when : {"new", "again"}) {
            const auto saved = manager().save_connection(r, std::nullopt);
            EXPECT_TRUE(saved) << c.id << " " << when << ": " << saved.error().display();
        }
    }

    // The same failing store matters as soon as there is a password to keep. The record itself is
    // still written, as the lookup at the end shows.
    const auto saved = manager().save_connection(record("typed", DbKind::Postgres), "pw");
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().display(),
              "Keyring operation failed: Cannot autolaunch D-Bus without X11 $DISPLAY");
    EXPECT_FALSE(manager().store_secret("typed:ssh", "key pass"));
    store->fail_with(std::nullopt);
    EXPECT_TRUE(find_connection(manager(), "typed")->has_value());
}

// A secret the record stored until now is deleted when it is no longer stored; when the store
// fails, the save says so and the secret stays. Saved again, an entry still found goes too.
TEST_F(ManagerRecords, SaveThatGivesUpAStoredSecretReportsTheStoreFailing) {
    // The fields from and to are the sign-in methods before and after the change, and entry is the
    // store account the change should clear. The Postgres case has the same method twice, so there
    // only ask_password gives the secret up.
    struct Case {
        const char* id;
        DbKind kind;
        SqlServerAuth from;
        SqlServerAuth to;
        const char* entry;
    };
    for (const auto& c :
         {Case{"pg", DbKind::Postgres, SqlServerAuth::Sql, SqlServerAuth::Sql, "pg"},
          Case{"ms", DbKind::SqlServer, SqlServerAuth::Sql, SqlServerAuth::Kerberos, "ms"},
          Case{"entra", DbKind::SqlServer, SqlServerAuth::EntraInteractive, SqlServerAuth::Sql,
               "entra:entra"}}) {
        auto r = record(c.id, c.kind);
        r.sqlserver.auth = c.from;
        // Saved while the store works, so that the file holds a record that does store a secret.
        // The next save compares against it.
        ASSERT_TRUE(manager().save_connection(r, "pw"));
        ASSERT_TRUE(store->write(kCredentialService, c.entry, "kept"));
        r.sqlserver.auth = c.to;
        r.ask_password = true;
        store->fail_with("keyring locked");
        const auto saved = manager().save_connection(r, std::nullopt);
        // Lifted before the checks, since they read the store to see that the entry is still
        // there.
        store->fail_with(std::nullopt);
        ASSERT_FALSE(saved) << c.id;
        EXPECT_EQ(saved.error().display(), "Keyring operation failed: keyring locked");
        EXPECT_TRUE((**find_connection(manager(), c.id)).ask_password) << c.id;
        EXPECT_TRUE(store->read(kCredentialService, c.entry)->has_value()) << c.id;

        // The file already holds the record that asks for its password, so the previous record no
        // longer hints at a stored secret. The leftover entry goes only because this save still
        // looks in the store for it.
        ASSERT_TRUE(manager().save_connection(r, std::nullopt)) << c.id;
        EXPECT_FALSE(store->read(kCredentialService, c.entry)->has_value()) << c.id;
    }
}

TEST_F(ManagerRecords, DisconnectOfNothingAndTypedSecretsAfterwards) {
    EXPECT_EQ(manager().disconnect("nothing"), std::nullopt);

    auto r = record("a", DbKind::Postgres);
    r.ask_password = true;
    // A typed secret lives for the session only. Disconnecting drops it, and since the record asks
    // each time, the next request ends in NeedSecret.
    manager().set_session_secret("a", SecretKind::DatabasePassword, "typed");
    EXPECT_EQ(*manager().secret(r, SecretKind::DatabasePassword), "typed");
    manager().disconnect("a");
    const auto after = manager().secret(r, SecretKind::DatabasePassword);
    ASSERT_FALSE(after);
    EXPECT_TRUE(after.error().is<StorageError::NeedSecret>());
}

TEST_F(ManagerRecords, StatementLogSurvivesDisconnect) {
    const auto before = manager().connection_entry("a");
    db::driver::sql_log::record(*before, db::driver::SqlLogSource::App, "SELECT 1");
    manager().disconnect("a");
    const auto after = manager().connection_entry("a");
    // The entry must be the same one after the disconnect, not a new one with equal content,
    // because the statement log hangs on it. Another id gets a different entry.
    EXPECT_EQ(before, after);
    EXPECT_EQ(db::driver::sql_log::snapshot(*after).size(), 1u);
    EXPECT_NE(manager().connection_entry("b"), after);
}

TEST_F(ManagerRecords, SetStarredAndAiAccess) {
    save({record("a", DbKind::Postgres), record("b", DbKind::Postgres)});
    ASSERT_TRUE(manager().set_starred("b", true));
    // The second change must build on the file the first one wrote. If it worked from older
    // records, b's star would be lost.
    ASSERT_TRUE(manager().set_ai_access("b", AiAccess::ReadOnly));
    const auto b = **find_connection(manager(), "b");
    EXPECT_TRUE(b.starred);
    EXPECT_EQ(b.ai_access, AiAccess::ReadOnly);
    EXPECT_FALSE((**find_connection(manager(), "a")).starred);
}

TEST_F(ManagerRecords, SetStarredOfUnknownIdWritesNothing) {
    save({record("a", DbKind::Postgres)});
    // The write time reveals a rewrite and the size a change of length. Neither may move when the
    // id is unknown.
    const auto before = std::filesystem::last_write_time(manager().path());
    const auto size = std::filesystem::file_size(manager().path());
    const auto starred = manager().set_starred("zz", true);
    ASSERT_FALSE(starred);
    EXPECT_EQ(starred.error().display(), "Connection configuration not found: id = zz");
    EXPECT_EQ(std::filesystem::last_write_time(manager().path()), before);
    EXPECT_EQ(std::filesystem::file_size(manager().path()), size);

    // With no connections file the answer is the same NotFound, not a file error.
    std::filesystem::remove(manager().path());
    EXPECT_TRUE(
        manager().set_ai_access("a", AiAccess::ReadOnly).error().is<StorageError::NotFound>());
}

TEST_F(ManagerRecords, RecordOpenedPrunesDeletedConnections) {
    save({record("A", DbKind::Postgres), record("B", DbKind::Postgres)});
    ASSERT_TRUE(
        write_sidebar_state(manager().path(), SidebarState{{"g"}, {{"A", 1}, {"B", 2}, {"C", 3}}}));
    // Recording also drops times of ids that aren't in the connections file. C goes, B keeps 2 and
    // A moves from 1 to 100, while the collapsed group "g" is left alone.
    ASSERT_TRUE(manager().record_opened("A", 100));
    EXPECT_EQ(read_sidebar_state(manager().path()), (SidebarState{{"g"}, {{"A", 100}, {"B", 2}}}));

    ASSERT_TRUE(manager().record_opened("unknown", 5));  // stored, pruned at the next recording
    EXPECT_EQ(read_sidebar_state(manager().path()).last_opened.count("unknown"), 1u);
    // Here "unknown" is no longer the id being recorded, so its time goes. B moves from 2 to 7 and
    // A keeps 100.
    ASSERT_TRUE(manager().record_opened("B", 7));
    EXPECT_EQ(read_sidebar_state(manager().path()).last_opened,
              (std::map<std::string, std::int64_t>{{"A", 100}, {"B", 7}}));
}

TEST_F(ManagerRecords, RecordOpenedCreatesTheFileAndStopsOnABadConnectionFile) {
    // Without a connections file there are no known ids, yet the id being recorded keeps its time.
    ASSERT_TRUE(manager().record_opened("A", 1));
    EXPECT_EQ(read_sidebar_state(manager().path()), (SidebarState{{}, {{"A", 1}}}));

    // The file is cut off, so the known ids can't be read. The call must stop before it touches
    // the state, or valid times could be pruned; A keeps 1.
    write_file(manager().path(), "[1");
    EXPECT_FALSE(manager().record_opened("A", 2));
    EXPECT_EQ(read_sidebar_state(manager().path()).last_opened.at("A"), 1);
}

TEST_F(ManagerRecords, CollapsedGroupsKeepEveryTime) {
    save({record("A", DbKind::Postgres)});
    ASSERT_TRUE(write_sidebar_state(manager().path(), SidebarState{{"old"}, {{"gone", 3}}}));
    // The list is stored as given: case matters and the repeated "Prod" stays. Unlike
    // record_opened, this call prunes nothing, so the time of "gone" survives.
    ASSERT_TRUE(manager().set_collapsed_groups({"Prod", "prod", "Prod"}));
    EXPECT_EQ(read_sidebar_state(manager().path()),
              (SidebarState{{"Prod", "prod", "Prod"}, {{"gone", 3}}}));
    // An empty list replaces the old one instead of being merged with it, which is how the last
    // group is expanded again.
    ASSERT_TRUE(manager().set_collapsed_groups({}));
    EXPECT_EQ(read_sidebar_state(manager().path()), (SidebarState{{}, {{"gone", 3}}}));
}

// Every read-modify-write of the state file is whole: no change is lost to a concurrent one.
TEST_F(ManagerRecords, ConcurrentSidebarChangesAreAllKept) {
    std::vector<StoredConnectionConfig> records;
    // All eight ids must be in the connections file. Otherwise one thread's recording would prune
    // the times written by the others, and the count at the end would fall short without any lost
    // update.
    for (int i = 0; i < 8; ++i)
        records.push_back(record("c" + std::to_string(i), DbKind::Postgres));
    save(records);
    // Called before any thread starts, so that whatever the first call has to set up isn't done by
    // several threads at once.
    manager();
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        // The index is captured by value, because the loop changes it while the threads run.
        threads.emplace_back([this, i] {
            EXPECT_TRUE(manager().record_opened("c" + std::to_string(i), i + 1));
            EXPECT_TRUE(manager().set_collapsed_groups({"g"}));
        });
    }
    // Each thread must be joined before the state is read, and before the vector is destroyed, as
    // destroying a joinable std::thread ends the program.
    for (auto& t : threads) t.join();
    const auto state = read_sidebar_state(manager().path());
    EXPECT_EQ(state.last_opened.size(), 8u);
    EXPECT_EQ(state.collapsed_groups, std::vector<std::string>{"g"});
}

TEST_F(ManagerRecords, EntraTokenBeforeConnectingAndForgottenOnSave) {
    ConnectionManagerServices services;
    services.credentials = store;
    // The test keeps its own pointer to the provider, so it can put tokens into the cache that the
    // manager will look at.
    services.sign_in = std::make_shared<EntraTokenProvider>(nullptr, store);
    ConnectionManager with_tokens(folder / "connections.json", services);
    auto r = record("s", DbKind::SqlServer);
    r.sqlserver.auth = SqlServerAuth::EntraServicePrincipal;
    r.sqlserver.client_id = "11111111-1111-1111-1111-111111111111";
    r.sqlserver.tenant = "contoso.onmicrosoft.com";

    EXPECT_FALSE(with_tokens.ensure_entra_token(r, "secret"));
    // The cache is keyed by record id. An expiry one hour ahead keeps the token valid for the
    // whole test.
    services.sign_in->cache["s"] =
        EntraToken{"token", std::nullopt, std::chrono::steady_clock::now() + std::chrono::hours(1)};
    EXPECT_TRUE(with_tokens.ensure_entra_token(r, "secret"));
    ASSERT_TRUE(with_tokens.save_connection(r, "secret"));
    EXPECT_FALSE(with_tokens.ensure_entra_token(r, "secret"));  // saving dropped the cached token

    r.sqlserver.auth = SqlServerAuth::Sql;
    // The cache is empty at this point, so success shows that no token was asked for.
    EXPECT_TRUE(with_tokens.ensure_entra_token(r, "secret"));  // nothing to do for SQL logins

    // A sign-in that names no application is refused before anything goes out, even with a
    // token at hand.
    r.user = "someone@example.com";
    r.sqlserver.client_id.reset();
    for (const auto auth : {SqlServerAuth::EntraPassword, SqlServerAuth::EntraInteractive}) {
        r.sqlserver.auth = auth;
        // A valid token is put back in each pass, so the refusal can come only from the missing
        // client id and not from an empty cache.
        services.sign_in->cache["s"] = EntraToken{
            "token", std::nullopt, std::chrono::steady_clock::now() + std::chrono::hours(1)};
        auto refused = with_tokens.ensure_entra_token(r, "secret");
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().display(),
                  "The Entra application (client) ID is required for Microsoft Entra ID sign-in: "
                  "enter the ID of the application your organization registered for it");
    }
}

TEST_F(ManagerRecords, InvalidConnectionFileMessage) {
    EXPECT_EQ(invalid_connection_file_message("bad token"),
              "Invalid connection file content: bad token");
}

}  // namespace
}  // namespace velmo::storage::testing

namespace velmo::storage::testing {
namespace {

TEST(ConnectionManagerStart, FallsBackToTheTemporaryFolder) {
    ConnectionManagerServices services;
    services.credentials = std::make_shared<platform::InMemoryCredentialStore>();
    // The data folder lookup is passed in as a failed result. The manager is still created, with
    // its file in the system's temporary folder under a name that carries the application's
    // prefix.
    const auto manager = make_connection_manager(std::unexpected(StorageError::no_data_folder()),
                                                 std::move(services));
    EXPECT_EQ(manager->path(), std::filesystem::temp_directory_path() / "Velmo_connections.json");

    TempFolder folder;
    ConnectionManagerServices more;
    more.credentials = std::make_shared<platform::InMemoryCredentialStore>();
    const auto normal = make_connection_manager(folder / "connections.json", std::move(more));
    EXPECT_EQ(normal->path(), folder / "connections.json");
}

}  // namespace
}  // namespace velmo::storage::testing
