/*
 * Checks connection addresses in three ways: written text must parse back to the same settings,
 * each engine's text must match an exact string, and the summary must read as expected. The round
 * trip compares with what address_of takes from the record, not with the record itself, so
 * settings outside an address play no part.
 */
#include "connection_url/address_text.h"

#include <gtest/gtest.h>

#include "connection_url/parse_address.h"
#include "storage/record_validation.h"

namespace velmo::connection_url {
namespace {

using storage::DbKind;
using storage::SslMode;
using storage::StoredConnectionConfig;

// Clears the default user, so an address names a user only where a test sets one. The SSL mode
// starts as Disabled for Redis and Valkey and as Preferred for the rest.
StoredConnectionConfig record(DbKind kind, std::string host, std::uint16_t port) {
    auto r = storage::default_connection_config();
    r.kind = kind;
    r.host = std::move(host);
    r.port = port;
    r.user.clear();
    r.ssl.mode =
        kind == DbKind::Redis || kind == DbKind::Valkey ? SslMode::Disabled : SslMode::Preferred;
    return r;
}

TEST(ConnectionAddress, WrittenAddressesParseBackToTheSameSettings) {
    std::vector<StoredConnectionConfig> records;
    const SslMode modes[] = {SslMode::Preferred, SslMode::Disabled, SslMode::Required,
                             SslMode::VerifyCa, SslMode::VerifyIdentity};
    const DbKind servers[] = {
        DbKind::Postgres,   DbKind::CockroachDb, DbKind::MySql,   DbKind::MariaDb, DbKind::TiDb,
        DbKind::ClickHouse, DbKind::SqlServer,   DbKind::MongoDb, DbKind::Redis,   DbKind::Valkey};
    // Ten kinds with five modes give 50 records; the special cases below bring them to 65, and
    // each is tried with and without a password.
    for (DbKind kind : servers) {
        for (SslMode mode : modes) {
            auto r = record(kind, "db.example.com", 4321);
            // The space and @ here, like the slash in the database name, would break the address
            // if written unescaped.
            r.user = "user name@x";
            r.database = kind == DbKind::Redis || kind == DbKind::Valkey ? "3" : "sales/2024 q1";
            r.ssl.mode = mode;
            records.push_back(r);
        }
    }
    auto v6 = record(DbKind::Postgres, "::1", 5432);
    records.push_back(v6);
    // A zone in an IPv6 address keeps its % escaped inside the brackets.
    records.push_back(record(DbKind::Postgres, "fe80::1%eth0", 5432));
    // The host holds characters with a meaning of their own in an address, a ":26:" that resembles
    // a port, and a two-byte UTF-8 letter.
    records.push_back(record(DbKind::CockroachDb, "&y-:26:%\xC3\xA9", 26257));
    // The backslash divides server and instance name, and has to come back as part of the host.
    auto instance = record(DbKind::SqlServer, "sql.local\\SQLEXPRESS", 1433);
    instance.database = "north";
    records.push_back(instance);
    auto srv = record(DbKind::MongoDb, "cluster0.example.net", 27017);
    srv.mongo.srv = true;
    srv.mongo.auth_source = "admin";
    srv.mongo.options = "retryWrites=true&w=majority";
    records.push_back(srv);
    // The host field carries a whole list with its own ports, so its colons and comma must survive
    // beside the separate port field.
    auto list = record(DbKind::MongoDb, "a:27017,b:27018", 27017);
    list.mongo.options = "replicaSet=rs0";
    records.push_back(list);
    auto sqlite = record(DbKind::Sqlite, "", 0);
    // Left bare, the # would start a fragment and cut the path short at "/var/data/my app".
    sqlite.path = std::filesystem::path("/var/data/my app#1.db");
    records.push_back(sqlite);
    auto duck = record(DbKind::DuckDb, "", 0);
    duck.path = std::filesystem::path("C:/Data/w.duckdb");
    records.push_back(duck);
    // A relative path stays relative, never a file at the root; a root path with a colon stays
    // at the root, never a drive.
    for (const char* relative :
         {"app.db", "data/my app.db", ".db3", "a:b.db", "/d::.db", "/d:x.db", "/D:/x.db"}) {
        auto file = record(DbKind::Sqlite, "", 0);
        file.path = std::filesystem::path(relative);
        records.push_back(file);
    }

    // The second password contains the delimiters @ : / % ? & and #, so a single one left
    // unescaped can split the address in the wrong place.
    const std::optional<std::string> passwords[] = {std::nullopt, std::string("p@ss:w/rd%?&#")};
    for (const auto& r : records) {
        for (const auto& password : passwords) {
            const auto text = connection_address(r, password);
            auto parsed = parse_connection_address(text);
            // ASSERT rather than EXPECT, since the comparison below reads the parsed value.
            ASSERT_TRUE(parsed.has_value()) << text << ": " << parsed.error();
            auto expected = address_of(r, password);
            // File databases have no password in their address, so the one passed in is not
            // expected back.
            if (r.kind == DbKind::Sqlite || r.kind == DbKind::DuckDb) expected.password.reset();
            EXPECT_EQ(*parsed, expected) << text;
        }
    }
}

TEST(ConnectionAddress, WritesEachEnginesOwnForm) {
    auto pg = record(DbKind::Postgres, "h", 5432);
    pg.user = "alice";
    pg.database = "app";
    pg.ssl.mode = SslMode::VerifyIdentity;
    EXPECT_EQ(connection_address(pg), "postgresql://alice@h:5432/app?sslmode=verify-full");
    EXPECT_EQ(connection_address(pg, "pw"), "postgresql://alice:pw@h:5432/app?sslmode=verify-full");

    auto my = record(DbKind::MySql, "h", 3306);
    my.user = "root";
    my.ssl.mode = SslMode::Required;
    // With no database the query follows the port directly, without a slash.
    EXPECT_EQ(connection_address(my), "mysql://root@h:3306?ssl-mode=REQUIRED");

    auto redis = record(DbKind::Redis, "cache", 6379);
    redis.database = "1";
    // The colon stays although there is no user; without it "s" would be read as the user name.
    EXPECT_EQ(connection_address(redis, "s"), "redis://:s@cache:6379/1");
    redis.ssl.mode = SslMode::VerifyIdentity;
    // For Redis the scheme shows encryption, "rediss" in place of "redis"; with neither user nor
    // password the @ goes too.
    EXPECT_EQ(connection_address(redis), "rediss://cache:6379/1");

    auto ms = record(DbKind::SqlServer, "sql", 1433);
    ms.user = "sa";
    ms.database = "north";
    ms.ssl.mode = SslMode::Disabled;
    // The database travels as a query parameter here, not as the path.
    EXPECT_EQ(connection_address(ms), "sqlserver://sa@sql:1433?database=north&encrypt=disable");

    auto sqlite = record(DbKind::Sqlite, "", 0);
    sqlite.path = std::filesystem::path("/tmp/a b.db");
    // The third slash belongs to the absolute path, and the space becomes %20.
    EXPECT_EQ(connection_address(sqlite), "sqlite:///tmp/a%20b.db");
}

TEST(AddressSummary, NamesKindServerPasswordAndSsl) {
    auto parsed = parse_connection_address("postgresql://alice:pw@db:6543/sales?sslmode=require");
    ASSERT_TRUE(parsed.has_value());
    // The password is only mentioned, never shown: "pw" must not appear in the text.
    EXPECT_EQ(address_summary(*parsed),
              "PostgreSQL · alice@db:6543 / sales · With Password · SSL: Encrypted (unverified "
              "certificate)");
    auto plain = parse_connection_address("mysql://db");
    ASSERT_TRUE(plain.has_value());
    // Parts the address does not give are left out, so no default port or user appears.
    EXPECT_EQ(address_summary(*plain), "MySQL · db");
    // A plain path without a scheme is taken as a SQLite file.
    auto sqlite = parse_connection_address("/data/app.db");
    ASSERT_TRUE(sqlite.has_value());
    EXPECT_EQ(address_summary(*sqlite), "SQLite · /data/app.db");
}

}  // namespace
}  // namespace velmo::connection_url
