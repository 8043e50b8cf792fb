// The Redis overview's load beside the server's own client, in the same run, on the standalone
// test server (VELMO_TEST_REDIS_* of .test-servers/servers.env): on a database of 100,000 keys of
// five types, the overview's whole load (version, INFO, the database list and the 1,000-key
// sample with type, TTL, length, memory and encoding of each key). Both sides are whole processes
// alternating who goes first: Velmo's is this program started again with --side overview (start,
// connect, the load, exit); the peer sends the same commands through redis-cli: INFO everything
// (which holds the version), CONFIG GET databases and INFO keyspace, the first 1,000 names of SCAN
// at Velmo's COUNT 500 (in a script the server runs: `--scan` has no count here and would take a
// round trip for every ten names), and TYPE, PTTL, the length, MEMORY USAGE and OBJECT ENCODING
// of each through `--pipe`.
// The target is under 1 s for the load; the ratio is Velmo's time over the peer's. The sample
// alone is timed apart in this process, against no peer.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "read_compare.h"
#include "redis_bench_server.h"
#include "redis_view_bench.h"
#include "support/redis_databases.h"
#include "ui/redis/overview/overview_data.h"
#include "ui_pair.h"

namespace {

using velmo::bench::Clock;
using velmo::bench::seconds_since;
using velmo::db::redis::CommandWords;
namespace overview = velmo::ui::redis::overview;

// A database of its own: the transfer tests empty 12, and a run would wipe theirs.
constexpr std::uint32_t kDb = velmo::test::redis_db::kBenchOverview;
constexpr int kKeys = 100'000;

bool fill(velmo::db::redis::KvDriver& driver) {
    auto size = driver.run_pipeline(kDb, {{"DBSIZE"}});
    if (!size) return false;
    if (const auto* n = std::get_if<velmo::db::redis::RedisReply::Integer>(&(*size)[0].value);
        n && n->value == kKeys) {
        return true;
    }
    if (!driver.run_pipeline(kDb, {{"FLUSHDB"}})) return false;
    std::vector<CommandWords> batch;
    for (int i = 0; i < kKeys; ++i) {
        const auto key = fmt::format("bench:overview:{}", i);
        switch (i % 5) {
            case 0:
                batch.push_back({"SET", key, std::string(static_cast<std::size_t>(i % 200), 'v')});
                break;
            case 1:
                batch.push_back({"HSET", key, "a", "1", "b", "2"});
                break;
            case 2:
                batch.push_back({"RPUSH", key, "x", "y", "z"});
                break;
            case 3:
                batch.push_back({"SADD", key, "m1", "m2"});
                break;
            default:
                batch.push_back({"ZADD", key, "1", "a", "2", "b"});
                break;
        }
        if (batch.size() == 1000 || i + 1 == kKeys) {
            if (!driver.run_pipeline(kDb, batch)) return false;
            batch.clear();
        }
    }
    return true;
}

// Velmo's side: a new connection and the overview's whole load; 0 when the sample held 1,000 keys.
int overview_side() {
    auto driver = velmo::bench::open_redis_driver(0);
    if (!driver) return 1;
    const auto data = overview::collect_data(*driver, kDb);
    const auto* keys = std::get_if<std::vector<overview::SampledKey>>(&data.sample);
    return keys && keys->size() == overview::kSampleLimit ? 0 : 1;
}

// The peer's names: SCAN pages of `ARGV[1]` names until `ARGV[2]` have come, as the overview
// asks for them, in one call.
constexpr const char* kSampleScan = R"(local names, cursor = {}, "0"
repeat
  local page = redis.call("SCAN", cursor, "COUNT", ARGV[1])
  cursor = page[1]
  for _, name in ipairs(page[2]) do names[#names + 1] = name end
until cursor == "0" or #names >= tonumber(ARGV[2])
return names
)";

// The peer's script: the overview's commands through redis-cli, the names from `scan` (a file
// of kSampleScan). The length command follows the type, which the fill gives each key by its
// number.
std::string peer_script(const std::string& scan) {
    const auto cli = velmo::bench::redis_cli_words(kDb);
    return fmt::format(
        "{{ printf 'INFO everything\\nCONFIG GET databases\\nINFO keyspace\\n'\n"
        "  {0} --eval {2} , {3} {1} | head -n {1} | awk '{{\n"
        "    split($0, part, \":\"); kind = part[3] % 5\n"
        "    length_of = kind == 0 ? \"STRLEN\" : kind == 1 ? \"HLEN\" : kind == 2 ? \"LLEN\" :"
        " kind == 3 ? \"SCARD\" : \"ZCARD\"\n"
        "    print \"TYPE \" $0; print \"PTTL \" $0; print length_of \" \" $0\n"
        "    print \"MEMORY USAGE \" $0; print \"OBJECT ENCODING \" $0 }}'\n"
        "}} | {0} --pipe > /dev/null\n",
        cli, overview::kSampleLimit, velmo::bench::shell_word(scan), overview::kScanCount);
}

void BM_OverviewSampleBesideMemkeys(benchmark::State& state) {
    auto driver = velmo::bench::open_redis_driver(0);
    if (!driver || !fill(*driver)) {
        state.SkipWithError("Redis test server not reachable (source servers.env)");
        return;
    }
    const velmo::bench::RunFolder folder;
    const auto scan = folder.path() / "sample.lua";
    std::ofstream(scan) << kSampleScan;
    const auto script = folder.path() / "overview.sh";
    std::ofstream(script) << peer_script(scan.string());
    velmo::bench::run_pair(
        state,
        fmt::format("overview of a {}-key database (target under 1000 ms) / redis-cli", kKeys),
        velmo::bench::side_command({"overview"}),
        "bash " + velmo::bench::shell_word(script.string()),
        {"REDISCLI_AUTH=" + velmo::bench::env("VELMO_TEST_REDIS_PASSWORD")});
    // The sample alone, on a connection already open: its part of the load.
    std::vector<double> sample;
    for (int run = 0; run < velmo::bench::kRuns; ++run) {
        const auto start = Clock::now();
        if (!overview::sample_keys(*driver, kDb)) {
            state.SkipWithError("the sample failed");
            return;
        }
        sample.push_back(seconds_since(start));
    }
    const double s = velmo::bench::median(sample);
    state.counters["sample_ms"] = s * 1e3;
    std::printf("sample of 1,000 keys alone: %.1f ms (median of %d); load %s\n", s * 1e3,
                velmo::bench::kRuns, velmo::bench::load_average().c_str());
}

BENCHMARK(BM_OverviewSampleBesideMemkeys)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

// With --side overview, one run of Velmo's side: the overview's load on a new connection.
int main(int argc, char** argv) {
    return velmo::bench::bench_main(argc, argv, [](const std::vector<std::string>& args) {
        return args.size() == 1 && args[0] == "overview" ? overview_side() : 2;
    });
}
