// The MongoDB users tab with 5,000 users, served by the scripted mockupdb server (the wire-protocol
// peer has no users): the time from a reload until the sorted list is shown, beside the official
// Node driver (its node_modules folder in VELMO_MONGO_NODE_MODULES) reading the same usersInfo,
// sorting it by database and user and writing one line per user, in the same run; the part after
// the reply (records read, sorted, filtered and painted; aim: under 100 ms); and one search
// keystroke over the 5,000 (aim: under 5 ms). Ratios are Velmo's time over the peer's.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <QApplication>
#include <QLineEdit>
#include <QTableView>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "db/mongo/admin/users.h"
#include "db/mongo/driver/mongo_driver.h"
#include "db/mongo/support/scripted_server.h"
#include "mongo_bench_peer.h"
#include "offscreen_app.h"
#include "read_compare.h"
#include "ui/content/mongo_admin/users_tab.h"

namespace {

namespace admin = velmo::db::mongo::admin;
using Clock = std::chrono::steady_clock;
using velmo::ui::content::mongo_admin::MongoUsersTab;

constexpr int kUsers = 5000;

// 5,000 users over 50 databases, listed in the reverse of their sorted order.
std::string users_script() {
    std::string users;
    for (int i = kUsers - 1; i >= 0; --i) {
        users += fmt::format(
            R"({}{{"_id": "db{:02}.user{:04}", "user": "user{:04}", "db": "db{:02}", "roles": [{{"role": "readWrite", "db": "db{:02}"}}, {{"role": "read", "db": "reporting"}}], "mechanisms": ["SCRAM-SHA-1", "SCRAM-SHA-256"]}})",
            users.empty() ? "" : ",", i % 50, i, i, i % 50, i % 50);
    }
    return R"({"replies": [{"command": "usersInfo", "reply": {"ok": 1, "users": [)" + users +
           "]}}]}";
}

constexpr const char* kPeerScript = R"(
const { MongoClient } = require('mongodb');
const fs = require('fs');
(async () => {
  const client = new MongoClient(process.argv[2]);
  await client.connect();
  const loads = Number(process.argv[3]);
  const times = [];
  for (let i = 0; i < loads; ++i) {
    const start = process.hrtime.bigint();
    const reply = await client.db('admin').command({ usersInfo: { forAllDBs: true } });
    const users = reply.users.sort((a, b) => (a.db < b.db ? -1 : a.db > b.db ? 1 : a.user < b.user ? -1 : a.user > b.user ? 1 : 0));
    const lines = users.map((u) => [u.user, u.db, u.roles.map((r) => r.role + '@' + r.db).join(', '), (u.mechanisms || []).join(', ')].join('\t'));
    fs.writeFileSync('/dev/null', lines.join('\n'));
    times.push(Number(process.hrtime.bigint() - start) / 1e9);
  }
  times.sort((a, b) => a - b);
  console.log(times[Math.floor(times.length / 2)]);
  await client.close();
})().catch((e) => { console.error(e); process.exit(1); });
)";

struct Fixture {
    velmo::db::mongo::test::ScriptedServer server{users_script()};
    std::shared_ptr<velmo::db::mongo::MongoDriver> driver;
    std::unique_ptr<MongoUsersTab> tab;

    bool open() {
        if (!server.running()) return false;
        velmo::db::driver::MongoClientOptions options;
        options.uri = server.uri();
        auto pool = velmo::db::mongo::ClientPool::connect(options);
        if (!pool) return false;
        driver = std::make_shared<velmo::db::mongo::MongoDriver>(*pool, false);
        tab = std::make_unique<MongoUsersTab>(driver, "bench", [] { return false; });
        tab->resize(1200, 800);
        tab->show();
        return run_until([&] { return !tab->loading() && tab->users().size() == kUsers; });
    }
};

