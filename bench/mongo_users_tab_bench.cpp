// The MongoDB users tab with 5,000 users, served by the scripted mockupdb server (the wire-protocol
// peer has no users): the tab opened until the sorted list is shown, beside the official Node
// driver (from scripts/install-deps.sh, or VELMO_MONGO_NODE_MODULES) reading the same usersInfo,
// sorting it by database and user and writing one line per user; both whole processes alternating
// who goes first (Velmo's is this program started again with --side: start, connect, the tab shown
// on the offscreen screen until its list is painted, exit). Apart, in this process: a reload
// until shown, and the part after the reply (records read, sorted, filtered and painted; aim:
// under 100 ms); and one search keystroke over the 5,000 (aim: under 5 ms). Ratios are Velmo's
// time over the peer's.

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
#include "ui_pair.h"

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
  const reply = await client.db('admin').command({ usersInfo: { forAllDBs: true } });
  const users = reply.users.sort((a, b) => (a.db < b.db ? -1 : a.db > b.db ? 1 : a.user < b.user ? -1 : a.user > b.user ? 1 : 0));
  const lines = users.map((u) => [u.user, u.db, u.roles.map((r) => r.role + '@' + r.db).join(', '), (u.mechanisms || []).join(', ')].join('\t'));
  fs.writeFileSync('/dev/null', lines.join('\n'));
  await client.close();
  if (users.length !== Number(process.argv[3])) process.exit(1);
})().catch((e) => { console.error(e); process.exit(1); });
)";

// The tab on a new connection to `uri`, shown until its list holds every user.
struct Shown {
    std::shared_ptr<velmo::db::mongo::MongoDriver> driver;
    std::unique_ptr<MongoUsersTab> tab;

    bool open(const std::string& uri) {
        velmo::db::driver::MongoClientOptions options;
        options.uri = uri;
        auto pool = velmo::db::mongo::ClientPool::connect(options);
        if (!pool) return false;
        driver = std::make_shared<velmo::db::mongo::MongoDriver>(*pool, false);
        tab = std::make_unique<MongoUsersTab>(driver, "bench", [] { return false; });
        tab->resize(1200, 800);
        tab->show();
        return run_until([&] { return !tab->loading() && tab->users().size() == kUsers; });
    }
};

struct Fixture : Shown {
    velmo::db::mongo::test::ScriptedServer server{users_script()};

    bool open() { return server.running() && Shown::open(server.uri()); }
};

// Velmo's side: the tab opened on a new connection until its list is painted; 0 when it was.
int users_side(const std::string& uri) {
    offscreen_application();
    Shown shown;
    if (!shown.open(uri)) return 1;
    shown.tab->table()->viewport()->repaint();
    return 0;
}

void MongoUsersShownBesideNodeDriver(benchmark::State& state) {
    offscreen_application();
    Fixture f;
    if (!f.open()) {
        state.SkipWithError("the scripted MongoDB server did not answer (python3-mockupdb)");
        return;
    }
    const std::string modules = velmo::bench::node_driver_modules();
    std::vector<double> ours, applied;
    for (int run = 0; run < velmo::bench::kRuns; ++run) {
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
    state.counters["reload_ms"] = v * 1e3;
    state.counters["after_reply_ms"] = a * 1e3;
    std::printf(
        "5,000 users: reload to shown %.1f ms; after the reply (read, sort, show) %.1f ms (aim 100 "
        "ms)\n",
        v * 1e3, a * 1e3);
    if (modules.empty()) {
        state.SkipWithError(velmo::bench::kNoNodeDriver);
        return;
    }
    const velmo::bench::RunFolder folder;
    const auto script = folder.path() / "peer.js";
    std::ofstream(script) << kPeerScript;
    velmo::bench::run_pair(
        state, "5,000 users shown / node driver usersInfo, sort and print",
        velmo::bench::side_command({f.server.uri()}),
        fmt::format("node {} {} {} > /dev/null", velmo::bench::shell_word(script.string()),
                    velmo::bench::shell_word(f.server.uri()), kUsers),
        {"NODE_PATH=" + modules});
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
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(MongoUserSearchKeystrokeOver5000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// With --side URI, Velmo's side: the tab on the scripted server at URI until its list is painted.
int main(int argc, char** argv) {
    return velmo::bench::bench_main(argc, argv, [](const std::vector<std::string>& args) {
        return args.size() == 1 ? users_side(args[0]) : 2;
    });
}
