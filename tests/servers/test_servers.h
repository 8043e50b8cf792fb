#pragma once
// The test servers that `bash scripts/test-servers.sh start` runs on loopback, as the tests see
// them: each lookup reads the variables of .test-servers/servers.env from the environment and
// checks that the server accepts a TCP connection. Use VELMO_REQUIRE_SERVER in a test body or
// SetUp().

#include <gtest/gtest.h>

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::test_servers {

struct PostgresServer {
    std::string host;
    int port = 0;
    std::string user;
    std::string password;
    std::string database;
    std::string ca_file;  // the server certificate's issuer; verify-full holds for host "localhost"
};

struct MariaDbAccount {
    std::string user;
    std::string password;
};

struct MariaDbServer {
    std::string host;
    int port = 0;
    std::string database;
    std::string ca_file;
    MariaDbAccount native_password;  // mysql_native_password
    MariaDbAccount ed25519;          // the ed25519 authentication plugin
    MariaDbAccount require_ssl;      // native password, refused without TLS
    MariaDbAccount require_x509;     // native password, refused without a client certificate
    MariaDbAccount narrow;           // native password, no privilege but what a test grants it
    // A client certificate of the test CA and its key.
    std::string client_cert;
    std::string client_key;
};

struct RedisServer {
    std::string host;
    int port = 0;
    std::string password;  // of the default user
    std::string acl_user;
    std::string acl_password;
};

struct SentinelSet {
    std::string host;
    int port = 0;          // the sentinel's
    std::string password;  // the sentinel's own
    std::string master_name;
    std::string master_password;  // master and replica both ask for it
    int master_port = 0;
    int replica_port = 0;
};

struct RedisCluster {
    std::string host;
    std::vector<int> ports;          // one per master; no password
    std::vector<int> replica_ports;  // one replica per master
};

struct SshServer {
    std::string host;
    int port = 0;
    std::string user;
    std::string password;
    std::string key_file;          // ed25519 private key, OpenSSH format, no passphrase
    std::string rsa_key_file;      // RSA private key, OpenSSH format, no passphrase
    std::string host_key_file;     // the server's public host key
    std::string known_hosts_file;  // one line for "[host]:port"
};

// Our own TDS test server (tests/servers/tds/tds_server.py); no SQL Server runs here.
struct TdsServer {
    std::string host;
    int port = 0;
    std::string user;
    std::string password;
    std::string database;
    std::string access_token;  // the one token the server accepts for a federated sign-in
    std::string tedious_dir;   // the real tedious client that checks the server
    // The same server with certificates of the test CA in ca_file, each port also taking TDS 8.0
    // strict. tls_port encrypts as the client asks, forced_port requires encryption; the others
    // present a certificate for another name, a self-signed one and an expired one.
    int tls_port = 0;
    int forced_port = 0;
    int wrong_host_port = 0;
    int untrusted_port = 0;
    int expired_port = 0;
    std::string ca_file;
};

// ClickHouse 18.16 over HTTP.
struct ClickHouseServer {
    std::string host;
    int port = 0;  // HTTP
    std::string user;
    std::string password;
    std::string reader;  // a user whose profile is read-only
    std::string reader_password;
    std::string database;
    int https_port = 0;  // the test CA's certificate for localhost and 127.0.0.1
    std::string ca_file;
    std::string spaced_user;  // a user whose password begins and ends with a blank
    std::string spaced_password;
    int tcp_port = 0;  // the native protocol, for clickhouse-client
};

// The MongoDB wire-protocol server of the npm test peer (no mongod can be had here): CRUD, cursors,
// aggregate, indexes and listings; no authentication, explain or currentOp.
struct MongoServer {
    std::string host;
    int port = 0;
    std::string uri;  // "mongodb://host:port/"
};

// Each error says which variable is missing or malformed, or which address does not answer.
std::expected<PostgresServer, std::string> postgres();
std::expected<MariaDbServer, std::string> mariadb();
std::expected<RedisServer, std::string> redis();
// Valkey 8 standalone, with the same kind of password and ACL user as redis().
std::expected<RedisServer, std::string> valkey();
std::expected<SentinelSet, std::string> sentinel();
// A Sentinel set of its own for tests that move the master.
std::expected<SentinelSet, std::string> failover_sentinel();
// Held while a test moves the fail-over set's master: the tests that do so run one at a time,
// also from separate test processes.
class FailoverLock {
  public:
    explicit FailoverLock(const SentinelSet& set);
    ~FailoverLock();
    FailoverLock(const FailoverLock&) = delete;
    FailoverLock& operator=(const FailoverLock&) = delete;

  private:
    int fd_ = -1;
};
std::expected<RedisCluster, std::string> redis_cluster();
// The Valkey 8 forms of the Sentinel set and the cluster.
std::expected<SentinelSet, std::string> valkey_sentinel();
std::expected<RedisCluster, std::string> valkey_cluster();
// Three masters without replicas, for the tests that move slots (no other test shares them).
std::expected<RedisCluster, std::string> redis_slot_cluster();
std::expected<RedisCluster, std::string> valkey_slot_cluster();
std::expected<SshServer, std::string> ssh();
std::expected<TdsServer, std::string> tds();
std::expected<ClickHouseServer, std::string> clickhouse();
// A ClickHouse user whose name holds a colon, on the server of `clickhouse()`.
struct ClickHouseLogin {
    std::string user;
    std::string password;
};
std::expected<ClickHouseLogin, std::string> clickhouse_colon_login();
std::expected<MongoServer, std::string> mongo();
// The address of the private session bus whose keyring holds the Secret Service.
std::expected<std::string, std::string> secret_service_bus();

// A port number of 1..65535, written in decimal with nothing around it.
std::expected<int, std::string> parse_port(std::string_view variable, std::string_view text);
// Comma-separated ports, at least one.
std::expected<std::vector<int>, std::string> parse_port_list(std::string_view variable,
                                                             std::string_view text);

// With CI=true a missing server fails the test; elsewhere it skips it.
bool missing_server_fails();
std::string missing_server_message(std::string_view reason);

}  // namespace velmo::test_servers

// VELMO_REQUIRE_SERVER(pg, velmo::test_servers::postgres()) declares `const auto& pg` or ends the
// calling void function (a test body, SetUp) with a skip or, under CI, a failure.
#define VELMO_REQUIRE_SERVER(var, lookup)                                                        \
    auto var##_lookup = (lookup);                                                                \
    if (!var##_lookup) {                                                                         \
        if (::velmo::test_servers::missing_server_fails()) {                                     \
            FAIL() << ::velmo::test_servers::missing_server_message(var##_lookup.error());       \
        } else {                                                                                 \
            GTEST_SKIP() << ::velmo::test_servers::missing_server_message(var##_lookup.error()); \
        }                                                                                        \
    }                                                                                            \
    const auto& var = *var##_lookup
