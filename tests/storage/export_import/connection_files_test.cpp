/*
 * Checks the connection file from its text format up to whole exports and imports. The plain tests
 * hand records or text straight to write_connection_file, read_connection_file, prepare_imported
 * and needs_secret_after_import. The StoreTest ones first seed connections.json, then call
 * export_connections or import_connections, and judge the result by reloading the store, by
 * comparing its raw text or by reading the exported file. Failures come back as values whose
 * displayed text is compared, so the tests depend on the English locale being set first.
 */
#include "storage/export_import/connection_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "../bad_record_files.h"
#include "storage/secrets.h"
#include "store_fixture.h"
#include "support/file_size_limit.h"

namespace velmo::storage::export_import {
namespace {

using testing::ids_of;
using testing::read_file;
using testing::record;
using testing::StoreTest;
using testing::write_file;

TEST(ConnectionFile, WritesTheVersionedDocumentAndReadsItBack) {
    // One record fills optional parts such as the tag and the SSH block, the other leaves its
    // group and SSH empty, so both present and absent values make the trip.
    auto pg = record("p1", "Prod", "Team");
    pg.database = "app";
    pg.tag = "eu";
    pg.starred = true;
    SshConfig ssh;
    ssh.host = "bastion";
    ssh.user = "ops";
    pg.ssh = ssh;
    auto lite = record("s1", "Local", std::nullopt, DbKind::Sqlite);
    lite.path = "/tmp/shop.sqlite";
    const std::string text = write_connection_file({pg, lite});
    // Pins the head of the document, including key order and the two-space indent: format and
    // version stand before the list of connections.
    EXPECT_TRUE(text.starts_with(
        "{\n  \"format\": \"Velmo-connections\",\n  \"version\": 1,\n  \"connections\": ["))
        << text;
    auto back = read_connection_file(text);
    ASSERT_TRUE(back) << back.error();
    ASSERT_EQ(back->size(), 2u);
    EXPECT_EQ((*back)[0], pg);
    EXPECT_EQ((*back)[1], lite);
}

TEST(ConnectionFile, RejectsWhatIsNotAVersionOneConnectionFileWithItsMessage) {
    // A plain TEST has no StoreTest constructor to choose the language, and the messages below are
    // compared in English.
    lib::i18n::set_locale("en");
    struct Case {
        const char* text;
        // Only the beginning is compared, because several messages go on with a detail after the
        // colon.
        const char* message_start;
    };
    // The rows go from the outside in: JSON syntax, then the format name, the version and at last
    // the content. A version given as the string "1" or as 0 is unrecognized, while 7 gets the
    // message that asks for an update. The last row has valid types throughout and fails only
    // because the key "id" appears twice in one object.
    const Case cases[] = {
        {"not json", "Not a valid JSON file: "},
        {"[1, 2]", "Not a connection file exported by Velmo"},
        {R"({"format": "Other", "version": 1, "connections": []})",
         "Not a connection file exported by Velmo"},
        {R"({"version": 1, "connections": []})", "Not a connection file exported by Velmo"},
        {R"({"format": "Velmo-connections", "version": "1", "connections": []})",
         "Unrecognized format version in connection file"},
        {R"({"format": "Velmo-connections", "version": 0, "connections": []})",
         "Unrecognized format version in connection file"},
        {R"({"format": "Velmo-connections", "version": 7, "connections": []})",
         "File was exported by a newer version of Velmo (format version 7); please update first"},
        {R"({"format": "Velmo-connections", "version": 1})", "Invalid connection file content: "},
        {R"({"format": "Velmo-connections", "version": 1, "connections": {}})",
         "Invalid connection file content: "},
        {R"({"format": "Velmo-connections", "version": 1, "connections": [{"id": 3}]})",
         "Invalid connection file content: "},
        {R"({"format": "Velmo-connections", "version": 1, "connections": [{"id": "a", "id": "b", "name": "x", "kind": "sqlite"}]})",
         "Invalid connection file content: "},
    };
    for (const auto& c : cases) {
        auto read = read_connection_file(c.text);
        ASSERT_FALSE(read) << c.text;
        EXPECT_TRUE(read.error().starts_with(c.message_start)) << c.text << " -> " << read.error();
    }
}

TEST(PrepareImported, GivesFreshIdsAndNamesUniqueAmongStoredAndEachOther) {
    // The stored list already holds the first id that the number 5 leads to, and both "Prod" and
    // "Prod 2", so ids and names each have something to avoid.
    const std::vector<StoredConnectionConfig> stored = {record("conn_5_0", "Prod"),
                                                        record("x", "Prod 2")};
    auto prepared =
        prepare_imported(stored, {record("x", "Prod"), record("x", "Prod"), record("y", "Dev")}, 5);
    // An id is built from the number passed in and the position in the file. Position 0 gives
    // conn_5_0, which is stored, so an underscore is added; positions 1 and 2 are free as they
    // are. The incoming ids "x", "x" and "y" play no part, so duplicates among them do no harm.
    EXPECT_EQ(ids_of(prepared), (std::vector<std::string>{"conn_5_0_", "conn_5_1", "conn_5_2"}));
    std::vector<std::string> names;
    for (const auto& r : prepared) names.push_back(r.name);
    // The first "Prod" passes over the two stored names and becomes "Prod 3". The second must also
    // avoid the name just given and becomes "Prod 4", while "Dev" is free and stays unchanged.
    EXPECT_EQ(names, (std::vector<std::string>{"Prod 3", "Prod 4", "Dev"}));

    // The optional last argument is a further test for taken ids, beside the stored list. Nothing
    // is stored here, yet conn_5_0 is passed over because the function claims it.
    auto skipping = prepare_imported({}, {record("x", "Prod")}, 5,
                                     [](const std::string& id) { return id == "conn_5_0"; });
    EXPECT_EQ(ids_of(skipping), (std::vector<std::string>{"conn_5_0_"}));
}

// Access for AI comes out as Off whatever the record held, so it has to be granted again after an
// import. Write protection comes out as it went in for each of the four values, Off included.
TEST(PrepareImported, AFileCannotGrantAiAccessOrLoosenWriteProtection) {
    struct Case {
        AiAccess ai;
        WriteProtection protection;
        WriteProtection expected;
    };
    const Case cases[] = {
        {AiAccess::AutoWrites, WriteProtection::Off, WriteProtection::Off},
        {AiAccess::ReadOnly, WriteProtection::ReadOnly, WriteProtection::ReadOnly},
        {AiAccess::ProposeWrites, WriteProtection::Confirm, WriteProtection::Confirm},
        {AiAccess::Off, WriteProtection::Dangerous, WriteProtection::Dangerous},
    };
    for (const auto& c : cases) {
        auto incoming = record("a", "A");
        incoming.ai_access = c.ai;
        incoming.write_protection = c.protection;
        auto prepared = prepare_imported({}, {incoming}, 1);
        EXPECT_EQ(prepared[0].ai_access, AiAccess::Off);
        EXPECT_EQ(prepared[0].write_protection, c.expected);
    }
}

TEST(NeedsSecretAfterImport, CountsOnlyRecordsThatReallyNeedATypedSecret) {
    // Starts from the standard record of the given kind, which has the user "app", and applies one
    // change, so each row differs from that base only in what its name says.
    auto with = [](DbKind kind, auto change) {
        auto r = record("a", "A", std::nullopt, kind);
        change(r);
        return r;
    };
    auto none = [](StoredConnectionConfig&) {};
    auto asks = [](StoredConnectionConfig& r) { r.ask_password = true; };
    // Also sets ask_password, which takes the database password out of the question: what remains
    // of the answer depends on the SSH sign-in alone.
    auto ssh = [](decltype(SshAuth::method) method, bool ask) {
        return [method, ask](StoredConnectionConfig& r) {
            r.ask_password = true;
            SshConfig config;
            config.auth.method = method;
            config.ask_secret = ask;
            r.ssh = config;
        };
    };
    struct Case {
        const char* name;
        StoredConnectionConfig record;
        bool needs;
    };
    // A secret is needed when the database or the SSH sign-in relies on a saved one. With the
    // database password asked each time, an SSH password that is not asked still makes the answer
    // true, and an SSH agent does not. The two MongoDB rows differ only in the user: with "app" a
    // password is expected, with an empty user none is.
    const Case cases[] = {
        {"sqlite file", with(DbKind::Sqlite, none), false},
        {"duckdb file", with(DbKind::DuckDb, none), false},
        {"stored password", with(DbKind::Postgres, none), true},
        {"asked password", with(DbKind::Postgres, asks), false},
        {"asked password, ssh agent", with(DbKind::Postgres, ssh(SshAuth::Agent{}, false)), false},
        {"asked password, stored ssh password",
         with(DbKind::Postgres, ssh(SshAuth::Password{}, false)), true},
        {"asked password, asked ssh password",
         with(DbKind::Postgres, ssh(SshAuth::Password{}, true)), false},
        {"entra interactive",
         with(DbKind::SqlServer,
              [](auto& r) { r.sqlserver.auth = SqlServerAuth::EntraInteractive; }),
         false},
        {"kerberos",
         with(DbKind::SqlServer, [](auto& r) { r.sqlserver.auth = SqlServerAuth::Kerberos; }),
         false},
        {"redis without a user", with(DbKind::Redis, [](auto& r) { r.user.clear(); }), false},
        {"mongodb without a user", with(DbKind::MongoDb, [](auto& r) { r.user.clear(); }), false},
        {"mongodb with a user", with(DbKind::MongoDb, none), true},
    };
    for (const auto& c : cases) EXPECT_EQ(needs_secret_after_import(c.record), c.needs) << c.name;
}

TEST_F(StoreTest, ExportThenImportRoundTripsWithoutSecrets) {
    auto pg = record("p1", "Prod", "Team");
    auto lite = record("s1", "Local", std::nullopt, DbKind::Sqlite);
    lite.path = folder / "shop.sqlite";
    stored({pg, lite});
    // A distinctive value, so that a plain text search of the exported file can prove its absence.
    ASSERT_TRUE(manager->store_secret("p1", "hunter2-secret"));

    const auto file = folder / "export.json";
    auto written = export_connections(*manager, file, std::nullopt);
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, 2u);
    const std::string text = read_file(file);
    EXPECT_EQ(text.find("hunter2-secret"), std::string::npos);
    // The closing quote belongs to the pattern, so it matches every key that ends in password,
    // ask_password included, and not just the bare word.
    EXPECT_EQ(text.find("password\""), std::string::npos);

