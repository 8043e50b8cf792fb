// Decoding 1,000,000 rows x 10 mixed columns that the TDS test server replays from a pre-encoded
// answer, beside FreeTDS tsql reading the same answer; and signing in, beside tsql. The read is a
// whole session on both sides: sign in, run the batch and print every row as text to /dev/null
// (tsql as a process of its own, which adds its start of a few milliseconds). Every ratio is
// Velmo's time over tsql's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "pernock/client.h"
#include "servers/test_servers.h"
#include "tsql_peer.h"

namespace {

using namespace velmo::pernock;
constexpr int rows = 1'000'000;
const std::string batch = "select " + std::to_string(rows) + " bench rows";

Config config_for(const velmo::test_servers::TdsServer& s) {
    Config c;
    c.host = s.host;
    c.port = static_cast<std::uint16_t>(s.port);  // the port without TLS
    c.encryption = EncryptionLevel::NotSupported;
    c.auth = AuthMethod::SqlServer;
    c.user = s.user;
    c.password = SecretText(s.password);
    c.database = s.database;
    c.packet_size = 32767;
    return c;
}

using velmo::bench::seconds_of;
using velmo::bench::tsql_command;

void BM_PernockDecodeRows(benchmark::State& state) {
    auto s = velmo::test_servers::tds();
    if (!s) {
        state.SkipWithError(s.error().c_str());
        return;
    }
    auto client = Client::connect(config_for(*s));
    if (!client) {
        state.SkipWithError(error_display(client.error()).c_str());
        return;
    }
    {  // the server encodes the answer once, before the timed runs
        auto warm = (*client)->simple_query(batch);
        while (warm && warm->next_row().value_or(std::nullopt)) {
        }
    }
    FILE* sink = std::fopen("/dev/null", "w");
    if (!sink) {
        state.SkipWithError("no /dev/null");
        return;
    }
    double ours = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto session = Client::connect(config_for(*s));
        if (!session) {
            state.SkipWithError(error_display(session.error()).c_str());
            break;
        }
        auto stream = (*session)->simple_query(batch);
        std::size_t n = 0;
        std::string line;
        while (stream) {
            auto row = stream->next_row();
            if (!row || !*row) break;
            line.clear();
            for (std::size_t c = 0; c < (*row)->data.size(); ++c) {
                if (c > 0) line += '\t';
                line += (*row)->data[c].text();
            }
            line += '\n';
            std::fwrite(line.data(), 1, line.size(), sink);
            ++n;
        }
        ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (n != rows) state.SkipWithError("short read");
    }
    std::fclose(sink);
    const double theirs = seconds_of(tsql_command(*s, batch));
    state.counters["rows_per_s"] = rows / ours;
    state.counters["tsql_rows_per_s"] = theirs > 0 ? rows / theirs : 0;
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
    std::printf(
        "1M rows, signed in, read and printed: velmo %.3f s, tsql %.3f s, velmo / tsql %.2f\n",
        ours, theirs, theirs > 0 ? ours / theirs : 0);
}
BENCHMARK(BM_PernockDecodeRows)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_PernockSignIn(benchmark::State& state) {
    auto s = velmo::test_servers::tds();
    if (!s) {
        state.SkipWithError(s.error().c_str());
        return;
    }
    const int runs = 50;
    double ours = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < runs; ++i) {
            auto client = Client::connect(config_for(*s));
            if (!client) state.SkipWithError(error_display(client.error()).c_str());
        }
        ours =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / runs;
    }
    double theirs = 0;
    for (int i = 0; i < 10; ++i) theirs += seconds_of(tsql_command(*s, "select 1")) / 10;
    state.counters["sign_in_ms"] = ours * 1000;
    state.counters["tsql_sign_in_and_query_ms"] = theirs * 1000;
    state.counters["ratio"] = ours / theirs;
}
BENCHMARK(BM_PernockSignIn)->Iterations(1)->Unit(benchmark::kMillisecond);

// Signing in with everything encrypted and the certificate checked against the test CA, beside
// tsql doing the same (encryption required, the CA file, the host name checked).
void BM_PernockSignInTls(benchmark::State& state) {
    auto s = velmo::test_servers::tds();
    if (!s) {
        state.SkipWithError(s.error().c_str());
        return;
    }
    Config c = config_for(*s);
    c.port = static_cast<std::uint16_t>(s->tls_port);
    c.encryption = velmo::pernock::EncryptionLevel::Required;
    c.ca_certificates = {std::filesystem::path(s->ca_file)};
    const int runs = 50;
    double ours = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < runs; ++i) {
            auto client = Client::connect(c);
            if (!client) state.SkipWithError(error_display(client.error()).c_str());
        }
        ours =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / runs;
    }
    const std::string conf = std::filesystem::temp_directory_path() / "velmo-bench-freetds.conf";
    if (FILE* f = std::fopen(conf.c_str(), "w")) {
        std::fprintf(f,
                     "[global]\n\tencryption = require\n\tca file = %s\n\tcheck certificate "
                     "hostname = yes\n",
                     s->ca_file.c_str());
        std::fclose(f);
    }
    double theirs = 0;
    for (int i = 0; i < 10; ++i)
        theirs +=
            seconds_of(tsql_command(*s, "select 1", {}, s->tls_port, "FREETDSCONF=" + conf)) / 10;
    state.counters["tls_sign_in_ms"] = ours * 1000;
    state.counters["tsql_tls_sign_in_and_query_ms"] = theirs * 1000;
    state.counters["ratio"] = ours / theirs;
}
BENCHMARK(BM_PernockSignInTls)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
