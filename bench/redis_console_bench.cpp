// The Redis console and the pub/sub tab beside the server's own tools, in the same run, on the
// standalone test server (VELMO_TEST_REDIS_* of .test-servers/servers.env):
// - one console command (GET) from Run to its reply on the screen, in an open console;
// - the same command as a user starting for it, beside `redis-cli GET`: both whole processes
//   alternating who goes first (Velmo's is this program started again with --side: start,
//   connect, a console tab shown, the GET run until its reply is drawn, exit);
// - Run All of 10,000 SET lines, beside `redis-cli` reading the same lines one by one: both whole
//   processes alternating who goes first (Velmo's started again with --side run-all: start,
//   connect, a console tab holding the lines, Run All until every reply is in, exit), with the
//   longest stall of Velmo's event loop meanwhile (a frame is 16 ms);
// - the pub/sub tab counting 100,000 messages that `redis-benchmark` publishes, beside
//   `redis-cli SUBSCRIBE` reading them: both subscribers whole processes (Velmo's started again
//   with --side pubsub: start, connect, the tab subscribed, exit once it has counted them all),
//   alternating who goes first, each timed from the flood's start until it exits, with its peak
//   memory.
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
#include <iterator>
#include <string>
#include <thread>

#include "offscreen_app.h"
#include "read_compare.h"
#include "redis_bench_server.h"
#include "support/redis_databases.h"
#include "ui/kit/background_task.h"
#include "ui/redis/console/console_tab.h"
#include "ui/redis/pubsub/pubsub_tab.h"
#include "ui_pair.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace console = velmo::ui::redis::console;
namespace pubsub = velmo::ui::redis::pubsub;

constexpr std::uint32_t kWorkDb = velmo::test::redis_db::kBenchConsole;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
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

constexpr int kRunAllLines = 10'000;
constexpr int kMessages = 100'000;