    // A second, fresh store receives the file.
    testing::TempFolder other;
    // The second manager gets a credential store of its own; with the fixture's store shared, a
    // secret found later could have come from there and not from the file.
    ConnectionManagerServices services;
    services.credentials = std::make_shared<platform::InMemoryCredentialStore>();
    ConnectionManager fresh(other / "connections.json", services);
    auto imported = import_connections(fresh, file);
    ASSERT_TRUE(imported) << imported.error().display();
    ASSERT_EQ(imported->records.size(), 2u);
    // The Postgres record relies on a saved password and counts; the SQLite file needs none.
    EXPECT_EQ(imported->need_secret, 1u);
    auto records = load_connections(fresh.path());
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 2u);
    EXPECT_EQ((*records)[0].name, "Prod");
    EXPECT_EQ((*records)[0].group, std::optional<std::string>("Team"));
    EXPECT_NE((*records)[0].id, "p1");
    // The outer result says whether the lookup worked, the inner optional whether there is a
    // secret. The import leaves the latter empty under the new id.
    EXPECT_FALSE(*fresh.stored_secret((*records)[0].id));
}

TEST_F(StoreTest, ExportKeepsStoredOrderAndOnlyTheAskedIds) {
    stored({record("a", "A"), record("b", "B"), record("c", "C")});
    const auto file = folder / "some.json";
    // The list of ids is a filter and not an order: "c" comes before "a" here, but the file keeps
    // the stored order a, c. The repeated "a" is written once and the unknown "gone" is passed
    // over, which makes the count 2.
    auto written =
        export_connections(*manager, file, std::vector<std::string>{"c", "a", "a", "gone"});
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, 2u);
    auto back = read_connection_file(read_file(file));
    ASSERT_TRUE(back);
    EXPECT_EQ(ids_of(*back), (std::vector<std::string>{"a", "c"}));

    // A filter that matches nothing is still a success with a count of 0, unlike std::nullopt,
    // which exports all records.
    auto none = export_connections(*manager, file, std::vector<std::string>{"gone"});
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, 0u);
}

