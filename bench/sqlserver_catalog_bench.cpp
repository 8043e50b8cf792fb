// describe_table and list_relations over the 200 tables of the TDS test server's schema "bench":
// round trips and time, beside one set-based catalogue script run through FreeTDS tsql in the same
// run. The round trips are counted from the server's own log of what it received.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "db/sqlserver/driver.h"
#include "servers/test_servers.h"
#include "tsql_peer.h"

namespace {

using namespace velmo::db;

const char* const set_based_script =
    "SELECT o.name, c.name, TYPE_NAME(c.system_type_id), c.max_length, c.is_nullable, CAST(0 AS "
    "bit) FROM "
    "sys.all_columns c JOIN sys.objects o ON o.object_id = c.object_id JOIN sys.schemas s ON "
    "s.schema_id = "
    "o.schema_id WHERE s.name = N'bench' AND o.type = 'U' ORDER BY o.name, c.column_id";

sqlserver::ConnectParams params_for(const velmo::test_servers::TdsServer& s,
                                    const std::string& database) {
    sqlserver::ConnectParams p;
    p.host = s.host;
    p.port = static_cast<std::uint16_t>(s.port);
    p.database = database;
    p.credential = sqlserver::SqlLogin{s.user, s.password};
    p.tls = sqlserver::TlsMode::Disabled;  // in the clear, as tsql reads the same server
    return p;
}

// Requests the server logged for the database.
std::size_t logged(sqlserver::SqlServerDriver& driver) {
    auto log = driver.execute(std::nullopt, "velmo log", driver::RunOptions::kNoRowLimit);
    return log && log->first_rows() ? log->first_rows()->row_count() : 0;
}

template <typename Work>
void measure(benchmark::State& state, const char* label, Work work) {
    auto s = velmo::test_servers::tds();
    if (!s) {
        state.SkipWithError(s.error().c_str());
        return;
    }
    const std::string database = s->database + "_bench_" + label + "_" + std::to_string(::getpid());
    auto driver = sqlserver::SqlServerDriver::connect(params_for(*s, database));
    if (!driver) {
        state.SkipWithError(driver.error().display().c_str());
        return;
    }
    double ours = 0;
    std::size_t trips = 0;
    for (auto _ : state) {
        const std::size_t before = logged(**driver);
        const auto start = std::chrono::steady_clock::now();
        if (!work(**driver)) state.SkipWithError("the catalogue call failed");
        ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        trips = logged(**driver) - before - 1;  // less the first log request itself
    }
    const double theirs =
        velmo::bench::seconds_of(velmo::bench::tsql_command(*s, set_based_script, database));
    state.counters["round_trips"] = static_cast<double>(trips);
    state.counters["ms"] = ours * 1000;
    state.counters["tsql_script_ms"] = theirs > 0 ? theirs * 1000 : 0;
    state.counters["ratio_vs_tsql"] = theirs > 0 ? ours / theirs : 0;
}

void BM_DescribeEveryTable(benchmark::State& state) {
    measure(state, "describe", [](sqlserver::SqlServerDriver& d) {
        auto tables = d.list_tables("bench");
        if (!tables || tables->size() != 200) return false;
        for (const auto& t : *tables)
            if (!d.describe_table("bench", t)) return false;
        return true;
    });
}
BENCHMARK(BM_DescribeEveryTable)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ListRelations(benchmark::State& state) {
    measure(state, "relations", [](sqlserver::SqlServerDriver& d) {
        auto relations = d.list_relations("bench");
        return relations && relations->relations.size() == 200;
    });
}
BENCHMARK(BM_ListRelations)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
