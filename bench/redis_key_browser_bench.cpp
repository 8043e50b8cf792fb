// The key browser and the bulk delete dialog beside the server's own client, in the same run, on
// the standalone test server (VELMO_TEST_REDIS_* of .test-servers/servers.env):
// - the first page shown on a database of 1,000,000 keys (SCAN COUNT 500 until 500 names, then
//   the type, TTL and sizes of those names) beside `redis-cli --scan` cut at 500 names with TYPE
//   and PTTL of each (this redis-cli has no --count: it scans at the server's default COUNT 10),
//   both whole processes alternating who goes first (Velmo's is this program started again with
//   --side first-page: start, connect, the browser shown until its first page is, exit);
// - rebuilding 10,000 rows (tree mode), against the 16 ms of one frame;
// - the bulk delete of 100,000 keys, both sides whole processes alternating who goes first (Velmo's
//   is this program started again with --side bulk-count or bulk-delete: start, connect, the
//   dialog opened until its count is shown, and for the deletion confirmed until every key is
//   gone, exit): the count beside `redis-cli --scan --pattern p | wc -l`, and the count and the
//   deletion beside the same count followed by `redis-cli --scan --pattern p | xargs redis-cli
//   unlink`. The keys are laid again, untimed, before each deletion. Every ratio is Velmo's time
//   over the peer's.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <QLineEdit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "db/redis/driver/redis_driver.h"
#include "offscreen_app.h"
#include "read_compare.h"
#include "redis_bench_server.h"
#include "redis_view_bench.h"
#include "support/redis_databases.h"
#include "ui/kit/background_task.h"
#include "ui/redis/bulk_delete.h"
#include "ui/redis/key_browser.h"
#include "ui_pair.h"