// A file where the folder should be cannot be written into, not even by root (as CI runs).
TEST_F(StoreTest, ExportToAnUnwritablePlaceIsAnIoError) {
    const auto not_a_folder = folder / "plain-file";
    // The temporary stream is destroyed at the end of this statement, so the file is closed and in
    // place before the export runs.
    std::ofstream(not_a_folder) << "x";
    auto written = export_connections(*manager, not_a_folder / "out.json", std::nullopt);
    ASSERT_FALSE(written);
    EXPECT_TRUE(written.error().display().starts_with("I/O error: "));
}

TEST_F(StoreTest, ExportIntoAFolderPathIsAnIoError) {
    // The target itself is an existing directory here, where the test above has a plain file in
    // the place of the parent.
    auto written = export_connections(*manager, folder.path(), std::nullopt);
    ASSERT_FALSE(written);
    EXPECT_TRUE(written.error().display().starts_with("I/O error: ")) << written.error().display();
}

TEST_F(StoreTest, ImportingTwiceAddsTheConnectionsTwiceWithNumberedNames) {
    stored({record("a", "Prod")});
    const auto file = folder / "two.json";
    // Both records in the file share the name that is already stored, so each import has two
    // clashes to resolve: the first takes 2 and 3, the second 4 and 5.
    write_file(file, write_connection_file({record("x", "Prod"), record("y", "Prod")}));
    auto first = import_connections(*manager, file);
    ASSERT_TRUE(first);
    auto second = import_connections(*manager, file);
    ASSERT_TRUE(second);
    std::vector<std::string> names;
    for (const auto& r : loaded()) names.push_back(r.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Prod", "Prod 2", "Prod 3", "Prod 4", "Prod 5"}));
    // Only the end of the id, the position in the file counted from 0, can be foreseen; the number
    // before it is not chosen by this test.
    EXPECT_TRUE(first->records[0].id.ends_with("_0"));
    EXPECT_TRUE(first->records[1].id.ends_with("_1"));
}

TEST_F(StoreTest, ARejectedOrUnreadableFileLeavesTheStoreAsItWas) {
    stored({record("a", "A")});
    // The raw text is kept and not the parsed records, so even a rewrite with the same content but
    // another layout would show.
    const auto before = read_file(manager->path());
    const auto file = folder / "bad.json";
    write_file(file, R"({"format": "Something else"})");
    auto rejected = import_connections(*manager, file);
    ASSERT_FALSE(rejected);
    EXPECT_EQ(rejected.error().display(), "Not a connection file exported by Velmo");
    auto missing = import_connections(*manager, folder / "missing.json");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().display().starts_with("I/O error: "));
    EXPECT_EQ(read_file(manager->path()), before);
}

