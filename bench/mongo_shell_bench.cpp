// The MongoDB shell value reader and writer over 10,000 generated documents of 10 fields of mixed
// kinds (about 3 MB of shell text), beside libbson's own Extended JSON reader and writer on the
// same documents as the peer. Each prints MB/s; "vs_libbson" is Velmo's throughput over the
// peer's (above 1: faster).

#include <benchmark/benchmark.h>
#include <bson/bson.h>

#include <chrono>
#include <string>
#include <vector>

#include "db/mongo/shell/text_writer.h"
#include "db/mongo/shell/value_reader.h"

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

template <class Pass>
double seconds_of(Pass pass) {
    const auto start = std::chrono::steady_clock::now();
    pass();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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

// Velmo and the peer alternate within one iteration, so a busy moment on the machine hurts both.
void BM_shell_reader(benchmark::State& state) {
    const auto shell_text = shell_texts();
    const auto json_text = json_texts();
    double velmo = 0, peer = 0;
    for (auto _ : state) {
        velmo += seconds_of([&] { read_velmo(shell_text); });
        peer += seconds_of([&] { read_libbson(json_text); });
    }
    const auto n = static_cast<double>(state.iterations());
    const double velmo_mbs = total(shell_text) * n / kMb / velmo;
    const double peer_mbs = total(json_text) * n / kMb / peer;
    state.counters["velmo_MB/s"] = velmo_mbs;
    state.counters["libbson_json_MB/s"] = peer_mbs;
    state.counters["vs_libbson"] = velmo_mbs / peer_mbs;
    state.counters["docs/s"] = kDocuments * n / velmo;
}

void BM_shell_writer(benchmark::State& state) {
    double velmo = 0, peer = 0;
    std::size_t velmo_bytes = 0, peer_bytes = 0;
    for (auto _ : state) {
        velmo += seconds_of([&] { velmo_bytes += write_velmo(); });
        peer += seconds_of([&] { peer_bytes += write_libbson(); });
    }
    const double velmo_mbs = velmo_bytes / kMb / velmo;
    const double peer_mbs = peer_bytes / kMb / peer;
    state.counters["velmo_MB/s"] = velmo_mbs;
    state.counters["libbson_json_MB/s"] = peer_mbs;
    state.counters["vs_libbson"] = velmo_mbs / peer_mbs;
    state.counters["docs/s"] = kDocuments * static_cast<double>(state.iterations()) / velmo;
}

}  // namespace

BENCHMARK(BM_shell_reader)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_shell_writer)->Unit(benchmark::kMillisecond)->MinTime(2.0);
