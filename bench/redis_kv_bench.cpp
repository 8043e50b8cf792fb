// The Redis driver beside the server's own tools, in the same run, against the standalone test
// server (VELMO_TEST_REDIS_* of .test-servers/servers.env): walking 1,000,000 keys beside
// `redis-cli --scan`, both at COUNT 10 (the server's default, which this redis-cli, without
// --count, asks for), details of a 500-key page, pipelined batches of 100 commands beside
// `redis-benchmark -c 1 -P 100`, and one console GET at a time beside `redis-benchmark -c 1`.
// Every ratio is Velmo's time over the peer's.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "db/redis/driver/redis_driver.h"
#include "read_compare.h"
#include "redis_bench_server.h"

namespace {

using velmo::db::redis::CommandWords;
using velmo::db::redis::ScanCursor;
using velmo::db::redis::driver::RedisDriver;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kDb = 9;
constexpr int kKeys = 1'000'000;
constexpr std::uint32_t kScanCount = 10;  // the server's default, which redis-cli asks for

std::string env(const char* name) {
    return velmo::bench::env(name);
}

std::shared_ptr<RedisDriver> open_driver() {
    return velmo::bench::open_redis_driver(kDb);
}

bool keys_ready(RedisDriver& driver) {
    auto size = driver.run_pipeline(kDb, {{"DBSIZE"}});
    if (!size) return false;
    if (const auto* n = std::get_if<velmo::db::redis::RedisReply::Integer>(&(*size)[0].value);
        n && n->value == kKeys) {
        return true;
    }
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

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string cli_prefix() {
    return fmt::format("export REDISCLI_AUTH={}; ",
                       velmo::bench::shell_word(env("VELMO_TEST_REDIS_PASSWORD")));
}

void BM_RedisScanBesideRedisCli(benchmark::State& state) {
    auto driver = open_driver();
    if (!driver || !keys_ready(*driver)) {
        state.SkipWithError("Redis test server not reachable (source servers.env)");
        return;
    }
    const auto cli =
        cli_prefix() + fmt::format("redis-cli -h {} -p {} -n {} --scan > /dev/null",
                                   env("VELMO_TEST_REDIS_HOST"), env("VELMO_TEST_REDIS_PORT"), kDb);
    std::vector<double> ours, theirs;
    for (auto _ : state) {
        for (int run = 0; run < velmo::bench::kRuns; ++run) {
            auto start = Clock::now();
            std::size_t seen = 0;
            ScanCursor cursor;
            while (!cursor.done()) {
                auto page = driver->scan_keys(kDb, cursor, std::nullopt, std::nullopt, kScanCount);
                if (!page) {
                    state.SkipWithError("scan failed");
                    return;
                }
                seen += page->keys.size();
                cursor = page->next;
            }
            ours.push_back(seconds_since(start));
            benchmark::DoNotOptimize(seen);
            start = Clock::now();
            if (std::system(cli.c_str()) != 0) {
                state.SkipWithError("redis-cli failed");
                return;
            }
            theirs.push_back(seconds_since(start));
        }
    }
    state.counters["velmo_s"] = velmo::bench::median(ours);
    state.counters["redis_cli_s"] = velmo::bench::median(theirs);
    state.counters["ratio"] = velmo::bench::median(ours) / velmo::bench::median(theirs);
    std::printf(
        "SCAN of %d keys, COUNT %u: velmo %.3f s, redis-cli %.3f s, velmo / redis-cli %.2f\n",
        kKeys, kScanCount, velmo::bench::median(ours), velmo::bench::median(theirs),
        velmo::bench::median(ours) / velmo::bench::median(theirs));
}

void BM_RedisDetailsOf500Keys(benchmark::State& state) {
    auto driver = open_driver();
    if (!driver || !keys_ready(*driver)) {
        state.SkipWithError("Redis test server not reachable (source servers.env)");
        return;
    }
    std::vector<std::string> keys;
    for (int i = 0; i < 500; ++i) keys.push_back(fmt::format("bench:key:{}", i));
    for (auto _ : state) {
        auto details = driver->key_details(kDb, keys);
        if (!details) state.SkipWithError("details failed");
        benchmark::DoNotOptimize(details);
    }
}

void BM_RedisPipelineBesideRedisBenchmark(benchmark::State& state) {
    auto driver = open_driver();
    if (!driver) {
        state.SkipWithError("Redis test server not reachable (source servers.env)");
        return;
    }
    constexpr int kCommands = 200'000;
    std::vector<CommandWords> batch;
    for (int i = 0; i < 100; ++i) batch.push_back({"SET", fmt::format("bench:p:{}", i), "xxx"});
    const auto peer = cli_prefix() + fmt::format(
                                         "redis-benchmark -h {} -p {} -a \"$REDISCLI_AUTH\" -c 1 "
                                         "-P 100 -n {} -t set -q --dbnum {} > /dev/null 2>&1",
                                         env("VELMO_TEST_REDIS_HOST"), env("VELMO_TEST_REDIS_PORT"),
                                         kCommands, kDb);
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        for (int i = 0; i < kCommands / 100; ++i) {
            if (!driver->run_pipeline(kDb, batch)) {
                state.SkipWithError("pipeline failed");
                return;
            }
        }
        ours = kCommands / seconds_since(start);
        start = Clock::now();
        if (std::system(peer.c_str()) != 0) {
            state.SkipWithError("redis-benchmark failed");
            return;
        }
        theirs = kCommands / seconds_since(start);
    }
    state.counters["velmo_cmd_per_s"] = ours;
    state.counters["redis_benchmark_cmd_per_s"] = theirs;
    // Time over time: the peer's rate over ours.
    state.counters["ratio"] = theirs / ours;
    std::printf("pipelines of 100 SET: velmo / redis-benchmark %.2f (time)\n", theirs / ours);
}

// One console command at a time, as a user types them: the time per GET over what the
// server's own benchmark client needs per GET on one connection.
void BM_RedisConsoleGetBesideRedisBenchmark(benchmark::State& state) {
    auto driver = open_driver();
    if (!driver) {
        state.SkipWithError("Redis test server not reachable (source servers.env)");
        return;
    }
    auto session = driver->open_session({std::nullopt, kDb});
    if (!session) {
        state.SkipWithError("console session failed");
        return;
    }
    constexpr int kCommands = 20'000;
    const auto peer = cli_prefix() + fmt::format(
                                         "redis-benchmark -h {} -p {} -a \"$REDISCLI_AUTH\" -c 1 "
                                         "-n {} -t get -q --dbnum {} > /dev/null 2>&1",
                                         env("VELMO_TEST_REDIS_HOST"), env("VELMO_TEST_REDIS_PORT"),
                                         kCommands, kDb);
    const CommandWords get{"GET", "bench:key:1"};
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        for (int i = 0; i < kCommands; ++i) {
            if (!(*session)->run(get, 1000)) {
                state.SkipWithError("console GET failed");
                return;
            }
        }
        ours = seconds_since(start) / kCommands;
        start = Clock::now();
        if (std::system(peer.c_str()) != 0) {
            state.SkipWithError("redis-benchmark failed");
            return;
        }
        theirs = seconds_since(start) / kCommands;
    }
    state.counters["velmo_us"] = ours * 1e6;
    state.counters["redis_benchmark_us"] = theirs * 1e6;
    state.counters["over_us"] = (ours - theirs) * 1e6;
    state.counters["ratio"] = ours / theirs;
    std::printf("console GET: velmo %.1f us, redis-benchmark %.1f us, velmo / peer %.2f\n",
                ours * 1e6, theirs * 1e6, ours / theirs);
}

BENCHMARK(BM_RedisScanBesideRedisCli)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RedisDetailsOf500Keys)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RedisPipelineBesideRedisBenchmark)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RedisConsoleGetBesideRedisBenchmark)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
