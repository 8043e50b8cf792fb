#include "connection_url/parse_address.h"

#include <gtest/gtest.h>

namespace velmo::connection_url {
namespace {

using storage::DbKind;
using storage::SslMode;

ParsedConnectionAddress server(DbKind kind, std::string host, std::optional<std::uint16_t> port) {
    ParsedConnectionAddress a;
    a.kind = kind;
    a.host = std::move(host);
    a.port = port;
    return a;
}

ParsedConnectionAddress with(ParsedConnectionAddress a, std::optional<std::string> user,
                             std::optional<std::string> password, std::optional<std::string> db,
                             std::optional<SslMode> ssl = std::nullopt) {
    a.user = std::move(user);
    a.password = std::move(password);
    a.database = std::move(db);
    a.ssl_mode = ssl;
    return a;
}

ParsedConnectionAddress file(DbKind kind, std::string path) {
    ParsedConnectionAddress a;
    a.kind = kind;
    a.path = std::filesystem::path(path);
    return a;
}

TEST(ParseConnectionAddress, EachEnginesConvention) {
    struct Case {
        std::string text;
        ParsedConnectionAddress expected;
    };
    auto mongo_srv =
        with(server(DbKind::MongoDb, "cluster0.example.net", std::nullopt), "app", "p@ss", "shop");
    mongo_srv.mongo_srv = true;
    mongo_srv.mongo_options = "retryWrites=true&w=majority";
    auto mongo_list = with(server(DbKind::MongoDb, "a:27017,b:27018", std::nullopt), std::nullopt,
                           std::nullopt, std::nullopt, SslMode::Required);
    mongo_list.auth_source = "admin";
    mongo_list.mongo_options = "replicaSet=rs0";
    const Case cases[] = {
        {"postgresql://alice:s%3Acret@db.example.com:6543/sales?sslmode=verify-full",
         with(server(DbKind::Postgres, "db.example.com", 6543), "alice", "s:cret", "sales",
              SslMode::VerifyIdentity)},
        {"  postgres://db.example.com  ", server(DbKind::Postgres, "db.example.com", std::nullopt)},
        {"postgresql://[::1]:5432/app?user=bob&password=pw&sslmode=disable",
         with(server(DbKind::Postgres, "::1", 5432), "bob", "pw", "app", SslMode::Disabled)},
        {"postgresql:///mydb?host=10.0.0.5&port=5433",
         with(server(DbKind::Postgres, "10.0.0.5", 5433), std::nullopt, std::nullopt, "mydb")},
        {"PostgreSQL://u@h/db?sslmode=prefer", with(server(DbKind::Postgres, "h", std::nullopt),
                                                    "u", std::nullopt, "db", SslMode::Preferred)},
        {"cockroachdb://root@localhost:26257/defaultdb?sslmode=require",
         with(server(DbKind::CockroachDb, "localhost", 26257), "root", std::nullopt, "defaultdb",
              SslMode::Required)},
        {"mysql://root:@127.0.0.1:3306/shop?ssl-mode=VERIFY_CA",
         with(server(DbKind::MySql, "127.0.0.1", 3306), "root", "", "shop", SslMode::VerifyCa)},
        {"mariadb://m@host/x",
         with(server(DbKind::MariaDb, "host", std::nullopt), "m", std::nullopt, "x")},
        {"tidb://root@tidb:4000",
         with(server(DbKind::TiDb, "tidb", 4000), "root", std::nullopt, std::nullopt)},
        {"clickhouse://default:pw@ch:8443/logs?secure=true",
         with(server(DbKind::ClickHouse, "ch", 8443), "default", "pw", "logs",
              SslMode::VerifyIdentity)},
        {"clickhouse+https://ch?skip_verify=true",
         with(server(DbKind::ClickHouse, "ch", std::nullopt), std::nullopt, std::nullopt,
              std::nullopt, SslMode::Required)},
        {"clickhouse://ch?database=events&secure=0",
         with(server(DbKind::ClickHouse, "ch", std::nullopt), std::nullopt, std::nullopt, "events",
              SslMode::Disabled)},
        {"sqlserver://"
         "sa:Pa%24%24@sql.local:1433?database=north&encrypt=true&TrustServerCertificate=true",
         with(server(DbKind::SqlServer, "sql.local", 1433), "sa", "Pa$$", "north",
              SslMode::Required)},
        {"mssql://sql.local/SQLEXPRESS?encrypt=disable",
         with(server(DbKind::SqlServer, "sql.local\\SQLEXPRESS", std::nullopt), std::nullopt,
              std::nullopt, std::nullopt, SslMode::Disabled)},
        {"mongodb+srv://app:p%40ss@cluster0.example.net/shop?retryWrites=true&w=majority",
         mongo_srv},
        {"mongodb://a:27017,b:27018/"
         "?authSource=admin&replicaSet=rs0&tls=true&tlsAllowInvalidCertificates=true",
         mongo_list},
        {"redis://:secret@cache:6380/2",
         with(server(DbKind::Redis, "cache", 6380), std::nullopt, "secret", "2")},
        {"rediss://user:pw@cache", with(server(DbKind::Redis, "cache", std::nullopt), "user", "pw",
                                        std::nullopt, SslMode::VerifyIdentity)},
        {"valkeys://v:1?sslmode=require", with(server(DbKind::Valkey, "v", 1), std::nullopt,
                                               std::nullopt, std::nullopt, SslMode::Required)},
        {"sqlite:///var/data/app.db", file(DbKind::Sqlite, "/var/data/app.db")},
        {"sqlite:///C:/Data/My%20App.db", file(DbKind::Sqlite, "C:/Data/My App.db")},
        {"duckdb://relative/warehouse.duckdb", file(DbKind::DuckDb, "relative/warehouse.duckdb")},
        {"/home/me/notes.sqlite3", file(DbKind::Sqlite, "/home/me/notes.sqlite3")},
        {"\"C:\\Users\\me\\Sales Data.db\"", file(DbKind::Sqlite, "C:\\Users\\me\\Sales Data.db")},
        {"~/analytics.DUCKDB", file(DbKind::DuckDb, "~/analytics.DUCKDB")},
        // Escaped, a line break is part of the name as given.
        {"postgresql://h/a%0Ab",
         with(server(DbKind::Postgres, "h", std::nullopt), std::nullopt, std::nullopt, "a\nb")},
    };
    for (const auto& c : cases) {
        auto parsed = parse_connection_address(c.text);
        ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error();
        EXPECT_EQ(*parsed, c.expected) << c.text;
    }
}

TEST(ParseConnectionAddress, ClearErrorsForBadInput) {
    struct Case {
        std::string text;
        std::string error_part;
    };
    const Case cases[] = {
        {"", "empty"},
        {"   \t", "empty"},
        {"hello world", "Not a connection address"},
        {"/tmp/readme.txt", "Not a connection address"},
        {"ftp://files.example.com", "\"ftp\""},
        {"http://localhost:8123", "\"http\""},
        {"postgresql://h:99999/db", "Invalid port \"99999\""},
        {"postgresql://h:0", "Invalid port \"0\""},
        {"mysql://h:12ab", "Invalid port \"12ab\""},
        {"postgresql://u:p%zz@h", "percent-encoding"},
        {"postgresql://h/db%4", "percent-encoding"},
        {"postgresql://h1,h2/db", "Only one host"},
        {"postgresql://h?sslmode=sometimes", "\"sometimes\" for \"sslmode\""},
        {"mysql://h?ssl-mode=require", "\"require\" for \"ssl-mode\""},
        {"sqlserver://h?encrypt=perhaps", "\"perhaps\" for \"encrypt\""},
        {"mongodb+srv://cluster:27017", "takes no port"},
        {"mongodb+srv://a,b", "exactly one host"},
        {"mongodb+srv:///db", "needs a host"},
        {"mongodb://a:1,b:x", "Invalid port \"x\""},
        // One host whose escaped comma would be written back as a seed list of two.
        {"mongodb://a%2Cb/db", "percent-encoding"},
        {"mongodb://a%2cb:27017/db", "percent-encoding"},
        {"mongodb+srv://a%2Cb/db", "percent-encoding"},
        {"redis://cache/zero", "must be a number"},
        {"sqlite://", "no database file"},
        {"postgresql://[::1/db", "Invalid host"},
        // A host that would be read as another one where it is passed on or written back.
        {"mariadb://u%40x:9/db", "Invalid host"},
        {"postgresql://h%00evil/db", "Invalid host"},
        {std::string("mysql://h\0x:3306/db", 19), "Invalid host"},
        {"redis://a%2Fb:6379", "Invalid host"},
        {"mongodb://a%20b:1,c:2", "Invalid host"},
        {"postgresql://[a]b]:5432", "Invalid host"},
        {"postgresql://h/db?host=a%2Fb", "Invalid host"},
        {"sqlserver://north\\", "Invalid host"},
        {"sqlserver://north\\a/b", "Invalid host"},
        {"sqlserver://\\inst", "Invalid host"},
        // A paste wrapped over lines: the break would join the user, password, database or an
        // option that it falls in.
        {"postgresql://u@h:5432/sales\n_archive", "line break"},
        {"mysql://root:p\r\nw@h/db", "line break"},
        {"mongodb://h/db?replicaSet=rs\n0", "line break"},
        {"redis://:se\tcret@h:6379", "line break"},
        {"sqlite:///tmp/app\n.db", "line break"},
        // The system would open the file named by the part before an escaped NUL.
        {"sqlite:///tmp/a%00b.db", "NUL"},
        {"duckdb:///tmp/a.duckdb%00.other", "NUL"},
        {std::string("/tmp/a\0b.duckdb", 15), "Not a connection address"},
        {std::string("duck\0\0[\x7f-.duckdb", 16), "Not a connection address"},
    };
    for (const auto& c : cases) {
        auto parsed = parse_connection_address(c.text);
        ASSERT_FALSE(parsed.has_value()) << c.text;
        EXPECT_NE(parsed.error().find(c.error_part), std::string::npos)
            << c.text << " gave: " << parsed.error();
    }
}

TEST(ParseConnectionAddress, PasswordMayHoldAnUnescapedAtSign) {
    auto parsed = parse_connection_address("mysql://root:p@ss@db:3306/x");
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->user, "root");
    EXPECT_EQ(parsed->password, "p@ss");
    EXPECT_EQ(parsed->host, "db");
}

}  // namespace
}  // namespace velmo::connection_url
