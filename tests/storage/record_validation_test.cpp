/*
 * Checks the rules a connection record must pass before it is used, and the helpers beside them.
 * One large table changes a valid record in one respect at a time and compares the exact message
 * of validate_connection, or expects none; several rows break two rules at once to fix which is
 * reported first. Smaller tests cover address parsing, the node list built for Redis and Valkey,
 * the labels, and the default record that the table's configurations are built from.
 */
#include "storage/record_validation.h"

#include <gtest/gtest.h>

#include "lib/i18n.h"
#include "storage/record_labels.h"
#include "temp_folder.h"

namespace velmo::storage {
namespace {

using testing::TempFolder;
using testing::write_file;

class RecordValidation : public ::testing::Test {
  protected:
    void SetUp() override {
        // Messages are compared as English text and the locale outlives a single test, so each
        // test sets it before it starts.
        lib::i18n::set_locale("en");
        write_file(existing_, "x");
    }

    // Only the engine changes; host, port and user stay those of the default record, so even a
    // Postgres record here has port 3306.
    StoredConnectionConfig server(DbKind kind) const {
        auto config = default_connection_config();
        config.kind = kind;
        return config;
    }
    // A path inside the test's own folder where nothing is created, so the file is certain to be
    // absent.
    std::string missing(std::string_view name) const { return (folder_ / name).string(); }

