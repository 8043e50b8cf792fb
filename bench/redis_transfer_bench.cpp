// The Redis transfer runs beside redis-cli, in the same run, against the standalone test server
// (VELMO_TEST_REDIS_* of .test-servers/servers.env): 1,000,000 keys backed up beside
// `redis-cli --rdb` (which dumps the whole server), restored from that backup beside
// `redis-cli --pipe` sending the same RESTORE commands, and a 1,000,000-line command file
// imported beside `redis-cli --pipe` of the same file. Ratios are Velmo's time over the peer's.

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "read_compare.h"
#include "redis_bench_server.h"
#include "transfer/redis/backup_file.h"
#include "transfer/redis/command_import.h"

namespace {

namespace tr = velmo::transfer::redis;
using velmo::db::redis::CommandWords;
using velmo::db::redis::driver::RedisDriver;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kSource = 10;
constexpr std::uint32_t kTarget = 11;
constexpr int kKeys = 1'000'000;

struct Counters {
    std::atomic<std::uint64_t> done{0}, total{0}, found{0};
    tr::RunCounters refs() { return {done, total, found}; }
};

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string env(const char* name) {
    return velmo::bench::env(name);
}

std::string cli(const std::string& arguments) {
    return fmt::format("export REDISCLI_AUTH={}; redis-cli --no-auth-warning -h {} -p {} {}",
                       velmo::bench::shell_word(env("VELMO_TEST_REDIS_PASSWORD")),
                       env("VELMO_TEST_REDIS_HOST"), env("VELMO_TEST_REDIS_PORT"), arguments);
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

std::filesystem::path scratch(const std::string& name) {
    return std::filesystem::temp_directory_path() /
           fmt::format("velmo-bench-{}-{}", ::getpid(), name);
}

std::string resp(const std::vector<std::string>& args) {
    std::string out = fmt::format("*{}\r\n", args.size());
    for (const auto& a : args) out += fmt::format("${}\r\n{}\r\n", a.size(), a);
    return out;
}

void BM_RedisBackupAndRestoreBesideRedisCli(benchmark::State& state) {
    auto driver = velmo::bench::open_redis_driver(0);
    if (!driver || !keys_ready(*driver)) {
        state.SkipWithError("Redis test server not reachable (source servers.env)");
        return;
    }
    const auto backup_path = scratch("backup.redisdump");
    const auto rdb_path = scratch("dump.rdb");
    const auto pipe_path = scratch("restore.resp");
    double backup_s = 0, rdb_s = 0, restore_s = 0, pipe_s = 0;
    for (auto _ : state) {
        auto output = velmo::transfer::TempOutput::create(backup_path);
        if (!output) {
            state.SkipWithError("no temporary file");
            return;
        }
        Counters counters;
        std::atomic<bool> cancel{false};
        auto start = Clock::now();
        auto written = tr::backup(*driver, kSource, "7", *output, counters.refs(), cancel);
        if (!written || output->commit()) {
            state.SkipWithError("backup failed");
            return;
        }
        backup_s = seconds_since(start);
        start = Clock::now();
        if (std::system(cli(fmt::format("--rdb {} > /dev/null 2>&1", rdb_path.string())).c_str()) !=
            0) {
            state.SkipWithError("redis-cli --rdb failed");
            return;
        }
        rdb_s = seconds_since(start);

        if (!run(*driver, kTarget, {{"FLUSHDB"}})) return;
        std::ifstream in(backup_path, std::ios::binary);
        start = Clock::now();
        auto restored = tr::restore(*driver, kTarget, in, false, counters.refs(), cancel);
        restore_s = seconds_since(start);
        if (!restored || *restored != kKeys) {
            state.SkipWithError("restore failed");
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
                out << resp({"RESTORE", *tr::decode_base64(json["key"].get<std::string>()), "0",
                             *tr::decode_base64(json["dump"].get<std::string>())});
            }
        }
        if (!run(*driver, kTarget, {{"FLUSHDB"}})) return;
        start = Clock::now();
        if (std::system(
                cli(fmt::format("--pipe < {} > /dev/null 2>&1", pipe_path.string())).c_str()) !=
            0) {
            state.SkipWithError("redis-cli --pipe failed");
            return;
        }
        pipe_s = seconds_since(start);
        (void)run(*driver, kTarget, {{"FLUSHDB"}});
    }
    for (const auto& p : {backup_path, rdb_path, pipe_path}) std::filesystem::remove(p);
    state.counters["backup_keys_per_s"] = kKeys / backup_s;
    state.counters["backup_ratio"] = backup_s / rdb_s;
    state.counters["restore_keys_per_s"] = kKeys / restore_s;
    state.counters["restore_ratio"] = restore_s / pipe_s;
    std::printf(
        "backup of %d keys: velmo %.2f s (%.0f keys/s), redis-cli --rdb %.2f s, velmo / peer "
        "%.2f\n",
        kKeys, backup_s, kKeys / backup_s, rdb_s, backup_s / rdb_s);
    std::printf(
        "restore of %d keys: velmo %.2f s (%.0f keys/s), redis-cli --pipe %.2f s, velmo / peer "
        "%.2f\n",
        kKeys, restore_s, kKeys / restore_s, pipe_s, restore_s / pipe_s);
}

void BM_RedisImportBesideRedisCliPipe(benchmark::State& state) {
    auto driver = velmo::bench::open_redis_driver(0);
    if (!driver) {
        state.SkipWithError("Redis test server not reachable (source servers.env)");
        return;
    }
    const auto path = scratch("import.redis");
    const auto pipe_path = scratch("import.pipe");
    {
        std::ofstream out(path, std::ios::binary);
        for (int i = 0; i < kKeys; ++i)
            out << fmt::format("SET \"bench:import:{}\" value{}\n", i, i % 97);
    }
    {
        std::ofstream out(pipe_path, std::ios::binary);
        out << "SELECT " << kTarget << "\n" << std::ifstream(path, std::ios::binary).rdbuf();
    }
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        if (!run(*driver, kTarget, {{"FLUSHDB"}})) return;
        auto start = Clock::now();
        std::ifstream in(path, std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        auto commands = tr::parse_command_file(text);
        Counters counters;
        std::atomic<bool> cancel{false};
        auto summary =
            commands ? tr::import_commands(*driver, kTarget, *commands, counters.refs(), cancel)
                     : tr::RunResult<tr::ImportSummary>(
                           std::unexpected(tr::TransferRunError::failed("")));
        ours = seconds_since(start);
        if (!summary || summary->succeeded != kKeys) {
            state.SkipWithError("import failed");
            return;
        }
        if (!run(*driver, kTarget, {{"FLUSHDB"}})) return;
        start = Clock::now();
        if (std::system(
                cli(fmt::format("--pipe < {} > /dev/null 2>&1", pipe_path.string())).c_str()) !=
            0) {
            state.SkipWithError("redis-cli --pipe failed");
            return;
        }
        theirs = seconds_since(start);
        (void)run(*driver, kTarget, {{"FLUSHDB"}});
    }
    std::filesystem::remove(path);
    std::filesystem::remove(pipe_path);
    state.counters["velmo_s"] = ours;
    state.counters["redis_cli_pipe_s"] = theirs;
    state.counters["ratio"] = ours / theirs;
    std::printf("import of %d lines: velmo %.2f s, redis-cli --pipe %.2f s, velmo / peer %.2f\n",
                kKeys, ours, theirs, ours / theirs);
}

BENCHMARK(BM_RedisBackupAndRestoreBesideRedisCli)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_RedisImportBesideRedisCliPipe)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
