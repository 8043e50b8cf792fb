/*
 * Finds the servers the tests connect to, from environment variables, and checks that they can be
 * reached. The functions for network servers fill a plain struct through an Environment, which
 * collects problems instead of stopping at the first, and pass both to answering, which tries the
 * ports and returns either the struct or a text with the reason. Servers whose variables share a
 * layout go through one helper that takes the prefix. Callers can turn a reason into a full
 * message with missing_server_message, and missing_server_fails tells whether a missing server
 * counts as a failure.
 */
#include "servers/test_servers.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <initializer_list>

namespace velmo::test_servers {
namespace {

// Limits the wait for one address, not for the whole check: a host name with two silent addresses
// can take four seconds per port.
constexpr int connect_timeout_ms = 2000;

// Reads variables and keeps every problem, so one message names all that is missing.
class Environment {
  public:
    // The prefix serves only the message of problems(); the methods that read variables take full
    // names.
    explicit Environment(std::string_view prefix) : prefix_(prefix) {}

    // A variable set to an empty string counts as not set. The problem is noted and an empty
    // string returned, so the caller can go on and read the rest.
    std::string text(const char* name) {
        const char* value = std::getenv(name);
        if (value == nullptr || *value == '\0') {
            note(std::string(name) + " is not set");
            return {};
        }
        // Counts variables that hold something, even if the value later turns out not to be a
        // port. A single malformed port is thus reported as such, not as "none is set".
        ++found_;
        return value;
    }

    // A value only some tests need: those fail by themselves without it.
    static std::string optional_text(const char* name) {
        // Neither notes a problem nor counts as found, so ok() stays true without the variable.
        const char* value = std::getenv(name);
        return value == nullptr ? std::string() : std::string(value);
    }

    // Returns 0 for a missing or malformed port. No connection is tried with it, because the noted
    // problem makes answering return first.
    int port(const char* name) {
        const std::string value = text(name);
        // text() has already noted the missing variable; parsing the empty string would add a
        // second problem for the same one.
        if (value.empty()) return 0;
        auto parsed = parse_port(name, value);
        if (!parsed) {
            note(parsed.error());
            return 0;
        }
        return *parsed;
    }

    std::vector<int> ports(const char* name) {
        const std::string value = text(name);
        if (value.empty()) return {};
        auto parsed = parse_port_list(name, value);
        if (!parsed) {
            note(parsed.error());
            return {};
        }
        return *parsed;
    }

    [[nodiscard]] bool ok() const { return problems_.empty(); }
    [[nodiscard]] std::string problems() const {
        // Replaces a long list by one sentence when nothing was configured. As soon as one
        // variable is found, the missing ones are listed by name.
        if (found_ == 0) return "none of the " + prefix_ + "* variables is set";
        return problems_;
    }

  private:
    void note(const std::string& problem) {
        if (!problems_.empty()) problems_ += "; ";
        problems_ += problem;
    }

