#include "ui/connection_modal/build_connection.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "storage/record_validation.h"
#include "storage/temp_folder.h"
#include "ui/connection_modal/kind_defaults.h"

namespace velmo::ui::connection_modal {
namespace {

using storage::DbKind;

FormInputs server(DbKind kind, std::string host, std::string port, std::string user = "u") {
    FormInputs in;
    in.kind = kind;
    in.host = std::move(host);
    in.port = std::move(port);
    in.user = std::move(user);
    return in;
}

TEST(ValidateAndBuild, PortsAreCheckedInOrder) {
    struct Case {
        std::string port;
        std::optional<std::uint16_t> stored;
        std::string error;
    };
    const Case cases[] = {
        {"+3306", 3306, ""},
        {" 3306 ", 3306, ""},
        {"-1", std::nullopt, "between 1 and 65535"},
        {"33 06", std::nullopt, "between 1 and 65535"},
        {"3306a", std::nullopt, "between 1 and 65535"},
        {"65536", std::nullopt, "between 1 and 65535"},
        {"", std::nullopt, "between 1 and 65535"},
        {"+", std::nullopt, "between 1 and 65535"},
        {"0", std::nullopt, "from 1–65535"},
    };
    for (const auto& c : cases) {
        auto built = validate_and_build(server(DbKind::MySql, "db", c.port), std::nullopt);
        if (c.stored) {
            ASSERT_TRUE(built.has_value()) << c.port << ": " << built.error();
            EXPECT_EQ(built->config.port, *c.stored);
        } else {
            ASSERT_FALSE(built.has_value()) << c.port;
            EXPECT_NE(built.error().find(c.error), std::string::npos)
                << c.port << ": " << built.error();
        }
    }
}

TEST(ValidateAndBuild, FirstFailingCheckWins) {
    struct Case {
        FormInputs in;
        std::string error;
    };
    auto no_host = server(DbKind::Postgres, "  ", "x");
    auto no_user = server(DbKind::Postgres, "h", "5432", " ");
    auto principal = server(DbKind::SqlServer, "h", "1433", "");
    principal.sqlserver_auth = storage::SqlServerAuth::EntraServicePrincipal;
    auto token = server(DbKind::SqlServer, "h", "1433", "");
    token.sqlserver_auth = storage::SqlServerAuth::EntraToken;
    auto redis_db = server(DbKind::Redis, "h", "6379", "");
    redis_db.database = "70000";
    auto ssh_port = server(DbKind::Postgres, "h", "5432");
    ssh_port.ssh_enabled = true;
    ssh_port.ssh_host = "bastion";
    ssh_port.ssh_user = "me";
    ssh_port.ssh_port = "0";
    ssh_port.ssh_auth_method = SshAuthMethod::PrivateKey;
    auto ssh_key = ssh_port;
    ssh_key.ssh_port = "";
    const Case cases[] = {
        {no_host, "Host is required."},
        {no_user, "User name is required."},
        {principal, "An application ID is required"},
        {token, "An access token is required"},
        {redis_db, "Database number must be an integer from 0–65535."},
        {ssh_port, "SSH port must be an integer between 1 and 65535"},
        {ssh_key, "Select an SSH private key file"},
    };
    for (const auto& c : cases) {
        auto built = validate_and_build(c.in, std::nullopt);
        ASSERT_FALSE(built.has_value()) << c.error;
        EXPECT_EQ(built.error(), c.error);
    }
}

TEST(ValidateAndBuild, BuildsTheRecordFromTrimmedInputs) {
    auto in = server(DbKind::Postgres, " 10.0.0.5 ", "5432", " alice ");
    in.password = "  spaced  ";
    in.database = " shop ";
    in.group = "  ";
    in.tag = "  a-very-long-tag-name-of-thirty  ";
    auto built = validate_and_build(in, std::nullopt);
    ASSERT_TRUE(built.has_value()) << built.error();
    EXPECT_EQ(built->config.name, "10.0.0.5/shop");
    EXPECT_EQ(built->config.host, "10.0.0.5");
    EXPECT_EQ(built->config.user, "alice");
    EXPECT_EQ(built->config.database, "shop");
    EXPECT_EQ(built->config.group, std::nullopt);
    EXPECT_EQ(built->config.tag, "a-very-long-tag-name-of-");
    EXPECT_EQ(built->password, "  spaced  ");
    EXPECT_TRUE(built->config.id.empty());
    EXPECT_EQ(built->ssh_secret, SecretChange::remove());
    EXPECT_EQ(built->sentinel_secret, SecretChange::keep());

    in.database.clear();
    built = validate_and_build(in, std::nullopt);
    ASSERT_TRUE(built.has_value());
    EXPECT_EQ(built->config.name, "10.0.0.5");
}

TEST(ValidateAndBuild, MongoSrvIgnoresThePortAndRedisClusterTheDatabase) {
    auto mongo = server(DbKind::MongoDb, "cluster0", "not a port", "");
    mongo.mongo_srv = true;
    auto built = validate_and_build(mongo, std::nullopt);
    ASSERT_TRUE(built.has_value()) << built.error();
    EXPECT_EQ(built->config.port, 27017);

    auto redis = server(DbKind::Redis, "h", "6379", "");
    redis.database = "+5";
    built = validate_and_build(redis, std::nullopt);
    ASSERT_TRUE(built.has_value()) << built.error();
    EXPECT_EQ(built->config.database, "+5");

    redis.redis_mode = storage::RedisMode::Cluster;
    redis.database = "anything";
    // Any white space separates, a no-break or ideographic space too.
    redis.redis_nodes = "a:1, b:2\tc:3\u00a0d:4\u3000e:5,,";
    redis.ssh_enabled = true;
    redis.ssh_host = "bastion";
    redis.ssh_user = "me";
    built = validate_and_build(redis, std::nullopt);
    ASSERT_TRUE(built.has_value()) << built.error();
    EXPECT_EQ(built->config.database, std::nullopt);
    EXPECT_EQ(built->config.redis.nodes,
              (std::vector<std::string>{"a:1", "b:2", "c:3", "d:4", "e:5"}));
    EXPECT_FALSE(built->config.ssh.has_value());
    EXPECT_EQ(built->ssh_secret, SecretChange::remove());
}

TEST(ValidateAndBuild, SecretChangesFollowTheEditedRecord) {
    auto in = server(DbKind::Postgres, "h", "5432");
    in.ssh_enabled = true;
    in.ssh_host = "bastion";
    in.ssh_user = "me";
    in.ssh_auth_method = SshAuthMethod::Password;
    // New connection, nothing typed: nothing to keep.
    auto built = validate_and_build(in, std::nullopt);
    ASSERT_TRUE(built.has_value());
    EXPECT_EQ(built->ssh_secret, SecretChange::remove());
    // Editing one with the same sign-in: the stored secret stays.
    auto existing = built->config;
    existing.id = "conn_1";
    existing.starred = true;
    built = validate_and_build(in, existing);
    ASSERT_TRUE(built.has_value());
    EXPECT_EQ(built->ssh_secret, SecretChange::keep());
    EXPECT_EQ(built->config.id, "conn_1");
    EXPECT_TRUE(built->config.starred);
    in.ssh_secret = " typed ";
    built = validate_and_build(in, existing);
    EXPECT_EQ(built->ssh_secret, SecretChange::set(" typed "));
    in.ssh_ask_secret = true;
    built = validate_and_build(in, existing);
    EXPECT_EQ(built->ssh_secret, SecretChange::remove());
}

TEST(ValidateAndBuild, FileEnginesNameTheConnectionAfterTheFile) {
    storage::testing::TempFolder folder;
    const auto file = folder / "app.sqlite";
    std::ofstream(file) << "";
    FormInputs in;
    in.kind = DbKind::Sqlite;
    in.file = " " + file.string() + " ";
    in.password = "never stored";
    auto built = validate_and_build(in, std::nullopt);
    ASSERT_TRUE(built.has_value()) << built.error();
    EXPECT_EQ(built->config.name, "app.sqlite");
    EXPECT_EQ(built->config.path, file);
    EXPECT_EQ(built->config.host, "127.0.0.1");  // left as the default record has it
    EXPECT_TRUE(built->password.empty());

    in.file = (folder / "missing.sqlite").string();
    built = validate_and_build(in, std::nullopt);
    ASSERT_FALSE(built.has_value());
    EXPECT_NE(built.error().find("does not exist"), std::string::npos) << built.error();
}

TEST(ExpandHomePath, TildeMeansTheHomeFolder) {
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(expand_home_path(" ~/data/app.sqlite "),
              std::filesystem::path(home) / "data/app.sqlite");
    EXPECT_EQ(expand_home_path("~"), std::filesystem::path("~"));
    EXPECT_EQ(expand_home_path("  "), std::nullopt);
    EXPECT_EQ(expand_home_path("/abs/x.db"), std::filesystem::path("/abs/x.db"));
}

TEST(KindDefaults, ChangingKindMovesDefaultsOnly) {
    FormInputs in = inputs_from_record(storage::default_connection_config());
    ASSERT_EQ(in.port, "3306");
    change_kind(in, DbKind::Postgres);
    EXPECT_EQ(in.port, "5432");
    EXPECT_EQ(in.user, "postgres");
    in.port = "6543";
    in.user = "alice";
    change_kind(in, DbKind::CockroachDb);
    EXPECT_EQ(in.port, "6543");
    EXPECT_EQ(in.user, "alice");
    change_kind(in, DbKind::Redis);
    EXPECT_EQ(in.ssl_mode, storage::SslMode::Disabled);
    in.port = "6379";
    change_kind(in, DbKind::ClickHouse);
    EXPECT_EQ(in.port, "8123");
    EXPECT_EQ(in.ssl_mode, storage::SslMode::Preferred);
    EXPECT_EQ(default_port_text(DbKind::ClickHouse, storage::SslMode::Required, {}), "8443");
    EXPECT_EQ(default_port_text(DbKind::Valkey, {}, storage::RedisMode::Sentinel), "26379");
    EXPECT_EQ(default_port_text(DbKind::DuckDb, {}, {}), "");
    EXPECT_EQ(user_placeholder(DbKind::SqlServer, storage::SqlServerAuth::Windows), "DOMAIN\\user");
    EXPECT_EQ(database_placeholder(DbKind::SqlServer), "master");
}

TEST(KindDefaults, AddressFillsTheFormWithoutItsPassword) {
    FormInputs in = inputs_from_record(storage::default_connection_config());
    connection_url::ParsedConnectionAddress a;
    a.kind = DbKind::Postgres;
    a.host = "db.example.com";
    a.password = "secret";
    a.database = "sales";
    a.ssl_mode = storage::SslMode::VerifyIdentity;
    fill_from_address(in, a);
    EXPECT_EQ(in.kind, DbKind::Postgres);
    EXPECT_EQ(in.host, "db.example.com");
    EXPECT_EQ(in.port, "5432");
    EXPECT_EQ(in.user, "postgres");
    EXPECT_EQ(in.database, "sales");
    EXPECT_EQ(in.ssl_mode, storage::SslMode::VerifyIdentity);
    EXPECT_TRUE(in.password.empty());
}

}  // namespace
}  // namespace velmo::ui::connection_modal

