/*
 * Checks the JSON form of stored connection records in both directions. Text is parsed with
 * repeated members kept, read into a config, and written back through the writer, either whole or
 * one key at a time. Tables of cases cover older keys, refused input with its exact message, array
 * forms and sections left out at their defaults. Further tests fix the names used on disk and the
 * rules for tags and AI access, since files that users already have depend on them.
 */
#include "storage/connection_record_json.h"

#include <gtest/gtest.h>

namespace velmo::storage {
namespace {

// A minimal stored record with `extra` members appended inside the object.
std::string record_text(std::string_view extra = "") {
    // Has the members a record can't do without and leaves out kind, so cases that don't set it
    // get the default. Extra members follow the fixed ones, which lets a case repeat one: adding
    // "port": 1 gives the object two ports.
    std::string text = R"({"id": "c1", "name": "n", "host": "h", "port": 5432, "user": "u")";
    // The comma is added only with extra members, because a trailing comma isn't valid JSON.
    if (!extra.empty()) text += ", " + std::string(extra);
    return text + "}";
}

std::expected<StoredConnectionConfig, std::string> read_text(std::string_view text) {
    // Repeated members must survive parsing, so that the reader can refuse them with "duplicate
    // field". A parser that kept just one of them would hide the repeat. Parse errors and reader
    // errors come back the same way, as text.
    auto value = parse_json_keeping_duplicates(text);
    if (!value) return std::unexpected(value.error());
    return read_connection_record(*value);
}

std::string written(const StoredConnectionConfig& config) {
    auto value = connection_record_to_json(config);
    // The error text is evaluated only when the check fails, so error() isn't called on a good
    // value. After a failure the function gives an empty string, which then fails the caller's
    // comparison too.
    EXPECT_TRUE(value) << value.error();
    return value ? *to_pretty_json(*value) : std::string();
}

// The value the writer emits for `key`, or "absent".
std::string written_key(const StoredConnectionConfig& config, std::string_view key) {
    auto value = connection_record_to_json(config);
    if (!value || !value->contains(key)) return "absent";
    // The value is dumped as compact JSON, so strings keep their quotes and a written null gives
    // "null", which differs from "absent". A config that can't be written also gives "absent".
    return (*value)[std::string(key)].dump();
}

TEST(ConnectionRecordJson, DefaultPostgresRecordWritesExactlyItsKeys) {
    StoredConnectionConfig config;
    config.id = "c1";
    config.name = "Local";
    config.kind = DbKind::Postgres;
    config.host = "127.0.0.1";
    config.port = 5432;
    config.user = "postgres";
    // The whole text is compared, which fixes key order and indentation as well as the values.
    // Settings at their defaults, such as starred, ssl and redis, leave no key. The database is an
    // exception: it is written as null when unset.
    EXPECT_EQ(written(config), R"({
  "id": "c1",
  "name": "Local",
  "kind": "postgres",
  "host": "127.0.0.1",
  "port": 5432,
  "user": "postgres",
  "database": null,
  "color": "none",
  "write_protection": "off",
  "read_only": false,
  "confirm_writes": false
})");
}

TEST(ConnectionRecordJson, FullRecordWritesEveryKeyInOrderAndReadsBack) {
    StoredConnectionConfig config;
    config.id = "r1";
    config.name = "Cache \"prod\"";
    config.kind = DbKind::Redis;
    // Settings that don't belong to the kind are written too. This Redis record keeps its file
    // path and its mongo and sqlserver sections, so switching the kind doesn't lose what was
    // entered.
    config.path = "/tmp/unused.db";
    config.host = "10.0.0.1";
    config.port = 26379;
    config.user = "default";
    config.database = "3";
    config.color = ColorTag::Red;
    config.write_protection = WriteProtection::Dangerous;
    config.group = "缓存";
    config.tag = "eu";
    config.starred = true;
    config.ai_access = AiAccess::ProposeWrites;
    // Only the CA path is set. The two empty paths leave no keys in the ssl section, not nulls.
    config.ssl = {SslMode::VerifyCa, "/ca.pem", std::nullopt, std::nullopt};
    config.ssh = SshConfig{"gw", 2222, "me", SshAuth{SshAuth::PrivateKey{"/k"}}, true};
    config.ask_password = true;
    config.mongo = {true, "admin", "a=1&b=2"};
    config.redis = {
        RedisMode::Sentinel, {"10.0.0.2:26379"}, "mymaster", SentinelAuth::Separate, "sent"};
    config.sqlserver = {SqlServerAuth::EntraServicePrincipal, "contoso", "app"};
    const std::string expected = R"({
  "id": "r1",
  "name": "Cache \"prod\"",
  "kind": "redis",
  "path": "/tmp/unused.db",
  "host": "10.0.0.1",
  "port": 26379,
  "user": "default",
  "database": "3",
  "color": "red",
  "write_protection": "dangerous",
  "read_only": false,
  "confirm_writes": true,
  "group": "缓存",
  "tag": "eu",
  "starred": true,
  "ai_access": "propose_writes",
  "ssl": {
    "mode": "verify_ca",
    "ca_path": "/ca.pem"
  },
  "ssh": {
    "host": "gw",
    "port": 2222,
    "user": "me",
    "auth": {
      "method": "private_key",
      "key_path": "/k"
    },
    "ask_secret": true
  },
  "ask_password": true,
  "mongo": {
    "srv": true,
    "auth_source": "admin",
    "options": "a=1&b=2"
  },
  "redis": {
    "mode": "sentinel",
    "nodes": [
      "10.0.0.2:26379"
    ],
    "master_name": "mymaster",
    "sentinel_auth": "separate",
    "sentinel_user": "sent"
  },
  "sqlserver": {
    "auth": "entra_service_principal",
    "tenant": "contoso",
    "client_id": "app"
  }
})";
    EXPECT_EQ(written(config), expected);
    auto back = read_text(expected);
    ASSERT_TRUE(back) << back.error();
    // Comparing whole configs catches a key that is written but not read, or read into the wrong
    // member.
    EXPECT_EQ(*back, config);
}

