// 1,000 run_select calls of 200 rows each from the PostgreSQL test server through `velmo --mcp`,
// as an AI client sends them (one JSON-RPC line on the bridge's standard input, the answer read
// back whole before the next), beside psql doing the same work in one session: a read-only
// transaction around a cursor fetched to the row limit, sent as one request (statements joined
// with \;) as Velmo sends its pipeline, every answer printed (to /dev/null). Both sides are whole
// processes timed from their start to their exit: the bridge with its handshake and initialize,
// psql with its connection. Both are started straight, with no shell before them, and psql is the
// program itself (from the bin folder pg_config names), not a packaging script that starts it.
// The program's side of the bridge, the MCP service, runs in this process as it runs in the user's
// program, over a connection file that names the test server.
// psql running the bare statement is printed beside it, and psql answering a client as the
// bridge does (each statement written to its standard input, its answer read back whole before
// the next is sent), which puts the same client's wait on both sides. Both without TLS; the sides
// alternate five times, the first of each round alternating too, and the figures are medians. Both
// sides are checked to give the same rows (every Velmo answer of 200 rows, its check's time not
// counted; psql's 200 lines, in a run of its own), and each
// side's output per call is printed (an MCP answer is JSON text inside JSON, psql's plain
// lines). Prints the time per call, calls a second, Velmo's
// median latency, the processor time per call (the bridge's and the service's threads; psql's)
// and Velmo / psql; beside them Velmo's calls slower than three times its median and the
// transactions the server ended meanwhile, since each moves the read check's mark and the next
// read runs the check in full. A second benchmark attaches a client, makes one call and measures
// the service's processor time while the client stays connected and idle. Needs the VELMO_TEST_PG_*
// variables of .test-servers/servers.env.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <numeric>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine_wiring/engine_openers.h"
#include "lib/log.h"
#include "mcp/endpoint/line_io.h"
#include "mcp/endpoint/mcp_service.h"
#include "platform/credential_store.h"
#include "platform/local_endpoint.h"
#include "postgres_bench_table.h"
#include "read_compare.h"
#include "storage/secrets.h"

extern char** environ;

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
    return postgres_bench_table(kTable, kRows, postgres_mixed_table(kTable, kRows));
}

// The next transaction id the server gives out, or -1. Any transaction that ends with one moves
// the read check's mark, so what others commit on a shared server shows in Velmo's figures.
double next_transaction_id(velmo::db::postgres::PostgresDriver& driver) {
    const auto next =
        driver.execute(std::nullopt, "SELECT pg_snapshot_xmax(pg_current_snapshot())::text", 1);
    if (!next || !next->first_cell()) return -1;
    return std::atof(velmo::db::driver::cell_display_text(*next->first_cell()).c_str());
}

// The calls slower than three times the session's median latency: how many, and what they add
// to a call beyond that median.
struct SlowCalls {
    double count = 0;
    double added_ms_per_call = 0;
};

SlowCalls slow_calls(const std::vector<double>& latencies_ms) {
    const double typical = velmo::bench::median(latencies_ms);
    SlowCalls slow;
    for (const double latency : latencies_ms) {
        if (latency <= 3 * typical) continue;
        ++slow.count;
        slow.added_ms_per_call += latency - typical;
    }
    if (!latencies_ms.empty()) slow.added_ms_per_call /= static_cast<double>(latencies_ms.size());
    return slow;
}

struct Figures {
    double ms_per_call = 0;
    double cpu_ms_per_call = 0;
    std::size_t bytes_per_call = 0;  // what one call gave its reader
};

Figures figures(double total_seconds, double cpu_seconds) {
    return {total_seconds * 1000.0 / kCalls, cpu_seconds * 1000.0 / kCalls};
}