TEST_F(StoreTest, ImportIntoACorruptStoreFailsAndWritesNothing) {
    // An import has to know the stored ids and names before it can add to them. If a store that
    // cannot be parsed were taken for an empty one, saving would replace what the user might still
    // recover by hand.
    write_file(manager->path(), "{ not json");
    const auto file = folder / "one.json";
    write_file(file, write_connection_file({record("x", "X")}));
    auto imported = import_connections(*manager, file);
    ASSERT_FALSE(imported);
    EXPECT_EQ(read_file(manager->path()), "{ not json");
}

// The disk fills up half-way through an export over an earlier one: the earlier file stays whole.
TEST_F(StoreTest, AnExportThatFailsWhileWritingKeepsTheOldFile) {
    std::vector<StoredConnectionConfig> many;
    // Forty records pass the limit of 4096 bytes as soon as each takes more than 102 bytes in the
    // file, so the export runs into it part of the way through.
    for (int i = 0; i < 40; ++i)
        many.push_back(record("c" + std::to_string(i), "Connection " + std::to_string(i)));
    stored(std::move(many));
    const auto file = folder / "export.json";
    write_file(file, "the earlier export");
    {
        // The block keeps the limit to the export alone: the store and the earlier file are
        // written before it exists, and the checks run after it has gone.
        const velmo::test::FileSizeLimit full(4096);
        auto written = export_connections(*manager, file, std::nullopt);
        ASSERT_FALSE(written);
        EXPECT_TRUE(written.error().display().starts_with("I/O error: "))
            << written.error().display();
    }
    EXPECT_EQ(read_file(file), "the earlier export");
    std::vector<std::string> left;
    // The folder may hold nothing but the store and the old export, so a partly written file under
    // another name would fail the test too. The names are sorted because directory_iterator
    // promises no order.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        left.push_back(entry.path().filename());
    std::ranges::sort(left);
    EXPECT_EQ(left, (std::vector<std::string>{"connections.json", "export.json"}));
}

// A folder, a FIFO or a file that fails when read is the store's I/O error, at once; the store
// stays as it was.
TEST_F(StoreTest, ImportingWhatIsNoReadableFileIsAnIoErrorAtOnce) {
    stored({record("a", "A")});
    const auto before = read_file(manager->path());
    // Opening a FIFO for reading normally waits until something opens it for writing, so an import
    // that simply opened the path would hang here instead of returning an error.
    for (const auto& c : testing::bad_record_cases()) {
        if (c.kind == testing::BadRecord::HalfWritten) continue;
        SCOPED_TRACE(c.name);
        const auto file = folder / "picked.json";
        testing::make_bad_record(file, c.kind, "");
        auto imported = import_connections(*manager, file);
        ASSERT_FALSE(imported);
        EXPECT_TRUE(imported.error().display().starts_with("I/O error: "))
            << imported.error().display();
        // Compared inside the loop, so that the trace names the kind of file that changed the
        // store.
        EXPECT_EQ(read_file(manager->path()), before);
    }
}

}  // namespace
}  // namespace velmo::storage::export_import