TEST(ConnectionRecordJson, MinimalRecordTakesEveryDefault) {
    auto config = read_text(R"({"id": "a", "name": "n", "host": "h", "port": 3306, "user": "u"})");
    ASSERT_TRUE(config) << config.error();
    // The expected config sets only the required members, so the reader's defaults must equal
    // those of a fresh StoredConnectionConfig. A default changed in one place only fails here.
    StoredConnectionConfig expected;
    expected.id = "a";
    expected.name = "n";
    expected.host = "h";
    expected.port = 3306;
    expected.user = "u";
    EXPECT_EQ(*config, expected);
}

// Older files have an environment and two flags instead of a color and a protection level. The
// environment supplies both: production gives red and confirm, staging yellow and confirm,
// development blue, testing magenta, and local no color. The read_only flag outranks production's
// confirm.
TEST(ConnectionRecordJson, LegacyKeysUpgrade) {
    struct Case {
        std::string_view extra;
        ColorTag color;
        WriteProtection protection;
    };
    // A newer key wins over the older ones, each on its own: production with "color": "green"
    // stays on confirm but turns green. An explicit "off" also beats "read_only": true. Null
    // counts as not given, so the older keys or the defaults apply.
    const Case cases[] = {
        {"", ColorTag::None, WriteProtection::Off},
        {R"("environment": "local")", ColorTag::None, WriteProtection::Off},
        {R"("environment": "production")", ColorTag::Red, WriteProtection::Confirm},
        {R"("environment": "production", "read_only": true)", ColorTag::Red,
         WriteProtection::ReadOnly},
        {R"("environment": "development", "confirm_writes": true)", ColorTag::Blue,
         WriteProtection::Confirm},
        {R"("environment": "testing")", ColorTag::Magenta, WriteProtection::Off},
        {R"("environment": "staging")", ColorTag::Yellow, WriteProtection::Confirm},
        {R"("environment": null, "color": null, "write_protection": null)", ColorTag::None,
         WriteProtection::Off},
        {R"("environment": "production", "color": "green")", ColorTag::Green,
         WriteProtection::Confirm},
        {R"("write_protection": "off", "read_only": true)", ColorTag::None, WriteProtection::Off},
        {R"("write_protection": "dangerous", "environment": "production")", ColorTag::Red,
         WriteProtection::Dangerous},
        {R"("environment": {"staging": null})", ColorTag::Yellow, WriteProtection::Confirm},
    };
    for (const auto& c : cases) {
        auto config = read_text(record_text(c.extra));
        ASSERT_TRUE(config) << c.extra << ": " << config.error();
        EXPECT_EQ(config->color, c.color) << c.extra;
        EXPECT_EQ(config->write_protection, c.protection) << c.extra;
    }
}

