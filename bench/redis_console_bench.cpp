// The Redis console and the pub/sub tab beside the server's own tools, in the same run, on the
// standalone test server (VELMO_TEST_REDIS_* of .test-servers/servers.env):
// - one console command (GET) from Run to its reply on the screen, in an open console;
// - the same command as a user starting for it, beside `redis-cli GET`: both whole processes
//   alternating who goes first (Velmo's is this program started again with --side: start,
//   connect, a console tab shown, the GET run until its reply is drawn, exit);
// - Run All of 10,000 SET lines, beside `redis-cli` reading the same lines one by one, with the
//   longest stall of the window's event loop meanwhile (a frame is 16 ms);
// - the pub/sub tab counting 100,000 messages that `redis-benchmark` publishes, beside
//   `redis-cli SUBSCRIBE` reading them, with the memory the tab held above its start.
// Every ratio is Velmo's time over the peer's.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <QLineEdit>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "offscreen_app.h"
#include "read_compare.h"
#include "redis_bench_server.h"
#include "ui/kit/background_task.h"
#include "ui/redis/console/console_tab.h"
#include "ui/redis/pubsub/pubsub_tab.h"
#include "ui_pair.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace console = velmo::ui::redis::console;
namespace pubsub = velmo::ui::redis::pubsub;

constexpr std::uint32_t kWorkDb = 11;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string cli() {
    return fmt::format("export REDISCLI_AUTH={}; redis-cli -h {} -p {} -n {}",
                       velmo::bench::shell_word(velmo::bench::env("VELMO_TEST_REDIS_PASSWORD")),
                       velmo::bench::env("VELMO_TEST_REDIS_HOST"),
                       velmo::bench::env("VELMO_TEST_REDIS_PORT"), kWorkDb);
}

// Runs the event loop, asleep between events, until `done`; a timer ticking every millisecond
// meanwhile notes the longest gap between its ticks, the longest the loop was held.
template <typename Done>
bool wait_for(Done done, double* longest_stall = nullptr, double seconds = 120) {
    QTimer beat;
    auto last = Clock::now();
    if (longest_stall) {
        QObject::connect(&beat, &QTimer::timeout, [&] {
            const auto now = Clock::now();
            *longest_stall =
                std::max(*longest_stall, std::chrono::duration<double>(now - last).count());
            last = now;
        });
        beat.start(1);
    }
    return run_until(done, static_cast<int>(seconds * 1000));
}

velmo::ui::redis::tabs::TabArgs tab_args(std::shared_ptr<velmo::db::redis::KvDriver> driver) {
    velmo::ui::redis::tabs::TabArgs args;
    args.driver = std::move(driver);
    args.database = kWorkDb;
    args.connection_name = "bench";
    return args;
}

void BM_ConsoleCommandRunToReply(benchmark::State& state) {
    offscreen_application();
    auto driver = velmo::bench::open_redis_driver(kWorkDb);
    if (!driver || !driver->run_pipeline(kWorkDb, {{"SET", "bench:console", "value"}})) {
        state.SkipWithError("Redis test server not reachable (source servers.env)");
        return;
    }
    console::ConsoleTab tab("Console 1", tab_args(driver));
    tab.show();
    tab.set_editor_text("GET bench:console");
    tab.run(false);  // opens the session
    wait_for([&] { return !tab.running(); });
    std::vector<double> ours;
    for (auto _ : state) {
        for (int run = 0; run < velmo::bench::kRuns; ++run) {
            const auto start = Clock::now();
            tab.run(false);
            if (!wait_for([&] { return !tab.running(); })) {
                state.SkipWithError("no reply");
                return;
            }
            QCoreApplication::processEvents();  // the reply drawn
            ours.push_back(seconds_since(start));
        }
    }
    const auto a = velmo::bench::median(ours);
    state.counters["velmo_ms"] = a * 1e3;
    std::printf(
        "one console command in an open console: velmo %.2f ms (target under 50 ms); load %s\n",
        a * 1e3, velmo::bench::load_average().c_str());
}

