// The MongoDB shell value reader and writer over 10,000 generated documents of 10 fields of mixed
// kinds (about 3 MB of shell text), beside libbson's own Extended JSON reader and writer on the
// same documents as the peer (a plain program on the same library, as no command-line tool
// does this alone). Both sides are this program started again with --side: it builds the
// documents and both texts of them, runs ten passes of its work and exits; they alternate in one
// run, each beside its own run of no pass, so the passes alone are timed too. Each prints MB/s of
// the passes alone; "vs_libbson" is Velmo's throughput over the peer's (above 1: faster).

#include <benchmark/benchmark.h>
#include <bson/bson.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "db/mongo/shell/text_writer.h"
#include "db/mongo/shell/value_reader.h"
#include "read_compare.h"

namespace {

namespace shell = velmo::db::mongo::shell;

constexpr int kDocuments = 10000;

std::vector<shell::Document> documents() {
    std::vector<shell::Document> out;
    out.reserve(kDocuments);
    for (int i = 0; i < kDocuments; ++i) {
        const auto text = "{ _id: ObjectId('65a1b2c3d4e5f6a7b8c9d0" + std::to_string(10 + i % 90) +
                          "'), name: 'customer " + std::to_string(i) + " O\\'Neil', email: 'c" +
                          std::to_string(i) + "@example.com', age: " + std::to_string(18 + i % 60) +
                          ", balance: " + std::to_string(i) + ".25, visits: NumberLong(" +
                          std::to_string(i * 1000003LL) +
                          "), active: " + (i % 2 ? "true" : "false") + ", joined: ISODate('2023-0" +
                          std::to_string(1 + i % 9) + "-14T10:20:30.5Z'), tags: ['a', 'b', " +
                          std::to_string(i % 7) + "], address: { city: 'Zürich', zip: '80" +
                          std::to_string(i % 100) + "', note: null } }";
        auto doc = shell::parse_document(text);
        if (!doc) throw std::runtime_error(doc.error().message);
        out.push_back(std::move(*doc));
    }
    return out;
}

const std::vector<shell::Document>& corpus() {
    static const auto docs = documents();
    return docs;
}

std::vector<std::string> shell_texts() {
    std::vector<std::string> out;
    for (const auto& doc : corpus()) {
        std::string text;
        shell::write_document(text, *doc.get(), false, 0);
        out.push_back(std::move(text));
    }
    return out;
}

std::vector<std::string> json_texts() {
    std::vector<std::string> out;
    for (const auto& doc : corpus())
        out.push_back(
            shell::to_extended_json(*doc.get(), shell::ExtendedJson::Canonical).value_or(""));
    return out;
}

std::size_t total(const std::vector<std::string>& texts) {
    std::size_t n = 0;
    for (const auto& t : texts) n += t.size();
    return n;
}

void read_velmo(const std::vector<std::string>& texts) {
    for (const auto& text : texts) {
        auto doc = shell::parse_document(text);
        benchmark::DoNotOptimize(doc);
    }
}

void read_libbson(const std::vector<std::string>& texts) {
    for (const auto& text : texts) {
        bson_error_t error;
        bson_t* doc = bson_new_from_json(reinterpret_cast<const std::uint8_t*>(text.data()),
                                         static_cast<ssize_t>(text.size()), &error);
        benchmark::DoNotOptimize(doc);
        bson_destroy(doc);
    }
}

std::size_t write_velmo() {
    std::size_t bytes = 0;
    std::string out;
    for (const auto& doc : corpus()) {
        out.clear();
        shell::write_document(out, *doc.get(), false, 0);
        bytes += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    return bytes;
}

std::size_t write_libbson() {
    std::size_t bytes = 0;
    for (const auto& doc : corpus()) {
        std::size_t length = 0;
        char* json = bson_as_canonical_extended_json(doc.get(), &length);
        bytes += length;
        benchmark::DoNotOptimize(json);
        bson_free(json);
    }
    return bytes;
}

constexpr double kMb = 1024.0 * 1024.0;
constexpr int kPasses = 10;

// One side: the documents and both their texts built, then `passes` passes of `work`
// ("read-velmo", "read-libbson", "write-velmo" or "write-libbson"); the bytes written are
// printed, so no pass is left out. 0 when the work is known.
int shell_side(const std::string& work, int passes) {
    const auto shell_text = shell_texts();
    const auto json_text = json_texts();
    std::size_t bytes = 0;
    for (int pass = 0; pass < passes; ++pass) {
        if (work == "read-velmo")
            read_velmo(shell_text);
        else if (work == "read-libbson")
            read_libbson(json_text);
        else if (work == "write-velmo")
            bytes += write_velmo();
        else if (work == "write-libbson")
            bytes += write_libbson();
        else
            return 2;
    }
    std::printf("%zu\n", bytes);
    return 0;
}

// Velmo's `ours` work beside libbson's `theirs` as whole processes; the throughputs of the passes
// alone, over `ours_bytes` and `theirs_bytes` a pass.
void shell_pair(benchmark::State& state, const std::string& ours, const std::string& theirs,
                double ours_bytes, double theirs_bytes) {
    using velmo::bench::side_command;
    const auto side = [](const std::string& work, int passes) {
        return side_command({work, std::to_string(passes)});
    };
    velmo::bench::compare_whole(state, static_cast<double>(kDocuments) * kPasses,
                                {side(ours, kPasses), side(ours, 0)},
                                {side(theirs, kPasses), side(theirs, 0)});
    const double velmo = state.counters["velmo_work_s"], peer = state.counters["client_work_s"];
    if (velmo <= 0 || peer <= 0) return;
    const double velmo_mbs = ours_bytes * kPasses / kMb / velmo;
    const double peer_mbs = theirs_bytes * kPasses / kMb / peer;
    state.counters["velmo_MB/s"] = velmo_mbs;
    state.counters["libbson_json_MB/s"] = peer_mbs;
    state.counters["vs_libbson"] = velmo_mbs / peer_mbs;
    state.counters["docs/s"] = kDocuments * kPasses / velmo;
    std::printf("%s: velmo %.1f MB/s, libbson %.1f MB/s, vs_libbson %.2f\n", ours.c_str(),
                velmo_mbs, peer_mbs, velmo_mbs / peer_mbs);
}

void BM_shell_reader(benchmark::State& state) {
    shell_pair(state, "read-velmo", "read-libbson", static_cast<double>(total(shell_texts())),
               static_cast<double>(total(json_texts())));
}

void BM_shell_writer(benchmark::State& state) {
    shell_pair(state, "write-velmo", "write-libbson", static_cast<double>(write_velmo()),
               static_cast<double>(write_libbson()));
}

}  // namespace

BENCHMARK(BM_shell_reader)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_shell_writer)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// With --side WORK PASSES, one side of a pair.
int main(int argc, char** argv) {
    return velmo::bench::bench_main(argc, argv, [](const std::vector<std::string>& args) {
        return args.size() == 2 ? shell_side(args[0], std::atoi(args[1].c_str())) : 2;
    });
}