TEST(ConnectionRecordJson, UpgradedLegacyRecordIsWrittenInTheNewForm) {
    // Both older keys speak about protection here, confirm from production and read-only from the
    // flag. The flag wins, so the upgraded record has read_only true and confirm_writes false.
    auto config = read_text(record_text(R"("environment": "production", "read_only": true)"));
    ASSERT_TRUE(config);
    const std::string text = written(*config);
    EXPECT_NE(text.find(R"("color": "red")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("write_protection": "read_only")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("read_only": true)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("confirm_writes": false)"), std::string::npos) << text;
    // The environment must not be written back. Its meaning has moved into color and
    // write_protection, which take precedence when the record is read again.
    EXPECT_EQ(text.find("environment"), std::string::npos) << text;
}

TEST(ConnectionRecordJson, ProtectionFlagsWrittenForOlderReaders) {
    struct Case {
        WriteProtection protection;
        std::string_view read_only;
        std::string_view confirm_writes;
    };
    // The two flags are derived from the protection level and are at most one of them true.
    // Dangerous has no flag of its own, so it is written as confirm_writes, and a reader that
    // knows only the flags asks more often, not less.
    const Case cases[] = {
        {WriteProtection::Off, "false", "false"},
        {WriteProtection::Dangerous, "false", "true"},
        {WriteProtection::Confirm, "false", "true"},
        {WriteProtection::ReadOnly, "true", "false"},
    };
    for (const auto& c : cases) {
        StoredConnectionConfig config;
        config.write_protection = c.protection;
        EXPECT_EQ(written_key(config, "read_only"), c.read_only);
        EXPECT_EQ(written_key(config, "confirm_writes"), c.confirm_writes);
    }
}

