// The key tab beside the server's own client, in the same run, on the standalone test server
// (VELMO_TEST_REDIS_* of .test-servers/servers.env); every ratio is Velmo's time over the peer's:
// - a 1 MiB string shown in the string view (JSON text of many lines, and one line without
//   blanks) beside `redis-cli GETRANGE key 0 1048575`;
// - a 300-element list page in the grid beside `redis-cli LRANGE key 0 299`;
// - the first rows of a 1,000,000-field hash in the grid, from the tab's creation (its details
//   included), beside `redis-cli HSCAN key 0 COUNT 500`.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <QPlainTextEdit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "db/redis/driver/redis_driver.h"
#include "offscreen_app.h"
#include "read_compare.h"
#include "redis_bench_server.h"
#include "redis_view_bench.h"
#include "ui/redis/key_tab/key_tab.h"

namespace {

using velmo::db::redis::CommandWords;
using velmo::db::redis::driver::RedisDriver;
using velmo::ui::redis::key_tab::KeyStatus;
using velmo::ui::redis::key_tab::KeyTab;
using Clock = std::chrono::steady_clock;
using velmo::bench::seconds_since;
using velmo::bench::wait_for;

constexpr std::uint32_t kDb = 12;
constexpr int kHashFields = 1'000'000;

bool ready(RedisDriver& driver) {
    std::string json = "[\n";
    while (json.size() < 1'048'000)
        json += "  {\"id\": 12345, \"name\": \"a value of the list\"},\n";
    json += "  {}\n]";
    std::vector<CommandWords> setup{{"DEL", "kt:json", "kt:line", "kt:list"},
                                    {"SET", "kt:json", json},
                                    {"SET", "kt:line", std::string(1'048'576, 'x')}};
    CommandWords push{"RPUSH", "kt:list"};
    for (int i = 0; i < 1000; ++i) push.push_back(fmt::format("element {}", i));
    setup.push_back(push);
    if (!driver.run_pipeline(kDb, setup)) return false;
    auto length = driver.run_pipeline(kDb, {{"HLEN", "kt:hash"}});
    if (!length) return false;
    if (const auto* n = std::get_if<velmo::db::redis::RedisReply::Integer>(&(*length)[0].value);
        n && n->value == kHashFields) {
        return true;
    }
    std::vector<CommandWords> batch{{"DEL", "kt:hash"}};
    for (int i = 0; i < kHashFields; i += 1000) {
        CommandWords hset{"HSET", "kt:hash"};
        for (int j = i; j < i + 1000; ++j) {
            hset.push_back(fmt::format("field:{}", j));
            hset.push_back(fmt::format("value {}", j));
        }
        batch.push_back(std::move(hset));
        if (batch.size() == 100) {
            if (!driver.run_pipeline(kDb, batch)) return false;
            batch.clear();
        }
    }
    return batch.empty() || driver.run_pipeline(kDb, batch).has_value();
}

// Opens the key's tab and waits until `shown` holds; the time it took.
template <typename Shown>
std::optional<double> show(const std::shared_ptr<RedisDriver>& driver, const std::string& key,
                           Shown shown) {
    const auto start = Clock::now();
    KeyTab tab(velmo::ui::redis::tabs::KeyTabArgs{driver, kDb, key, false, nullptr});
    tab.resize(1100, 700);
    tab.show();
    if (!wait_for([&] { return shown(tab); })) return std::nullopt;
    QCoreApplication::processEvents();
    // Displayed means drawn: the whole tab is painted once more before the clock stops.
    tab.repaint();
    return seconds_since(start);
}

template <typename Shown>
void beside_peer(benchmark::State& state, const std::string& key, const std::string& peer_command,
                 const char* what, Shown shown) {
    offscreen_application();
    auto driver = velmo::bench::open_redis_driver(kDb);
    if (!driver || !ready(*driver)) {
        state.SkipWithError("Redis test server not reachable (source servers.env)");
        return;
    }
    const auto peer =
        fmt::format("bash -c '{} {} > /dev/null'", velmo::bench::redis_cli(kDb), peer_command);
    std::vector<double> ours, theirs;
    for (auto _ : state) {
        for (std::size_t run = 0; run < velmo::bench::kRuns; ++run) {
            const auto velmo_side = [&] {
                auto took = show(driver, key, shown);
                if (!took) {
                    state.SkipWithError("the key tab did not show the key");
                    return false;
                }
                ours.push_back(*took);
                return true;
            };
            const auto peer_side = [&] {
                return velmo::bench::timed_shell(state, peer, &theirs, "redis-cli failed");
            };
            if (!velmo::bench::alternated(run, velmo_side, peer_side)) return;
        }
    }
    const auto a = velmo::bench::median(ours), b = velmo::bench::median(theirs);
    state.counters["velmo_ms"] = a * 1e3;
    state.counters["redis_cli_ms"] = b * 1e3;
    state.counters["ratio"] = a / b;
    std::printf("%s: velmo %.1f ms, redis-cli %.1f ms, velmo / redis-cli %.2f; load %s\n", what,
                a * 1e3, b * 1e3, a / b, velmo::bench::load_average().c_str());
}

bool string_shown(KeyTab& tab) {
    return tab.status() == KeyStatus::Loaded && tab.value_state().value.has_value() &&
           !tab.page_in_flight();
}

void BM_MebibyteJsonString(benchmark::State& state) {
    beside_peer(state, "kt:json", "GETRANGE kt:json 0 1048575", "1 MiB JSON string", string_shown);
}

void BM_MebibyteOneLineString(benchmark::State& state) {
    beside_peer(state, "kt:line", "GETRANGE kt:line 0 1048575", "1 MiB one-line string",
                string_shown);
}

void BM_ListPage(benchmark::State& state) {
    beside_peer(state, "kt:list", "LRANGE kt:list 0 299", "300-element list page",
                [](KeyTab& tab) { return tab.grid_model()->rowCount() == 300; });
}

void BM_MillionFieldHashFirstRows(benchmark::State& state) {
    beside_peer(state, "kt:hash", "HSCAN kt:hash 0 COUNT 500",
                "first rows of a 1,000,000-field hash",
                [](KeyTab& tab) { return tab.grid_model()->rowCount() > 0; });
}

BENCHMARK(BM_MebibyteJsonString)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MebibyteOneLineString)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListPage)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MillionFieldHashFirstRows)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
