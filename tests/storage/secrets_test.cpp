/*
 * Checks how secrets are laid out in a credential store: their entry names, the cutting of long
 * values into numbered pieces behind a marker in the main entry, and what a read gives when pieces
 * or writes go wrong. Values go in and out through the credential functions, and the raw entries
 * underneath are inspected where the layout matters. Older layouts are seeded straight into the
 * inner store, which bypasses the write limit. A limit is set only after the starting entries
 * exist, or the setup would use it up.
 */
#include "storage/secrets.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velmo::storage {
namespace {

using platform::CredentialStoreError;

// The in-memory store with writes that can be made to fail from the n-th one on.
class FlakyStore final : public platform::CredentialStore {
  public:
    std::expected<std::optional<std::string>, CredentialStoreError> read(
        std::string_view service, std::string_view account) override {
        return inner.read(service, account);
    }
    std::expected<void, CredentialStoreError> write(std::string_view service,
                                                    std::string_view account,
                                                    std::string_view secret) override {
        // The old value is compared before the decrement takes effect: with 1 left, the first
        // write sees 1 and passes, the second sees 0 and fails. An empty limit skips the decrement
        // altogether.
        if (writes_left && (*writes_left)-- == 0) {
            // The decrement has just wrapped the unsigned zero to its largest value. Without this
            // reset the write after the first failure would succeed again.
            writes_left = 0;
            return std::unexpected(CredentialStoreError{"store locked"});
        }
        return inner.write(service, account, secret);
    }
    std::expected<void, CredentialStoreError> remove(std::string_view service,
                                                     std::string_view account) override {
        return inner.remove(service, account);
    }
    // The next `n` writes succeed, every later one fails.
    void fail_after_writes(std::size_t n) { writes_left = n; }

    // Shows an entry as stored, with no joining of pieces. The result is dereferenced unchecked,
    // so the inner store must not be set to fail.
    std::optional<std::string> raw(std::string_view account,
                                   std::string_view service = kCredentialService) {
        return *inner.read(service, account);
    }

    platform::InMemoryCredentialStore inner;
    // Empty means no limit, zero means the next write fails.
    std::optional<std::size_t> writes_left;
};

// The length is explicit because the text starts with a NUL, where a plain C string would end: 1
// NUL and 13 characters make 14.
std::string marker(std::string_view count) {
    return std::string("\0velmo-chunks:", 14) + std::string(count);
}

// A piece name builds on the full entry name, so pieces of different kinds under one id cannot
// collide.
TEST(SecretEntryNames, ByKind) {
    EXPECT_EQ(secret_entry_name("c1", SecretKind::DatabasePassword), "c1");
    EXPECT_EQ(secret_entry_name("c1", SecretKind::SshSecret), "c1:ssh");
    EXPECT_EQ(secret_entry_name("c1", SecretKind::SentinelPassword), "c1:sentinel");
    EXPECT_EQ(secret_piece_name("c1:ssh", 3), "c1:ssh#3");
}

TEST(ChunkMarker, WhatCountsAsAMarker) {
    struct Case {
        std::string value;
        std::optional<std::uint64_t> count;
    };
    // The count must fit 64 unsigned bits: 18446744073709551615 is the largest, one more is no
    // marker. A plus sign is accepted, a minus is not. The last case lacks the leading NUL, so
    // ordinary text that resembles a marker stays a plain value.
    const Case cases[] = {
        {marker("2"), 2},
        {marker("+7"), 7},
        {marker("0"), 0},
        {marker("18446744073709551615"), 18446744073709551615ULL},
        {marker(""), std::nullopt},
        {marker("+"), std::nullopt},
        {marker("-1"), std::nullopt},
        {marker("18446744073709551616"), std::nullopt},
        {marker("2x"), std::nullopt},
        {marker("2:nothex"), std::nullopt},
        {"velmo-chunks:2", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_chunk_marker(c.value);
        // Dropping the first character keeps the NUL out of the failure message. It needs each
        // case value to be non-empty.
        EXPECT_EQ(parsed.has_value(), c.count.has_value()) << c.value.substr(1);
        if (parsed && c.count) {
            EXPECT_EQ(parsed->count, *c.count);
        }
    }
}

TEST(SplitSecret, PieceSizes) {
    // One unit over the longest value stored whole, yet the first piece takes 1200, not 1280: 1200
    // + 81.
    const auto pieces = split_secret(std::string(1281, 'a'));
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].size(), 1200u);
    EXPECT_EQ(pieces[1].size(), 81u);
}

TEST(SplitSecret, NeverSplitsACharacterOutsideTheBasicPlane) {
    const std::string emoji = "\xF0\x9F\x98\x80";  // two UTF-16 units
    // The emoji would fill units 1200 and 1201, so a cut at 1200 would halve it. The first piece
    // therefore ends one unit short, and the second has 2 + 200 units.
    const auto value = std::string(1199, 'a') + emoji + std::string(200, 'b');
    const auto pieces = split_secret(value);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0], std::string(1199, 'a'));
    EXPECT_EQ(pieces[1], emoji + std::string(200, 'b'));
    // Lengths count UTF-16 units, not bytes: the emoji is 4 bytes here but adds 2.
    EXPECT_EQ(utf16_length(value), 1199u + 2u + 200u);
}

