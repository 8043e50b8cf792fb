// Reads 1,000,000 rows x 5 columns from the PostgreSQL test server through an SSH tunnel to the
// test sshd, beside psql reading the same rows through `ssh -L` to the same sshd, both signing in
// with the same key file, without TLS to the server. Both sides are whole processes started for
// each run (open the tunnel, connect through it, read every row, close, exit), alternated five
// times in one run, each beside its own run of the same statement with LIMIT 0. Velmo's side is
// this program started again with --side; the peer is a shell script that opens the tunnel with
// `ssh -f -N` on a control socket, runs psql through it and closes it with `ssh -O exit`. Needs
// the VELMO_TEST_PG_* and VELMO_TEST_SSH_* variables of .test-servers/servers.env.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "db/postgres/driver.h"
#include "read_compare.h"
#include "tunnel/forwarder.h"

namespace {

using velmo::db::postgres::ConnectSettings;

constexpr std::uint64_t kRows = 1'000'000;
constexpr const char* kTable = "velmo_bench_tunnel_1m";

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::uint16_t env_port(const char* name) {
    return static_cast<std::uint16_t>(std::atoi(env(name).c_str()));
}

std::string select_all(bool empty) {
    return fmt::format("SELECT * FROM {}{}", kTable, empty ? " LIMIT 0" : "");
}

ConnectSettings settings(std::uint16_t port) {
    ConnectSettings s;
    s.host = "127.0.0.1";
    s.port = port;
    s.user = env("VELMO_TEST_PG_USER");
    s.password = env("VELMO_TEST_PG_PASSWORD");
    s.database = env("VELMO_TEST_PG_DATABASE");
    s.tls.mode = velmo::db::postgres::TlsMode::Disabled;
    return s;
}

bool make_table() {
    auto driver = velmo::db::postgres::connect(settings(env_port("VELMO_TEST_PG_PORT")));
    if (!driver) return false;
    for (const std::string& sql :
         {fmt::format("DROP TABLE IF EXISTS {}", kTable),
          fmt::format("CREATE TABLE {} AS SELECT g::int8 AS id, 'row number ' || g AS t, "
                      "timestamp '2024-01-01' + g * interval '1 second' AS ts, "
                      "(g / 7.0)::numeric(12,2) AS n, g % 2 = 0 AS b "
                      "FROM generate_series(1, {}) g",
                      kTable, kRows)}) {
        if (!(*driver)->execute(std::nullopt, sql, 0)) return false;
    }
    return true;
}

// Velmo's side: the tunnel opened as a connection with SSH does, one full read (or none)
// through it on a new connection; 0 when every row came.
int tunnel_read(bool empty) {
    velmo::tunnel::TunnelParams params;
    params.ssh_host = "127.0.0.1";
    params.ssh_port = env_port("VELMO_TEST_SSH_PORT");
    params.ssh_user = env("VELMO_TEST_SSH_USER");
    params.auth = velmo::tunnel::KeyFileAuth{env("VELMO_TEST_SSH_KEY_FILE")};
    params.known_hosts = env("VELMO_TEST_SSH_KNOWN_HOSTS_FILE");
    params.target_host = "127.0.0.1";
    params.target_port = env_port("VELMO_TEST_PG_PORT");
    auto tunnel = velmo::tunnel::start_tunnel(params);
    if (!tunnel) return 1;
    auto driver = velmo::db::postgres::connect(settings((*tunnel)->local_port()));
    if (!driver) return 1;
    auto session = (*driver)->open_session({});
    if (!session) return 1;
    auto result = (*session)->execute(select_all(empty), {.max_rows = kRows});
    const std::uint64_t wanted = empty ? 0 : kRows;
    return result && result->first_rows() != nullptr && result->first_rows()->row_count() == wanted
               ? 0
               : 1;
}

// A loopback port nobody listens on just now, for the peer's forward.
std::uint16_t free_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    std::uint16_t port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

// The peer's script: `ssh -L` opened in the background once its forward listens, psql reading
// through it, the tunnel closed; its status psql's.
std::string peer_script(const std::filesystem::path& folder, std::uint16_t port) {
    using velmo::bench::shell_word;
    const std::string control = shell_word((folder / "control").string());
    const std::string ssh = fmt::format(
        "ssh -i {} -o UserKnownHostsFile={} -o StrictHostKeyChecking=yes -o BatchMode=yes -p {} "
        "-o ControlPath={}",
        shell_word(env("VELMO_TEST_SSH_KEY_FILE")),
        shell_word(env("VELMO_TEST_SSH_KNOWN_HOSTS_FILE")), env("VELMO_TEST_SSH_PORT"), control);
    return fmt::format(
        "{0} -o ControlMaster=yes -o ExitOnForwardFailure=yes -f -N -L {1}:127.0.0.1:{2} "
        "{3}@127.0.0.1 "
        "|| exit 1\n"
        "{4} -X -At {5} -c \"$1\" > /dev/null\n"
        "status=$?\n"
        "{0} -O exit {3}@127.0.0.1 2> /dev/null\n"
        "exit $status\n",
        ssh, port, env("VELMO_TEST_PG_PORT"), env("VELMO_TEST_SSH_USER"),
        velmo::bench::postgres_command("psql"),
        shell_word(fmt::format("host=127.0.0.1 port={} user={} dbname={} sslmode=disable", port,
                               env("VELMO_TEST_PG_USER"), env("VELMO_TEST_PG_DATABASE"))));
}

void BM_PostgresReadThroughSshTunnel(benchmark::State& state) {
    if (!make_table()) {
        state.SkipWithError("PostgreSQL test server not reachable (source servers.env)");
        return;
    }
    const velmo::bench::RunFolder folder;
    const std::uint16_t port = free_port();
    if (folder.path().empty() || port == 0) {
        state.SkipWithError("no folder or port for the peer's tunnel");
        return;
    }
    const auto script = folder.path() / "peer.sh";
    std::ofstream(script) << peer_script(folder.path(), port);
    const auto peer = [&](bool empty) {
        return "sh " + velmo::bench::shell_word(script.string()) + " " +
               velmo::bench::shell_word(select_all(empty));
    };
    velmo::bench::compare_whole(
        state, static_cast<double>(kRows) * 5,
        {velmo::bench::side_command({"read"}), velmo::bench::side_command({"empty"})},
        {peer(false), peer(true)}, {"PGPASSWORD=" + env("VELMO_TEST_PG_PASSWORD")});
}

BENCHMARK(BM_PostgresReadThroughSshTunnel)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace

// With --side read (or empty: the same SELECT with LIMIT 0), one read through a tunnel as
// Velmo's side of a run.
int main(int argc, char** argv) {
    return velmo::bench::bench_main(argc, argv, [](const std::vector<std::string>& args) {
        if (args.size() != 1 || (args[0] != "read" && args[0] != "empty")) return 2;
        return tunnel_read(args[0] == "empty");
    });
}
