// Splitter throughput over a generated 50 MB script of mixed statements.

#include <benchmark/benchmark.h>

#include <string>

#include "db/sql_split/splitter.h"

namespace {

using velmo::db::sql_split::split_statements;

// Repeats whole pieces until the text is at least `size` bytes, so it never ends inside a
// statement and may run slightly past `size`.
std::string mixed_script(std::uint8_t dialect, std::size_t size) {
    // Semicolons, dashes and doubled quotes sit inside strings, comments and a quoted name here,
    // so cutting at each `;` would give wrong statements.
    const std::string pieces[] = {
        "INSERT INTO orders (id, customer, note, amount) VALUES (42, 'Ann O''Neil', 'paid; "
        "shipped', 19.90);\n",
        "UPDATE orders SET note = 'late -- really', amount = amount * 1.1 WHERE id IN (SELECT id "
        "FROM late);\n",
        "-- nightly clean-up; keep the last 30 days\nDELETE FROM audit_log WHERE created < now() - "
        "30;\n",
        "SELECT o.id, c.name /* the buyer; never null */ FROM orders o JOIN customers c ON c.id = "
        "o.customer;\n",
        "CREATE TABLE IF NOT EXISTS t_archive (id bigint PRIMARY KEY, payload text, \"weird;name\" "
        "int);\n",
        "INSERT INTO texts VALUES ('\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E; caf\xC3\xA9', "
        "'multi-byte text');\n",
    };
    const std::string dollar =
        "CREATE FUNCTION f() RETURNS int AS $body$ BEGIN RETURN 1; END $body$ LANGUAGE plpgsql;\n";
    std::string script;
    // The slack holds the last round's overshoot, a piece plus any extra, without a reallocation.
    script.reserve(size + 256);
    std::size_t i = 0;
    while (script.size() < size) {
        script += pieces[i % 6];
        // 7 shares no factor with the 6 pieces, so the function follows each in turn: i = 0, 7, 14
        // lands after pieces 0, 1, 2.
        if (dialect == 1 && i % 7 == 0) script += dollar;
        if (dialect == 5 && i % 5 == 0) script += "GO\n";
        ++i;
    }
    return script;
}

void split_script(benchmark::State& state, std::uint8_t dialect) {
    // Built before the timed loop, so only splitting is measured.
    const std::string script = mixed_script(dialect, 50u * 1024 * 1024);
    std::size_t statements = 0;
    for (auto _ : state) {
        // `result` dies inside the loop, so freeing it counts towards the time.
        const auto result = split_statements(dialect, script, ";", true);
        statements = result.statements.size();
        benchmark::DoNotOptimize(result.statements.data());
    }
    // Total bytes over every iteration, from which the library derives bytes per second.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * script.size()));
    state.counters["statements"] = static_cast<double>(statements);
}

void BM_split_postgres(benchmark::State& state) {
    split_script(state, 1);
}
void BM_split_mysql(benchmark::State& state) {
    // Dialect 0 gets neither extra, only the six shared pieces.
    split_script(state, 0);
}
void BM_split_sqlserver(benchmark::State& state) {
    split_script(state, 5);
}

}  // namespace

BENCHMARK(BM_split_postgres)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_split_mysql)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_split_sqlserver)->Unit(benchmark::kMillisecond);