void MongoUsersShownBesideNodeDriver(benchmark::State& state) {
    offscreen_application();
    Fixture f;
    if (!f.open()) {
        state.SkipWithError("the scripted MongoDB server did not answer (python3-mockupdb)");
        return;
    }
    const std::string modules = velmo::bench::env("VELMO_MONGO_NODE_MODULES");
    const auto script = std::filesystem::temp_directory_path() / "velmo-mongo-users-peer.js";
    std::ofstream(script) << kPeerScript;
    std::vector<double> ours, applied;
    for (auto _ : state) {
        const auto start = Clock::now();
        f.tab->reload();
        if (!run_until([&] { return !f.tab->loading(); })) {
            state.SkipWithError("the reload did not end");
            return;
        }
        f.tab->table()->viewport()->repaint();
        ours.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        // After the reply: the records read and sorted, then handed to the list and painted.
        auto reply_start = Clock::now();
        auto users = admin::list_users(*f.driver->client());
        (void)users;
        const double read = std::chrono::duration<double>(Clock::now() - reply_start).count();
        auto command = velmo::db::mongo::Document();
        velmo::db::mongo::Document scope;
        velmo::db::mongo::append_bool(scope, "forAllDBs", true);
        velmo::db::mongo::append_document(command, "usersInfo", *scope.get());
        reply_start = Clock::now();
        (void)velmo::db::mongo::run_command(*f.driver->client(), "admin", command);
        const double wire = std::chrono::duration<double>(Clock::now() - reply_start).count();
        const auto shown_start = Clock::now();
        f.tab->model()->set_users(std::move(*users));
        f.tab->table()->viewport()->repaint();
        applied.push_back(std::max(0.0, read - wire) +
                          std::chrono::duration<double>(Clock::now() - shown_start).count());
    }
    const double v = velmo::bench::median(ours), a = velmo::bench::median(applied);
    state.counters["velmo_ms"] = v * 1e3;
    state.counters["after_reply_ms"] = a * 1e3;
    std::printf(
        "5,000 users: reload to shown %.1f ms; after the reply (read, sort, show) %.1f ms (aim 100 "
        "ms)\n",
        v * 1e3, a * 1e3);
    if (modules.empty()) {
        std::printf("no peer: VELMO_MONGO_NODE_MODULES names no folder of the Node driver\n");
        return;
    }
    const auto peer_command = fmt::format("NODE_PATH='{}' node '{}' '{}' {}", modules,
                                          script.string(), f.server.uri(), velmo::bench::kRuns);
    FILE* peer = popen(peer_command.c_str(), "r");
    double seconds = 0;
    if (!peer || std::fscanf(peer, "%lf", &seconds) != 1 || pclose(peer) != 0) {
        state.SkipWithError("the Node driver did not run");
        return;
    }
    state.counters["node_driver_ms"] = seconds * 1e3;
    state.counters["ratio"] = v / seconds;
    std::printf("node driver usersInfo, sort and print %.1f ms; velmo / peer %.2f\n", seconds * 1e3,
                v / seconds);
}

// One keystroke of the search box over 5,000 users: the filter and the view's repaint.
void MongoUserSearchKeystrokeOver5000(benchmark::State& state) {
    offscreen_application();
    Fixture f;
    if (!f.open()) {
        state.SkipWithError("the scripted MongoDB server did not answer (python3-mockupdb)");
        return;
    }
    const QString texts[] = {QStringLiteral("user1"), QStringLiteral("user12"),
                             QStringLiteral("scram"), QStringLiteral("db07")};
    int i = 0;
    for (auto _ : state) {
        f.tab->search()->setText(texts[i++ % 4]);
        f.tab->table()->viewport()->repaint();
    }
    state.counters["users"] = static_cast<double>(f.tab->users().size());
    // The filter alone, without the view.
    const auto start = Clock::now();
    for (int n = 0; n < 40; ++n) f.tab->model()->set_search(n % 2 ? "user1" : "scram");
    state.counters["filter_ms"] =
        std::chrono::duration<double, std::milli>(Clock::now() - start).count() / 40;
}

BENCHMARK(MongoUsersShownBesideNodeDriver)
    ->Iterations(velmo::bench::kRuns)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(MongoUserSearchKeystrokeOver5000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
