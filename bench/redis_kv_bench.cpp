// The Redis driver beside the server's own tools against the standalone test server
// (VELMO_TEST_REDIS_* of .test-servers/servers.env). Both sides are whole processes started for
// each run (connect, the work, exit), alternated five times in one run (who goes first alternating
// too); Velmo's side is this program started again with --side. Walking 1,000,000 keys and
// printing each name to /dev/null, beside `redis-cli --scan` doing the same, both at COUNT 10 (the
// server's default, which this redis-cli, without --count, asks for); the details of a 500-key
// page (TYPE and PTTL, then the length, MEMORY USAGE and OBJECT ENCODING of each key, pipelined),
// beside `redis-cli --pipe` sending the same commands pipelined and reading every reply; pipelined
// batches of 100 SETs beside `redis-benchmark -c 1 -P 100`; and one console GET at a time beside
// `redis-benchmark -c 1`. Every ratio is Velmo's time over the peer's.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "db/redis/driver/redis_driver.h"
#include "read_compare.h"
#include "redis_bench_server.h"
#include "support/redis_databases.h"

namespace {

using velmo::db::redis::CommandWords;
using velmo::db::redis::ScanCursor;
using velmo::db::redis::driver::RedisDriver;

constexpr std::uint32_t kDb = velmo::test::redis_db::kBenchBigKeys;
constexpr int kKeys = 1'000'000;
constexpr std::uint32_t kScanCount = 10;  // the server's default, which redis-cli asks for
constexpr int kDetailKeys = 500;
constexpr int kPipelined = 200'000;
constexpr int kConsoleGets = 20'000;

std::string env(const char* name) {
    return velmo::bench::env(name);
}

std::shared_ptr<RedisDriver> open_driver() {
    return velmo::bench::open_redis_driver(kDb);
}

bool keys_ready(RedisDriver& driver) {
    // The pipelined SETs leave a few keys of their own beside the million.
    auto size =
        driver.run_pipeline(kDb, {{"DBSIZE"}, {"EXISTS", fmt::format("bench:key:{}", kKeys - 1)}});
    if (!size) return false;
    using Integer = velmo::db::redis::RedisReply::Integer;
    const auto* n = std::get_if<Integer>(&(*size)[0].value);
    const auto* last = std::get_if<Integer>(&(*size)[1].value);
    if (n && n->value >= kKeys && n->value < kKeys + 1000 && last && last->value == 1) return true;
    if (!driver.run_pipeline(kDb, {{"FLUSHDB"}})) return false;
    std::vector<CommandWords> batch;
    for (int i = 0; i < kKeys; ++i) {
        batch.push_back({"SET", fmt::format("bench:key:{}", i), "v"});
        if (batch.size() == 1000) {
            if (!driver.run_pipeline(kDb, batch)) return false;
            batch.clear();
        }
    }
    return true;
}

// The password travels in REDISCLI_AUTH, never on the command line.
std::vector<std::string> cli_env() {
    return {"REDISCLI_AUTH=" + env("VELMO_TEST_REDIS_PASSWORD")};
}

std::string cli(const std::string& arguments) {
    return fmt::format("redis-cli --no-auth-warning -h {} -p {} -n {} {}",
                       env("VELMO_TEST_REDIS_HOST"), env("VELMO_TEST_REDIS_PORT"), kDb, arguments);
}

std::string redis_benchmark(const std::string& arguments) {
    return fmt::format(
        "redis-benchmark -h {} -p {} -a \"$REDISCLI_AUTH\" -c 1 {} -q --dbnum {} > /dev/null "
        "2>&1",
        env("VELMO_TEST_REDIS_HOST"), env("VELMO_TEST_REDIS_PORT"), arguments, kDb);
}

std::vector<std::string> detail_keys() {
    std::vector<std::string> keys;
    keys.reserve(kDetailKeys);
    for (int i = 0; i < kDetailKeys; ++i) keys.push_back(fmt::format("bench:key:{}", i));
    return keys;
}

// Velmo's sides, each on a connection of its own; 0 when the work was done.
int velmo_scan(RedisDriver& driver) {
    std::size_t seen = 0;
    ScanCursor cursor;
    while (!cursor.done()) {
        auto page = driver.scan_keys(kDb, cursor, std::nullopt, std::nullopt, kScanCount);
        if (!page) return 1;
        for (const std::string& key : page->keys) {
            std::fwrite(key.data(), 1, key.size(), stdout);
            std::fputc('\n', stdout);
        }
        seen += page->keys.size();
        cursor = page->next;
    }
    return seen >= static_cast<std::size_t>(kKeys) && std::fflush(stdout) == 0 ? 0 : 1;
}

int velmo_details(RedisDriver& driver) {
    auto details = driver.key_details(kDb, detail_keys());
    return details && details->size() == static_cast<std::size_t>(kDetailKeys) ? 0 : 1;
}

int velmo_pipeline(RedisDriver& driver) {
    std::vector<CommandWords> batch;
    batch.reserve(100);
    for (int i = 0; i < 100; ++i) batch.push_back({"SET", fmt::format("bench:p:{}", i), "xxx"});
    for (int i = 0; i < kPipelined / 100; ++i)
        if (!driver.run_pipeline(kDb, batch)) return 1;
    return 0;
}

int velmo_console(RedisDriver& driver) {
    auto session = driver.open_session({std::nullopt, kDb});
    if (!session) return 1;
    const CommandWords get{"GET", "bench:key:1"};
    for (int i = 0; i < kConsoleGets; ++i)
        if (!(*session)->run(get, 1000)) return 1;
    return 0;
}

// The server ready with its million keys, or the run skipped.
bool ready(benchmark::State& state) {
    auto driver = open_driver();
    if (driver && keys_ready(*driver)) return true;
    state.SkipWithError("Redis test server not reachable (source servers.env)");
    return false;
}

void BM_RedisScanBesideRedisCli(benchmark::State& state) {
    if (!ready(state)) return;
    velmo::bench::compare_processes(state, kKeys, velmo::bench::side_command({"scan"}),
                                    cli("--scan > /dev/null"), cli_env());
}

void BM_RedisDetailsOf500KeysBesideRedisCliPipe(benchmark::State& state) {
    if (!ready(state)) return;
    // The peer's commands as the driver sends them, in its two pipelined passes; every key is a
    // string, so its length is STRLEN.
    const velmo::bench::RunFolder folder;
    const auto commands = folder.path() / "details.redis";
    {
        std::ofstream out(commands, std::ios::binary);
        const auto keys = detail_keys();
        out << "SELECT " << kDb << '\n';
        for (const std::string& key : keys) out << "TYPE " << key << "\nPTTL " << key << '\n';
        for (const std::string& key : keys)
            out << "STRLEN " << key << "\nMEMORY USAGE " << key << "\nOBJECT ENCODING " << key
                << '\n';
    }
    velmo::bench::compare_processes(
        state, kDetailKeys, velmo::bench::side_command({"details"}),
        cli("--pipe < " + velmo::bench::shell_word(commands.string()) + " > /dev/null"), cli_env());
}

void BM_RedisPipelineBesideRedisBenchmark(benchmark::State& state) {
    if (!ready(state)) return;
    velmo::bench::compare_processes(state, kPipelined, velmo::bench::side_command({"pipeline"}),
                                    redis_benchmark(fmt::format("-P 100 -n {} -t set", kPipelined)),
                                    cli_env());
}

// One console command at a time, as a user types them, beside the server's own benchmark client
// sending one GET at a time on one connection.
void BM_RedisConsoleGetBesideRedisBenchmark(benchmark::State& state) {
    if (!ready(state)) return;
    velmo::bench::compare_processes(state, kConsoleGets, velmo::bench::side_command({"console"}),
                                    redis_benchmark(fmt::format("-n {} -t get", kConsoleGets)),
                                    cli_env());
}

BENCHMARK(BM_RedisScanBesideRedisCli)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RedisDetailsOf500KeysBesideRedisCliPipe)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_RedisPipelineBesideRedisBenchmark)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_RedisConsoleGetBesideRedisBenchmark)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

// With --side scan|details|pipeline|console, one run of that work as Velmo's side.
int main(int argc, char** argv) {
    return velmo::bench::bench_main(argc, argv, [](const std::vector<std::string>& args) {
        if (args.size() != 1) return 2;
        auto driver = open_driver();
        if (!driver) return 1;
        if (args[0] == "scan") return velmo_scan(*driver);
        if (args[0] == "details") return velmo_details(*driver);
        if (args[0] == "pipeline") return velmo_pipeline(*driver);
        if (args[0] == "console") return velmo_console(*driver);
        return 2;
    });
}
