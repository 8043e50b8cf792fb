// The indexes page's load (collection kind, listIndexes, collStats and $indexStats) against the
// wire-protocol test peer (VELMO_TEST_MONGO_* of .test-servers/servers.env), 200 times over one
// connection, beside the official Node driver (from scripts/install-deps.sh, or
// VELMO_MONGO_NODE_MODULES) sending the same four commands 200 times over one connection. Both
// sides are whole processes (start, connect, the loads, exit), alternated in one run, each beside
// its own run with no load; Velmo's side is this program started again with --side. Every ratio
// is Velmo's time over the peer's.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "db/mongo/admin/index_listing.h"
#include "db/mongo/client_pool.h"
#include "mongo_bench_peer.h"
#include "read_compare.h"

namespace {

namespace admin = velmo::db::mongo::admin;

constexpr int kLoads = 200;

using velmo::bench::env;

std::string uri() {
    return velmo::bench::mongo_uri();
}

constexpr const char* kPeerScript = R"(
const { MongoClient } = require('mongodb');
(async () => {
  const client = new MongoClient(process.argv[2]);
  await client.connect();
  const db = client.db('velmo_bench');
  const items = db.collection('items');
  for (let i = 0; i < Number(process.argv[3]); ++i) {
    await db.listCollections({ name: 'items' }).toArray();
    await items.indexes();
    await db.command({ collStats: 'items' });
    // A server without $indexStats refuses it, as it refuses Velmo's.
    await items.aggregate([{ $indexStats: {} }]).toArray().catch(() => []);
  }
  await client.close();
})().catch((e) => { console.error(e); process.exit(1); });
)";

// Velmo's side: a new connection and `loads` loads of the page; 0 when each listed the three
// indexes.
int load_side(int loads) {
    velmo::db::driver::MongoClientOptions options;
    options.uri = uri();
    auto pool = velmo::db::mongo::ClientPool::connect(options);
    if (!pool) return 1;
    for (int i = 0; i < loads; ++i) {
        auto listing = admin::load_indexes(**pool, "velmo_bench", "items");
        if (!listing || listing->indexes.size() != 3) return 1;
    }
    return 0;
}

void IndexViewLoad(benchmark::State& state) {
    velmo::db::driver::MongoClientOptions options;
    options.uri = uri();
    auto pool = velmo::db::mongo::ClientPool::connect(options);
    if (!pool) {
        state.SkipWithError(pool.error().display().c_str());
        return;
    }
    const std::string modules = velmo::bench::node_driver_modules();
    if (modules.empty()) {
        state.SkipWithError(velmo::bench::kNoNodeDriver);
        return;
    }
    // Three indexes on a small collection.
    {
        velmo::db::mongo::Document command;
        velmo::db::mongo::append_utf8(command, "createIndexes", "items");
        std::vector<velmo::db::mongo::Document> indexes;
        for (const char* field : {"a", "b"}) {
            velmo::db::mongo::Document key;
            velmo::db::mongo::append_int32(key, field, 1);
            velmo::db::mongo::Document index;
            velmo::db::mongo::append_document(index, "key", *key.get());
            velmo::db::mongo::append_utf8(index, "name", std::string(field) + "_1");
            indexes.push_back(std::move(index));
        }
        velmo::db::mongo::append_documents(command, "indexes", indexes);
        if (!velmo::db::mongo::run_command(**pool, "velmo_bench", command)) {
            state.SkipWithError("cannot create the indexes");
            return;
        }
    }
    const velmo::bench::RunFolder folder;
    const auto script = folder.path() / "peer.js";
    std::ofstream(script) << kPeerScript;
    const auto node = [&](int loads) {
        return fmt::format("node {} {} {}", velmo::bench::shell_word(script.string()),
                           velmo::bench::shell_word(uri()), loads);
    };
    velmo::bench::compare_whole(
        state, kLoads,
        {velmo::bench::side_command({std::to_string(kLoads)}), velmo::bench::side_command({"0"})},
        {node(kLoads), node(0)}, {"NODE_PATH=" + modules});
    const double v = state.counters["velmo_work_s"] / kLoads,
                 p = state.counters["client_work_s"] / kLoads;
    std::printf(
        "index view load: velmo %.3f ms, node driver %.3f ms (the same 4 commands), velmo / peer "
        "%.2f\n",
        v * 1e3, p * 1e3, p > 0 ? v / p : 0);
}

BENCHMARK(IndexViewLoad)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// With --side LOADS, Velmo's side: that many loads of the page on a new connection.
int main(int argc, char** argv) {
    return velmo::bench::bench_main(argc, argv, [](const std::vector<std::string>& args) {
        return args.size() == 1 ? load_side(std::atoi(args[0].c_str())) : 2;
    });
}
