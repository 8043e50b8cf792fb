// The key browser and the bulk delete dialog beside the server's own client, in the same run, on
// the standalone test server (VELMO_TEST_REDIS_* of .test-servers/servers.env):
// - the first page shown on a database of 1,000,000 keys (SCAN COUNT 500 until 500 names, then
//   the type, TTL and sizes of those names) beside `redis-cli --scan` cut at 500 names with TYPE
//   and PTTL of each (this redis-cli has no --count: it scans at the server's default COUNT 10);
// - rebuilding 10,000 rows (tree mode), against the 16 ms of one frame;
// - the bulk delete of 100,000 keys: its counting scan beside `redis-cli --scan --pattern p`, and
// the deletion beside `redis-cli --scan --pattern p | xargs redis-cli unlink`. Every ratio is
// Velmo's time over the peer's.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <QLineEdit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "db/redis/driver/redis_driver.h"
#include "offscreen_app.h"
#include "read_compare.h"
#include "redis_bench_server.h"
#include "redis_view_bench.h"
#include "ui/redis/bulk_delete.h"
#include "ui/redis/key_browser.h"

namespace {

using velmo::db::redis::CommandWords;
using velmo::db::redis::driver::RedisDriver;
namespace key_browser = velmo::ui::redis::key_browser;
namespace bulk_delete = velmo::ui::redis::bulk_delete;
using Clock = std::chrono::steady_clock;
using velmo::bench::seconds_since;
using velmo::bench::wait_for;

constexpr std::uint32_t kBigDb = 9;  // shared with redis_kv_bench: 1,000,000 keys "bench:key:N"
constexpr std::uint32_t kWorkDb = 10;
constexpr int kBigKeys = 1'000'000;

std::shared_ptr<RedisDriver> open_driver() {
    return velmo::bench::open_redis_driver(0);
}

bool fill(RedisDriver& driver, std::uint32_t db, const std::string& prefix, int count) {
    std::vector<CommandWords> batch;
    for (int i = 0; i < count; ++i) {
        batch.push_back({"SET", fmt::format("{}{}", prefix, i), "v"});
        if (batch.size() == 1000 || i + 1 == count) {
            if (!driver.run_pipeline(db, batch)) return false;
            batch.clear();
        }
    }
    return true;
}

bool big_db_ready(RedisDriver& driver) {
    auto size = driver.run_pipeline(kBigDb, {{"DBSIZE"}});
    if (!size) return false;
    if (const auto* n = std::get_if<velmo::db::redis::RedisReply::Integer>(&(*size)[0].value);
        n && n->value == kBigKeys) {
        return true;
    }
    return driver.run_pipeline(kBigDb, {{"FLUSHDB"}}) &&
           fill(driver, kBigDb, "bench:key:", kBigKeys);
}

std::string cli(std::uint32_t db) {
    return velmo::bench::redis_cli(db);
}

void BM_FirstPageBesideRedisCli(benchmark::State& state) {
    offscreen_application();
    auto driver = open_driver();
    if (!driver || !big_db_ready(*driver)) {
        state.SkipWithError("Redis test server not reachable (source servers.env)");
        return;
    }
    const auto peer = fmt::format(
        "bash -c '{} --scan | head -n 500 | awk \"{{print \\\"TYPE \\\" \\$0; print \\\"PTTL \\\" "
        "\\$0}}\" | {} > /dev/null'",
        cli(kBigDb), cli(kBigDb));
    std::vector<double> ours, theirs;
    for (auto _ : state) {
        for (int run = 0; run < velmo::bench::kRuns; ++run) {
            key_browser::KeyBrowser browser;
            browser.show();
            auto start = Clock::now();
            browser.set_driver(driver, kBigDb);
            if (!wait_for([&] {
                    return !browser.loading() && !browser.keys().empty() &&
                           browser.metas().size() == browser.keys().size();
                })) {
                state.SkipWithError("first page did not arrive");
                return;
            }
            ours.push_back(seconds_since(start));
            start = Clock::now();
            if (std::system(peer.c_str()) != 0) {
                state.SkipWithError("redis-cli failed");
                return;
            }
            theirs.push_back(seconds_since(start));
        }
    }
    const auto a = velmo::bench::median(ours), b = velmo::bench::median(theirs);
    state.counters["velmo_ms"] = a * 1e3;
    state.counters["redis_cli_ms"] = b * 1e3;
    state.counters["ratio"] = a / b;
    std::printf(
        "first page of %d keys with metadata: velmo %.1f ms, redis-cli %.1f ms, velmo / redis-cli "
        "%.2f\n",
        kBigKeys, a * 1e3, b * 1e3, a / b);
}

void BM_Rebuild10000Rows(benchmark::State& state) {
    offscreen_application();
    auto driver = open_driver();
    if (!driver || !driver->run_pipeline(kWorkDb, {{"FLUSHDB"}})) {
        state.SkipWithError("Redis test server not reachable (source servers.env)");
        return;
    }
    std::vector<CommandWords> batch;
    for (int i = 0; i < 10'000; ++i)
        batch.push_back({"SET", fmt::format("app:user:{}:{}", i % 100, i), "v"});
    if (!driver->run_pipeline(kWorkDb, batch)) {
        state.SkipWithError("fill failed");
        return;
    }
    key_browser::KeyBrowser browser;
    browser.resize(320, 800);
    browser.show();
    browser.set_driver(driver, kWorkDb);
    while (!browser.cursor().done()) {
        if (!wait_for([&] { return !browser.loading(); })) break;
        browser.load_next_page();
    }
    wait_for([&] { return browser.metas().size() == browser.keys().size(); });
    if (browser.keys().size() != 10'000) {
        state.SkipWithError("keys did not load");
        return;
    }
    std::vector<double> times;
    for (auto _ : state) {
        const auto start = Clock::now();
        browser.set_tree_mode(!browser.tree_mode());
        times.push_back(seconds_since(start));
    }
    const auto a = velmo::bench::median(times);
    state.counters["rebuild_ms"] = a * 1e3;
    state.counters["ratio_to_frame"] = a * 1e3 / 16.0;
    std::printf("rebuilding 10,000 rows: %.2f ms, / 16 ms frame %.2f\n", a * 1e3, a * 1e3 / 16.0);
    (void)driver->run_pipeline(kWorkDb, {{"FLUSHDB"}});
}

void BM_BulkDeleteBesideRedisCli(benchmark::State& state) {
    offscreen_application();
    auto driver = open_driver();
    constexpr int kBulk = 100'000;
    if (!driver || !driver->run_pipeline(kWorkDb, {{"FLUSHDB"}})) {
        state.SkipWithError("Redis test server not reachable (source servers.env)");
        return;
    }
    const std::string prefix = "bench:bulk:";
    const auto count_peer =
        fmt::format("{} --scan --pattern '{}*' > /dev/null", cli(kWorkDb), prefix);
    const auto delete_peer =
        fmt::format("bash -c \"{} --scan --pattern '{}*' | xargs {} unlink > /dev/null\"",
                    cli(kWorkDb), prefix, cli(kWorkDb));
    double count_ours = 0, count_theirs = 0, delete_ours = 0, delete_theirs = 0;
    for (auto _ : state) {
        if (!fill(*driver, kWorkDb, prefix, kBulk)) {
            state.SkipWithError("fill failed");
            return;
        }
        QWidget window;
        window.show();
        std::optional<std::uint64_t> deleted;
        auto start = Clock::now();
        auto* dialog = bulk_delete::open_bulk_delete(&window, driver, kWorkDb, prefix + "*",
                                                     [&](std::uint64_t n) { deleted = n; });
        if (!wait_for(
                [&] { return std::holds_alternative<bulk_delete::Ready>(dialog->phase()); })) {
            state.SkipWithError("count did not finish");
            return;
        }
        count_ours = seconds_since(start);
        dialog->confirm_input()->setText("DELETE");
        start = Clock::now();
        dialog->start_delete();
        if (!wait_for([&] { return deleted.has_value(); }) || *deleted != kBulk) {
            state.SkipWithError("delete did not finish");
            return;
        }
        delete_ours = seconds_since(start);

        if (!fill(*driver, kWorkDb, prefix, kBulk)) {
            state.SkipWithError("fill failed");
            return;
        }
        start = Clock::now();
        if (std::system(count_peer.c_str()) != 0) {
            state.SkipWithError("redis-cli failed");
            return;
        }
        count_theirs = seconds_since(start);
        start = Clock::now();
        if (std::system(delete_peer.c_str()) != 0) {
            state.SkipWithError("redis-cli unlink failed");
            return;
        }
        delete_theirs = seconds_since(start);
    }
    state.counters["count_ratio"] = count_ours / count_theirs;
    state.counters["delete_keys_per_s"] = kBulk / delete_ours;
    state.counters["delete_ratio"] = delete_ours / delete_theirs;
    std::printf(
        "bulk delete of %d keys: counting velmo %.3f s, redis-cli %.3f s, velmo / redis-cli %.2f; "
        "deleting velmo %.3f s (%.0f keys/s), redis-cli | xargs unlink %.3f s, velmo / peer %.2f\n",
        kBulk, count_ours, count_theirs, count_ours / count_theirs, delete_ours,
        kBulk / delete_ours, delete_theirs, delete_ours / delete_theirs);
    (void)driver->run_pipeline(kWorkDb, {{"FLUSHDB"}});
}

BENCHMARK(BM_FirstPageBesideRedisCli)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rebuild10000Rows)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BulkDeleteBesideRedisCli)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
