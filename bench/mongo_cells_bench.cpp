// Documents into grid cells and fields inferred from a sample, beside libbson turning the same
// documents into relaxed Extended JSON (the client library's own reading of every value).
// No server takes part: this is the client's own work on 10,000 documents of 10 fields.

#include <benchmark/benchmark.h>
#include <bson/bson.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "db/mongo/field_inference.h"
#include "db/mongo/session/method_outcome.h"

namespace {

using velmo::db::mongo::Document;

std::vector<Document> sample_documents(std::size_t count) {
    std::vector<Document> documents;
    documents.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        Document d;
        bson_t* doc = d.get();
        bson_oid_t oid;
        bson_oid_init(&oid, nullptr);
        BSON_APPEND_OID(doc, "_id", &oid);
        BSON_APPEND_UTF8(doc, "name", ("customer " + std::to_string(i)).c_str());
        BSON_APPEND_INT32(doc, "age", static_cast<int>(i % 90));
        BSON_APPEND_DOUBLE(doc, "balance", static_cast<double>(i) * 1.25);
        BSON_APPEND_BOOL(doc, "active", i % 2 == 0);
        BSON_APPEND_DATE_TIME(doc, "created", 1700000000000 + static_cast<std::int64_t>(i) * 1000);
        BSON_APPEND_UTF8(doc, "email", ("c" + std::to_string(i) + "@example.com").c_str());
        BSON_APPEND_INT64(doc, "visits", static_cast<std::int64_t>(i) * 17);
        bson_t tags;
        BSON_APPEND_ARRAY_BEGIN(doc, "tags", &tags);
        BSON_APPEND_UTF8(&tags, "0", "a");
        BSON_APPEND_UTF8(&tags, "1", "b");
        bson_append_array_end(doc, &tags);
        bson_t address;
        BSON_APPEND_DOCUMENT_BEGIN(doc, "address", &address);
        BSON_APPEND_UTF8(&address, "city", "Lyon");
        BSON_APPEND_INT32(&address, "zip", 69001);
        bson_append_document_end(doc, &address);
        documents.push_back(std::move(d));
    }
    return documents;
}

double time_of(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

void BM_DocumentsToCellsBesideLibbsonJson(benchmark::State& state) {
    const auto documents = sample_documents(10'000);
    double ours = 0;
    double theirs = 0;
    for (auto _ : state) {
        ours = time_of([&] {
            auto rows = velmo::db::mongo::session::documents_result(documents, documents.size(),
                                                                    std::nullopt);
            benchmark::DoNotOptimize(rows.row_count());
        });
        theirs = time_of([&] {
            std::size_t bytes = 0;
            for (const auto& document : documents) {
                char* text = bson_as_relaxed_extended_json(document.get(), nullptr);
                bytes += std::char_traits<char>::length(text);
                bson_free(text);
            }
            benchmark::DoNotOptimize(bytes);
        });
    }
    state.counters["velmo_ms"] = ours;
    state.counters["libbson_json_ms"] = theirs;
    state.counters["ratio"] = ours / theirs;
}
BENCHMARK(BM_DocumentsToCellsBesideLibbsonJson)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_FieldInferenceOf200Documents(benchmark::State& state) {
    const auto documents = sample_documents(200);
    for (auto _ : state) {
        benchmark::DoNotOptimize(velmo::db::mongo::infer_fields(documents));
    }
}
BENCHMARK(BM_FieldInferenceOf200Documents)->Unit(benchmark::kMicrosecond);

}  // namespace