    std::string prefix_;
    std::string problems_;
    int found_ = 0;
};

// Tries the addresses of the host in turn until one accepts. This shows that something listens on
// the port; no data is exchanged, so it does not show which server it is.
bool accepts_connection(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
    bool connected = false;
    for (addrinfo* a = found; a != nullptr && !connected; a = a->ai_next) {
        // Non-blocking, so that connect returns at once and poll can limit the wait; a blocking
        // connect could hang for as long as the system's own timeout.
        const int fd =
            socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        if (connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
            connected = true;
        } else if (errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            int error = 0;
            socklen_t length = sizeof error;
            // A socket becomes writable when the attempt has failed as well as when it has
            // succeeded, so SO_ERROR must be read to tell the two apart. On a timeout poll returns
            // 0, which counts as not connected.
            connected = poll(&p, 1, connect_timeout_ms) == 1 &&
                        getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
        }
        close(fd);
    }
    freeaddrinfo(found);
    return connected;
}

// The server itself once its variables are complete and each of its ports answers.
template <typename Server>
std::expected<Server, std::string> answering(Server server, const Environment& env,
                                             const std::string& host, std::vector<int> ports) {
    // Comes before any connection, since a missing variable leaves an empty host or port 0 in the
    // struct, and trying those would hide the real reason.
    if (!env.ok()) return std::unexpected(env.problems());
    for (int port : ports) {
        if (!accepts_connection(host, port))
            return std::unexpected("nothing answers on " + host + ":" + std::to_string(port));
    }
    return server;
}

}  // namespace

// Accepts only a whole decimal number from 1 to 65535. For "80x" from_chars stops at the x, short
// of the end, and the text is refused; "70000" is read in full but is out of range; " 80" fails
// because from_chars does not skip spaces.
std::expected<int, std::string> parse_port(std::string_view variable, std::string_view text) {
    int port = 0;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, port);
    if (text.empty() || error != std::errc{} || stop != end || port < 1 || port > 65535)
        return std::unexpected(std::string(variable) + " is not a port: \"" + std::string(text) +
                               "\"");
    return port;
}