TEST(ConnectionRecordJson, RefusedRecords) {
    struct Case {
        std::string text;
        // Empty when only the refusal matters and the wording is left open.
        std::string_view error;
    };
    const Case cases[] = {
        {R"({"id": "a", "name": "n", "host": "h", "user": "u"})", "missing field `port`"},
        {R"({"id": "a", "port": 1, "user": "u"})", "missing field `name`"},
        {R"({"id": "a", "name": "n", "port": 1, "user": "u", "kind": "sqlite", "path": "/x.db"})",
         "missing field `host`"},
        {record_text(R"("port": 1)"), "duplicate field `port`"},
        {R"({"id": "a", "name": "n", "host": "h", "port": 65536, "user": "u"})",
         "invalid value: integer `65536`, expected u16"},
        {R"({"id": "a", "name": "n", "host": "h", "port": "3306", "user": "u"})",
         "invalid type: string \"3306\", expected u16"},
        {R"({"id": "a", "name": "n", "host": "h", "port": 3306.0, "user": "u"})",
         "invalid type: floating point `3306.0`, expected u16"},
        {R"({"id": "a", "name": "n", "name": "n", "host": "h", "port": 1, "user": "u"})",
         "duplicate field `name`"},
        {record_text(R"("kind": "postgresql")"),
         "unknown variant `postgresql`, expected one of `mysql`, `mariadb`, `postgres`, `sqlite`, "
         "`clickhouse`, "
         "`redis`, `mongodb`, `sqlserver`, `valkey`, `tidb`, `cockroachdb`, `duckdb`"},
        {record_text(R"("kind": "MySQL")"), ""},
        {record_text(R"("starred": null)"), "invalid type: null, expected a boolean"},
        {record_text(R"("ai_access": null)"),
         "data did not match any variant of untagged enum Compat"},
        {record_text(R"("ai_access": 1)"),
         "data did not match any variant of untagged enum Compat"},
        {record_text(R"("ai_access": "everything")"),
         "data did not match any variant of untagged enum Compat"},
        {record_text(R"("ssl": null)"), "invalid type: null, expected struct SslConfig"},
        {record_text(R"("mongo": null)"), "invalid type: null, expected struct MongoSettings"},
        {record_text(R"("redis": 5)"), "invalid type: integer `5`, expected struct RedisSettings"},
        {record_text(R"("sqlserver": "sql")"),
         "invalid type: string \"sql\", expected struct SqlServerSettings"},
        {record_text(R"("ssl": {"mode": "Required"})"), ""},
        {record_text(R"("ssl": {"mode": {"required": 1}})"), ""},
        {record_text(R"("ssh": {"host": "gw", "port": 22})"), "missing field `user`"},
        {record_text(R"("ssh": ["gw"])"),
         "invalid length 2, expected struct SshConfig with 5 elements"},
        {record_text(R"("ssh": ["gw", 22])"),
         "invalid length 2, expected struct SshConfig with 5 elements"},
        {record_text(R"("ssh": [])"),
         "invalid length 0, expected struct SshConfig with 5 elements"},
        {record_text(R"("ssh": {"host": "gw", "user": "u", "port": 65536})"), ""},
        {record_text(R"("ssh": {"host": "gw", "user": "u", "port": -1})"), ""},
        {record_text(R"("ssh": {"host": "gw", "user": "u", "port": 22.5})"), ""},
        {record_text(R"("ssh": {"host": "gw", "user": "u", "auth": null})"),
         "invalid type: null, expected internally tagged enum SshAuth"},
        {record_text(R"("ssh": {"host": "gw", "user": "u", "auth": "agent"})"),
         "invalid type: string \"agent\", expected internally tagged enum SshAuth"},
        {record_text(R"("ssh": {"host": "gw", "user": "u", "auth": {"method": "private_key"}})"),
         "missing field `key_path`"},
        {record_text(R"("ssh": {"host": "gw", "user": "u", "auth": {"key_path": "k"}})"),
         "missing field `method`"},
        {record_text(R"("ssh": {"host": "gw", "user": "u", "auth": {"method": "kerberos"}})"),
         "unknown variant `kerberos`, expected one of `password`, `private_key`, `agent`"},
        {record_text(R"("redis": {"nodes": null})"), "invalid type: null, expected a sequence"},
        {record_text(R"("redis": {"nodes": ["a:1", 2]})"),
         "invalid type: integer `2`, expected a string"},
        {record_text(R"("mongo": {"options": null})"), "invalid type: null, expected a string"},
        {R"(["a", "n", "mysql", null, "h", 1, "u"])",
         "invalid length 7, expected struct StoredConnectionConfig with 23 elements"},
        {R"([])", "invalid length 0, expected struct StoredConnectionConfig with 23 elements"},
        {R"(["a"])", "invalid length 1, expected struct StoredConnectionConfig with 23 elements"},
        {R"(["a", "n", "mysql"])",
         "invalid length 4, expected struct StoredConnectionConfig with 23 elements"},
        {R"(["a","n","mysql",null,"h",1,"u",null,null,null,null,false,false,null,null,false,"off",{},null,false,{},{},{},1])",
         "invalid length 24, expected fewer elements in array"},
        {R"(42)", "invalid type: integer `42`, expected struct StoredConnectionConfig"},
    };
    // For a short array, the length in the message is the position of the first element that is
    // missing and has no default, not the array's size. ["a", "n", "mysql"] has three elements;
    // position 3, the path, may be left out, but position 4, the host, may not, so the message
    // says 4. In the same way the SSH array ["gw"] skips the port and reports 2 for the user.
    for (const auto& c : cases) {
        // Text that isn't a valid record must fail as a whole; no partly filled config is
        // returned.
        auto config = read_text(c.text);
        ASSERT_FALSE(config) << c.text;
        if (!c.error.empty()) {
            EXPECT_EQ(config.error(), c.error) << c.text;
        }
    }
}