// Velmo's side of the pair: a new connection, a console tab shown, one GET run until its reply
// is drawn; 0 when the value came.
int console_get_side() {
    offscreen_application();
    auto driver = velmo::bench::open_redis_driver(kWorkDb);
    if (!driver) return 1;
    bool replied = false;
    {
        console::ConsoleTab tab("Console 1", tab_args(driver));
        tab.show();
        tab.set_editor_text("GET bench:console");
        tab.run(false);
        replied = wait_for([&] { return !tab.running(); });
        QCoreApplication::processEvents();  // the reply drawn
        replied = replied && !tab.entries().empty() && tab.entries().back().raw_text == "value";
    }
    velmo::ui::kit::wait_for_background_jobs();
    return replied ? 0 : 1;
}

void BM_ConsoleCommandBesideRedisCli(benchmark::State& state) {
    auto driver = velmo::bench::open_redis_driver(kWorkDb);
    if (!driver || !driver->run_pipeline(kWorkDb, {{"SET", "bench:console", "value"}})) {
        state.SkipWithError("Redis test server not reachable (source servers.env)");
        return;
    }
    velmo::bench::run_pair(state, "one console command from start / redis-cli GET",
                           velmo::bench::side_command({"console-get"}),
                           fmt::format("redis-cli -h {} -p {} -n {} GET bench:console > /dev/null",
                                       velmo::bench::env("VELMO_TEST_REDIS_HOST"),
                                       velmo::bench::env("VELMO_TEST_REDIS_PORT"), kWorkDb),
                           {"REDISCLI_AUTH=" + velmo::bench::env("VELMO_TEST_REDIS_PASSWORD")});
}

