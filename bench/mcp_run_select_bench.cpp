// 1,000 run_select calls of 200 rows each from the PostgreSQL test server through the MCP
// endpoint, as an AI client sends them (one JSON-RPC line over the endpoint socket, the answer
// read back whole), beside psql running the same statement 1,000 times in one session with
// \timing. Both without TLS. Prints calls a second, the median latency and the ratio of the
// medians. Needs the VELMO_TEST_PG_* variables of .test-servers/servers.env.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "db/engines/engine_openers.h"
#include "mcp/endpoint/line_io.h"
#include "mcp/endpoint/mcp_service.h"
#include "platform/credential_store.h"
#include "platform/local_endpoint.h"
#include "postgres_bench_table.h"
#include "read_compare.h"
#include "storage/secrets.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kCalls = 1'000;
constexpr std::uint64_t kRows = 200;
constexpr const char* kTable = "velmo_bench_mcp_200";

std::string select_sql() {
    return fmt::format("SELECT * FROM {} ORDER BY id", kTable);
}

struct Figures {
    double calls_per_second = 0;
    double median_ms = 0;
};

Figures figures(const std::vector<double>& latencies_ms, double total_seconds) {
    return {latencies_ms.size() / total_seconds, velmo::bench::median(latencies_ms)};
}

// The program's side on a socket of its own, over a connection file that names the test server.
struct Program {
    fs::path folder = fs::temp_directory_path() / fmt::format("velmo-mcp-bench-{}", ::getpid());
    std::unique_ptr<velmo::mcp::endpoint::McpService> service;

    bool start() {
        fs::create_directories(folder / "run");
        fs::permissions(folder / "run", fs::perms::owner_all);
        velmo::storage::ConnectionManagerServices services;
        services.credentials = std::make_shared<velmo::platform::InMemoryCredentialStore>();
        services.openers = std::make_shared<const velmo::storage::EngineOpeners>(
            velmo::db::engines::engine_openers());
        auto manager = std::make_shared<velmo::storage::ConnectionManager>(
            folder / "connections.json", std::move(services));
        velmo::storage::StoredConnectionConfig r;
        r.id = "pg";
        r.name = "pg";
        r.kind = velmo::storage::DbKind::Postgres;
        r.host = bench_env("VELMO_TEST_PG_HOST");
        r.port = static_cast<std::uint16_t>(std::atoi(bench_env("VELMO_TEST_PG_PORT").c_str()));
        r.user = bench_env("VELMO_TEST_PG_USER");
        r.database = bench_env("VELMO_TEST_PG_DATABASE");
        r.ssl.mode = velmo::storage::SslMode::Disabled;
        r.ai_access = velmo::storage::AiAccess::ReadOnly;
        if (!manager->save_connection(r, std::nullopt)) return false;
        if (!manager->store_secret(velmo::storage::secret_entry_name(
                                       r.id, velmo::storage::SecretKind::DatabasePassword),
                                   bench_env("VELMO_TEST_PG_PASSWORD")))
            return false;
        service = std::make_unique<velmo::mcp::endpoint::McpService>(manager, std::nullopt);
        return service->start(folder / "run" / "velmo" / "mcp.sock").has_value();
    }
    ~Program() {
        if (service) service->stop();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

// An AI client on the endpoint: the handshake and initialize, then timed calls.
bool velmo_calls(const fs::path& socket, std::vector<double>* latencies_ms, double* total_seconds) {
    using namespace velmo::mcp::endpoint;
    auto fd = velmo::platform::connect_endpoint(socket);
    if (!fd || !client_handshake(*fd)) return false;
    LineReader reader(*fd, kMessageLineBytes);
    std::string line;
    const auto exchange = [&](const std::string& request) {
        return write_all(*fd, request + "\n") && reader.next(&line) == LineReader::Status::Line;
    };
    if (!exchange(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":)"
                  R"("2025-06-18","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})"))
        return false;
    const auto started = Clock::now();
    for (int i = 1; i <= kCalls; ++i) {
        const std::string request = fmt::format(
            R"({{"jsonrpc":"2.0","id":{},"method":"tools/call","params":{{"name":"run_select",)"
            R"("arguments":{{"connection_id":"pg","sql":"{}"}}}}}})",
            i, select_sql());
        const auto sent = Clock::now();
        if (!exchange(request) || line.find("\"isError\":false") == std::string::npos) {
            std::fprintf(stderr, "run_select failed: %.300s\n", line.c_str());
            return false;
        }
        latencies_ms->push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
    }
    *total_seconds = std::chrono::duration<double>(Clock::now() - started).count();
    ::close(*fd);
    return true;
}

// psql runs the statement 1,000 times in one session; \timing gives each round trip.
bool psql_calls(std::vector<double>* latencies_ms, double* total_seconds) {
    const fs::path script = fs::temp_directory_path() / fmt::format("velmo-mcp-bench-{}.sql", ::getpid());
    {
        std::ofstream out(script);
        out << "\\timing on\n";
        for (int i = 0; i < kCalls; ++i) out << select_sql() << ";\n";
    }
    // The password travels in PGPASSWORD, never on the command line.
    ::setenv("PGPASSWORD", bench_env("VELMO_TEST_PG_PASSWORD").c_str(), 1);
    const std::string command = fmt::format(
        "psql -X -At {} -f {} -o /dev/null",
        velmo::bench::shell_word(fmt::format("host={} port={} user={} dbname={} sslmode=disable",
                                             bench_env("VELMO_TEST_PG_HOST"),
                                             bench_env("VELMO_TEST_PG_PORT"),
                                             bench_env("VELMO_TEST_PG_USER"),
                                             bench_env("VELMO_TEST_PG_DATABASE"))),
        velmo::bench::shell_word(script.string()));
    const auto started = Clock::now();
    FILE* output = ::popen(command.c_str(), "r");
    if (!output) return false;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, output)) {
        double ms = 0;
        if (std::sscanf(buffer, "Time: %lf ms", &ms) == 1) latencies_ms->push_back(ms);
    }
    const int status = ::pclose(output);
    *total_seconds = std::chrono::duration<double>(Clock::now() - started).count();
    ::unsetenv("PGPASSWORD");
    fs::remove(script);
    return status == 0 && latencies_ms->size() == static_cast<std::size_t>(kCalls);
}

