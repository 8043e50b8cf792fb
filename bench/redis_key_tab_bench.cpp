// The key tab beside the server's own client, in the same run, on the standalone test server
// (VELMO_TEST_REDIS_* of .test-servers/servers.env). Both sides are whole processes alternating
// who goes first: Velmo's is this program started again with --side KEY (start, connect, the
// key's tab opened on the offscreen screen until its value is shown and painted, exit); every
// ratio is Velmo's time over the peer's:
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
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "db/redis/driver/redis_driver.h"
#include "offscreen_app.h"
#include "read_compare.h"
#include "redis_bench_server.h"
#include "redis_view_bench.h"
#include "support/redis_databases.h"
#include "ui/kit/background_task.h"
#include "ui/redis/key_tab/key_tab.h"
#include "ui_pair.h"

namespace {

using velmo::db::redis::CommandWords;
using velmo::db::redis::driver::RedisDriver;
using velmo::ui::redis::key_tab::KeyStatus;
using velmo::ui::redis::key_tab::KeyTab;
using Clock = std::chrono::steady_clock;
using velmo::bench::seconds_since;
using velmo::bench::wait_for;

constexpr std::uint32_t kDb = velmo::test::redis_db::kBenchKeyTab;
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

bool string_shown(KeyTab& tab) {
    return tab.status() == KeyStatus::Loaded && tab.value_state().value.has_value() &&
           !tab.page_in_flight();
}

// When each key's tab counts as shown.
const std::map<std::string, std::function<bool(KeyTab&)>>& shown_when() {
    static const std::map<std::string, std::function<bool(KeyTab&)>> all{
        {"kt:json", string_shown},
        {"kt:line", string_shown},
        {"kt:list", [](KeyTab& tab) { return tab.grid_model()->rowCount() == 300; }},
        {"kt:hash", [](KeyTab& tab) { return tab.grid_model()->rowCount() > 0; }}};
    return all;
}

// Velmo's side: a new connection and the key's tab until it is shown; 0 when it was.
int key_tab_side(const std::string& key) {
    const auto shown = shown_when().find(key);
    if (shown == shown_when().end()) return 2;
    offscreen_application();
    auto driver = velmo::bench::open_redis_driver(kDb);
    if (!driver) return 1;
    const bool ok = show(driver, key, shown->second).has_value();
    velmo::ui::kit::wait_for_background_jobs();
    return ok ? 0 : 1;
}

void beside_peer(benchmark::State& state, const std::string& key, const std::string& peer_command,
                 const char* what) {
    auto driver = velmo::bench::open_redis_driver(kDb);
    if (!driver || !ready(*driver)) {
        state.SkipWithError("Redis test server not reachable (source servers.env)");
        return;
    }
    velmo::bench::run_pair(
        state, std::string(what) + " / redis-cli " + peer_command,
        velmo::bench::side_command({key}),
        fmt::format("{} {} > /dev/null", velmo::bench::redis_cli_words(kDb), peer_command),
        {"REDISCLI_AUTH=" + velmo::bench::env("VELMO_TEST_REDIS_PASSWORD")});
}

void BM_MebibyteJsonString(benchmark::State& state) {
    beside_peer(state, "kt:json", "GETRANGE kt:json 0 1048575", "1 MiB JSON string");
}

void BM_MebibyteOneLineString(benchmark::State& state) {
    beside_peer(state, "kt:line", "GETRANGE kt:line 0 1048575", "1 MiB one-line string");
}

void BM_ListPage(benchmark::State& state) {
    beside_peer(state, "kt:list", "LRANGE kt:list 0 299", "300-element list page");
}

void BM_MillionFieldHashFirstRows(benchmark::State& state) {
    beside_peer(state, "kt:hash", "HSCAN kt:hash 0 COUNT 500",
                "first rows of a 1,000,000-field hash");
}

BENCHMARK(BM_MebibyteJsonString)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MebibyteOneLineString)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListPage)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MillionFieldHashFirstRows)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

// With --side KEY, one run of Velmo's side: that key's tab shown.
int main(int argc, char** argv) {
    return velmo::bench::bench_main(argc, argv, [](const std::vector<std::string>& args) {
        return args.size() == 1 ? key_tab_side(args[0]) : 2;
    });
}