TEST(CredentialWrite, WholeOrInPiecesAndReadBack) {
    struct Case {
        std::size_t length;
        std::size_t pieces;  // 0: stored whole
    };
    // 1280 and 1281 sit on either side of the limit for storing whole. 3601 makes three full
    // pieces and one of a single character.
    for (const auto c : {Case{10, 0}, Case{1280, 0}, Case{1281, 2}, Case{3601, 4}}) {
        FlakyStore store;
        const std::string value(c.length, 'x');
        ASSERT_TRUE(credential_write(store, kCredentialService, "id", value));
        const auto main = store.raw("id");
        ASSERT_TRUE(main);
        const auto parsed = parse_chunk_marker(*main);
        EXPECT_EQ(parsed ? parsed->count : 0, c.pieces) << c.length;
        // The extra entry is the main one, which holds either the value itself or the marker.
        EXPECT_EQ(store.inner.size(), c.pieces + 1) << c.length;
        EXPECT_EQ(*credential_read(store, kCredentialService, "id"), value) << c.length;
    }
}

TEST(CredentialWrite, RewritingDeletesLeftOverPieces) {
    struct Case {
        std::size_t new_length;
        std::size_t entries_after;
    };
    // The old value takes 5 pieces and a marker, 6 entries. Five characters leave just the main
    // entry; 3600 leave 3 pieces and the marker.
    for (const auto c : {Case{5, 1}, Case{3 * 1200, 4}}) {
        FlakyStore store;
        ASSERT_TRUE(credential_write(store, kCredentialService, "id", std::string(5 * 1200, 'o')));
        ASSERT_EQ(store.inner.size(), 6u);
        const std::string value(c.new_length, 'n');
        ASSERT_TRUE(credential_write(store, kCredentialService, "id", value));
        EXPECT_EQ(store.inner.size(), c.entries_after);
        // Pieces beyond the new count are not reached through the new marker, so if left they
        // would keep parts of the old secret in the store.
        EXPECT_FALSE(store.raw("id#5"));
        EXPECT_FALSE(store.raw("id#4"));
        EXPECT_EQ(*credential_read(store, kCredentialService, "id"), value);
    }
}

TEST(CredentialRead, MarkersOfEarlierReleasesAndMissingPieces) {
    FlakyStore store;
    // A marker with a bare count is enough to join the pieces, which are numbered from 1.
    ASSERT_TRUE(store.inner.write(kCredentialService, "old", marker("2")));
    ASSERT_TRUE(store.inner.write(kCredentialService, "old#1", "ab"));
    ASSERT_TRUE(store.inner.write(kCredentialService, "old#2", "cd"));
    EXPECT_EQ(*credential_read(store, kCredentialService, "old"), "abcd");

    // One lost piece makes the whole secret read as absent, never as the shortened "ab".
    ASSERT_TRUE(store.inner.remove(kCredentialService, "old#2"));
    EXPECT_EQ(*credential_read(store, kCredentialService, "old"), std::nullopt);

    ASSERT_TRUE(store.inner.write(kCredentialService, "zero", marker("0")));
    EXPECT_EQ(*credential_read(store, kCredentialService, "zero"), "");

    // Without a valid count the entry is an ordinary value and comes back unchanged, NUL included.
    // The last number is too large for 64 bits.
    for (const auto* text : {"", "-3", "99999999999999999999"}) {
        ASSERT_TRUE(store.inner.write(kCredentialService, "plain", marker(text)));
        EXPECT_EQ(*credential_read(store, kCredentialService, "plain"), marker(text));
    }
}

// A long write that stops half-way over an older long value must never read back as a mix of
// the two values.
TEST(CredentialWrite, HalfFailedWriteNeverReadsAsMixedSecret) {
    for (const bool old_untagged : {false, true}) {
        FlakyStore store;
        // 2401 units make 3 pieces, and so do the 2500 of the new value, so the count alone cannot
        // reveal a mix.
        const std::string old_value = std::string(1200, 'o') + std::string(1200, 'p') + "q";
        if (old_untagged) {
            ASSERT_TRUE(store.inner.write(kCredentialService, "id", marker("3")));
            ASSERT_TRUE(store.inner.write(kCredentialService, "id#1", std::string(1200, 'o')));
            ASSERT_TRUE(store.inner.write(kCredentialService, "id#2", std::string(1200, 'p')));
            ASSERT_TRUE(store.inner.write(kCredentialService, "id#3", "q"));
        } else {
            ASSERT_TRUE(credential_write(store, kCredentialService, "id", old_value));
        }
        ASSERT_EQ(*credential_read(store, kCredentialService, "id"), old_value);

        store.fail_after_writes(1);  // piece 1 of the new value is written, piece 2 fails
        const auto failed =
            credential_write(store, kCredentialService, "id", std::string(2500, 'N'));
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().display(), "Keyring operation failed: store locked");

        const auto read = credential_read(store, kCredentialService, "id");
        // The message is evaluated only if the assertion fails, which is when read holds a value
        // and may be dereferenced.
        ASSERT_FALSE(read) << "read back: " << read->value_or("<none>").substr(0, 20);
        EXPECT_TRUE(read.error().is<StorageError::Keyring>());
    }
}