// Velmo's side of Run All: a new connection, a console tab holding the lines of `file`, Run All
// until every reply is in; the longest stall of the event loop meanwhile is added as a line to
// `stalls`. 0 when every reply came.
int run_all_side(const std::string& file, const std::string& stalls) {
    offscreen_application();
    std::ifstream in(file, std::ios::binary);
    const std::string lines{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto driver = velmo::bench::open_redis_driver(kWorkDb);
    if (!driver || lines.empty()) return 1;
    bool done = false;
    double stall = 0;
    {
        console::ConsoleTab tab("Console 1", tab_args(driver));
        tab.show();
        tab.set_editor_text(QString::fromStdString(lines));
        tab.run(true);
        done = wait_for([&] { return !tab.running(); }, &stall);
        QCoreApplication::processEvents();  // the replies drawn
        done = done && tab.entries().size() == 200 && tab.entries().back().text == "OK";
    }
    velmo::ui::kit::wait_for_background_jobs();
    std::ofstream(stalls, std::ios::app) << stall << '\n';
    return done ? 0 : 1;
}

void BM_RunAll10000SetsBesideRedisCli(benchmark::State& state) {
    auto driver = velmo::bench::open_redis_driver(kWorkDb);
    if (!driver || !driver->run_pipeline(kWorkDb, {{"FLUSHDB"}})) {
        state.SkipWithError("Redis test server not reachable (source servers.env)");
        return;
    }
    const velmo::bench::RunFolder folder;
    const auto file = (folder.path() / "sets.txt").string();
    const auto stalls = (folder.path() / "stalls.txt").string();
    {
        std::ofstream out(file);
        for (int i = 0; i < kRunAllLines; ++i)
            out << fmt::format("SET bench:run:{} value{}\n", i, i);
    }
    velmo::bench::run_pair(
        state,
        fmt::format("Run All of {} SET lines (target at most 3 s) / redis-cli", kRunAllLines),
        velmo::bench::side_command({"run-all", file, stalls}),
        fmt::format("redis-cli -h {} -p {} -n {} < {} > /dev/null",
                    velmo::bench::env("VELMO_TEST_REDIS_HOST"),
                    velmo::bench::env("VELMO_TEST_REDIS_PORT"), kWorkDb,
                    velmo::bench::shell_word(file)),
        {"REDISCLI_AUTH=" + velmo::bench::env("VELMO_TEST_REDIS_PASSWORD")});
    double stall = 0;
    std::ifstream in(stalls);
    for (double each = 0; in >> each;) stall = std::max(stall, each);
    state.counters["longest_stall_ms"] = stall * 1e3;
    std::printf("Run All: longest event-loop stall of Velmo's runs %.1f ms; load %s\n", stall * 1e3,
                velmo::bench::load_average().c_str());
}

// Velmo's side of the flood: a new connection, the pub/sub tab subscribed to `channel`, until it
// has counted the flood; 0 when it did.
int pubsub_side(const std::string& channel) {
    offscreen_application();
    auto driver = velmo::bench::open_redis_driver(0);
    if (!driver) return 1;
    bool counted = false;
    {
        pubsub::PubSubTab tab("Pub/Sub 1", tab_args(driver));
        tab.show();
        tab.channels_input()->setText(QString::fromStdString(channel));
        tab.toggle_subscription();
        counted =
            wait_for([&] { return tab.received_count() >= static_cast<std::uint64_t>(kMessages); });
    }
    velmo::ui::kit::wait_for_background_jobs();
    return counted ? 0 : 1;
}

// One subscriber, `command` through the shell, timed from the start of `publisher` (once the
// subscriber listens) until it exits; its peak memory from the kernel. It is started by the
// benchmark's small spawner process, as every other side is: a child's peak counts the peak of
// the process that started it. A subscriber that stops reading at a count notices its pipe
// closed only at its next write: `channel` is nudged until it exits. Both subscribers end by
// themselves (redis-cli's `timeout`, the tab's wait), so a failed run ends too.
bool timed_subscriber(velmo::db::redis::KvDriver& driver, const std::string& channel,
                      const std::string& command, const std::string& publisher,
                      std::vector<double>* seconds, std::vector<double>* peaks) {
    const auto listeners = [&] { return driver.publish(channel, "probe").value_or(-1); };
    // The last run's subscriber gone from the server first, so no probe counts it.
    bool alone = false;
    for (int i = 0; i < 1000 && !(alone = listeners() == 0); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!alone) return false;
    std::atomic<bool> exited{false};
    bool succeeded = false;
    double wall = 0, peak = 0;
    std::thread subscriber([&] {
        succeeded = velmo::bench::run_child(command, {}, &wall, &peak);
        exited = true;
    });
    bool listening = false;
    for (int i = 0; i < 6000 && !exited && !(listening = listeners() > 0); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto start = Clock::now();
    const bool published = listening && std::system(publisher.c_str()) == 0;
    while (!exited) {
        (void)driver.publish(channel, "end");
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const double taken = seconds_since(start);
    subscriber.join();
    if (!published || !succeeded) return false;
    seconds->push_back(taken);
    peaks->push_back(peak);
    return true;
}

void BM_PubSubFloodBesideRedisCli(benchmark::State& state) {
    auto driver = velmo::bench::open_redis_driver(0);
    if (!driver) {
        state.SkipWithError("Redis test server not reachable (source servers.env)");
        return;
    }
    const auto channel = "bench:flood:" + std::to_string(::getpid());
    const auto auth = velmo::bench::shell_word(velmo::bench::env("VELMO_TEST_REDIS_PASSWORD"));
    const auto host = velmo::bench::env("VELMO_TEST_REDIS_HOST");
    const auto port = velmo::bench::env("VELMO_TEST_REDIS_PORT");
    const auto publisher = fmt::format(
        "redis-benchmark -h {} -p {} -a {} -n {} -c 4 -P 32 -q PUBLISH {} payload-of-a-message "
        "> /dev/null 2>&1",
        host, port, auth, kMessages, channel);
    const auto velmo_reader = velmo::bench::side_command({"pubsub", channel});
    const auto peer_reader = fmt::format(
        "bash -c 'export REDISCLI_AUTH={}; timeout 60 redis-cli -h {} -p {} SUBSCRIBE {} | "
        "head -n {} > /dev/null'",
        auth, host, port, channel, kMessages * 3 + 3);
    std::vector<double> ours, theirs, our_peak, their_peak;
    for (auto _ : state) {
        for (int run = 0; run < velmo::bench::kRuns; ++run) {
            const auto side = [&](const std::string& reader, std::vector<double>* seconds,
                                  std::vector<double>* peaks, const char* failed) {
                if (timed_subscriber(*driver, channel, reader, publisher, seconds, peaks))
                    return true;
                state.SkipWithError(failed);
                return false;
            };
            if (!velmo::bench::alternated(
                    static_cast<std::size_t>(run),
                    [&] { return side(velmo_reader, &ours, &our_peak, "the pub/sub tab failed"); },
                    [&] {
                        return side(peer_reader, &theirs, &their_peak,
                                    "redis-cli SUBSCRIBE failed");
                    }))
                return;
        }
    }
    using velmo::bench::median;
    const auto a = median(ours), b = median(theirs);
    state.counters["velmo_msgs_per_s"] = kMessages / a;
    state.counters["redis_cli_msgs_per_s"] = kMessages / b;
    state.counters["ratio"] = a / b;
    state.counters["peak_mib"] = median(our_peak) / (1024.0 * 1024.0);
    state.counters["redis_cli_peak_mib"] = median(their_peak) / (1024.0 * 1024.0);
    std::printf(
        "pub/sub flood of %d messages, medians of %zu pairs: velmo %.0f msg/s (target 100,000 "
        "counted), redis-cli %.0f msg/s, velmo / redis-cli %.2f (time); peak memory velmo %.1f "
        "MiB, redis-cli %.1f MiB; load %s\n",
        kMessages, ours.size(), kMessages / a, kMessages / b, a / b,
        median(our_peak) / (1024.0 * 1024.0), median(their_peak) / (1024.0 * 1024.0),
        velmo::bench::load_average().c_str());
}

}  // namespace

BENCHMARK(BM_ConsoleCommandRunToReply)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConsoleCommandBesideRedisCli)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_RunAll10000SetsBesideRedisCli)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PubSubFloodBesideRedisCli)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// With --side console-get, run-all FILE STALLS or pubsub CHANNEL, one run of that Velmo side.
int main(int argc, char** argv) {
    return velmo::bench::bench_main(argc, argv, [](const std::vector<std::string>& args) {
        if (args.size() == 1 && args[0] == "console-get") return console_get_side();
        if (args.size() == 3 && args[0] == "run-all") return run_all_side(args[1], args[2]);
        if (args.size() == 2 && args[0] == "pubsub") return pubsub_side(args[1]);
        return 2;
    });
}
