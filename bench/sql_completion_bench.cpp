// Completion at the end of a 5,000-line script on a schema of 2,000 tables whose columns are
// cached: milliseconds per request (aim: under 20 ms). The peer is SQLite's own catalogue read of
// the same schema (what every request would cost without the engine's caches).

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "db/sql/completion/provider.h"
#include "db/sqlite/sqlite_driver.h"

namespace {

namespace completion = velmo::db::sql::completion;

constexpr int kTables = 2000;
constexpr int kLines = 5000;

struct Fixture {
    std::filesystem::path path;
    std::shared_ptr<completion::CompletionEngine> engine;
    std::string script;

    Fixture() {
        path = std::filesystem::temp_directory_path() /
               ("velmo-completion-bench-" + std::to_string(getpid()) + ".db");
        std::filesystem::remove(path);
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        std::string ddl = "BEGIN;";
        for (int t = 0; t < kTables; ++t) {
            ddl += "CREATE TABLE t" + std::to_string(t) + " (id INTEGER PRIMARY KEY";
            for (int c = 0; c < 12; ++c) ddl += ", c" + std::to_string(c) + " TEXT";
            if (t > 0) ddl += ", parent_id INTEGER REFERENCES t" + std::to_string(t - 1) + "(id)";
            ddl += ");";
        }
        ddl += "COMMIT;";
        sqlite3_exec(db, ddl.c_str(), nullptr, nullptr, nullptr);
        sqlite3_close(db);
        auto driver = velmo::db::sqlite::SqliteDriver::create(path.string());
        engine = std::make_shared<completion::CompletionEngine>(nullptr);
        engine->set_target(*driver, "bench", "main");
        for (int line = 0; line < kLines - 1; ++line)
            script +=
                "SELECT id, c1, c2 FROM t" + std::to_string(line % kTables) + " WHERE c3 = 'x';\n";
    }
    ~Fixture() { std::filesystem::remove(path); }

    std::size_t run(const std::string& text) {
        auto request = completion::prepare_request(*engine, text, text.size());
        if (!request) return 0;
        return completion::provider_complete(*engine, *request).size();
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// One request at the end of the script followed by `tail`, after a first request has read what
// it needs from the catalogue.
void measure_request(benchmark::State& state, const std::string& tail) {
    auto& f = fixture();
    const std::string text = f.script + tail;
    f.run(text);
    std::size_t items = 0;
    for (auto _ : state) items = f.run(text);
    state.counters["items"] = static_cast<double>(items);
}

void BM_CompletionColumnsAfterQualifier(benchmark::State& state) {
    measure_request(state, "SELECT * FROM t1999 a JOIN t5 b ON a.id = b.id WHERE a.");
}
BENCHMARK(BM_CompletionColumnsAfterQualifier)->Unit(benchmark::kMillisecond);

void BM_CompletionTablesAfterFrom(benchmark::State& state) {
    measure_request(state, "SELECT * FROM t19");
}
BENCHMARK(BM_CompletionTablesAfterFrom)->Unit(benchmark::kMillisecond);

void BM_CompletionJoinAlongKeys(benchmark::State& state) {
    measure_request(state, "SELECT * FROM t100 o JOIN ");
}
BENCHMARK(BM_CompletionJoinAlongKeys)->Unit(benchmark::kMillisecond);

// The peer: SQLite reading the names and columns of the same schema itself.
void BM_PeerSqliteCatalogueRead(benchmark::State& state) {
    auto& f = fixture();
    sqlite3* db = nullptr;
    sqlite3_open_v2(f.path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    for (auto _ : state) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(
            db,
            "SELECT m.name, p.name FROM sqlite_schema m, pragma_table_info(m.name) p "
            "WHERE m.type = 'table'",
            -1, &statement, nullptr);
        std::size_t rows = 0;
        while (sqlite3_step(statement) == SQLITE_ROW) ++rows;
        sqlite3_finalize(statement);
        benchmark::DoNotOptimize(rows);
    }
    sqlite3_close(db);
}
BENCHMARK(BM_PeerSqliteCatalogueRead)->Unit(benchmark::kMillisecond);

}  // namespace
