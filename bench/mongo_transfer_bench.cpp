// The MongoDB transfer jobs on the wire-protocol test peer (VELMO_TEST_MONGO_* of
// .test-servers/servers.env): a backup and a JSON Lines export of one collection of documents of
// about 1 KB (VELMO_BENCH_MONGO_DOCS of them, 100,000 by default), and the import of that export
// into a new collection, each beside the official Node driver (from scripts/install-deps.sh, or
// VELMO_MONGO_NODE_MODULES) streaming the same find to a file as Extended JSON lines and inserting
// the same file in batches of 500. Both sides are whole processes (start, connect, the job, exit),
// alternated in one run; Velmo's side is this program started again with --side. The target
// collection is dropped, untimed, before each import. Every ratio is Velmo's time over the peer's;
// each side's peak memory is printed beside it, which stays flat when the job streams.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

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
  await client.close();
})().catch((e) => { console.error(e); process.exit(1); });
)";

void drop(velmo::db::mongo::MongoDriver& driver, const std::string& collection) {
    (void)driver.drop_table(kDatabase, collection);
}

// Velmo's side: a new connection and one job, "backup FILE", "export FILE" or "import FILE
// COLLECTION"; 0 when it was done.
int transfer_side(const std::vector<std::string>& args) {
    if (args.size() < 2) return 2;
    velmo::db::driver::MongoClientOptions options;
    options.uri = uri();
    auto pool = velmo::db::mongo::ClientPool::connect(options);
    if (!pool) return 1;
    velmo::db::mongo::MongoDriver driver(*pool, false);
    velmo::transfer::TransferProgress progress;
    std::atomic<bool> cancel{false};
    const fs::path file = args[1];
    if (args[0] == "backup" || args[0] == "export") {
        auto output = velmo::transfer::TempOutput::create(file);
        const auto done = args[0] == "backup"
                              ? mongo::backup_database(driver, kDatabase, *output, progress, cancel)
                              : mongo::export_json(driver, kDatabase, "docs", {"", true, false},
                                                   *output, progress, cancel);
        return std::holds_alternative<mongo::body::Done>(done) && !output->commit() ? 0 : 1;
    }
    if (args[0] == "import" && args.size() == 3) {
        auto reader = mongo::FileReader::open(file);
        if (!reader) return 1;
        auto imported = mongo::read_import_input(driver, kDatabase, args[2], {}, std::move(*reader),
                                                 progress, cancel);
        return std::holds_alternative<velmo::db::driver::ImportSummary>(imported) ? 0 : 1;
    }
    return 2;
}

void MongoTransfer(benchmark::State& state) {
    velmo::db::driver::MongoClientOptions options;
    options.uri = uri();
    auto pool = velmo::db::mongo::ClientPool::connect(options);
    if (!pool) {
        state.SkipWithError(pool.error().display().c_str());
        return;
    }
    if (velmo::bench::node_driver_modules().empty()) {
        state.SkipWithError(velmo::bench::kNoNodeDriver);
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
    // The source collection, written once through the import itself. The database holds it
    // alone: a target left by a stopped run would be backed up too, beside a peer reading one.
    drop(driver, "docs");
    drop(driver, "target");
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
    const auto node = [&](const std::string& mode, const fs::path& file,
                          const std::string& target) {
        using velmo::bench::shell_word;
        return fmt::format("node {} {} {} {} {}", shell_word(script.string()), shell_word(uri()),
                           mode, shell_word(file.string()), target);
    };
    const std::vector<std::string> node_env{"NODE_PATH=" + velmo::bench::node_driver_modules()};
    const auto side = velmo::bench::side_command;
    const auto dropped = [&] {
        drop(driver, "target");
        return true;
    };
    velmo::bench::PairRuns backups, exports, imports;
    for (auto _ : state) {
        const char* failed = nullptr;
        const auto node_export = node("export", folder / "node-export.jsonl", "-");
        if (!velmo::bench::alternate_processes(velmo::bench::kRuns,
                                               side({"backup", (folder / "backup.jsonl").string()}),
                                               node_export, node_env, {}, &backups, &failed) ||
            !velmo::bench::alternate_processes(velmo::bench::kRuns,
                                               side({"export", (folder / "export.jsonl").string()}),
                                               node_export, node_env, {}, &exports, &failed) ||
            !velmo::bench::alternate_processes(
                velmo::bench::kRuns, side({"import", (folder / "export.jsonl").string(), "target"}),
                node("import", folder / "export.jsonl", "target"), node_env, dropped, &imports,
                &failed)) {
            state.SkipWithError(failed);
            return;
        }
        drop(driver, "target");
    }
    using velmo::bench::median;
    const auto mib = [](const std::vector<double>& peaks) { return median(peaks) / 1048576.0; };
    const double backup = median(backups.velmo_s), exported = median(exports.velmo_s),
                 node_export = median(exports.peer_s),
                 node_export_beside_backup = median(backups.peer_s);
    const double imported = median(imports.velmo_s), node_import = median(imports.peer_s);
    state.counters["backup_s"] = backup;
    state.counters["export_s"] = exported;
    state.counters["node_export_s"] = node_export;
    state.counters["import_s"] = imported;
    state.counters["node_import_s"] = node_import;
    std::printf(
        "%ld documents, medians of %d pairs: backup %.2f s, JSON Lines export %.2f s, node find "
        "to file %.2f s (beside the backup %.2f s) (backup / peer %.2f, export / peer %.2f); "
        "import %.2f s, node insertMany by 500 %.2f s (import / peer %.2f); load %s\n",
        documents, velmo::bench::kRuns, backup, exported, node_export, node_export_beside_backup,
        backup / node_export_beside_backup, exported / node_export, imported, node_import,
        imported / node_import, velmo::bench::load_average().c_str());
    state.counters["backup_peak_mib"] = mib(backups.velmo_peak);
    state.counters["export_peak_mib"] = mib(exports.velmo_peak);
    state.counters["import_peak_mib"] = mib(imports.velmo_peak);
    std::printf(
        "%ld documents: peak memory of the whole process, velmo / node: backup %.1f / %.1f MiB, "
        "export %.1f / %.1f MiB, import %.1f / %.1f MiB\n",
        documents, mib(backups.velmo_peak), mib(backups.peer_peak), mib(exports.velmo_peak),
        mib(exports.peer_peak), mib(imports.velmo_peak), mib(imports.peer_peak));
    drop(driver, "docs");
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

BENCHMARK(MongoTransfer)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

// With --side backup FILE, export FILE or import FILE COLLECTION, one job as Velmo's side.
int main(int argc, char** argv) {
    return velmo::bench::bench_main(argc, argv, transfer_side);
}
