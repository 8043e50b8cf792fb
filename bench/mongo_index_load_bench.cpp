// The indexes page's load (collection kind, listIndexes, collStats and $indexStats) against the
// wire-protocol test peer (VELMO_TEST_MONGO_* of .test-servers/servers.env), beside the official
// Node driver (the folder of its node_modules in VELMO_MONGO_NODE_MODULES) reading the same
// collection's listIndexes and collStats, both over one connection, in the same run. Every ratio
// is Velmo's time over the peer's.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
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
using Clock = std::chrono::steady_clock;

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
  const loads = Number(process.argv[3]);
  await db.collection('items').indexes();
  const start = process.hrtime.bigint();
  for (let i = 0; i < loads; ++i) {
    await db.collection('items').indexes();
    await db.command({ collStats: 'items' });
  }
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  console.log(seconds);
  await client.close();
})().catch((e) => { console.error(e); process.exit(1); });
)";

void IndexViewLoad(benchmark::State& state) {
    velmo::db::driver::MongoClientOptions options;
    options.uri = uri();
    auto pool = velmo::db::mongo::ClientPool::connect(options);
    if (!pool) {
        state.SkipWithError(pool.error().display().c_str());
        return;
    }
    const std::string modules = env("VELMO_MONGO_NODE_MODULES");
    if (modules.empty()) {
        state.SkipWithError("VELMO_MONGO_NODE_MODULES names no folder of the Node driver");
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
    const auto script = std::filesystem::temp_directory_path() / "velmo-mongo-index-peer.js";
    std::ofstream(script) << kPeerScript;
    std::vector<double> ours, theirs;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (int i = 0; i < kLoads; ++i) {
            auto listing = admin::load_indexes(**pool, "velmo_bench", "items");
            if (!listing || listing->indexes.size() != 3) {
                state.SkipWithError("the load failed");
                return;
            }
        }
        ours.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        const auto command = fmt::format("NODE_PATH='{}' node '{}' '{}' {}", modules,
                                         script.string(), uri(), kLoads);
        FILE* peer = popen(command.c_str(), "r");
        double seconds = 0;
        if (!peer || std::fscanf(peer, "%lf", &seconds) != 1 || pclose(peer) != 0) {
            state.SkipWithError("the Node driver did not run");
            return;
        }
        theirs.push_back(seconds);
    }
    const double v = velmo::bench::median(ours) / kLoads, p = velmo::bench::median(theirs) / kLoads;
    state.counters["velmo_ms"] = v * 1e3;
    state.counters["node_driver_ms"] = p * 1e3;
    state.counters["ratio"] = v / p;
    std::printf(
        "index view load: velmo %.3f ms (4 commands), node driver %.3f ms (2 commands), velmo / "
        "peer %.2f\n",
        v * 1e3, p * 1e3, v / p);
}

BENCHMARK(IndexViewLoad)->Iterations(velmo::bench::kRuns)->Unit(benchmark::kMillisecond);

}  // namespace
