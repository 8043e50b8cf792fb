// The descriptions and the relation list of the 200 tables of the TDS test server's schema "bench",
// beside one set-based catalogue script run through FreeTDS tsql. Both sides are whole processes
// started for each run (sign in, read the catalogue, exit), alternated five times in one run (who
// goes first alternating too); Velmo's side is this program started again with --side. The round
// trips of one call are counted apart, untimed, from the server's own log of what it received.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "db/driver/table_descriptions.h"
#include "db/sqlserver/driver.h"
#include "read_compare.h"
#include "servers/test_servers.h"
#include "tsql_peer.h"

namespace {

using namespace velmo::db;
using Work = std::function<bool(sqlserver::SqlServerDriver&)>;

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
    p.database = database;
    p.credential = sqlserver::SqlLogin{s.user, s.password};
    // Only the sign-in encrypted (the driver never sends it in the clear), as tsql is set to.
    p.port = static_cast<std::uint16_t>(s.tls_port);
    p.tls = sqlserver::TlsMode::Disabled;
    return p;
}

// Requests the server logged for the database.
std::size_t logged(sqlserver::SqlServerDriver& driver) {
    auto log = driver.execute(std::nullopt, "velmo log", driver::RunOptions::kNoRowLimit);
    return log && log->first_rows() ? log->first_rows()->row_count() : 0;
}

bool describe_every_table(sqlserver::SqlServerDriver& d, bool one_call) {
    auto tables = d.list_tables("bench");
    if (!tables || tables->size() != 200) return false;
    if (!one_call) {
        for (const auto& t : *tables)
            if (!d.describe_table("bench", t)) return false;
        return true;
    }
    auto all = driver::describe_tables(d, "bench", *tables);
    return all && std::ranges::all_of(*all, [](const auto& one) { return one.has_value(); });
}

// "describe" is the 200 names through describe_tables, the one batch of the driver extension;
// "describe_each" is 200 describe_table calls, one by one. The relation list (ER diagram, overview)
// and the whole-schema definition read the schema's batch instead: "relations".
const std::map<std::string, Work>& works() {
    static const std::map<std::string, Work> all{
        {"describe", [](sqlserver::SqlServerDriver& d) { return describe_every_table(d, true); }},
        {"describe_each",
         [](sqlserver::SqlServerDriver& d) { return describe_every_table(d, false); }},
        {"relations", [](sqlserver::SqlServerDriver& d) {
             auto relations = d.list_relations("bench");
             return relations && relations->relations.size() == 200;
         }}};
    return all;
}

// Velmo's side: sign in to `database`, do the work named `label`; 0 when it succeeded.
int velmo_side(const std::string& label, const std::string& database) {
    auto s = velmo::test_servers::tds();
    const auto work = works().find(label);
    if (!s || work == works().end()) return 2;
    auto driver = sqlserver::SqlServerDriver::connect(params_for(*s, database));
    return driver && work->second(**driver) ? 0 : 1;
}

void measure(benchmark::State& state, const std::string& label) {
    auto s = velmo::test_servers::tds();
    if (!s) {
        state.SkipWithError(s.error().c_str());
        return;
    }
    const std::string database = s->database + "_bench_" + label + "_" + std::to_string(::getpid());
    {  // one call in this process, untimed, for its round trips
        auto driver = sqlserver::SqlServerDriver::connect(params_for(*s, database));
        if (!driver) {
            state.SkipWithError(driver.error().display().c_str());
            return;
        }
        const std::size_t before = logged(**driver);
        if (!works().at(label)(**driver)) {
            state.SkipWithError("the catalogue call failed");
            return;
        }
        // less the first log request itself
        state.counters["round_trips"] = static_cast<double>(logged(**driver) - before - 1);
    }
    // tsql with encryption off on the same port: the sign-in encrypted, the rest in the clear.
    const velmo::bench::RunFolder folder;
    const std::string conf = (folder.path() / "freetds.conf").string();
    if (FILE* f = std::fopen(conf.c_str(), "w")) {
        std::fputs("[global]\n\tencryption = off\n", f);
        std::fclose(f);
    }
    velmo::bench::compare_processes(
        state, 200, velmo::bench::side_command({label, database}),
        velmo::bench::tsql_command(*s, set_based_script, database, s->tls_port,
                                   "FREETDSCONF=" + velmo::bench::shell_word(conf)),
        velmo::bench::tsql_env(*s));
}

void BM_DescribeEveryTable(benchmark::State& state) {
    measure(state, "describe");
}
BENCHMARK(BM_DescribeEveryTable)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DescribeEachTable(benchmark::State& state) {
    measure(state, "describe_each");
}
BENCHMARK(BM_DescribeEachTable)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ListRelations(benchmark::State& state) {
    measure(state, "relations");
}
BENCHMARK(BM_ListRelations)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// With --side describe|describe_each|relations DATABASE, one catalogue call as Velmo's side of a
// run.
int main(int argc, char** argv) {
    return velmo::bench::bench_main(argc, argv, [](const std::vector<std::string>& args) {
        if (args.size() != 2) return 2;
        return velmo_side(args[0], args[1]);
    });
}