void BM_McpRunSelectBesidePsql(benchmark::State& state) {
    auto table = postgres_bench_table(
        kTable, kRows,
        {fmt::format("CREATE TABLE {} (id int8 PRIMARY KEY, t text, ts timestamp, n numeric(12,2), "
                     "b bool)",
                     kTable),
         fmt::format("INSERT INTO {} SELECT g, 'row number ' || g, timestamp '2024-01-01' + g * "
                     "interval '1 second', g / 7.0, g % 2 = 0 FROM generate_series(1, {}) g",
                     kTable, kRows)});
    if (!table) {
        state.SkipWithError("PostgreSQL test server not reachable (source servers.env)");
        return;
    }
    Program program;
    if (!program.start()) {
        state.SkipWithError("the MCP endpoint did not start");
        return;
    }
    Figures velmo;
    Figures psql;
    for (auto _ : state) {
        std::vector<double> velmo_ms;
        std::vector<double> psql_ms;
        double velmo_seconds = 0;
        double psql_seconds = 0;
        if (!velmo_calls(program.folder / "run" / "velmo" / "mcp.sock", &velmo_ms, &velmo_seconds) ||
            !psql_calls(&psql_ms, &psql_seconds)) {
            state.SkipWithError("a run failed");
            return;
        }
        velmo = figures(velmo_ms, velmo_seconds);
        psql = figures(psql_ms, psql_seconds);
    }
    state.counters["velmo_calls_per_s"] = velmo.calls_per_second;
    state.counters["velmo_median_ms"] = velmo.median_ms;
    state.counters["psql_calls_per_s"] = psql.calls_per_second;
    state.counters["psql_median_ms"] = psql.median_ms;
    state.counters["median_ratio"] = velmo.median_ms / psql.median_ms;
    std::printf("run_select x%d (%llu rows): velmo %.0f calls/s, median %.3f ms; psql %.0f calls/s, "
                "median %.3f ms; ratio %.2f\n",
                kCalls, static_cast<unsigned long long>(kRows), velmo.calls_per_second,
                velmo.median_ms, psql.calls_per_second, psql.median_ms,
                velmo.median_ms / psql.median_ms);
}

BENCHMARK(BM_McpRunSelectBesidePsql)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