TEST(CredentialWrite, FailedWriteOverAShortValueKeepsIt) {
    FlakyStore store;
    ASSERT_TRUE(credential_write(store, kCredentialService, "id", "short"));
    // Lets through the first of three pieces. The short value survives because the main entry is
    // not replaced before the pieces are written.
    store.fail_after_writes(1);
    ASSERT_FALSE(credential_write(store, kCredentialService, "id", std::string(3000, 'N')));
    EXPECT_EQ(*credential_read(store, kCredentialService, "id"), "short");
}

TEST(CredentialDelete, RemovesPiecesAndMissingCountsAsDeleted) {
    FlakyStore store;
    // Makes 3 pieces and a marker, so the delete has 4 entries to remove.
    ASSERT_TRUE(credential_write(store, kCredentialService, "id", std::string(2500, 'x')));
    ASSERT_TRUE(credential_delete(store, kCredentialService, "id"));
    EXPECT_EQ(store.inner.size(), 0u);
    EXPECT_TRUE(credential_delete(store, kCredentialService, "never"));
}

TEST(CredentialReadMigrating, MovesLegacyEntries) {
    FlakyStore store;
    ASSERT_TRUE(store.inner.write(kLegacyCredentialService, "id", "legacy"));
    // This read has a side effect: it moves the entry to the current service, as the next two
    // checks show.
    EXPECT_EQ(*credential_read_migrating(store, "id"), "legacy");
    EXPECT_EQ(store.raw("id"), "legacy");
    EXPECT_EQ(store.raw("id", kLegacyCredentialService), std::nullopt);
    EXPECT_EQ(*credential_read_migrating(store, "missing"), std::nullopt);
}

TEST(CredentialReadMigrating, FailedCopyReportsAndKeepsLegacyEntry) {
    FlakyStore store;
    ASSERT_TRUE(store.inner.write(kLegacyCredentialService, "id", "legacy"));
    // The copy to the current service fails at once. The legacy entry is then the only copy, so it
    // may be deleted only after a successful write.
    store.fail_after_writes(0);
    const auto read = credential_read_migrating(store, "id");
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.error().is<StorageError::Keyring>());
    EXPECT_EQ(store.raw("id", kLegacyCredentialService), "legacy");
}

TEST(CredentialStoreFailures, BecomeKeyringErrors) {
    platform::InMemoryCredentialStore store;
    // Unlike the write limit of FlakyStore, this makes reads and deletes fail too.
    store.fail_with("no keyring");
    const auto read = credential_read(store, kCredentialService, "id");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().display(), "Keyring operation failed: no keyring");
    EXPECT_FALSE(credential_write(store, kCredentialService, "id", "x"));
    EXPECT_FALSE(credential_delete(store, kCredentialService, "id"));
}

TEST(SecretApplies, ByRecord) {
    StoredConnectionConfig pg;
    pg.kind = DbKind::Postgres;
    EXPECT_TRUE(secret_applies(pg, SecretKind::DatabasePassword));
    EXPECT_FALSE(secret_applies(pg, SecretKind::SshSecret));
    EXPECT_FALSE(secret_applies(pg, SecretKind::SentinelPassword));

    auto agent = pg;
    // An SSH agent holds the keys itself, so there is no secret to store, while a private key file
    // may need a passphrase.
    agent.ssh = SshConfig{"bastion", 22, "me", SshAuth{SshAuth::Agent{}}, false};
    EXPECT_FALSE(secret_applies(agent, SecretKind::SshSecret));
    agent.ssh->auth.method = SshAuth::PrivateKey{"/k"};
    EXPECT_TRUE(secret_applies(agent, SecretKind::SshSecret));

    StoredConnectionConfig sqlserver;
    sqlserver.kind = DbKind::SqlServer;
    for (const auto auth : {SqlServerAuth::Kerberos, SqlServerAuth::EntraInteractive}) {
        sqlserver.sqlserver.auth = auth;
        EXPECT_FALSE(secret_applies(sqlserver, SecretKind::DatabasePassword));
    }
    // The token is kept under the database password kind, unlike the two sign-ins above, which
    // store nothing.
    sqlserver.sqlserver.auth = SqlServerAuth::EntraToken;
    EXPECT_TRUE(secret_applies(sqlserver, SecretKind::DatabasePassword));

    StoredConnectionConfig sentinel;
    sentinel.kind = DbKind::Valkey;
    sentinel.redis.mode = RedisMode::Sentinel;
    // Sentinel mode alone does not call for a secret; only separate credentials do.
    sentinel.redis.sentinel_auth = SentinelAuth::SameAsData;
    EXPECT_FALSE(secret_applies(sentinel, SecretKind::SentinelPassword));
    sentinel.redis.sentinel_auth = SentinelAuth::Separate;
    EXPECT_TRUE(secret_applies(sentinel, SecretKind::SentinelPassword));
}

}  // namespace
}  // namespace velmo::storage
