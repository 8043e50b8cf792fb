// Documents into grid cells and fields inferred from a sample, beside libbson turning the same
// documents into relaxed Extended JSON (the client library's own reading of every value, in a
// plain program on the same library). No server takes part: this is the client's own work on
// 10,000 documents of 10 fields. Both sides of the pair are this program started again with
// --side: it builds the documents, runs ten passes of its work and exits; they alternate in one
// run, each beside its own run of no pass, so the passes alone are timed too.

#include <benchmark/benchmark.h>
#include <bson/bson.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "db/mongo/field_inference.h"
#include "db/mongo/session/method_outcome.h"
#include "read_compare.h"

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

constexpr std::size_t kDocuments = 10'000;
constexpr int kPasses = 10;

// One side: the documents built, then `passes` passes of `work`: "cells" (the grid's cells of
// them) or "json" (libbson's relaxed Extended JSON of each); what was made is counted and
// printed, so no pass is left out. 0 when the work is known.
int cells_side(const std::string& work, int passes) {
    const auto documents = sample_documents(kDocuments);
    std::size_t made = 0;
    for (int pass = 0; pass < passes; ++pass) {
        if (work == "cells") {
            made += velmo::db::mongo::session::documents_result(documents, documents.size(),
                                                                std::nullopt)
                        .row_count();
        } else if (work == "json") {
            for (const auto& document : documents) {
                char* text = bson_as_relaxed_extended_json(document.get(), nullptr);
                made += std::char_traits<char>::length(text);
                bson_free(text);
            }
        } else {
            return 2;
        }
    }
    std::printf("%zu\n", made);
    return 0;
}

void BM_DocumentsToCellsBesideLibbsonJson(benchmark::State& state) {
    using velmo::bench::side_command;
    const auto side = [](const std::string& work, int passes) {
        return side_command({work, std::to_string(passes)});
    };
    velmo::bench::compare_whole(state, static_cast<double>(kDocuments) * kPasses,
                                {side("cells", kPasses), side("cells", 0)},
                                {side("json", kPasses), side("json", 0)});
    const double ours = state.counters["velmo_work_s"], theirs = state.counters["client_work_s"];
    state.counters["velmo_ms"] = ours * 1e3 / kPasses;
    state.counters["libbson_json_ms"] = theirs * 1e3 / kPasses;
    std::printf("10,000 documents a pass: cells %.2f ms, libbson relaxed JSON %.2f ms\n",
                ours * 1e3 / kPasses, theirs * 1e3 / kPasses);
}
BENCHMARK(BM_DocumentsToCellsBesideLibbsonJson)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_FieldInferenceOf200Documents(benchmark::State& state) {
    const auto documents = sample_documents(200);
    for (auto _ : state) {
        benchmark::DoNotOptimize(velmo::db::mongo::infer_fields(documents));
    }
}
BENCHMARK(BM_FieldInferenceOf200Documents)->Unit(benchmark::kMicrosecond);

}  // namespace

// With --side WORK PASSES, one side of the pair.
int main(int argc, char** argv) {
    return velmo::bench::bench_main(argc, argv, [](const std::vector<std::string>& args) {
        return args.size() == 2 ? cells_side(args[0], std::atoi(args[1].c_str())) : 2;
    });
}