std::expected<std::vector<int>, std::string> parse_port_list(std::string_view variable,
                                                             std::string_view text) {
    std::vector<int> ports;
    std::size_t start = 0;
    // For "7000,7001" the first round takes "7000" and moves start to 5; the second finds no
    // comma, takes the rest and ends. A trailing comma leaves start at the end of the text, so the
    // last item is empty and parse_port refuses it. An empty text fails the same way, so a
    // returned list has at least one port.
    while (true) {
        const std::size_t comma = text.find(',', start);
        const std::string_view item = text.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        auto port = parse_port(variable, item);
        // The item's own error is dropped in favour of one that quotes the whole list.
        if (!port)
            return std::unexpected(std::string(variable) + " is not a list of ports: \"" +
                                   std::string(text) + "\"");
        ports.push_back(*port);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return ports;
}

std::expected<PostgresServer, std::string> postgres() {
    Environment env("VELMO_TEST_PG_");
    // Initializers in braces are evaluated in order, so the problems are listed in the order of
    // the lines here. The same holds for the other structs below.
    PostgresServer s{
        .host = env.text("VELMO_TEST_PG_HOST"),
        .port = env.port("VELMO_TEST_PG_PORT"),
        .user = env.text("VELMO_TEST_PG_USER"),
        .password = env.text("VELMO_TEST_PG_PASSWORD"),
        .database = env.text("VELMO_TEST_PG_DATABASE"),
        .ca_file = env.text("VELMO_TEST_PG_CA_FILE"),
    };
    return answering(s, env, s.host, {s.port});
}

std::expected<MariaDbServer, std::string> mariadb() {
    Environment env("VELMO_TEST_MARIADB_");
    // The client certificate and key come from VELMO_TEST_TLS_ variables, outside the prefix, but
    // count as found. With only those two set, the message lists each missing variable. The narrow
    // login is optional and may be empty in the result.
    MariaDbServer s{
        .host = env.text("VELMO_TEST_MARIADB_HOST"),
        .port = env.port("VELMO_TEST_MARIADB_PORT"),
        .database = env.text("VELMO_TEST_MARIADB_DATABASE"),
        .ca_file = env.text("VELMO_TEST_MARIADB_CA_FILE"),
        .native_password = {env.text("VELMO_TEST_MARIADB_USER"),
                            env.text("VELMO_TEST_MARIADB_PASSWORD")},
        .ed25519 = {env.text("VELMO_TEST_MARIADB_ED25519_USER"),
                    env.text("VELMO_TEST_MARIADB_ED25519_PASSWORD")},
        .require_ssl = {env.text("VELMO_TEST_MARIADB_TLS_USER"),
                        env.text("VELMO_TEST_MARIADB_TLS_PASSWORD")},
        .require_x509 = {env.text("VELMO_TEST_MARIADB_X509_USER"),
                         env.text("VELMO_TEST_MARIADB_X509_PASSWORD")},
        .narrow = {Environment::optional_text("VELMO_TEST_MARIADB_NARROW_USER"),
                   Environment::optional_text("VELMO_TEST_MARIADB_NARROW_PASSWORD")},
        .client_cert = env.text("VELMO_TEST_TLS_CLIENT_CERT"),
        .client_key = env.text("VELMO_TEST_TLS_CLIENT_KEY"),
    };
    return answering(s, env, s.host, {s.port});
}

namespace {
// The prefix must end in an underscore, as names are formed by plain joining: "VELMO_TEST_REDIS_"
// and "HOST" give VELMO_TEST_REDIS_HOST. Each joined name is a temporary that lives until its call
// has returned, so passing its c_str() is valid.
std::expected<RedisServer, std::string> redis_like(const std::string& prefix) {
    Environment env(prefix);
    RedisServer s{
        .host = env.text((prefix + "HOST").c_str()),
        .port = env.port((prefix + "PORT").c_str()),
        .password = env.text((prefix + "PASSWORD").c_str()),
        .acl_user = env.text((prefix + "ACL_USER").c_str()),
        .acl_password = env.text((prefix + "ACL_PASSWORD").c_str()),
    };
    return answering(s, env, s.host, {s.port});
}

std::expected<SentinelSet, std::string> sentinel_like(const std::string& prefix) {
    Environment env(prefix);
    SentinelSet s{
        .host = env.text((prefix + "HOST").c_str()),
        .port = env.port((prefix + "PORT").c_str()),
        .password = env.text((prefix + "PASSWORD").c_str()),
        .master_name = env.text((prefix + "MASTER").c_str()),
        .master_password = env.text((prefix + "MASTER_PASSWORD").c_str()),
        .master_port = env.port((prefix + "MASTER_PORT").c_str()),
        .replica_port = env.port((prefix + "REPLICA_PORT").c_str()),
    };
    // The sentinel, its master and the replica must all answer, on the same host; one silent port
    // makes the whole set unavailable.
    return answering(s, env, s.host, {s.port, s.master_port, s.replica_port});
}
}  // namespace

std::expected<RedisServer, std::string> redis() {
    return redis_like("VELMO_TEST_REDIS_");
}
std::expected<RedisServer, std::string> valkey() {
    return redis_like("VELMO_TEST_VALKEY_");
}

std::expected<ClickHouseServer, std::string> clickhouse() {
    Environment env("VELMO_TEST_CLICKHOUSE_");
    ClickHouseServer s{
        .host = env.text("VELMO_TEST_CLICKHOUSE_HOST"),
        .port = env.port("VELMO_TEST_CLICKHOUSE_PORT"),
        .user = env.text("VELMO_TEST_CLICKHOUSE_USER"),
        .password = env.text("VELMO_TEST_CLICKHOUSE_PASSWORD"),
        .reader = env.text("VELMO_TEST_CLICKHOUSE_READER"),
        .reader_password = env.text("VELMO_TEST_CLICKHOUSE_READER_PASSWORD"),
        .database = env.text("VELMO_TEST_CLICKHOUSE_DATABASE"),
        .https_port = env.port("VELMO_TEST_CLICKHOUSE_HTTPS_PORT"),
        .ca_file = env.text("VELMO_TEST_CLICKHOUSE_CA_FILE"),
        .spaced_user = env.text("VELMO_TEST_CLICKHOUSE_SPACED_USER"),
        .spaced_password = env.text("VELMO_TEST_CLICKHOUSE_SPACED_PASSWORD"),
        .tcp_port = env.port("VELMO_TEST_CLICKHOUSE_TCP_PORT"),
    };
    // Tries port and https_port; tcp_port has to be set but is not tried here.
    return answering(s, env, s.host, {s.port, s.https_port});
}

// Kept apart from clickhouse(), so a missing login here does not make that server unavailable. It
// has no host or port of its own, hence no connection is tried.
std::expected<ClickHouseLogin, std::string> clickhouse_colon_login() {
    Environment env("VELMO_TEST_CLICKHOUSE_COLON_");
    ClickHouseLogin login{
        .user = env.text("VELMO_TEST_CLICKHOUSE_COLON_USER"),
        .password = env.text("VELMO_TEST_CLICKHOUSE_COLON_PASSWORD"),
    };
    if (!env.ok()) return std::unexpected(env.problems());
    return login;
}

std::expected<MongoServer, std::string> mongo() {
    Environment env("VELMO_TEST_MONGO_");
    MongoServer s{
        .host = env.text("VELMO_TEST_MONGO_HOST"),
        .port = env.port("VELMO_TEST_MONGO_PORT"),
        .uri = {},
    };
    // Built after the struct because it needs the host and port already read. If either is missing
    // the text is useless, but answering then returns the problems instead of the struct.
    s.uri = "mongodb://" + s.host + ":" + std::to_string(s.port) + "/";
    return answering(s, env, s.host, {s.port});
}

std::expected<SentinelSet, std::string> sentinel() {
    return sentinel_like("VELMO_TEST_SENTINEL_");
}
std::expected<SentinelSet, std::string> failover_sentinel() {
    return sentinel_like("VELMO_TEST_FAILOVER_");
}

FailoverLock::FailoverLock(const SentinelSet& set) {
    // The port is part of the name, so tests using the same set wait for each other, also across
    // processes, while sets on other ports do not. The file stays behind; the lock belongs to the
    // open descriptor, so a leftover file blocks nobody.
    const auto path = "/tmp/velmo-failover-" + std::to_string(set.port) + ".lock";
    // Without O_CLOEXEC a program started while the lock is held would inherit the descriptor and
    // could keep the lock beyond the destructor.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
        // Waits until the holder lets go. A signal can interrupt the wait with EINTR, in which
        // case it starts again; another error ends the loop.
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
}

FailoverLock::~FailoverLock() {
    // Closing the descriptor releases the lock.
    if (fd_ >= 0) ::close(fd_);
}

namespace {
// With replicas false the REPLICA_PORTS variable is not read at all, so its absence is no problem
// and replica_ports stays empty.
std::expected<RedisCluster, std::string> cluster_like(const std::string& prefix,
                                                      bool replicas = true) {
    Environment env(prefix);
    RedisCluster s{
        .host = env.text((prefix + "HOST").c_str()),
        .ports = env.ports((prefix + "PORTS").c_str()),
        .replica_ports =
            replicas ? env.ports((prefix + "REPLICA_PORTS").c_str()) : std::vector<int>{},
    };
    // A copy, so that the returned struct keeps the two lists apart. Ports 7000 and 7001 with
    // replica 7002 mean three connections.
    auto every_port = s.ports;
    every_port.insert(every_port.end(), s.replica_ports.begin(), s.replica_ports.end());
    return answering(s, env, s.host, every_port);
}
}  // namespace

std::expected<RedisCluster, std::string> redis_cluster() {
    return cluster_like("VELMO_TEST_CLUSTER_");
}
std::expected<SentinelSet, std::string> valkey_sentinel() {
    return sentinel_like("VELMO_TEST_VALKEY_SENTINEL_");
}
std::expected<RedisCluster, std::string> valkey_cluster() {
    return cluster_like("VELMO_TEST_VALKEY_CLUSTER_");
}
std::expected<RedisCluster, std::string> redis_slot_cluster() {
    return cluster_like("VELMO_TEST_SLOT_CLUSTER_", false);
}
std::expected<RedisCluster, std::string> valkey_slot_cluster() {
    return cluster_like("VELMO_TEST_VALKEY_SLOT_CLUSTER_", false);
}

std::expected<SshServer, std::string> ssh() {
    Environment env("VELMO_TEST_SSH_");
    // The file variables must be set, but whether the files exist is not checked here.
    SshServer s{
        .host = env.text("VELMO_TEST_SSH_HOST"),
        .port = env.port("VELMO_TEST_SSH_PORT"),
        .user = env.text("VELMO_TEST_SSH_USER"),
        .password = env.text("VELMO_TEST_SSH_PASSWORD"),
        .key_file = env.text("VELMO_TEST_SSH_KEY_FILE"),
        .rsa_key_file = env.text("VELMO_TEST_SSH_RSA_KEY_FILE"),
        .host_key_file = env.text("VELMO_TEST_SSH_HOST_KEY_FILE"),
        .known_hosts_file = env.text("VELMO_TEST_SSH_KNOWN_HOSTS_FILE"),
    };
    return answering(s, env, s.host, {s.port});
}

std::expected<TdsServer, std::string> tds() {
    Environment env("VELMO_TEST_TDS_");
    TdsServer s{
        .host = env.text("VELMO_TEST_TDS_HOST"),
        .port = env.port("VELMO_TEST_TDS_PORT"),
        .user = env.text("VELMO_TEST_TDS_USER"),
        .password = env.text("VELMO_TEST_TDS_PASSWORD"),
        .database = env.text("VELMO_TEST_TDS_DATABASE"),
        .access_token = env.text("VELMO_TEST_TDS_ACCESS_TOKEN"),
        .tedious_dir = env.text("VELMO_TEST_TDS_TEDIOUS_DIR"),
        .tls_port = env.port("VELMO_TEST_TDS_TLS_PORT"),
        .forced_port = env.port("VELMO_TEST_TDS_FORCED_PORT"),
        .wrong_host_port = env.port("VELMO_TEST_TDS_WRONG_HOST_PORT"),
        .untrusted_port = env.port("VELMO_TEST_TDS_UNTRUSTED_PORT"),
        .expired_port = env.port("VELMO_TEST_TDS_EXPIRED_PORT"),
        .ca_file = env.text("VELMO_TEST_TDS_CA_FILE"),
    };
    // All six ports must answer; the first silent one is named in the error.
    return answering(
        s, env, s.host,
        {s.port, s.tls_port, s.forced_port, s.wrong_host_port, s.untrusted_port, s.expired_port});
}

// Returns the complete bus address, scheme included, once its socket file is found.
std::expected<std::string, std::string> secret_service_bus() {
    Environment env("VELMO_TEST_SECRET_SERVICE_");
    const std::string bus = env.text("VELMO_TEST_SECRET_SERVICE_BUS");
    if (!env.ok()) return std::unexpected(env.problems());
    constexpr std::string_view scheme = "unix:path=";
    if (!bus.starts_with(scheme))
        return std::unexpected("VELMO_TEST_SECRET_SERVICE_BUS is not a unix:path address");
    struct stat info {};
    // Everything after the scheme is taken as the path: "unix:path=/tmp/bus" gives "/tmp/bus". An
    // address with further keys after a comma would therefore not be found.
    const std::string socket_path = bus.substr(scheme.size());
    // Looks only at the type of the file; no connection is made.
    if (::stat(socket_path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode))
        return std::unexpected("no session bus listens at " + socket_path);
    return bus;
}

bool missing_server_fails() {
    const char* ci = std::getenv("CI");
    // Only the exact value "true" counts; "1" or "TRUE" does not.
    return ci != nullptr && std::string_view(ci) == "true";
}

std::string missing_server_message(std::string_view reason) {
    // The reason is placed in mid-sentence and followed by a full stop, so it should not end with
    // one itself.
    std::string message = "test server unavailable: " + std::string(reason) +
                          ". Run `bash scripts/test-servers.sh start` and load "
                          ".test-servers/servers.env into the environment (make test does both)";
    if (missing_server_fails()) message += "; with CI=true a missing server fails the test";
    return message;
}

}  // namespace velmo::test_servers