TEST(ConnectionRecordJson, SubRecordsAndTheirWrittenForm) {
    struct Case {
        std::string_view extra;  // members read into a minimal record
        std::string_view key;    // written key checked
        std::string_view written;
    };
    // A section equal to its defaults is left out, whether it was given as {}, [] or with default
    // values. Once a section differs, some defaults are written with it: the SSH port 22 and
    // password method, or the Redis sentinel_auth "none". Unknown members such as "comment" are
    // ignored and not written back.
    const Case cases[] = {
        {R"("ssl": {})", "ssl", "absent"},
        {R"("ssl": [])", "ssl", "absent"},
        {R"("ssl": {"mode": "verify_ca", "ca_path": null})", "ssl", R"({"mode":"verify_ca"})"},
        {R"("ssl": {"mode": {"required": null}})", "ssl", R"({"mode":"required"})"},
        {R"("ssl": ["disabled", null, "/c", "/k"])", "ssl",
         R"({"mode":"disabled","cert_path":"/c","key_path":"/k"})"},
        {R"("ssh": {"host": "gw", "user": "me"})", "ssh",
         R"({"host":"gw","port":22,"user":"me","auth":{"method":"password"}})"},
        {R"("ssh": null)", "ssh", "absent"},
        {R"("ssh": ["gw", 22, "me"])", "ssh",
         R"({"host":"gw","port":22,"user":"me","auth":{"method":"password"}})"},
        {R"("ssh": {"host": "gw", "user": "me", "auth": {"key_path": "/k", "method": "private_key"}})",
         "ssh",
         R"({"host":"gw","port":22,"user":"me","auth":{"method":"private_key","key_path":"/k"}})"},
        {R"("ssh": {"host": "gw", "user": "me", "auth": {"method": "agent", "key_path": "/k"}})",
         "ssh", R"({"host":"gw","port":22,"user":"me","auth":{"method":"agent"}})"},
        {R"("ssh": {"host": "gw", "user": "me", "auth": ["private_key", "/k"]})", "ssh",
         R"({"host":"gw","port":22,"user":"me","auth":{"method":"private_key","key_path":"/k"}})"},
        {R"("ssh": {"host": "gw", "user": "me", "auth": ["agent", "ignored"], "ask_secret": false})",
         "ssh", R"({"host":"gw","port":22,"user":"me","auth":{"method":"agent"}})"},
        {R"("mongo": {"srv": false, "options": ""})", "mongo", "absent"},
        {R"("mongo": {"auth_source": null})", "mongo", "absent"},
        {R"("redis": {"mode": "cluster", "nodes": ["a:1"]})", "redis",
         R"({"mode":"cluster","nodes":["a:1"],"sentinel_auth":"none"})"},
        {R"("redis": {"mode": "sentinel"})", "redis",
         R"({"mode":"sentinel","sentinel_auth":"none"})"},
        {R"("redis": [])", "redis", "absent"},
        {R"("sqlserver": {"auth": "entra_interactive"})", "sqlserver",
         R"({"auth":"entra_interactive"})"},
        {R"("sqlserver": {"auth": "sql", "tenant": null})", "sqlserver", "absent"},
        {R"("ai_access": true)", "ai_access", R"("read_only")"},
        {R"("ai_access": false)", "ai_access", "absent"},
        {R"("ai_access": {"auto_writes": null})", "ai_access", R"("auto_writes")"},
        {R"("ai_access": "off", "starred": false, "ask_password": false)", "starred", "absent"},
        {R"("comment": "hello")", "comment", "absent"},
        {R"("database": null)", "database", "null"},
        {R"("group": null, "tag": null, "path": null)", "group", "absent"},
    };
    // Older and alternative spellings are read but come out in one form. The boolean true for
    // ai_access becomes "read_only", {"required": null} becomes "required", and an auth array such
    // as ["private_key", "/k"] becomes an object. A key path given with the agent method is
    // dropped.
    for (const auto& c : cases) {
        auto config = read_text(record_text(c.extra));
        ASSERT_TRUE(config) << c.extra << ": " << config.error();
        EXPECT_EQ(written_key(*config, c.key), c.written) << c.extra;
    }
}