    // Must stay declared ahead of existing_, whose initialiser builds its path from this folder.
    TempFolder folder_;
    std::filesystem::path existing_ = folder_ / "present.pem";
};

TEST_F(RecordValidation, RefusalsPerEngine) {
    const std::string file = existing_.string();
    struct Case {
        std::string_view what;
        StoredConnectionConfig config;
        std::string error;  // empty: accepted
    };
    std::vector<Case> cases;
    // Every case starts from a Postgres record that passes, so a refusal can be traced to what
    // `change` did. The error is taken by value and moved into the table with the finished record.
    const auto add = [&](std::string_view what, auto change, std::string error) {
        auto config = server(DbKind::Postgres);
        change(config);
        cases.push_back({what, std::move(config), std::move(error)});
    };
    // A tunnel with server and user filled in, so that rows using it are refused for the engine or
    // sign-in and not for the tunnel's own fields.
    const SshConfig tunnel{"gw", 22, "me", SshAuth{}, false};

    // The untouched base record has to pass, or the refusals below would prove nothing about their
    // changes.
    add(
        "plain postgres", [](auto&) {}, "");
    add(
        "sqlite without path", [](auto& c) { c.kind = DbKind::Sqlite; },
        "Choose a SQLite database file");
    add(
        "duckdb without path", [](auto& c) { c.kind = DbKind::DuckDb; },
        "Choose a DuckDB database file");
    // Here a path is given but leads nowhere, which is a different message from no path at all,
    // and one that names the path.
    add(
        "sqlite missing file",
        [&](auto& c) {
            c.kind = DbKind::Sqlite;
            c.path = missing("a.db");
        },
        "SQLite file does not exist: " + missing("a.db"));
    add(
        "duckdb missing file",
        [&](auto& c) {
            c.kind = DbKind::DuckDb;
            c.path = missing("a.duckdb");
        },
        "DuckDB file does not exist: " + missing("a.duckdb"));
    add(
        "sqlite file present, tunnel ignored",
        [&](auto& c) {
            c.kind = DbKind::Sqlite;
            c.path = existing_;
            // For a file engine the tunnel is not looked at, so an unfilled one does no harm.
            c.ssh = SshConfig{};
        },
        "");
    add(
        "cert without key",
        [&](auto& c) {
            // The values are mode, CA, certificate and private key, in that order. The certificate
            // file exists, so the refusal is about the missing half of the pair.
            c.ssl = {SslMode::Required, std::nullopt, existing_, std::nullopt};
        },
        "Client certificate is set, but the private key file is missing");
    add(
        "key without cert",
        [&](auto& c) {
            // The pair is checked from the other side too, with its own message.
            c.ssl = {SslMode::VerifyCa, std::nullopt, std::nullopt, existing_};
        },
        "Client private key is set, but the certificate file is missing");
    add(
        "preferred ignores files",
        [&](auto& c) {
            // Two things are wrong here, an absent CA file and a certificate without its key, and
            // neither is looked at in this mode.
            c.ssl = {SslMode::Preferred, missing("ca"), existing_, std::nullopt};
        },
        "");
    add(
        "disabled ignores files",
        [&](auto& c) {
            c.ssl = {SslMode::Disabled, missing("ca"), std::nullopt, std::nullopt};
        },
        "");
    add(
        "missing CA named first",
        [&](auto& c) {
            // Both the CA and the client certificate are absent. The message must name the CA,
            // which fixes the order in which the files are checked.
            c.ssl = {SslMode::VerifyCa, missing("ca.pem"), missing("c.pem"), existing_};
        },
        "CA Certificate file does not exist: " + missing("ca.pem"));
    add(
        "missing client key",
        [&](auto& c) {
            // The CA and certificate exist, so the check gets as far as the key.
            c.ssl = {SslMode::VerifyCa, existing_, existing_, missing("k.pem")};
        },
        "Client Private Key file does not exist: " + missing("k.pem"));
    add(
        "verify identity through tunnel, before ssh checks",
        [&](auto& c) {
            // Through a tunnel the client connects to a local port, so the server's name cannot be
            // matched. The tunnel is left unfilled on purpose: this message must come ahead of the
            // one about SSH server and user.
            c.ssl.mode = SslMode::VerifyIdentity;
            c.ssh = SshConfig{};
        },
        "Cannot verify certificate host name through an SSH tunnel (connecting to local forwarded "
        "port). Set SSL "
        "mode to \"Verify CA\"");
    add(
        "srv through tunnel",
        [&](auto& c) {
            c.kind = DbKind::MongoDb;
            c.mongo.srv = true;
            c.ssh = tunnel;
        },
        "mongodb+srv:// can't connect through an SSH tunnel. Use mongodb:// with a host and port "
        "instead");
    add(
        "sentinel through tunnel",
        [&](auto& c) {
            c.kind = DbKind::Redis;
            // These servers hand out the addresses of other nodes, which one forwarded port cannot
            // reach. The master name is not filled in either, yet the tunnel is what gets
            // reported.
            c.redis.mode = RedisMode::Sentinel;
            c.ssh = tunnel;
        },
        "Sentinel and Cluster connections cannot use an SSH tunnel (node addresses are announced "
        "by the servers)");
    add(
        "sentinel blank master",
        [](auto& c) {
            c.kind = DbKind::Valkey;
            c.redis.mode = RedisMode::Sentinel;
            // Blanks count as no name, and Valkey follows the Redis rule.
            c.redis.master_name = "  ";
        },
        "Enter the master name monitored by Sentinel");
    add(
        "cluster needs no master",
        [](auto& c) {
            c.kind = DbKind::Valkey;
            // The same record without a master name passes once the mode is Cluster.
            c.redis.mode = RedisMode::Cluster;
        },
        "");
    add(
        "cluster bad node",
        [](auto& c) {
            c.kind = DbKind::Redis;
            c.redis.mode = RedisMode::Cluster;
            // The message quotes the address with its blanks trimmed. A node without a port is
            // refused; no default port is assumed.
            c.redis.nodes = {" redis.local "};
        },
        "Invalid address \"redis.local\" (use host:port)");
    add(
        "cluster blank host",
        [](auto& c) {
            c.kind = DbKind::Redis;
            c.redis.mode = RedisMode::Cluster;
            // The record's own host normally heads the node list, so with a blank host and no
            // further nodes nothing is left to connect to.
            c.host = " ";
        },
        "Enter at least one address");
    add(
        "standalone redis skips node checks",
        [](auto& c) {
            c.kind = DbKind::Redis;
            // `bad` has no port and would be refused in Cluster mode; a standalone connection does
            // not read the list.
            c.redis.nodes = {"bad"};
        },
        "");
    add(
        "service principal without client id",
        [](auto& c) {
            c.kind = DbKind::SqlServer;
            c.sqlserver.auth = SqlServerAuth::EntraServicePrincipal;
            c.sqlserver.client_id = " ";
        },
        "The Entra application (client) ID is required for service principal sign-in");
    add(
        "service principal without tenant",
        [](auto& c) {
            c.kind = DbKind::SqlServer;
            c.sqlserver.auth = SqlServerAuth::EntraServicePrincipal;
            // With the client ID filled in, the check moves on to the tenant.
            c.sqlserver.client_id = "app";
            c.sqlserver.tenant = " ";
        },
        "The tenant is required for service principal sign-in: enter the directory (tenant) ID or "
        "a domain such as contoso.onmicrosoft.com");
    add(
        "service principal with a directory id",
        [](auto& c) {
            c.kind = DbKind::SqlServer;
            c.sqlserver.auth = SqlServerAuth::EntraServicePrincipal;
            c.sqlserver.client_id = "app";
            // The surrounding blanks must be ignored when the form of the ID is checked.
            c.sqlserver.tenant = " 72f988bf-86f1-41af-91ab-2d7cd011db47 ";
        },
        "");
    add(
        "entra tenant given as the authority URL",
        [](auto& c) {
            c.kind = DbKind::SqlServer;
            c.sqlserver.auth = SqlServerAuth::EntraInteractive;
            c.sqlserver.client_id = "app";
            // The domain at the end would be accepted alone; the host and slash in front of it
            // make the value unusable as a tenant.
            c.sqlserver.tenant = "login.microsoftonline.com/contoso.onmicrosoft.com";
        },
        "The tenant \"login.microsoftonline.com/contoso.onmicrosoft.com\" is not a directory "
        "(tenant) ID or a domain: enter it alone, such as contoso.onmicrosoft.com, not a sign-in "
        "URL");
    add(
        "entra password without user",
        [](auto& c) {
            c.kind = DbKind::SqlServer;
            c.sqlserver.auth = SqlServerAuth::EntraPassword;
            // A tab counts as blank, just as spaces do.
            c.user = "\t";
        },
        "The Entra user name is required for password sign-in");
    for (const auto auth : {SqlServerAuth::EntraInteractive, SqlServerAuth::EntraPassword}) {
        add(
            "entra sign-in without application id",
            [auth](auto& c) {
                c.kind = DbKind::SqlServer;
                c.sqlserver.auth = auth;
                // The user is filled in so that password sign-in gets past its user check and both
                // sign-ins fail on the client ID.
                c.user = "someone@example.com";
                c.sqlserver.client_id = " ";
            },
            "The Entra application (client) ID is required for Microsoft Entra ID sign-in: enter "
            "the ID of the application your organization registered for it");
    }
    add(
        "entra interactive with only the application id",
        [](auto& c) {
            c.kind = DbKind::SqlServer;
            c.sqlserver.auth = SqlServerAuth::EntraInteractive;
            // Unlike password sign-in, the interactive one does not ask for a user name
            // beforehand.
            c.user = "";
            c.sqlserver.client_id = "app";
        },
        "");
    add(
        "kerberos through tunnel",
        [&](auto& c) {
            c.kind = DbKind::SqlServer;
            c.sqlserver.auth = SqlServerAuth::Kerberos;
            c.ssh = tunnel;
        },
        "Windows authentication (current user) cannot be used through an SSH tunnel. Use SQL, NTLM "
        "or Entra ID "
        "sign-in, or connect without the tunnel.");
    add(
        "tunnel without server",
        [](auto& c) {
            // A single blank is no server name. This row and the next fail on different fields but
            // share one message.
            c.ssh = SshConfig{" ", 22, "me", SshAuth{}, false};
        },
        "SSH server and user name are required");
    add(
        "tunnel without user",
        [](auto& c) {
            c.ssh = SshConfig{"gw", 22, "", SshAuth{}, false};
        },
        "SSH server and user name are required");
    add(
        "tunnel key missing",
        [&](auto& c) {
            // The tunnel is otherwise complete, so the absent key file is the one thing to report.
            c.ssh = SshConfig{"gw", 22, "me", SshAuth{SshAuth::PrivateKey{missing("id")}}, false};
        },
        "SSH private key file does not exist: " + missing("id"));
    add(
        "tunnel key present",
        [&](auto& c) {
            c.ssh = SshConfig{"gw", 22, "me", SshAuth{SshAuth::PrivateKey{existing_}}, false};
        },
        "");
    add(
        "tunnel agent",
        [](auto& c) {
            // An agent holds the keys itself, so there is no file to look for.
            c.ssh = SshConfig{"gw", 22, "me", SshAuth{SshAuth::Agent{}}, false};
        },
        "");
    // A NUL would cut a name short where it is passed on: another server, user or file.
    const std::string nul_tail("\0x", 2);
    const auto nul_refusal = [](std::string_view field) {
        return std::string(field) + " holds a NUL character and cannot be used";
    };
    // nul_tail is built with an explicit length of 2, since a plain literal would end at its first
    // byte. Appending it as a std::string keeps the NUL and the `x` after it.
    add(
        "host with a NUL", [&](auto& c) { c.host += nul_tail; }, nul_refusal("The host"));
    add(
        "redis host with a NUL",
        [&](auto& c) {
            c.kind = DbKind::Redis;
            c.host += nul_tail;
        },
        nul_refusal("The host"));
    add(
        "cluster node with a NUL",
        [&](auto& c) {
            c.kind = DbKind::Redis;
            c.redis.mode = RedisMode::Cluster;
            // The NUL sits in the host part with a valid port behind it, so the address still has
            // the host:port form and is refused for the NUL alone.
            c.redis.nodes = {"a" + nul_tail + ":6379"};
        },
        nul_refusal("A node address"));
    add(
        "tunnel host with a NUL",
        [&](auto& c) {
            c.ssh = SshConfig{"gw" + nul_tail, 22, "me", SshAuth{SshAuth::Agent{}}, false};
        },
        nul_refusal("The SSH server address"));
    add(
        "tunnel user with a NUL",
        [&](auto& c) {
            c.ssh = SshConfig{"gw", 22, "me" + nul_tail, SshAuth{SshAuth::Agent{}}, false};
        },
        nul_refusal("The SSH user name"));
    add(
        "sqlite file named past a NUL",
        [&](auto& c) {
            c.kind = DbKind::Sqlite;
            // The part ahead of the NUL names a file that exists. A check that passed the path on
            // as a C string would find present.pem and accept the record.
            c.path = file + nul_tail;
        },
        "The SQLite file path holds a NUL character and cannot be used");
    add(
        "CA file named past a NUL",
        [&](auto& c) {
            c.ssl = {SslMode::VerifyCa, file + nul_tail, std::nullopt, std::nullopt};
        },
        "The CA Certificate file path holds a NUL character and cannot be used");
    add(
        "tunnel key named past a NUL",
        [&](auto& c) {
            c.ssh = SshConfig{"gw", 22, "me", SshAuth{SshAuth::PrivateKey{file + nul_tail}}, false};
        },
        "The SSH private key file path holds a NUL character and cannot be used");

    for (const auto& c : cases) {
        auto result = validate_connection(c.config);
        if (c.error.empty()) {
            // The streamed text is evaluated only when the expectation fails, so error() is not
            // called on a result that holds no error.
            EXPECT_TRUE(result) << c.what << ": " << result.error();
        } else {
            // The next line reads error(), which needs a refused result, so an accepted record
            // must end the test here.
            ASSERT_FALSE(result) << c.what;
            EXPECT_EQ(result.error(), c.error) << c.what;
        }
    }
}

TEST_F(RecordValidation, RefusalsFollowTheActiveLocale) {
    lib::i18n::set_locale("zh-CN");
    auto config = server(DbKind::Sqlite);
    auto result = validate_connection(config);
    // The locale is restored before the assertions, because a failing ASSERT returns at once and
    // would leave later tests running in Chinese.
    lib::i18n::set_locale("en");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "请选择 SQLite 数据库文件");
}

TEST(HostPort, Parsing) {
    struct Case {
        std::string_view text;
        std::optional<NodeAddress> node;
    };
    // An IPv6 address needs brackets: in `::1:6380` the last group could belong to the address.
    // Ports run from 1 to 65535, and digits too long for the integer type are refused, not
    // wrapped. A leading plus sign is accepted, but a minus, a blank or a plus without digits is
    // not.
    const Case cases[] = {
        {"10.0.0.2:7001", NodeAddress{"10.0.0.2", 7001}},
        {"[::1]:6380", NodeAddress{"::1", 6380}},
        {"::1:6380", std::nullopt},
        {"host:+80", NodeAddress{"host", 80}},
        {"host:0", std::nullopt},
        {"host:65535", NodeAddress{"host", 65535}},
        {"host:65536", std::nullopt},
        {"host:99999999999999999999", std::nullopt},
        {":6379", std::nullopt},
        {"host:", std::nullopt},
        {"host:-1", std::nullopt},
        {"host: 80", std::nullopt},
        {"host:+", std::nullopt},
        {"redis.local", std::nullopt},
        {"[::1]6380", std::nullopt},
        {"[]:6380", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_host_port(c.text), c.node) << c.text;
}

TEST(RedisNodes, OwnAddressFirstWithoutRepeats) {
    auto config = default_connection_config();
    config.kind = DbKind::Valkey;
    config.host = " 10.0.0.1 ";
    config.port = 6379;
    config.redis.mode = RedisMode::Cluster;
    config.redis.nodes = {"10.0.0.2:7001", "", "10.0.0.1:6379", " 10.0.0.2:7001 "};
    auto nodes = parse_redis_nodes(config);
    ASSERT_TRUE(nodes) << nodes.error();
    EXPECT_EQ(*nodes, (std::vector<NodeAddress>{{"10.0.0.1", 6379}, {"10.0.0.2", 7001}}));
}

TEST(RecordLabels, EnglishTexts) {
    // These tests have no fixture to set the language, and the labels depend on it.
    lib::i18n::set_locale("en");
    EXPECT_EQ(secret_kind_label(SecretKind::DatabasePassword), "database password");
    EXPECT_EQ(secret_kind_label(SecretKind::SshSecret), "SSH password or passphrase");
    EXPECT_EQ(secret_kind_label(SecretKind::SentinelPassword), "Sentinel password");
    EXPECT_EQ(ssl_mode_label(SslMode::VerifyIdentity), "Verify CA and Host Name");
    EXPECT_EQ(ssl_mode_label(SslMode::Preferred), "Preferred (encrypt if supported by server)");
    EXPECT_EQ(color_label(ColorTag::Magenta), "Magenta");
}

TEST(DefaultConnection, StartsAsLocalMySql) {
    // The validation table starts from these defaults, so changing one here can change what its
    // rows test.
    const auto config = default_connection_config();
    EXPECT_EQ(config.id, "");
    EXPECT_EQ(config.name, "Localhost MySQL");
    EXPECT_EQ(config.kind, DbKind::MySql);
    EXPECT_EQ(config.host, "127.0.0.1");
    EXPECT_EQ(config.port, 3306);
    EXPECT_EQ(config.user, "root");
    EXPECT_FALSE(config.ssh);
    EXPECT_EQ(config.ssl, SslConfig{});
}

}  // namespace
}  // namespace velmo::storage
