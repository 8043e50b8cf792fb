// 1,000 run_select calls of 200 rows each from the PostgreSQL test server through the MCP
// endpoint, as an AI client sends them (one JSON-RPC line over the endpoint socket, the answer
// read back whole), beside psql in one session doing the same work: a read-only transaction
// around a cursor fetched to the row limit, sent as one request (statements joined with \;) as
// Velmo sends its pipeline, every answer printed (to /dev/null). Both sides are timed over the
// calls alone: Velmo's client is already attached and initialized; psql's session time has the
// time of a psql started on an empty script (its start and connection) taken off. psql running
// the bare statement is printed beside it. Both without TLS; the three alternate five times and
// the figures are medians of the runs. Prints the time per call, calls a second, Velmo's median
// latency, the processor time per call (the service's threads, the client thread's own time
// taken off; psql's less its empty run's) and Velmo / psql. A second benchmark attaches a
// client, makes one call and measures the service's processor time while the client stays
// connected and idle. Needs the VELMO_TEST_PG_* variables of .test-servers/servers.env.

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine_wiring/engine_openers.h"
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

// The same work as the service's read of one call: the pipeline it sends, in one request.
std::string same_work_sql() {
    return fmt::format(
        "BEGIN READ ONLY \\; DECLARE velmo_read NO SCROLL CURSOR FOR {} \\; FETCH FORWARD {} "
        "FROM velmo_read \\; ROLLBACK",
        select_sql(), kRows + 1);
}

std::shared_ptr<velmo::db::postgres::PostgresDriver> bench_table() {
    return postgres_bench_table(
        kTable, kRows,
        {fmt::format("CREATE TABLE {} (id int8 PRIMARY KEY, t text, ts timestamp, n numeric(12,2), "
                     "b bool)",
                     kTable),
         fmt::format("INSERT INTO {} SELECT g, 'row number ' || g, timestamp '2024-01-01' + g * "
                     "interval '1 second', g / 7.0, g % 2 = 0 FROM generate_series(1, {}) g",
                     kTable, kRows)});
}

struct Figures {
    double ms_per_call = 0;
    double cpu_ms_per_call = 0;
};

Figures figures(double total_seconds, double cpu_seconds) {
    return {total_seconds * 1000.0 / kCalls, cpu_seconds * 1000.0 / kCalls};
}

long sleeps(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    return usage.ru_nvcsw;
}