TEST(ConnectionRecordJson, ArrayFormReadsLikeTheObjectForm) {
    // Elements stand for members by position. This array ends after the database at position 7,
    // and the rest take their defaults. The null at position 3 is the path, which the object form
    // simply leaves out.
    auto from_array = read_text(R"(["a", "n", "postgres", null, "h", 5432, "u", "db"])");
    auto from_object = read_text(
        R"({"id": "a", "name": "n", "kind": "postgres", "host": "h", "port": 5432, "user": "u", "database": "db"})");
    ASSERT_TRUE(from_array) << from_array.error();
    ASSERT_TRUE(from_object);
    EXPECT_EQ(*from_array, *from_object);

    // All 23 elements are given, so a member moved in the reader's order shows up here. The checks
    // pick values spread over the array, from the kind at position 2 to the sqlserver section at
    // position 22.
    auto full = read_text(
        R"(["a","n","sqlite","/f.db","",0,"",null,"cyan",null,"confirm",false,false,"g"," t ",true,"read_only",{"mode":"required"},null,true,{},{},{"auth":"windows"}])");
    ASSERT_TRUE(full) << full.error();
    EXPECT_EQ(full->kind, DbKind::Sqlite);
    EXPECT_EQ(full->color, ColorTag::Cyan);
    EXPECT_EQ(full->write_protection, WriteProtection::Confirm);
    // Stored as " t ": the tag is trimmed while reading, not only when the user enters it.
    EXPECT_EQ(full->tag, "t");
    EXPECT_EQ(full->ssl.mode, SslMode::Required);
    EXPECT_EQ(full->sqlserver.auth, SqlServerAuth::Windows);
    EXPECT_TRUE(full->ask_password);
}