#include "ui/connection_modal/form_rows.h"
#include "ui/connection_modal/tag_menu.h"

namespace velmo::ui::connection_modal {
namespace {

using storage::WriteProtection;

// Preferred never turns HTTPS on for ClickHouse: the hint says how to get it.
TEST(KindDefaults, ClickHousePreferredModeSaysItConnectsOverHttp) {
    EXPECT_EQ(ssl_mode_hint(storage::DbKind::ClickHouse, storage::SslMode::Preferred),
              "ClickHouse encryption depends on the port. In this mode it connects via HTTP; "
              "choose \"Required\" or a verify mode if HTTPS is needed.");
}

// The rows of the form for each choice that changes them: one row of the table per case.
TEST(FormRows, EachDeploymentAndSignInShowsItsOwnRows) {
    using storage::RedisMode;
    using storage::SentinelAuth;
    using storage::SqlServerAuth;
    struct Case {
        const char* name;
        DbKind kind;
        RedisMode redis;
        SentinelAuth sentinel;
        SqlServerAuth auth;
        bool mongo_srv;
        // deployment, other nodes, master, sign-in, user, password, tenant, app, sentinel auth,
        // sentinel user, database
        std::array<bool, 11> rows;
        const char* address;
        const char* database;
        const char* password;
    };
    const std::string k = "connection.connection_modal.";
    const Case cases[] = {
        {"postgres",
         DbKind::Postgres,
         RedisMode::Standalone,
         SentinelAuth::None,
         SqlServerAuth::Sql,
         false,
         {0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1},
         "field_host_port",
         "field_database",
         "field_password"},
        {"a Redis mode left from an earlier kind",
         DbKind::MySql,
         RedisMode::Cluster,
         SentinelAuth::Separate,
         SqlServerAuth::Sql,
         false,
         {0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1},
         "field_host_port",
         "field_database",
         "field_password"},
        {"redis standalone",
         DbKind::Redis,
         RedisMode::Standalone,
         SentinelAuth::Separate,
         SqlServerAuth::Sql,
         false,
         {1, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1},
         "field_host_port",
         "field_db_number",
         "field_password"},
        {"redis sentinel, no sign-in",
         DbKind::Redis,
         RedisMode::Sentinel,
         SentinelAuth::None,
         SqlServerAuth::Sql,
         false,
         {1, 1, 1, 0, 1, 1, 0, 0, 1, 0, 1},
         "field_sentinel_address",
         "field_db_number",
         "field_password"},
        {"valkey sentinel, separate",
         DbKind::Valkey,
         RedisMode::Sentinel,
         SentinelAuth::Separate,
         SqlServerAuth::Sql,
         false,
         {1, 1, 1, 0, 1, 1, 0, 0, 1, 1, 1},
         "field_sentinel_address",
         "field_db_number",
         "field_password"},
        {"redis cluster",
         DbKind::Redis,
         RedisMode::Cluster,
         SentinelAuth::Separate,
         SqlServerAuth::Sql,
         false,
         {1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0},
         "field_seed_node",
         "field_db_number",
         "field_password"},
        {"sql server, kerberos",
         DbKind::SqlServer,
         RedisMode::Sentinel,
         SentinelAuth::None,
         SqlServerAuth::Kerberos,
         false,
         {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1},
         "field_host_port",
         "field_database",
         "field_password"},
        {"sql server, service principal",
         DbKind::SqlServer,
         RedisMode::Standalone,
         SentinelAuth::None,
         SqlServerAuth::EntraServicePrincipal,
         false,
         {0, 0, 0, 1, 0, 1, 1, 1, 0, 0, 1},
         "field_host_port",
         "field_database",
         "field_client_secret"},
        {"sql server, entra password: the organization's application too",
         DbKind::SqlServer,
         RedisMode::Standalone,
         SentinelAuth::None,
         SqlServerAuth::EntraPassword,
         false,
         {0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 1},
         "field_host_port",
         "field_database",
         "field_password"},
        {"sql server, token",
         DbKind::SqlServer,
         RedisMode::Standalone,
         SentinelAuth::None,
         SqlServerAuth::EntraToken,
         false,
         {0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1},
         "field_host_port",
         "field_database",
         "field_access_token"},
        {"mongodb srv",
         DbKind::MongoDb,
         RedisMode::Standalone,
         SentinelAuth::None,
         SqlServerAuth::Sql,
         true,
         {0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1},
         "field_host_port",
         "field_database",
         "field_password"},
    };
    for (const auto& c : cases) {
        FormInputs in;
        in.kind = c.kind;
        in.redis_mode = c.redis;
        in.sentinel_auth = c.sentinel;
        in.sqlserver_auth = c.auth;
        in.mongo_srv = c.mongo_srv;
        const auto r = form_rows(in);
        const std::array<bool, 11> got = {
            r.deployment, r.other_nodes, r.master_name,   r.sign_in,       r.user,    r.password,
            r.tenant,     r.client_id,   r.sentinel_auth, r.sentinel_user, r.database};
        EXPECT_EQ(got, c.rows) << c.name;
        EXPECT_EQ(r.sentinel_password, r.sentinel_user) << c.name;
        EXPECT_EQ(r.address_label, k + c.address) << c.name;
        EXPECT_EQ(r.database_label, k + c.database) << c.name;
        EXPECT_EQ(r.password_label, k + c.password) << c.name;
        EXPECT_EQ(r.port_enabled, !c.mongo_srv) << c.name;
    }
    FormInputs kerberos;
    kerberos.kind = DbKind::SqlServer;
    kerberos.sqlserver_auth = SqlServerAuth::Kerberos;
    EXPECT_EQ(form_rows(kerberos).sign_in_hint, k + "hint_windows_current_user");
}

TEST(FormRows, ADeploymentChangeMovesOnlyTheStandardPorts) {
    using storage::RedisMode;
    const struct {
        const char* port;
        RedisMode from, to;
        const char* after;
    } cases[] = {
        {" 6379 ", RedisMode::Standalone, RedisMode::Sentinel, "26379"},
        {"26379", RedisMode::Sentinel, RedisMode::Standalone, "6379"},
        {"26379", RedisMode::Sentinel, RedisMode::Cluster, "26379"},
        {"6379", RedisMode::Cluster, RedisMode::Sentinel, "26379"},
        {"26379", RedisMode::Cluster, RedisMode::Standalone, "26379"},
        {"6380", RedisMode::Standalone, RedisMode::Sentinel, "6380"},
        {"6379", RedisMode::Sentinel, RedisMode::Sentinel, "6379"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(port_for_redis_mode(c.port, c.from, c.to), c.after) << c.port;
}

TEST(KindDefaults, SqlServerHintsAreWholeSentences) {
    for (const auto mode : {storage::SslMode::Preferred, storage::SslMode::Required}) {
        const std::string hint = ssl_mode_hint(storage::DbKind::SqlServer, mode);
        const auto second = hint.find(" Self-signed");
        ASSERT_NE(second, std::string::npos) << hint;
        EXPECT_EQ(hint[second - 1], '.') << hint;
    }
}

TEST(TagMenu, GroupsAndMarks) {
    auto groups = tag_menu_entries(std::string("prod"), {"team-a", "prod", "team-a", "Prod"});
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0], (std::vector<TagMenuEntry>{{std::nullopt, false}}));
    EXPECT_EQ(groups[1][4], (TagMenuEntry{std::string("prod"), true}));
    EXPECT_EQ(groups[2], (std::vector<TagMenuEntry>{{std::string("Prod"), false},
                                                    {std::string("team-a"), false}}));
    groups = tag_menu_entries(std::nullopt, {"dev"});
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_TRUE(groups[0][0].current);
    groups = tag_menu_entries(std::string("qa"), {});
    for (const auto& group : groups)
        for (const auto& entry : group) EXPECT_FALSE(entry.current);
}

TEST(TagMenu, ProposedWriteProtection) {
    EXPECT_EQ(protection_for_tag(std::string("prod"), WriteProtection::Off, false, false),
              WriteProtection::Confirm);
    EXPECT_EQ(protection_for_tag(std::string("dev"), WriteProtection::Confirm, false, false),
              WriteProtection::Off);
    EXPECT_EQ(protection_for_tag(std::string("staging"), WriteProtection::Off, false, false),
              WriteProtection::Dangerous);
    EXPECT_EQ(protection_for_tag(std::string("prod"), WriteProtection::ReadOnly, true, false),
              WriteProtection::ReadOnly);
    EXPECT_EQ(protection_for_tag(std::string("prod"), WriteProtection::Off, true, false),
              WriteProtection::Confirm);
    EXPECT_EQ(protection_for_tag(std::nullopt, WriteProtection::Confirm, true, false),
              WriteProtection::Confirm);
    EXPECT_EQ(protection_for_tag(std::string("prod"), WriteProtection::ReadOnly, false, true),
              WriteProtection::ReadOnly);
}

}  // namespace
}  // namespace velmo::ui::connection_modal
