// The MongoDB transfer jobs on the wire-protocol test peer (VELMO_TEST_MONGO_* of
// .test-servers/servers.env): a backup and a JSON Lines export of one collection of documents of
// about 1 KB (VELMO_BENCH_MONGO_DOCS of them, 100,000 by default), and the import of that export
// into a new collection, each beside the official Node driver (its node_modules folder in
// VELMO_MONGO_NODE_MODULES) streaming the same find to a file as Extended JSON lines and inserting
// the same file in batches of 500, in the same run. Every ratio is Velmo's time over the peer's.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "db/mongo/client_pool.h"
#include "db/mongo/driver/mongo_driver.h"
#include "mongo_bench_peer.h"
#include "read_compare.h"
#include "transfer/mongo/backup.h"
#include "transfer/mongo/export.h"
#include "transfer/mongo/import_input.h"

namespace {

namespace fs = std::filesystem;
namespace mongo = velmo::transfer::mongo;
using Clock = std::chrono::steady_clock;

constexpr const char* kDatabase = "velmo_bench_transfer";

using velmo::bench::env;

std::string uri() {
    return velmo::bench::mongo_uri();
}

constexpr const char* kPeerScript = R"(
const fs = require('fs');
const readline = require('readline');
const { MongoClient, BSON } = require('mongodb');
(async () => {
  const [, , uri, mode, file, target] = process.argv;
  const client = new MongoClient(uri);
  await client.connect();
  const db = client.db('velmo_bench_transfer');
  const start = process.hrtime.bigint();
  if (mode === 'export') {
    const out = fs.createWriteStream(file);
    for await (const doc of db.collection('docs').find({}).sort({ _id: 1 })) {
      if (!out.write(BSON.EJSON.stringify(doc, { relaxed: true }) + '\n')) await new Promise((r) => out.once('drain', r));
    }
    await new Promise((r) => out.end(r));
  } else {
    const lines = readline.createInterface({ input: fs.createReadStream(file) });
    let batch = [];
    for await (const line of lines) {
      if (!line.trim()) continue;
      batch.push(BSON.EJSON.parse(line, { relaxed: true }));
      if (batch.length === 500) { await db.collection(target).insertMany(batch); batch = []; }
    }
    if (batch.length) await db.collection(target).insertMany(batch);
  }
  console.log(Number(process.hrtime.bigint() - start) / 1e9);
  await client.close();
})().catch((e) => { console.error(e); process.exit(1); });
)";

double node_run(const fs::path& script, const std::string& mode, const fs::path& file,
                const std::string& target) {
    const auto command =
        fmt::format("NODE_PATH='{}' node '{}' '{}' {} '{}' {}", env("VELMO_MONGO_NODE_MODULES"),
                    script.string(), uri(), mode, file.string(), target);
    FILE* peer = popen(command.c_str(), "r");
    double seconds = -1;
    if (!peer || std::fscanf(peer, "%lf", &seconds) != 1) seconds = -1;
    if (peer && pclose(peer) != 0) seconds = -1;
    return seconds;
}

void drop(velmo::db::mongo::MongoDriver& driver, const std::string& collection) {
    (void)driver.drop_table(kDatabase, collection);
}

// Starts a fresh peak of this process's resident memory (VmHWM) at its current size.
double reset_peak() {
    std::ofstream("/proc/self/clear_refs") << "5";
    return velmo::bench::status_bytes("VmRSS");
}

// How far the resident memory rose above `base` since reset_peak, in MiB.
double peak_growth_mib(double base) {
    return std::max(0.0, velmo::bench::status_bytes("VmHWM") - base) / (1024.0 * 1024.0);
}