TEST(ConnectionRecordJson, EveryEnumerationValueRoundTrips) {
    StoredConnectionConfig base;
    // The id makes the config differ from a default one, so the empty config returned after a
    // failed read can't pass as a match.
    base.id = "e";
    // Goes through the text, not just the JSON value, so writing, printing, parsing and reading
    // are all covered.
    const auto round_trip = [](const StoredConnectionConfig& config) {
        auto value = connection_record_to_json(config);
        auto text = to_pretty_json(*value);
        auto back = read_text(*text);
        EXPECT_TRUE(back) << *text;
        return back ? *back : StoredConnectionConfig{};
    };
    // Each name table is indexed by the enumeration's value, so counting from 0 to the table's
    // size covers a new value as soon as its name is added. The default value is covered as well;
    // where the writer leaves it out, the reader has to restore it.
    for (size_t i = 0; i < kDbKindNames.size(); ++i) {
        auto c = base;
        c.kind = static_cast<DbKind>(i);
        EXPECT_EQ(round_trip(c), c) << kDbKindNames[i];
    }
    for (size_t i = 0; i < kColorTagNames.size(); ++i) {
        auto c = base;
        c.color = static_cast<ColorTag>(i);
        EXPECT_EQ(round_trip(c), c) << kColorTagNames[i];
    }
    for (size_t i = 0; i < kWriteProtectionNames.size(); ++i) {
        auto c = base;
        c.write_protection = static_cast<WriteProtection>(i);
        EXPECT_EQ(round_trip(c), c) << kWriteProtectionNames[i];
    }
    for (size_t i = 0; i < kAiAccessNames.size(); ++i) {
        auto c = base;
        c.ai_access = static_cast<AiAccess>(i);
        EXPECT_EQ(round_trip(c), c) << kAiAccessNames[i];
    }
    for (size_t i = 0; i < kSslModeNames.size(); ++i) {
        auto c = base;
        c.ssl.mode = static_cast<SslMode>(i);
        EXPECT_EQ(round_trip(c), c) << kSslModeNames[i];
    }
    for (size_t i = 0; i < kRedisModeNames.size(); ++i) {
        // Both members share one section that is left out only at its defaults, so all pairs are
        // tried. A mode of standalone with a non-default sentinel_auth must still be written.
        for (size_t j = 0; j < kSentinelAuthNames.size(); ++j) {
            auto c = base;
            c.redis.mode = static_cast<RedisMode>(i);
            c.redis.sentinel_auth = static_cast<SentinelAuth>(j);
            EXPECT_EQ(round_trip(c), c) << kRedisModeNames[i] << kSentinelAuthNames[j];
        }
    }
    for (size_t i = 0; i < kSqlServerAuthNames.size(); ++i) {
        auto c = base;
        c.sqlserver.auth = static_cast<SqlServerAuth>(i);
        EXPECT_EQ(round_trip(c), c) << kSqlServerAuthNames[i];
    }
    // The SSH method is a set of alternative types with their own data, not an enumeration to
    // count through. A new method has to be added to this list by hand.
    for (const SshAuth& auth : {SshAuth{SshAuth::Password{}}, SshAuth{SshAuth::PrivateKey{"/k"}},
                                SshAuth{SshAuth::Agent{}}}) {
        auto c = base;
        c.ssh = SshConfig{"gw", 22, "u", auth, false};
        EXPECT_EQ(round_trip(c), c);
    }
}

TEST(ConnectionRecordJson, EnumerationNamesAreThoseOfFilesOnDisk) {
    // Saved connection files hold these names, each at its value's code: a name changed or moved
    // still round-trips, but no longer reads the files users have.
    using Names = std::vector<std::string_view>;
    // Copies a table into a vector so that length and order are compared too, and a mismatch
    // prints the names.
    const auto names = [](const auto& table) { return Names(table.begin(), table.end()); };
    EXPECT_EQ(names(kDbKindNames),
              (Names{"mysql", "mariadb", "postgres", "sqlite", "clickhouse", "redis", "mongodb",
                     "sqlserver", "valkey", "tidb", "cockroachdb", "duckdb"}));
    EXPECT_EQ(names(kColorTagNames),
              (Names{"none", "red", "yellow", "green", "cyan", "blue", "magenta"}));
    // These names are only read, to upgrade older records, since the writer no longer emits an
    // environment. They still have to stay as they are for those files to load.
    EXPECT_EQ(names(kConnectionEnvironmentNames),
              (Names{"local", "development", "testing", "staging", "production"}));
    EXPECT_EQ(names(kWriteProtectionNames), (Names{"off", "dangerous", "confirm", "read_only"}));
    EXPECT_EQ(names(kAiAccessNames), (Names{"off", "read_only", "propose_writes", "auto_writes"}));
    EXPECT_EQ(names(kSslModeNames),
              (Names{"preferred", "disabled", "required", "verify_ca", "verify_identity"}));
    EXPECT_EQ(names(kRedisModeNames), (Names{"standalone", "sentinel", "cluster"}));
    EXPECT_EQ(names(kSentinelAuthNames), (Names{"none", "same_as_data", "separate"}));
    EXPECT_EQ(names(kSqlServerAuthNames),
              (Names{"sql", "windows", "kerberos", "entra_password", "entra_service_principal",
                     "entra_interactive", "entra_token"}));
    EXPECT_EQ(names(kSshAuthMethodNames), (Names{"password", "private_key", "agent"}));
}

