/*
 * Checks the edits made to a stored list of connections, namely grouping, moving, duplicating and
 * deleting, together with the secrets kept under each connection's id. A test seeds
 * connections.json with stored(), calls the function with a manager and reads the file again with
 * loaded(), so it sees what was really written. Keyring trouble is brought about in two ways:
 * fail_with switches the shared in-memory store to failing for a while, and NoKeyring fails from
 * the start behind a second manager on the same file.
 */
#include "storage/export_import/list_store.h"

#include <gtest/gtest.h>

#include "store_fixture.h"

namespace velmo::storage::export_import {
namespace {

using testing::ids_of;
using testing::record;
using testing::StoreTest;

TEST_F(StoreTest, GroupChangesKeepStoredOrder) {
    stored({record("a", "A"), record("b", "B", "Staging"), record("c", "C", "Staging"),
            record("d", "D", "Prod")});
    ASSERT_TRUE(set_connection_group(*manager, "a", "Prod"));
    EXPECT_EQ(loaded()[0].group, std::optional<std::string>("Prod"));
    // Renaming to a group that already exists merges the two: "b" and "c" join "a" and "d" in
    // "Prod", and no record changes its place.
    ASSERT_TRUE(rename_group(*manager, "Staging", "Prod"));
    for (const auto& r : loaded()) EXPECT_EQ(r.group, std::optional<std::string>("Prod")) << r.id;
    // With no new name the group is dissolved; its records remain and become ungrouped.
    ASSERT_TRUE(rename_group(*manager, "Prod", std::nullopt));
    for (const auto& r : loaded()) EXPECT_FALSE(r.group) << r.id;
    EXPECT_EQ(ids_of(loaded()), (std::vector<std::string>{"a", "b", "c", "d"}));

    auto missing = set_connection_group(*manager, "zz", "G");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().display(), "Connection configuration not found: id = zz");
}

TEST_F(StoreTest, AStoredMoveThatTheAnchorRefusesWritesNothing) {
    stored({record("a", "A"), record("b", "B")});
    ASSERT_TRUE(move_stored_connection(*manager, "a", std::nullopt, MoveAnchor::after("b")));
    EXPECT_EQ(ids_of(loaded()), (std::vector<std::string>{"b", "a"}));
    // The accepted move has already changed the order to b, a. The refused one must leave exactly
    // that, which also tells it apart from a return to the seeded order.
    auto refused =
        move_stored_connection(*manager, "a", std::nullopt, MoveAnchor::after("deleted"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(ids_of(loaded()), (std::vector<std::string>{"b", "a"}));
}

TEST_F(StoreTest, DuplicateCopiesSecretsAndNumbersTheName) {
    // "Main Copy" is taken beforehand by another record, so the copy of "Main" has to go on to
    // "Main Copy 2".
    stored({record("m", "Main"), record("c", "Main Copy"), record("z", "Other")});
    ASSERT_TRUE(manager->store_secret("m", "db-pass"));
    ASSERT_TRUE(manager->store_secret("m:ssh", "ssh-pass"));
    auto copy = duplicate_connection(*manager, "m");
    ASSERT_TRUE(copy) << copy.error().display();
    EXPECT_EQ(copy->name, "Main Copy 2");
    EXPECT_TRUE(copy->id.starts_with("conn_"));
    // The copy goes directly behind its source and not to the end of the list.
    EXPECT_EQ(ids_of(loaded()), (std::vector<std::string>{"m", copy->id, "c", "z"}));
    EXPECT_EQ(*manager->stored_secret(copy->id), std::optional<std::string>("db-pass"));
    EXPECT_EQ(*manager->stored_secret(copy->id + ":ssh"), std::optional<std::string>("ssh-pass"));
    // Only entries that exist are copied: the source has no ":sentinel" secret, so the copy has
    // none either.
    EXPECT_FALSE(*manager->stored_secret(copy->id + ":sentinel"));

    auto missing = duplicate_connection(*manager, "gone");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is<StorageError::NotFound>());
}

// A deleted connection whose secret could not be removed leaves it under its id: no new connection
// may get that id and read the secret.
TEST_F(StoreTest, IdsWithALeftoverSecretAreNeverHandedOut) {
    EXPECT_FALSE(secret_left_under(*manager, "conn_1"));
    // No record called conn_1 exists, and its plain entry is empty too; one suffixed entry is
    // enough to make the id count as used.
    ASSERT_TRUE(manager->store_secret("conn_1:ssh", "left"));
    EXPECT_TRUE(secret_left_under(*manager, "conn_1"));

    stored({record("m", "Main")});
    auto copy = duplicate_connection(*manager, "m");
    ASSERT_TRUE(copy);
    // An id that is taken gets an underscore added until it is free, so these two entries occupy
    // the next candidates after the first copy's id. A later duplicate that starts from the same
    // number must pass both and end with three underscores.
    ASSERT_TRUE(manager->store_secret(copy->id + "_", "left behind"));
    ASSERT_TRUE(manager->store_secret(copy->id + "__", "left behind"));
    // Duplicates made within the same microsecond step past the leftovers.
    for (int i = 0; i < 3; ++i) {
        auto next = duplicate_connection(*manager, "m");
        ASSERT_TRUE(next);
        // The source "m" has no secret of its own, so anything found under the new id could only
        // be a leftover.
        EXPECT_FALSE(*manager->stored_secret(next->id));
    }
}

TEST_F(StoreTest, ADuplicateWhoseSecretsCannotBeCopiedLeavesNothingBehind) {
    stored({record("m", "Main")});
    ASSERT_TRUE(manager->store_secret("m", "db-pass"));
    // The secret cache answers the read; writing the copy's entry fails.
    ASSERT_TRUE(manager->stored_secret("m"));
    store->fail_with("locked");
    auto copy = duplicate_connection(*manager, "m");
    ASSERT_FALSE(copy);
    store->fail_with(std::nullopt);
    // Both sides are checked: the list holds no half-made copy, and the one remaining secret is
    // the source's own.
    EXPECT_EQ(ids_of(loaded()), (std::vector<std::string>{"m"}));
    EXPECT_EQ(store->size(), 1u);
}

// No Secret Service answers on this desktop.
class NoKeyring final : public platform::CredentialStore {
  public:
    std::expected<std::optional<std::string>, platform::CredentialStoreError> read(
        std::string_view, std::string_view) override {
        return std::unexpected(gone());
    }
    std::expected<void, platform::CredentialStoreError> write(std::string_view, std::string_view,
                                                              std::string_view) override {
        return std::unexpected(gone());
    }
    std::expected<void, platform::CredentialStoreError> remove(std::string_view,
                                                               std::string_view) override {
        return std::unexpected(gone());
    }

  private:
    // All three operations return this same error, and the refused duplicates below must report it
    // as keyring_unavailable().
    static platform::CredentialStoreError gone() { return {"no Secret Service", true}; }
};

// Without a keyring a connection that keeps no secret there is copied; one whose saved password
// would stay behind is refused and nothing is written.
TEST_F(StoreTest, WithoutAKeyringOnlyConnectionsThatKeepNoSecretThereAreDuplicated) {
    ConnectionManagerServices services;
    services.credentials = std::make_shared<NoKeyring>();
    // Uses the same connections.json as the fixture's manager, so stored() and loaded() work on
    // the very file this one edits.
    ConnectionManager without(folder / "connections.json", std::move(services));
    auto file = record("f", "File", std::nullopt, DbKind::Sqlite);
    file.host.clear();
    file.port = 0;
    file.user.clear();
    file.path = folder.path() / "app.sqlite";
    auto duck = record("d", "Duck", std::nullopt, DbKind::DuckDb);
    duck.path = folder.path() / "app.duckdb";
    auto asks = record("a", "Asks");
    asks.ask_password = true;
    // The database password asked each time, with an SSH sign-in beside it.
    const auto tunnelled = [&](const char* id, SshAuth auth, bool ask_secret) {
        auto out = record(id, id);
        out.ask_password = true;
        out.ssh = SshConfig{};
        out.ssh->host = "bastion";
        out.ssh->user = "me";
        out.ssh->auth = std::move(auth);
        out.ssh->ask_secret = ask_secret;
        return out;
    };
    auto entra = record("e", "Entra", std::nullopt, DbKind::SqlServer);
    entra.sqlserver.auth = SqlServerAuth::EntraInteractive;
    stored({file, duck, asks, tunnelled("agent", SshAuth{SshAuth::Agent{}}, false),
            tunnelled("typed", SshAuth{}, true), record("p", "Saved"),
            tunnelled("ssh", SshAuth{}, false),
            tunnelled("key", SshAuth{SshAuth::PrivateKey{"/k/id"}}, false), entra});
    for (const char* id : {"f", "d", "a", "agent", "typed"}) {
        auto copy = duplicate_connection(without, id);
        EXPECT_TRUE(copy) << id << ": " << copy.error().display();
    }
    // Nine seeded records and five copies make 14. The count must be the same after the refusals,
    // which shows that none of them wrote a record first.
    EXPECT_EQ(loaded().size(), 14u);
    // A saved password, SSH password or passphrase, or a kept sign-in token would stay behind.
    for (const char* id : {"p", "ssh", "key", "e"}) {
        auto refused = duplicate_connection(without, id);
        ASSERT_FALSE(refused) << id;
        EXPECT_TRUE(refused.error().keyring_unavailable())
            << id << ": " << refused.error().display();
    }
    EXPECT_EQ(loaded().size(), 14u);
}

TEST_F(StoreTest, DeleteRemovesRecordAndSecretsAndReportsSecretsThatStay) {
    stored({record("a", "A"), record("b", "B")});
    // Fills every entry a connection can have, so that the size of 0 further down proves none was
    // forgotten.
    for (const auto& entry : secret_entry_names("a"))
        ASSERT_TRUE(manager->store_secret(entry, "s"));
    auto deleted = delete_connection(*manager, "a");
    ASSERT_TRUE(deleted);
    EXPECT_TRUE(deleted->secret_failures.empty());
    EXPECT_EQ(ids_of(loaded()), (std::vector<std::string>{"b"}));
    EXPECT_EQ(store->size(), 0u);

    ASSERT_TRUE(manager->store_secret("b", "kept"));
    store->fail_with("keyring locked");
    // The record is removed although the keyring fails, and the secrets that stay are reported
    // instead of turning the whole call into an error.
    auto partly = delete_connection(*manager, "b");
    store->fail_with(std::nullopt);
    ASSERT_TRUE(partly) << "the record goes even when its secrets cannot";
    EXPECT_TRUE(loaded().empty());
    // One failure for each entry name, although only the plain "b" was stored: removal is tried
    // for all four and goes on after a failure.
    ASSERT_EQ(partly->secret_failures.size(), 4u);
    EXPECT_EQ(partly->secret_failures[0].first, "b");
    EXPECT_TRUE(
        partly->secret_failures[0].second.display().starts_with("Keyring operation failed: "));

    // Deleting an id that is not in the list counts as success, so a repeated delete does no harm.
    auto absent = delete_connection(*manager, "never");
    EXPECT_TRUE(absent);
}

// These names are the keys under which secrets are already kept. Changing a suffix would cut
// existing connections off from their secrets, and the delete test also relies on the bare id
// coming first.
TEST(SecretEntryNames, AreTheFourEntriesOfAConnection) {
    EXPECT_EQ(secret_entry_names("id1"),
              (std::array<std::string, 4>{"id1", "id1:ssh", "id1:sentinel", "id1:entra"}));
}

}  // namespace
}  // namespace velmo::storage::export_import