namespace {

using velmo::db::redis::CommandWords;
using velmo::db::redis::driver::RedisDriver;
namespace key_browser = velmo::ui::redis::key_browser;
namespace bulk_delete = velmo::ui::redis::bulk_delete;
using Clock = std::chrono::steady_clock;
using velmo::bench::seconds_since;
using velmo::bench::wait_for;

// Shared with redis_kv_bench: 1,000,000 keys "bench:key:N".
constexpr std::uint32_t kBigDb = velmo::test::redis_db::kBenchBigKeys;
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

// The number of keys in `db`; none when the server did not say.
std::optional<std::int64_t> db_size(RedisDriver& driver, std::uint32_t db) {
    auto size = driver.run_pipeline(db, {{"DBSIZE"}});
    if (!size) return std::nullopt;
    const auto* n = std::get_if<velmo::db::redis::RedisReply::Integer>(&(*size)[0].value);
    return n ? std::optional<std::int64_t>(n->value) : std::nullopt;
}

bool big_db_ready(RedisDriver& driver) {
    if (db_size(driver, kBigDb) == kBigKeys) return true;
    return driver.run_pipeline(kBigDb, {{"FLUSHDB"}}) &&
           fill(driver, kBigDb, "bench:key:", kBigKeys);
}

// Velmo's side of the first-page pair: a new connection and the browser until its first page
// shows every name with its metadata; 0 when it did.
int first_page_side() {
    offscreen_application();
    auto driver = open_driver();
    if (!driver) return 1;
    bool shown = false;
    {
        key_browser::KeyBrowser browser;
        browser.show();
        browser.set_driver(driver, kBigDb);
        shown = wait_for([&] {
            return !browser.loading() && !browser.keys().empty() &&
                   browser.metas().size() == browser.keys().size();
        });
        QCoreApplication::processEvents();
        browser.repaint();
    }
    velmo::ui::kit::wait_for_background_jobs();
    return shown ? 0 : 1;
}

void BM_FirstPageBesideRedisCli(benchmark::State& state) {
    auto driver = open_driver();
    if (!driver || !big_db_ready(*driver)) {
        state.SkipWithError("Redis test server not reachable (source servers.env)");
        return;
    }
    const auto words = velmo::bench::redis_cli_words(kBigDb);
    velmo::bench::run_pair(
        state, fmt::format("first page of {} keys with metadata / redis-cli", kBigKeys),
        velmo::bench::side_command({"first-page"}),
        fmt::format("bash -c '{} --scan | head -n 500 | awk \"{{print \\\"TYPE \\\" \\$0; print "
                    "\\\"PTTL \\\" \\$0}}\" | {} > /dev/null'",
                    words, words),
        {"REDISCLI_AUTH=" + velmo::bench::env("VELMO_TEST_REDIS_PASSWORD")});
}

void BM_Rebuild10000Rows(benchmark::State& state) {
    offscreen_application();
    auto driver = open_driver();
    if (!driver || !driver->run_pipeline(kWorkDb, {{"FLUSHDB"}})) {
        state.SkipWithError("Redis test server not reachable (source servers.env)");
        return;
    }
    std::vector<CommandWords> batch;
    batch.reserve(10'000);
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

constexpr int kBulk = 100'000;
const std::string kBulkPrefix = "bench:bulk:";

// Velmo's side of the bulk delete: a new connection, the dialog opened until its count is shown
// and, with `remove`, confirmed until every key is gone; 0 when all were counted (and deleted).
int bulk_side(bool remove) {
    offscreen_application();
    auto driver = open_driver();
    if (!driver) return 1;
    bool done = false;
    {
        QWidget window;
        window.show();
        std::optional<std::uint64_t> deleted;
        auto* dialog = bulk_delete::open_bulk_delete(&window, driver, kWorkDb, kBulkPrefix + "*",
                                                     [&](std::uint64_t n) { deleted = n; });
        done =
            wait_for([&] { return std::holds_alternative<bulk_delete::Ready>(dialog->phase()); });
        if (done && remove) {
            dialog->confirm_input()->setText("DELETE");
            dialog->start_delete();
            done = wait_for([&] { return deleted.has_value(); }) && *deleted == kBulk;
        }
    }
    velmo::ui::kit::wait_for_background_jobs();
    return done ? 0 : 1;
}

void BM_BulkDeleteBesideRedisCli(benchmark::State& state) {
    auto driver = open_driver();
    if (!driver || !driver->run_pipeline(kWorkDb, {{"FLUSHDB"}}) ||
        !fill(*driver, kWorkDb, kBulkPrefix, kBulk)) {
        state.SkipWithError("Redis test server not reachable (source servers.env)");
        return;
    }
    const auto words = velmo::bench::redis_cli_words(kWorkDb);
    const auto count_peer =
        fmt::format("{} --scan --pattern '{}*' | wc -l > /dev/null", words, kBulkPrefix);
    const auto delete_peer =
        fmt::format("bash -c \"{}; {} --scan --pattern '{}*' | xargs {} unlink > /dev/null\"",
                    count_peer, words, kBulkPrefix, words);
    const std::vector<std::string> env{"REDISCLI_AUTH=" +
                                       velmo::bench::env("VELMO_TEST_REDIS_PASSWORD")};
    // Before each deletion the last one must have left no key (the shell reports the status of
    // its last command alone), and the keys are laid again.
    bool deleted_once = false;
    const auto lay_keys = [&] {
        if (deleted_once && db_size(*driver, kWorkDb) != 0) return false;
        deleted_once = true;
        return fill(*driver, kWorkDb, kBulkPrefix, kBulk);
    };
    velmo::bench::PairRuns counts, deletes;
    for (auto _ : state) {
        const char* failed = nullptr;
        if (!velmo::bench::alternate_processes(
                velmo::bench::kRuns, velmo::bench::side_command({"bulk-count"}),
                "bash -c \"" + count_peer + "\"", env, {}, &counts, &failed) ||
            !velmo::bench::alternate_processes(velmo::bench::kRuns,
                                               velmo::bench::side_command({"bulk-delete"}),
                                               delete_peer, env, lay_keys, &deletes, &failed)) {
            state.SkipWithError(failed);
            return;
        }
    }
    if (db_size(*driver, kWorkDb) != 0) {
        state.SkipWithError("a deletion left keys");
        return;
    }
    using velmo::bench::median;
    const double co = median(counts.velmo_s), ct = median(counts.peer_s);
    const double dl = median(deletes.velmo_s), dt = median(deletes.peer_s);
    state.counters["count_ratio"] = co / ct;
    state.counters["delete_keys_per_s"] = kBulk / dl;
    state.counters["delete_ratio"] = dl / dt;
    std::printf(
        "bulk delete of %d keys, medians of %d pairs: counting velmo %.3f s, redis-cli %.3f s, "
        "velmo / redis-cli %.2f; counting and deleting velmo %.3f s (%.0f keys/s), the same "
        "count and redis-cli | xargs unlink %.3f s, velmo / peer %.2f; load %s\n",
        kBulk, velmo::bench::kRuns, co, ct, co / ct, dl, kBulk / dl, dt, dl / dt,
        velmo::bench::load_average().c_str());
}

BENCHMARK(BM_FirstPageBesideRedisCli)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Rebuild10000Rows)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BulkDeleteBesideRedisCli)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// With --side first-page, bulk-count or bulk-delete, one run of that Velmo side.
int main(int argc, char** argv) {
    return velmo::bench::bench_main(argc, argv, [](const std::vector<std::string>& args) {
        if (args.size() != 1) return 2;
        if (args[0] == "first-page") return first_page_side();
        if (args[0] == "bulk-count") return bulk_side(false);
        if (args[0] == "bulk-delete") return bulk_side(true);
        return 2;
    });
}