double cpu_seconds(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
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

// The program's side on the socket `velmo --mcp` looks for under its runtime folder, over a
// connection file that names the test server.
struct Program {
    fs::path folder = fs::temp_directory_path() / fmt::format("velmo-mcp-bench-{}", ::getpid());
    std::unique_ptr<velmo::mcp::endpoint::McpService> service;

    fs::path socket() const {
        return folder / "run" / "velmo" / fmt::format("mcp-{}.sock", ::getuid());
    }
    // The bridge's folders: its runtime folder finds the socket; MCP stays off in its data
    // folder, so a bridge that misses the service answers rather than starting a program.
    std::vector<std::string> environment() const {
        return {"XDG_DATA_HOME=" + (folder / "data").string(),
                "XDG_STATE_HOME=" + (folder / "state").string(),
                "XDG_CONFIG_HOME=" + (folder / "config").string(),
                "XDG_RUNTIME_DIR=" + (folder / "run").string()};
    }

    bool start() {
        fs::create_directories(folder / "run");
        fs::create_directories(folder / "data" / "Velmo");
        fs::permissions(folder / "run", fs::perms::owner_all);
        velmo::storage::ConnectionManagerServices services;
        services.credentials = std::make_shared<velmo::platform::InMemoryCredentialStore>();
        services.openers = std::make_shared<const velmo::storage::EngineOpeners>(
            velmo::engine_wiring::engine_openers());
        const fs::path connections = folder / "data" / "Velmo" / "connections.json";
        auto manager =
            std::make_shared<velmo::storage::ConnectionManager>(connections, std::move(services));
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
        settle(connections);
        // The program writes its log to its file, not to a terminal or a pipe read by another
        // process: each call's log line is appended as it is there.
        (void)velmo::lib::log::init_in(folder / "logs");
        service = std::make_unique<velmo::mcp::endpoint::McpService>(manager, std::nullopt);
        return service->start(socket()).has_value();
    }
    ~Program() {
        if (service) service->stop();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

// `velmo --mcp` with pipes for its standard input and output and the given variables added to
// this process's.
struct Bridge {
    pid_t pid = -1;
    int in = -1;
    int out = -1;

    explicit Bridge(const std::vector<std::string>& variables) {
        int to[2], from[2];
        if (::pipe2(to, O_CLOEXEC) != 0) return;
        if (::pipe2(from, O_CLOEXEC) != 0) {
            ::close(to[0]);
            ::close(to[1]);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, to[0], 0);
        posix_spawn_file_actions_adddup2(&actions, from[1], 1);
        std::vector<std::string> env(variables);
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        std::vector<char*> envp;
        envp.reserve(env.size() + 1);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string exe = VELMO_EXECUTABLE;
        std::string flag = "--mcp";
        char* argv[] = {exe.data(), flag.data(), nullptr};
        if (::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(to[0]);
        ::close(from[1]);
        in = to[1];
        out = from[0];
    }
    // Standard input closed, the bridge ends; true when it ended well.
    bool finish() {
        if (in >= 0) ::close(in);
        in = -1;
        int status = 0;
        if (pid > 0 && ::waitpid(pid, &status, 0) != pid) status = -1;
        pid = -1;
        if (out >= 0) ::close(out);
        out = -1;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    ~Bridge() { finish(); }
};

bool write_to_pipe(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const auto written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Where a session's time goes besides its calls.
struct SessionParts {
    double start_ms = 0;           // from the bridge's start to its answer to initialize
    double check_ms_per_call = 0;  // this benchmark's check of each answer, left out of the time
};

// An AI client's whole session through `velmo --mcp`: the bridge started, initialize, the calls,
// the bridge ended. `cpu`: the bridge's processor time and the service's threads' (this process
// less the client's own thread).
bool velmo_session(const Program& program, std::vector<double>* latencies_ms, double* total_seconds,
                   double* cpu, std::size_t* answer_bytes, SessionParts* parts) {
    using namespace velmo::mcp::endpoint;
    const double process_before = cpu_seconds(RUSAGE_SELF);
    const double client_before = cpu_seconds(RUSAGE_THREAD);
    const double children_before = cpu_seconds(RUSAGE_CHILDREN);
    const auto started = Clock::now();
    Bridge bridge(program.environment());
    if (bridge.pid < 0) return false;
    // As a plain client does: asleep in the read of the bridge's output, each request written
    // to its input in one write.
    LineReader reader(bridge.out, kNoLineLimit, LineReader::Wait::CallerPolled);
    std::string line;
    const auto exchange = [&](const std::string& request) {
        return write_to_pipe(bridge.in, request + "\n") &&
               reader.next(&line) == LineReader::Status::Line;
    };
    if (!exchange(
            R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":)"
            R"("2025-06-18","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})")) {
        std::fprintf(stderr, "initialize failed: %.300s\n", line.c_str());
        return false;
    }
    parts->start_ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    const std::string returned_rows = fmt::format("\\\"returned_rows\\\":{},", kRows);
    Clock::duration checking{};
    for (int i = 1; i <= kCalls; ++i) {
        const std::string request = fmt::format(
            R"({{"jsonrpc":"2.0","id":{},"method":"tools/call","params":{{"name":"run_select",)"
            R"("arguments":{{"connection_id":"pg","sql":"{}"}}}}}})",
            i, select_sql());
        const auto sent = Clock::now();
        if (!exchange(request)) {
            std::fprintf(stderr, "run_select failed: %.300s\n", line.c_str());
            return false;
        }
        const auto answered = Clock::now();
        latencies_ms->push_back(std::chrono::duration<double, std::milli>(answered - sent).count());
        // Every answer holds the table's rows, all of them. The check is the benchmark's own
        // (psql's output is checked once, apart), so its time is left out of the session's.
        if (line.find("\"isError\":false") == std::string::npos ||
            line.find(returned_rows) == std::string::npos) {
            std::fprintf(stderr, "run_select failed: %.300s\n", line.c_str());
            return false;
        }
        *answer_bytes = line.size() + 1;
        checking += Clock::now() - answered;
    }
    if (!bridge.finish()) return false;
    *total_seconds = std::chrono::duration<double>(Clock::now() - started - checking).count();
    parts->check_ms_per_call =
        std::chrono::duration<double, std::milli>(checking).count() / static_cast<double>(kCalls);
    *cpu = (cpu_seconds(RUSAGE_CHILDREN) - children_before) +
           (cpu_seconds(RUSAGE_SELF) - process_before) -
           (cpu_seconds(RUSAGE_THREAD) - client_before);
    return true;
}

// A script of `statement` `calls` times, written before any clock starts.
struct PsqlScript {
    fs::path path = fs::temp_directory_path() / fmt::format("velmo-mcp-bench-{}.sql", ::getpid());
    PsqlScript(const std::string& statement, int calls) {
        std::ofstream file(path);
        for (int i = 0; i < calls; ++i) file << statement << ";\n";
    }
    ~PsqlScript() {
        std::error_code ignored;
        fs::remove(path, ignored);
    }
};

// psql with `more` words after its connection, stopping at the first error, started straight,
// as the bridge is, not through a shell: its process id, or -1 when it could not be started.
pid_t spawn_psql(const std::vector<std::string>& more,
                 const posix_spawn_file_actions_t* actions = nullptr) {
    const std::string connection =
        fmt::format("host={} port={} user={} dbname={} sslmode=disable",
                    bench_env("VELMO_TEST_PG_HOST"), bench_env("VELMO_TEST_PG_PORT"),
                    bench_env("VELMO_TEST_PG_USER"), bench_env("VELMO_TEST_PG_DATABASE"));
    std::vector<std::string> words{
        velmo::bench::postgres_program("psql"), "-X", "-At", "-v", "ON_ERROR_STOP=1", connection};
    words.insert(words.end(), more.begin(), more.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    // The password travels in PGPASSWORD, never on the command line.
    std::vector<std::string> env{"PGPASSWORD=" + bench_env("VELMO_TEST_PG_PASSWORD")};
    for (char** e = environ; *e; ++e)
        if (std::string_view(*e).substr(0, 11) != "PGPASSWORD=") env.emplace_back(*e);
    std::vector<char*> envp;
    envp.reserve(env.size() + 1);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), envp.data()) != 0) return -1;
    return pid;
}

// psql runs `script` in one session, every answer printed to `output`. Its exit status, or -1
// when it could not be started.
int run_psql(const PsqlScript& script, const std::string& output) {
    const pid_t pid = spawn_psql({"-f", script.path.string(), "-o", output});
    if (pid < 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What one call of `statement` prints, read back from a file (untimed): its bytes, and false
// unless it holds the table's rows, all of them.
bool psql_output(const std::string& statement, std::size_t* bytes) {
    const fs::path printed =
        fs::temp_directory_path() / fmt::format("velmo-mcp-bench-{}.out", ::getpid());
    if (run_psql(PsqlScript(statement, 1), printed.string()) != 0) return false;
    std::ifstream file(printed);
    std::string line;
    std::uint64_t rows = 0;
    // The rows are the lines that start with their id; the cursor's tags are the others.
    while (std::getline(file, line))
        if (!line.empty() && line[0] >= '0' && line[0] <= '9') ++rows;
    *bytes = static_cast<std::size_t>(fs::file_size(printed));
    fs::remove(printed);
    return rows == kRows;
}

// psql runs `statement` 1,000 times in one session, every answer printed to /dev/null: the
// session's wall and processor time, start and connection included.
bool psql_session(const std::string& statement, Figures* out) {
    const PsqlScript script(statement, kCalls);
    const double children_before = cpu_seconds(RUSAGE_CHILDREN);
    const auto started = Clock::now();
    const int status = run_psql(script, "/dev/null");
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    *out = figures(seconds, cpu_seconds(RUSAGE_CHILDREN) - children_before);
    return status == 0;
}

// psql answering a client as the bridge does: `statement` written to its standard input in one
// write, its answer (up to the closing ROLLBACK's tag) read back whole before the next is sent.
// The session's wall and processor time, start and connection included; false unless every
// answer held the table's rows, all of them (that check's time not counted, as on Velmo's side).
bool psql_conversation(const std::string& statement, Figures* out) {
    int to[2], from[2];
    if (::pipe2(to, O_CLOEXEC) != 0) return false;
    if (::pipe2(from, O_CLOEXEC) != 0) {
        ::close(to[0]);
        ::close(to[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from[1], 1);
    const double children_before = cpu_seconds(RUSAGE_CHILDREN);
    const auto started = Clock::now();
    const pid_t pid = spawn_psql({}, &actions);
    posix_spawn_file_actions_destroy(&actions);
    ::close(to[0]);
    ::close(from[1]);
    // The tags of BEGIN, DECLARE CURSOR and ROLLBACK, one line each, besides the rows.
    constexpr std::string_view kEnd = "\nROLLBACK\n";
    const std::string request = statement + ";\n";
    std::string answer;
    std::vector<char> room(1 << 16);
    Clock::duration checking{};
    bool ok = pid >= 0;
    for (int i = 0; ok && i < kCalls; ++i) {
        answer.clear();
        ok = write_to_pipe(to[1], request);
        while (ok && !answer.ends_with(kEnd)) {
            const auto got = ::read(from[0], room.data(), room.size());
            if (got < 0 && errno == EINTR) continue;
            ok = got > 0;
            if (ok) answer.append(room.data(), static_cast<std::size_t>(got));
        }
        const auto answered = Clock::now();
        ok = ok && static_cast<std::uint64_t>(std::count(answer.begin(), answer.end(), '\n')) ==
                       kRows + 3;
        checking += Clock::now() - answered;
    }
    if (!ok && !answer.empty()) std::fprintf(stderr, "psql answered: %.300s\n", answer.c_str());
    ::close(to[1]);
    int status = -1;
    if (pid >= 0 && ::waitpid(pid, &status, 0) != pid) status = -1;
    ::close(from[0]);
    const double seconds = std::chrono::duration<double>(Clock::now() - started - checking).count();
    *out = figures(seconds, cpu_seconds(RUSAGE_CHILDREN) - children_before);
    return ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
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
    const auto server = bench_table();
    std::size_t psql_bytes = 0, velmo_bytes = 0;
    if (!psql_output(same_work_sql(), &psql_bytes)) {
        state.SkipWithError("psql did not print the table's rows");
        return;
    }
    std::vector<double> velmo_ms, velmo_cpu, velmo_median, velmo_mean, velmo_start, velmo_check,
        velmo_slow, velmo_slow_ms, others_commits, psql_ms, psql_cpu, bare_ms, talk_ms, talk_cpu;
    for (auto _ : state) {
        for (int run = 0; run < velmo::bench::kRuns; ++run) {
            std::vector<double> latencies;
            double seconds = 0, cpu = 0;
            SessionParts parts;
            Figures psql, bare, talk;
            double ids_before = 0, ids_after = 0;
            const auto velmo_side = [&] {
                ids_before = next_transaction_id(*server);
                const bool ok =
                    velmo_session(program, &latencies, &seconds, &cpu, &velmo_bytes, &parts);
                ids_after = next_transaction_id(*server);
                return ok;
            };
            const auto psql_side = [&] {
                return psql_session(same_work_sql(), &psql) && psql_session(select_sql(), &bare) &&
                       psql_conversation(same_work_sql(), &talk);
            };
            // Who goes first alternates too, so neither side always follows the other's work.
            if (!velmo::bench::alternated(static_cast<std::size_t>(run), velmo_side, psql_side)) {
                state.SkipWithError("a run failed");
                return;
            }
            const Figures velmo = figures(seconds, cpu);
            velmo_ms.push_back(velmo.ms_per_call);
            velmo_cpu.push_back(velmo.cpu_ms_per_call);
            velmo_median.push_back(velmo::bench::median(latencies));
            velmo_mean.push_back(std::accumulate(latencies.begin(), latencies.end(), 0.0) /
                                 static_cast<double>(latencies.size()));
            velmo_start.push_back(parts.start_ms);
            const SlowCalls slow = slow_calls(latencies);
            velmo_slow.push_back(slow.count);
            velmo_slow_ms.push_back(slow.added_ms_per_call);
            // Velmo's reads and these readings take no id of their own.
            others_commits.push_back(ids_before < 0 || ids_after < 0 ? -1 : ids_after - ids_before);
            velmo_check.push_back(parts.check_ms_per_call);
            psql_ms.push_back(psql.ms_per_call);
            psql_cpu.push_back(psql.cpu_ms_per_call);
            bare_ms.push_back(bare.ms_per_call);
            talk_ms.push_back(talk.ms_per_call);
            talk_cpu.push_back(talk.cpu_ms_per_call);
        }
    }
    using velmo::bench::median;
    const double v = median(velmo_ms), p = median(psql_ms), b = median(bare_ms);
    const double vc = median(velmo_cpu), pc = median(psql_cpu);
    const double t = median(talk_ms), tc = median(talk_cpu);
    double load = 0;
    ::getloadavg(&load, 1);
    state.counters["velmo_ms_per_call"] = v;
    state.counters["velmo_median_latency_ms"] = median(velmo_median);
    state.counters["velmo_mean_latency_ms"] = median(velmo_mean);
    state.counters["velmo_start_ms"] = median(velmo_start);
    state.counters["velmo_slow_calls"] = median(velmo_slow);
    state.counters["velmo_slow_added_ms_per_call"] = median(velmo_slow_ms);
    state.counters["server_transactions_meanwhile"] = median(others_commits);
    state.counters["velmo_cpu_ms_per_call"] = vc;
    state.counters["psql_ms_per_call"] = p;
    state.counters["psql_bare_ms_per_call"] = b;
    state.counters["psql_answering_ms_per_call"] = t;
    state.counters["ratio"] = p > 0 ? v / p : 0;
    state.counters["ratio_answering"] = t > 0 ? v / t : 0;
    state.counters["load"] = load;
    std::printf(
        "run_select x%d (%llu rows), whole sessions, medians of %d runs, load %.1f\n"
        "  velmo --mcp: %.3f ms a call (%.0f calls/s), median latency %.3f ms (mean %.3f), cpu "
        "%.3f ms/call, %zu bytes a call; %.1f ms from the bridge's start to its initialize "
        "answer; %.3f ms a call of checking answers, not counted\n"
        "  velmo's calls slower than 3x its median latency: %.0f a session, adding %.3f ms a call; "
        "transactions ended on the server meanwhile (each moves the read check's mark): %.0f a "
        "session\n"
        "  psql, same work (read-only transaction, cursor, one request, printed): %.3f ms a call "
        "(%.0f calls/s), cpu %.3f ms/call, %zu bytes a call\n"
        "  psql, the bare statement: %.3f ms a call\n"
        "  psql answering a client, same work (each statement on its input, its answer read "
        "back whole before the next): %.3f ms a call, cpu %.3f ms/call\n"
        "  velmo / psql same work %.2f; velmo / psql bare %.2f; cpu velmo / psql %.2f; "
        "velmo / psql answering a client %.2f (cpu %.2f)\n",
        kCalls, static_cast<unsigned long long>(kRows), velmo::bench::kRuns, load, v, 1000.0 / v,
        median(velmo_median), median(velmo_mean), vc, velmo_bytes, median(velmo_start),
        median(velmo_check), median(velmo_slow), median(velmo_slow_ms), median(others_commits), p,
        1000.0 / p, pc, psql_bytes, b, t, tc, v / p, v / b, vc / pc, v / t, vc / tc);
}

// A client attached and idle after one call: the service's threads must sleep, not watch.
void BM_McpIdleCpuWithClientAttached(benchmark::State& state) {
    Program program;
    if (!ready(state, program)) return;
    using namespace velmo::mcp::endpoint;
    constexpr auto kIdle = std::chrono::seconds(5);
    double idle_cpu = 0;
    for (auto _ : state) {
        auto fd = velmo::platform::connect_endpoint(program.socket());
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
