// The Redis overview's load beside the server's own client, in the same run, on the standalone
// test server (VELMO_TEST_REDIS_* of .test-servers/servers.env): on a database of 100,000 keys of
// five types, the overview's whole load (version, INFO, the database list and the 1,000-key
// sample with type, TTL, length, memory and encoding of each key) and the sample alone, beside
// `redis-cli --memkeys` on the same database. The target is under 1 s for the load; the ratio is
// Velmo's time over the peer's.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "read_compare.h"
#include "redis_bench_server.h"
#include "ui/redis/overview/overview_data.h"

namespace {

using velmo::db::redis::CommandWords;
using Clock = std::chrono::steady_clock;
namespace overview = velmo::ui::redis::overview;

constexpr std::uint32_t kDb = 12;
constexpr int kKeys = 100'000;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

bool fill(velmo::db::redis::KvDriver& driver) {
    auto size = driver.run_pipeline(kDb, {{"DBSIZE"}});
    if (!size) return false;
    if (const auto* n = std::get_if<velmo::db::redis::RedisReply::Integer>(&(*size)[0].value);
        n && n->value == kKeys) {
        return true;
    }
    if (!driver.run_pipeline(kDb, {{"FLUSHDB"}})) return false;
    std::vector<CommandWords> batch;
    for (int i = 0; i < kKeys; ++i) {
        const auto key = fmt::format("bench:overview:{}", i);
        switch (i % 5) {
            case 0:
                batch.push_back({"SET", key, std::string(static_cast<std::size_t>(i % 200), 'v')});
                break;
            case 1:
                batch.push_back({"HSET", key, "a", "1", "b", "2"});
                break;
            case 2:
                batch.push_back({"RPUSH", key, "x", "y", "z"});
                break;
            case 3:
                batch.push_back({"SADD", key, "m1", "m2"});
                break;
            default:
                batch.push_back({"ZADD", key, "1", "a", "2", "b"});
                break;
        }
        if (batch.size() == 1000 || i + 1 == kKeys) {
            if (!driver.run_pipeline(kDb, batch)) return false;
            batch.clear();
        }
    }
    return true;
}

void BM_OverviewSampleBesideMemkeys(benchmark::State& state) {
    auto driver = velmo::bench::open_redis_driver(0);
    if (!driver || !fill(*driver)) {
        state.SkipWithError("Redis test server not reachable (source servers.env)");
        return;
    }
    const auto peer =
        fmt::format("export REDISCLI_AUTH={}; redis-cli -h {} -p {} -n {} --memkeys > /dev/null",
                    velmo::bench::shell_word(velmo::bench::env("VELMO_TEST_REDIS_PASSWORD")),
                    velmo::bench::env("VELMO_TEST_REDIS_HOST"),
                    velmo::bench::env("VELMO_TEST_REDIS_PORT"), kDb);
    std::vector<double> load, sample, theirs;
    for (auto _ : state) {
        for (std::size_t run = 0; run < velmo::bench::kRuns; ++run) {
            const auto velmo_side = [&] {
                auto start = Clock::now();
                const auto data = overview::collect_data(*driver, kDb);
                load.push_back(seconds_since(start));
                const auto* keys = std::get_if<std::vector<overview::SampledKey>>(&data.sample);
                if (!keys || keys->size() != overview::kSampleLimit) {
                    state.SkipWithError("the sample did not load 1,000 keys");
                    return false;
                }
                start = Clock::now();
                if (!overview::sample_keys(*driver, kDb)) {
                    state.SkipWithError("the sample failed");
                    return false;
                }
                sample.push_back(seconds_since(start));
                return true;
            };
            const auto peer_side = [&] {
                return velmo::bench::timed_shell(state, peer, &theirs,
                                                 "redis-cli --memkeys failed");
            };
            if (!velmo::bench::alternated(run, velmo_side, peer_side)) return;
        }
    }
    const auto a = velmo::bench::median(load), s = velmo::bench::median(sample),
               b = velmo::bench::median(theirs);
    state.counters["load_ms"] = a * 1e3;
    state.counters["sample_ms"] = s * 1e3;
    state.counters["memkeys_ms"] = b * 1e3;
    state.counters["ratio"] = a / b;
    std::printf(
        "overview of a %d-key database: load %.1f ms (sample of 1,000 keys %.1f ms, target under "
        "1000 ms), redis-cli --memkeys %.1f ms, velmo / redis-cli %.3f; load %s\n",
        kKeys, a * 1e3, s * 1e3, b * 1e3, a / b, velmo::bench::load_average().c_str());
}

BENCHMARK(BM_OverviewSampleBesideMemkeys)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