void MongoTransfer(benchmark::State& state) {
    velmo::db::driver::MongoClientOptions options;
    options.uri = uri();
    auto pool = velmo::db::mongo::ClientPool::connect(options);
    if (!pool) {
        state.SkipWithError(pool.error().display().c_str());
        return;
    }
    if (env("VELMO_MONGO_NODE_MODULES").empty()) {
        state.SkipWithError("VELMO_MONGO_NODE_MODULES names no folder of the Node driver");
        return;
    }
    const long documents = env("VELMO_BENCH_MONGO_DOCS").empty()
                               ? 100000
                               : std::atol(env("VELMO_BENCH_MONGO_DOCS").c_str());
    velmo::db::mongo::MongoDriver driver(*pool, false);
    const auto folder = fs::temp_directory_path() / "velmo-mongo-transfer-bench";
    fs::create_directories(folder);
    const auto script = folder / "peer.js";
    std::ofstream(script) << kPeerScript;
    // The source collection, written once through the import itself.
    drop(driver, "docs");
    {
        const auto seed = folder / "seed.jsonl";
        std::ofstream out(seed);
        const std::string pad(900, 'x');
        for (long i = 0; i < documents; ++i)
            out << fmt::format(
                       R"({{"_id": {{"$oid": "{:024x}"}}, "n": {}, "name": "item {}", "pad": "{}"}})",
                       i + 1, i, i, pad)
                << '\n';
        out.close();
        velmo::transfer::TransferProgress progress;
        std::atomic<bool> cancel{false};
        auto reader = mongo::FileReader::open(seed);
        auto seeded = mongo::read_import_input(driver, kDatabase, "docs", {}, std::move(*reader),
                                               progress, cancel);
        if (!std::holds_alternative<velmo::db::driver::ImportSummary>(seeded)) {
            state.SkipWithError("cannot seed the collection");
            return;
        }
    }
    std::vector<double> backup_s, export_s, node_export_s, import_s, node_import_s;
    // Memory stays flat when the peak growth of each job does not follow the document count.
    double backup_mib = 0, export_mib = 0, import_mib = 0;
    for (auto _ : state) {
        velmo::transfer::TransferProgress progress;
        std::atomic<bool> cancel{false};
        double base = reset_peak();
        auto start = Clock::now();
        {
            auto output = velmo::transfer::TempOutput::create(folder / "backup.jsonl");
            auto done = mongo::backup_database(driver, kDatabase, *output, progress, cancel);
            if (!std::holds_alternative<mongo::body::Done>(done) || output->commit()) {
                state.SkipWithError("the backup failed");
                return;
            }
        }
        backup_s.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        backup_mib = std::max(backup_mib, peak_growth_mib(base));
        base = reset_peak();
        start = Clock::now();
        {
            auto output = velmo::transfer::TempOutput::create(folder / "export.jsonl");
            auto done = mongo::export_json(driver, kDatabase, "docs", {"", true, false}, *output,
                                           progress, cancel);
            if (!std::holds_alternative<mongo::body::Done>(done) || output->commit()) {
                state.SkipWithError("the export failed");
                return;
            }
        }
        export_s.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        export_mib = std::max(export_mib, peak_growth_mib(base));
        node_export_s.push_back(node_run(script, "export", folder / "node-export.jsonl", "-"));

        drop(driver, "ours");
        base = reset_peak();
        start = Clock::now();
        auto reader = mongo::FileReader::open(folder / "export.jsonl");
        auto imported = mongo::read_import_input(driver, kDatabase, "ours", {}, std::move(*reader),
                                                 progress, cancel);
        import_s.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        import_mib = std::max(import_mib, peak_growth_mib(base));
        if (!std::holds_alternative<velmo::db::driver::ImportSummary>(imported)) {
            state.SkipWithError("the import failed");
            return;
        }
        drop(driver, "theirs");
        node_import_s.push_back(node_run(script, "import", folder / "export.jsonl", "theirs"));
        if (node_export_s.back() < 0 || node_import_s.back() < 0) {
            state.SkipWithError("the Node driver did not run");
            return;
        }
        // The next backup covers the source collection alone.
        drop(driver, "ours");
        drop(driver, "theirs");
    }
    using velmo::bench::median;
    const double backup = median(backup_s), exported = median(export_s),
                 node_export = median(node_export_s);
    const double imported = median(import_s), node_import = median(node_import_s);
    state.counters["backup_s"] = backup;
    state.counters["export_s"] = exported;
    state.counters["node_export_s"] = node_export;
    state.counters["import_s"] = imported;
    state.counters["node_import_s"] = node_import;
    std::printf(
        "%ld documents: backup %.2f s, JSON Lines export %.2f s, node find to file %.2f s "
        "(backup / peer %.2f, export / peer %.2f); import %.2f s, node insertMany by 500 %.2f s "
        "(import / peer %.2f)\n",
        documents, backup, exported, node_export, backup / node_export, exported / node_export,
        imported, node_import, imported / node_import);
    state.counters["backup_peak_mib"] = backup_mib;
    state.counters["export_peak_mib"] = export_mib;
    state.counters["import_peak_mib"] = import_mib;
    std::printf(
        "%ld documents: resident memory rose at most %.1f MiB in the backup, %.1f MiB in the "
        "export, "
        "%.1f MiB in the import\n",
        documents, backup_mib, export_mib, import_mib);
    drop(driver, "docs");
    drop(driver, "ours");
    drop(driver, "theirs");
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

BENCHMARK(MongoTransfer)->Iterations(3)->Unit(benchmark::kSecond);

}  // namespace
