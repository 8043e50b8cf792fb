// The Redis transfer runs beside redis-cli against the standalone test server (VELMO_TEST_REDIS_*
// of .test-servers/servers.env). Both sides are whole processes started for each run (connect, the
// work, exit), alternated five times in one run (who goes first alternating too); Velmo's side is
// this program started again with --side. A backup of 1,000,000 keys beside redis-cli reading the
// same keys: their names (in one KEYS reply, as this redis-cli's SCAN walk takes no COUNT and
// would ask for 10 a time where Velmo asks for 500), sorted and made distinct, then DUMP and PTTL
// of each key sent through `--pipe` (which reads every reply but writes none, where Velmo writes
// its file); that backup restored beside `redis-cli --pipe` sending the same RESTORE commands; and
// a 1,000,000-line command file imported beside `redis-cli --pipe` of the same file. The target
// database is emptied, untimed, before each restore and import. Ratios are Velmo's time over the
// peer's.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "read_compare.h"
#include "redis_bench_server.h"
#include "support/redis_databases.h"
#include "transfer/redis/backup_file.h"
#include "transfer/redis/command_import.h"

namespace {

namespace tr = velmo::transfer::redis;
using velmo::bench::shell_word;
using velmo::bench::side_command;
using velmo::db::redis::CommandWords;
using velmo::db::redis::driver::RedisDriver;

constexpr std::uint32_t kSource = 10;
constexpr std::uint32_t kTarget = velmo::test::redis_db::kBenchTransferTarget;
constexpr int kKeys = 1'000'000;

struct Counters {
    std::atomic<std::uint64_t> done{0}, total{0}, found{0};
    tr::RunCounters refs() { return {done, total, found}; }
};

std::string env(const char* name) {
    return velmo::bench::env(name);
}

// The password travels in REDISCLI_AUTH, never on the command line.
std::vector<std::string> cli_env() {
    return {"REDISCLI_AUTH=" + env("VELMO_TEST_REDIS_PASSWORD")};
}

std::string cli(const std::string& arguments) {
    return fmt::format("redis-cli --no-auth-warning -h {} -p {} {}", env("VELMO_TEST_REDIS_HOST"),
                       env("VELMO_TEST_REDIS_PORT"), arguments);
}

bool run(RedisDriver& driver, std::uint32_t db, const std::vector<CommandWords>& commands) {
    return driver.run_pipeline(db, commands).has_value();
}

bool keys_ready(RedisDriver& driver) {
    auto size = driver.run_pipeline(kSource, {{"DBSIZE"}});
    if (!size) return false;
    if (const auto* n = std::get_if<velmo::db::redis::RedisReply::Integer>(&(*size)[0].value);
        n && n->value == kKeys)
        return true;
    if (!run(driver, kSource, {{"FLUSHDB"}})) return false;
    std::vector<CommandWords> batch;
    for (int i = 0; i < kKeys; ++i) {
        batch.push_back({"SET", fmt::format("bench:transfer:{}", i), "value"});
        if (batch.size() == 1000) {
            if (!run(driver, kSource, batch)) return false;
            batch.clear();
        }
    }
    return true;
}

std::string resp(const std::vector<std::string>& args) {
    std::string out = fmt::format("*{}\r\n", args.size());
    for (const auto& a : args) out += fmt::format("${}\r\n{}\r\n", a.size(), a);
    return out;
}

// Velmo's sides, each on a connection of its own; 0 when the work was done.
int velmo_backup(RedisDriver& driver, const std::string& target) {
    auto output = velmo::transfer::TempOutput::create(target);
    if (!output) return 1;
    Counters counters;
    const std::atomic<bool> cancel{false};
    auto written = tr::backup(driver, kSource, "7", *output, counters.refs(), cancel);
    return written && *written == kKeys && !output->commit() ? 0 : 1;
}

int velmo_restore(RedisDriver& driver, const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    Counters counters;
    const std::atomic<bool> cancel{false};
    auto restored = tr::restore(driver, kTarget, in, false, counters.refs(), cancel);
    return restored && *restored == kKeys ? 0 : 1;
}

int velmo_import(RedisDriver& driver, const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    auto commands = tr::parse_command_file(text);
    if (!commands) return 1;
    Counters counters;
    const std::atomic<bool> cancel{false};
    auto summary = tr::import_commands(driver, kTarget, *commands, counters.refs(), cancel);
    return summary && summary->succeeded == kKeys ? 0 : 1;
}

void BM_RedisBackupBesideRedisCli(benchmark::State& state) {
    auto driver = velmo::bench::open_redis_driver(0);
    if (!driver || !keys_ready(*driver)) {
        state.SkipWithError("Redis test server not reachable (source servers.env)");
        return;
    }
    const velmo::bench::RunFolder folder;
    const std::string backup = (folder.path() / "backup.redisdump").string();
    const std::string peer =
        cli(fmt::format("-n {} --raw KEYS '*'", kSource)) +
        " | LC_ALL=C sort -u | awk 'BEGIN { print \"SELECT " + std::to_string(kSource) +
        "\" } { print \"DUMP \" $0; print \"PTTL \" $0 }' | " + cli("--pipe > /dev/null");
    velmo::bench::compare_processes(state, kKeys, side_command({"backup", backup}), peer,
                                    cli_env());
}

void BM_RedisRestoreBesideRedisCliPipe(benchmark::State& state) {
    auto driver = velmo::bench::open_redis_driver(0);
    if (!driver || !keys_ready(*driver)) {
        state.SkipWithError("Redis test server not reachable (source servers.env)");
        return;
    }
    const velmo::bench::RunFolder folder;
    const auto backup_path = folder.path() / "backup.redisdump";
    const auto pipe_path = folder.path() / "restore.resp";
    if (velmo_backup(*driver, backup_path.string()) != 0) {
        state.SkipWithError("backup failed");
        return;
    }
    // The peer sends the same RESTORE commands, prepared beforehand.
    {
        std::ifstream lines(backup_path, std::ios::binary);
        std::ofstream out(pipe_path, std::ios::binary);
        std::string line;
        std::getline(lines, line);
        out << resp({"SELECT", std::to_string(kTarget)});
        while (std::getline(lines, line)) {
            const auto json = nlohmann::json::parse(line);
            const auto key = tr::decode_base64(json["key"].get<std::string>());
            const auto dump = tr::decode_base64(json["dump"].get<std::string>());
            if (!key || !dump) {
                state.SkipWithError("the backup does not read back");
                return;
            }
            out << resp({"RESTORE", *key, "0", *dump});
        }
    }
    velmo::bench::compare_processes(
        state, kKeys, side_command({"restore", backup_path.string()}),
        cli("--pipe < " + shell_word(pipe_path.string()) + " > /dev/null 2>&1"), cli_env(),
        [&] { return run(*driver, kTarget, {{"FLUSHDB"}}); });
    (void)run(*driver, kTarget, {{"FLUSHDB"}});
}

void BM_RedisImportBesideRedisCliPipe(benchmark::State& state) {
    auto driver = velmo::bench::open_redis_driver(0);
    if (!driver) {
        state.SkipWithError("Redis test server not reachable (source servers.env)");
        return;
    }
    const velmo::bench::RunFolder folder;
    const auto path = folder.path() / "import.redis";
    const auto pipe_path = folder.path() / "import.pipe";
    {
        std::ofstream out(path, std::ios::binary);
        for (int i = 0; i < kKeys; ++i)
            out << fmt::format("SET \"bench:import:{}\" value{}\n", i, i % 97);
    }
    {
        std::ofstream out(pipe_path, std::ios::binary);
        out << "SELECT " << kTarget << "\n" << std::ifstream(path, std::ios::binary).rdbuf();
    }
    velmo::bench::compare_processes(
        state, kKeys, side_command({"import", path.string()}),
        cli("--pipe < " + shell_word(pipe_path.string()) + " > /dev/null 2>&1"), cli_env(),
        [&] { return run(*driver, kTarget, {{"FLUSHDB"}}); });
    (void)run(*driver, kTarget, {{"FLUSHDB"}});
}

BENCHMARK(BM_RedisBackupBesideRedisCli)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_RedisRestoreBesideRedisCliPipe)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(BM_RedisImportBesideRedisCliPipe)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

// With --side backup TARGET, restore FILE or import FILE, one run of that work as Velmo's side.
int main(int argc, char** argv) {
    return velmo::bench::bench_main(argc, argv, [](const std::vector<std::string>& args) {
        if (args.size() != 2) return 2;
        auto driver = velmo::bench::open_redis_driver(0);
        if (!driver) return 1;
        if (args[0] == "backup") return velmo_backup(*driver, args[1]);
        if (args[0] == "restore") return velmo_restore(*driver, args[1]);
        if (args[0] == "import") return velmo_import(*driver, args[1]);
        return 2;
    });
}