void BM_RunAll10000SetsBesideRedisCli(benchmark::State& state) {
    offscreen_application();
    auto driver = velmo::bench::open_redis_driver(kWorkDb);
    if (!driver || !driver->run_pipeline(kWorkDb, {{"FLUSHDB"}})) {
        state.SkipWithError("Redis test server not reachable (source servers.env)");
        return;
    }
    std::string lines;
    for (int i = 0; i < 10'000; ++i) lines += fmt::format("SET bench:run:{} value{}\n", i, i);
    const auto file =
        std::string("/tmp/velmo-bench-console-") + std::to_string(::getpid()) + ".txt";
    std::ofstream(file) << lines;
    std::vector<double> ours, theirs, stalls;
    for (auto _ : state) {
        for (int run = 0; run < 3; ++run) {
            const auto velmo_side = [&] {
                console::ConsoleTab tab("Console 1", tab_args(driver));
                tab.show();
                tab.set_editor_text(QString::fromStdString(lines));
                double stall = 0;
                const auto start = Clock::now();
                tab.run(true);
                if (!wait_for([&] { return !tab.running(); }, &stall)) {
                    state.SkipWithError("Run All did not finish");
                    return false;
                }
                ours.push_back(seconds_since(start));
                stalls.push_back(stall);
                if (tab.entries().size() != 200 || tab.entries().back().text != "OK") {
                    state.SkipWithError("replies missing");
                    return false;
                }
                return true;
            };
            const auto peer_side = [&] {
                return velmo::bench::timed_shell(
                    state, fmt::format("bash -c '{} < {} > /dev/null'", cli(), file), &theirs,
                    "redis-cli failed");
            };
            if (!velmo::bench::alternated(static_cast<std::size_t>(run), velmo_side, peer_side))
                return;
        }
    }
    std::remove(file.c_str());
    const auto a = velmo::bench::median(ours), b = velmo::bench::median(theirs);
    const auto stall = *std::max_element(stalls.begin(), stalls.end());
    state.counters["velmo_s"] = a;
    state.counters["redis_cli_s"] = b;
    state.counters["ratio"] = a / b;
    state.counters["longest_stall_ms"] = stall * 1e3;
    std::printf(
        "Run All of 10,000 SET lines: velmo %.2f s (target at most 3 s), redis-cli %.2f s, velmo / "
        "redis-cli %.2f; "
        "longest event-loop stall %.1f ms; load %s\n",
        a, b, a / b, stall * 1e3, velmo::bench::load_average().c_str());
}

void BM_PubSubFloodBesideRedisCli(benchmark::State& state) {
    offscreen_application();
    auto driver = velmo::bench::open_redis_driver(0);
    if (!driver) {
        state.SkipWithError("Redis test server not reachable (source servers.env)");
        return;
    }
    constexpr int kMessages = 100'000;
    const auto channel = "bench:flood:" + std::to_string(::getpid());
    const auto auth = velmo::bench::shell_word(velmo::bench::env("VELMO_TEST_REDIS_PASSWORD"));
    const auto host = velmo::bench::env("VELMO_TEST_REDIS_HOST");
    const auto port = velmo::bench::env("VELMO_TEST_REDIS_PORT");
    const auto publisher = fmt::format(
        "redis-benchmark -h {} -p {} -a {} -n {} -c 4 -P 32 -q PUBLISH {} payload-of-a-message "
        "> /dev/null 2>&1",
        host, port, auth, kMessages, channel);
    std::vector<double> ours, theirs, memory;
    for (auto _ : state) {
        for (int run = 0; run < 3; ++run) {
            const double baseline = velmo::bench::status_bytes("VmRSS");
            auto tab = std::make_unique<pubsub::PubSubTab>("Pub/Sub 1", tab_args(driver));
            tab->show();
            tab->channels_input()->setText(QString::fromStdString(channel));
            tab->toggle_subscription();
            if (!wait_for([&] { return tab->state() == pubsub::SubscriptionState::Subscribed; })) {
                state.SkipWithError("subscription failed");
                return;
            }
            auto start = Clock::now();
            std::thread load([&] { (void)std::system(publisher.c_str()); });
            double peak = 0;
            const bool counted = wait_for([&] {
                peak = std::max(peak, velmo::bench::status_bytes("VmRSS") - baseline);
                return tab->received_count() >= static_cast<std::uint64_t>(kMessages);
            });
            const auto elapsed = seconds_since(start);
            load.join();
            if (!counted) {
                state.SkipWithError("messages were not counted");
                return;
            }
            ours.push_back(elapsed);
            memory.push_back(peak);
            tab.reset();
            // The tab's subscription is closed in the background: wait until nobody listens.
            for (int i = 0; i < 1000; ++i) {
                auto n = driver->publish(channel, "probe");
                if (n && *n == 0) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }

            // The peer: redis-cli SUBSCRIBE reading the same flood.
            const auto reader = fmt::format(
                "bash -c 'export REDISCLI_AUTH={}; timeout 60 redis-cli -h {} -p {} SUBSCRIBE {} | "
                "head -n {} "
                "> /dev/null'",
                auth, host, port, channel, kMessages * 3 + 3);
            start = Clock::now();
            std::thread peer([&] { (void)std::system(reader.c_str()); });
            // Publish once the reader is subscribed.
            for (int i = 0; i < 500; ++i) {
                auto n = driver->publish(channel, "probe");
                if (n && *n > 0) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            start = Clock::now();
            std::atomic<bool> read_all{false};
            std::thread peer_done([&] {
                peer.join();
                read_all = true;
            });
            (void)std::system(publisher.c_str());
            // redis-cli notices that head has its lines only at its next write.
            while (!read_all) {
                (void)driver->publish(channel, "end");
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            peer_done.join();
            theirs.push_back(seconds_since(start));
        }
    }
    const auto a = velmo::bench::median(ours), b = velmo::bench::median(theirs);
    const auto held = *std::max_element(memory.begin(), memory.end());
    state.counters["velmo_msgs_per_s"] = kMessages / a;
    state.counters["redis_cli_msgs_per_s"] = kMessages / b;
    state.counters["ratio"] = a / b;
    state.counters["peak_mib"] = held / (1024.0 * 1024.0);
    std::printf(
        "pub/sub flood of %d messages: velmo %.0f msg/s (target 100,000 counted), redis-cli %.0f "
        "msg/s, velmo / "
        "redis-cli %.2f (time); memory held %.1f MiB; load %s\n",
        kMessages, kMessages / a, kMessages / b, a / b, held / (1024.0 * 1024.0),
        velmo::bench::load_average().c_str());
}

}  // namespace

BENCHMARK(BM_ConsoleCommandRunToReply)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConsoleCommandBesideRedisCli)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_RunAll10000SetsBesideRedisCli)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PubSubFloodBesideRedisCli)->Iterations(1)->Unit(benchmark::kMillisecond);
// With --side console-get, one run of Velmo's side of the console pair.
int main(int argc, char** argv) {
    return velmo::bench::bench_main(argc, argv, [](const std::vector<std::string>& args) {
        return args.size() == 1 && args[0] == "console-get" ? console_get_side() : 2;
    });
}