TEST(ConnectionRecordJson, PathThatIsNotUtf8CannotBeWritten) {
    StoredConnectionConfig config;
    // The byte 0xFF can't occur in UTF-8, and JSON text has to be UTF-8. The writer refuses the
    // record, because replacing the byte would save a path to a different file.
    config.path = std::filesystem::path("/data/\xff.db");
    auto value = connection_record_to_json(config);
    ASSERT_FALSE(value);
    EXPECT_EQ(value.error(), "path contains invalid UTF-8 characters");

    // The bad path is removed first, so that only the SSH key path can cause the second failure.
    config.path.reset();
    config.ssh = SshConfig{"gw", 22, "u", SshAuth{SshAuth::PrivateKey{"/\xfe"}}, false};
    EXPECT_FALSE(connection_record_to_json(config));
}

TEST(ConnectionRecordJson, TagRule) {
    struct Case {
        std::string_view stored;
        std::optional<std::string> tag;
    };
    // Spaces around the tag are removed, including Unicode ones such as U+3000, and a tag with
    // nothing left counts as none. The limit is 24 characters, not bytes: 26 Chinese characters
    // are cut to 24, which take 72 bytes in UTF-8. Trimming also follows the cut: 23 letters, a
    // space and "xyz" are cut after the space, which then goes, leaving 23.
    const Case cases[] = {
        {"  prod  ", "prod"},
        {" \t\u3000 ", std::nullopt},
        {"", std::nullopt},
        {"abcdefghijklmnopqrstuvwxyzabcd", "abcdefghijklmnopqrstuvwx"},
        {"abcdefghijklmnopqrstuvw xyz", "abcdefghijklmnopqrstuvw"},
        {"中文标签中文标签中文标签中文标签中文标签中文标签中文",
         "中文标签中文标签中文标签中文标签中文标签中文标签"},
        {"\u00a0eu\u2003", "eu"},
    };
    for (const auto& c : cases) EXPECT_EQ(normalize_tag(c.stored), c.tag) << c.stored;
}

TEST(ConnectionRecordJson, AiAccessInForceIsLimitedByWriteProtection) {
    struct Case {
        AiAccess stored;
        WriteProtection protection;
        AiAccess in_force;
    };
    // Write protection sets a ceiling: read-only allows at most ReadOnly, confirm and dangerous at
    // most ProposeWrites, and off sets no limit. It only lowers access, so Off stays Off.
    const Case cases[] = {
        {AiAccess::AutoWrites, WriteProtection::Off, AiAccess::AutoWrites},
        {AiAccess::AutoWrites, WriteProtection::Confirm, AiAccess::ProposeWrites},
        {AiAccess::AutoWrites, WriteProtection::Dangerous, AiAccess::ProposeWrites},
        {AiAccess::ProposeWrites, WriteProtection::Confirm, AiAccess::ProposeWrites},
        {AiAccess::ProposeWrites, WriteProtection::ReadOnly, AiAccess::ReadOnly},
        {AiAccess::AutoWrites, WriteProtection::ReadOnly, AiAccess::ReadOnly},
        {AiAccess::Off, WriteProtection::ReadOnly, AiAccess::Off},
    };
    for (const auto& c : cases) {
        StoredConnectionConfig config;
        config.ai_access = c.stored;
        config.write_protection = c.protection;
        EXPECT_EQ(effective_ai_access(config), c.in_force);
        // The file keeps the access the user chose, not the limited one. With AutoWrites under
        // confirm, "auto_writes" is written while ProposeWrites is in force, so turning protection
        // off later brings the choice back.
        EXPECT_EQ(
            written_key(config, "ai_access"),
            c.stored == AiAccess::Off ? "absent" : "\"" + std::string(json_name(c.stored)) + "\"");
    }
}

}  // namespace
}  // namespace velmo::storage