double cpu_seconds(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A user's connection file was written long before the AI calls: one written within the last two
// seconds is read again on every call (its stamp could hide a rewrite), which is not the case
// measured.
void settle(const fs::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return;
    const auto written = std::chrono::system_clock::time_point(
        std::chrono::seconds(std::max(info.st_mtim.tv_sec, info.st_ctim.tv_sec)));
    std::this_thread::sleep_until(written + std::chrono::milliseconds(2'100));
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
            velmo::engine_wiring::engine_openers());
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
        settle(folder / "connections.json");
        service = std::make_unique<velmo::mcp::endpoint::McpService>(manager, std::nullopt);
        return service->start(folder / "run" / "velmo" / "mcp.sock").has_value();
    }
    ~Program() {
        if (service) service->stop();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

// An AI client on the endpoint: the handshake and initialize, then timed calls. `service_cpu`:
// the process's processor time over the calls less this (the client's) thread's.
bool velmo_calls(const fs::path& socket, std::vector<double>* latencies_ms, double* total_seconds,
                 double* service_cpu, double* service_sleeps) {
    using namespace velmo::mcp::endpoint;
    auto fd = velmo::platform::connect_endpoint(socket);
    if (!fd || !client_handshake(*fd)) return false;
    LineReader reader(*fd, kMessageLineBytes);
    std::string line;
    const auto exchange = [&](const std::string& request) {
        return write_all(*fd, request + "\n") && reader.next(&line) == LineReader::Status::Line;
    };
    if (!exchange(
            R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":)"
            R"("2025-06-18","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})"))
        return false;
    const double process_before = cpu_seconds(RUSAGE_SELF);
    const double client_before = cpu_seconds(RUSAGE_THREAD);
    const long process_sleeps = sleeps(RUSAGE_SELF);
    const long client_sleeps = sleeps(RUSAGE_THREAD);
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
        latencies_ms->push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
    }
    *total_seconds = std::chrono::duration<double>(Clock::now() - started).count();
    *service_cpu =
        (cpu_seconds(RUSAGE_SELF) - process_before) - (cpu_seconds(RUSAGE_THREAD) - client_before);
    *service_sleeps = static_cast<double>((sleeps(RUSAGE_SELF) - process_sleeps) -
                                          (sleeps(RUSAGE_THREAD) - client_sleeps)) /
                      kCalls;
    ::close(*fd);
    return true;
}

// psql runs `statement` 1,000 times in one session (or, with none, an empty script), every
// answer printed to /dev/null: the session's wall and processor time, start included.
bool psql_session(const std::string& statement, double* total_seconds, double* cpu) {
    const fs::path script =
        fs::temp_directory_path() / fmt::format("velmo-mcp-bench-{}.sql", ::getpid());
    {
        std::ofstream out(script);
        if (!statement.empty())
            for (int i = 0; i < kCalls; ++i) out << statement << ";\n";
    }
    // The password travels in PGPASSWORD, never on the command line.
    ::setenv("PGPASSWORD", bench_env("VELMO_TEST_PG_PASSWORD").c_str(), 1);
    const std::string command =
        fmt::format("psql -X -At {} -f {} -o /dev/null",
                    velmo::bench::shell_word(fmt::format(
                        "host={} port={} user={} dbname={} sslmode=disable",
                        bench_env("VELMO_TEST_PG_HOST"), bench_env("VELMO_TEST_PG_PORT"),
                        bench_env("VELMO_TEST_PG_USER"), bench_env("VELMO_TEST_PG_DATABASE"))),
                    velmo::bench::shell_word(script.string()));
    const double children_before = cpu_seconds(RUSAGE_CHILDREN);
    const auto started = Clock::now();
    const int status = std::system(command.c_str());
    *total_seconds = std::chrono::duration<double>(Clock::now() - started).count();
    *cpu = cpu_seconds(RUSAGE_CHILDREN) - children_before;
    ::unsetenv("PGPASSWORD");
    fs::remove(script);
    return status == 0;
}

// The calls of a psql session of `statement`: its time less that of the empty session beside it.
bool psql_calls(const std::string& statement, Figures* out) {
    double seconds = 0, cpu = 0, empty_seconds = 0, empty_cpu = 0;
    if (!psql_session({}, &empty_seconds, &empty_cpu) || !psql_session(statement, &seconds, &cpu))
        return false;
    *out = figures(seconds - empty_seconds, cpu - empty_cpu);
    return true;
}

// The bench table and the service beside it; false, the run skipped, when either is missing.
bool ready(benchmark::State& state, Program& program) {
    if (!bench_table()) {
        state.SkipWithError("PostgreSQL test server not reachable (source servers.env)");
        return false;
    }
    if (!program.start()) {
        state.SkipWithError("the MCP endpoint did not start");
        return false;
    }
    return true;
}

void BM_McpRunSelectBesidePsql(benchmark::State& state) {
    Program program;
    if (!ready(state, program)) return;
    std::vector<double> velmo_ms, velmo_cpu, velmo_median, velmo_sleeps, psql_ms, psql_cpu, bare_ms;
    for (auto _ : state) {
        for (int run = 0; run < velmo::bench::kRuns; ++run) {
            std::vector<double> latencies;
            double seconds = 0, cpu = 0, sleeps_per_call = 0;
            Figures psql, bare;
            if (!velmo_calls(program.folder / "run" / "velmo" / "mcp.sock", &latencies, &seconds,
                             &cpu, &sleeps_per_call) ||
                !psql_calls(same_work_sql(), &psql) || !psql_calls(select_sql(), &bare)) {
                state.SkipWithError("a run failed");
                return;
            }
            const Figures velmo = figures(seconds, cpu);
            velmo_ms.push_back(velmo.ms_per_call);
            velmo_cpu.push_back(velmo.cpu_ms_per_call);
            velmo_median.push_back(velmo::bench::median(latencies));
            velmo_sleeps.push_back(sleeps_per_call);
            psql_ms.push_back(psql.ms_per_call);
            psql_cpu.push_back(psql.cpu_ms_per_call);
            bare_ms.push_back(bare.ms_per_call);
        }
    }
    using velmo::bench::median;
    const double v = median(velmo_ms), p = median(psql_ms), b = median(bare_ms);
    const double vc = median(velmo_cpu), pc = median(psql_cpu);
    double load = 0;
    ::getloadavg(&load, 1);
    state.counters["velmo_ms_per_call"] = v;
    state.counters["velmo_median_latency_ms"] = median(velmo_median);
    state.counters["velmo_cpu_ms_per_call"] = vc;
    state.counters["velmo_sleeps_per_call"] = median(velmo_sleeps);
    state.counters["psql_ms_per_call"] = p;
    state.counters["psql_bare_ms_per_call"] = b;
    state.counters["ratio"] = p > 0 ? v / p : 0;
    state.counters["load"] = load;
    std::printf(
        "run_select x%d (%llu rows), medians of %d runs, load %.1f\n"
        "  velmo: %.3f ms a call (%.0f calls/s), median latency %.3f ms, cpu %.3f ms/call, "
        "%.1f thread sleeps/call\n"
        "  psql, same work (read-only transaction, cursor, one request, printed): %.3f ms a call "
        "(%.0f calls/s), cpu %.3f ms/call\n"
        "  psql, the bare statement: %.3f ms a call\n"
        "  velmo / psql same work %.2f; velmo / psql bare %.2f; cpu velmo / psql %.2f\n",
        kCalls, static_cast<unsigned long long>(kRows), velmo::bench::kRuns, load, v, 1000.0 / v,
        median(velmo_median), vc, median(velmo_sleeps), p, 1000.0 / p, pc, b, v / p, v / b,
        vc / pc);
}

// A client attached and idle after one call: the service's threads must sleep, not watch.
void BM_McpIdleCpuWithClientAttached(benchmark::State& state) {
    Program program;
    if (!ready(state, program)) return;
    using namespace velmo::mcp::endpoint;
    constexpr auto kIdle = std::chrono::seconds(5);
    double idle_cpu = 0;
    for (auto _ : state) {
        auto fd = velmo::platform::connect_endpoint(program.folder / "run" / "velmo" / "mcp.sock");
        if (!fd || !client_handshake(*fd)) {
            state.SkipWithError("no client");
            return;
        }
        LineReader reader(*fd, kMessageLineBytes);
        std::string line;
        const auto exchange = [&](const std::string& request) {
            return write_all(*fd, request + "\n") && reader.next(&line) == LineReader::Status::Line;
        };
        if (!exchange(
                R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":)"
                R"("2025-06-18","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})") ||
            !exchange(fmt::format(
                R"({{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{{"name":"run_select",)"
                R"("arguments":{{"connection_id":"pg","sql":"{}"}}}}}})",
                select_sql()))) {
            state.SkipWithError("the calls failed");
            return;
        }
        const double before = cpu_seconds(RUSAGE_SELF);
        std::this_thread::sleep_for(kIdle);
        idle_cpu = cpu_seconds(RUSAGE_SELF) - before;
        ::close(*fd);
    }
    const double percent = idle_cpu / std::chrono::duration<double>(kIdle).count() * 100.0;
    state.counters["idle_cpu_percent"] = percent;
    std::printf(
        "idle with a client attached, %lld s: %.3f ms of processor time, %.3f%% of one core\n",
        static_cast<long long>(kIdle.count()), idle_cpu * 1000.0, percent);
}

BENCHMARK(BM_McpRunSelectBesidePsql)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_McpIdleCpuWithClientAttached)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace
