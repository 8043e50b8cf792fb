// Decoding 1,000,000 rows x 10 mixed columns that the TDS test server replays from a pre-encoded
// answer, beside FreeTDS tsql reading the same answer; and signing in (in the clear and with
// everything encrypted), beside tsql. Both sides are whole processes started for each run: sign
// in, run the batch, print every row as text to /dev/null, exit. They alternate five times in one
// run (who goes first alternating too), the read beside each side's run of "select 1" as its
// empty run. Velmo's side is this program started again with --side. Every ratio is Velmo's time
// over tsql's.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "pernock/client.h"
#include "read_compare.h"
#include "servers/test_servers.h"
#include "tsql_peer.h"

namespace {

using namespace velmo::pernock;
constexpr int kRows = 1'000'000;
const std::string kBatch = "select " + std::to_string(kRows) + " bench rows";
const std::string kOne = "select 1";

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

// Everything encrypted and the certificate checked against the test CA alone, as tsql's "ca file"
// trusts it (the platform's roots left out: reading them costs more than the handshake).
Config tls_config_for(const velmo::test_servers::TdsServer& s) {
    Config c = config_for(s);
    c.port = static_cast<std::uint16_t>(s.tls_port);
    c.encryption = EncryptionLevel::Required;
    c.ca_certificates = {std::filesystem::path(s.ca_file)};
    c.platform_roots = false;
    return c;
}

// Velmo's side: sign in, run `batch` and print every row as tab-separated text to standard
// output, as tsql does; 0 when `rows` rows came.
int velmo_session(const Config& config, const std::string& batch, std::size_t rows) {
    auto session = Client::connect(config);
    if (!session) return 1;
    auto stream = (*session)->simple_query(batch);
    std::size_t n = 0;
    std::string line;
    while (stream) {
        auto next = stream->next_row();
        if (!next) break;
        const auto row = std::move(*next);
        if (!row) break;
        line.clear();
        for (std::size_t c = 0; c < row->data.size(); ++c) {
            if (c > 0) line += '\t';
            line += row->data[c].text();
        }
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), stdout);
        ++n;
    }
    return n == rows && std::fflush(stdout) == 0 ? 0 : 1;
}

void BM_PernockDecodeRows(benchmark::State& state) {
    auto s = velmo::test_servers::tds();
    if (!s) {
        state.SkipWithError(s.error().c_str());
        return;
    }
    {  // the server encodes the answer once, before the timed runs
        auto client = Client::connect(config_for(*s));
        if (!client) {
            state.SkipWithError(error_display(client.error()).c_str());
            return;
        }
        auto warm = (*client)->simple_query(kBatch);
        while (warm && warm->next_row().value_or(std::nullopt)) {
        }
    }
    using velmo::bench::side_command;
    using velmo::bench::tsql_command;
    velmo::bench::compare_whole(
        state, kRows * 10.0, {side_command({"read"}), side_command({"one"})},
        {tsql_command(*s, kBatch), tsql_command(*s, kOne)}, velmo::bench::tsql_env(*s));
}
BENCHMARK(BM_PernockDecodeRows)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Signing in and running "select 1", beside tsql doing the same.
void BM_PernockSignIn(benchmark::State& state) {
    auto s = velmo::test_servers::tds();
    if (!s) {
        state.SkipWithError(s.error().c_str());
        return;
    }
    velmo::bench::compare_processes(state, 1, velmo::bench::side_command({"one"}),
                                    velmo::bench::tsql_command(*s, kOne),
                                    velmo::bench::tsql_env(*s));
}
BENCHMARK(BM_PernockSignIn)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same with everything encrypted and the certificate checked against the test CA, beside
// tsql doing the same (encryption required, the CA file, the host name checked).
void BM_PernockSignInTls(benchmark::State& state) {
    auto s = velmo::test_servers::tds();
    if (!s) {
        state.SkipWithError(s.error().c_str());
        return;
    }
    const velmo::bench::RunFolder folder;
    const std::string conf = (folder.path() / "freetds.conf").string();
    if (FILE* f = std::fopen(conf.c_str(), "w")) {
        std::fprintf(f,
                     "[global]\n\tencryption = require\n\tca file = %s\n\tcheck certificate "
                     "hostname = yes\n",
                     s->ca_file.c_str());
        std::fclose(f);
    }
    velmo::bench::compare_processes(
        state, 1, velmo::bench::side_command({"one-tls"}),
        velmo::bench::tsql_command(*s, kOne, {}, s->tls_port,
                                   "FREETDSCONF=" + velmo::bench::shell_word(conf)),
        velmo::bench::tsql_env(*s));
}
BENCHMARK(BM_PernockSignInTls)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// With --side read (the million rows), one ("select 1") or one-tls (the same encrypted), one
// session as Velmo's side of a run.
int main(int argc, char** argv) {
    return velmo::bench::bench_main(argc, argv, [](const std::vector<std::string>& args) {
        if (args.size() != 1) return 2;
        auto s = velmo::test_servers::tds();
        if (!s) return 1;
        if (args[0] == "read") return velmo_session(config_for(*s), kBatch, kRows);
        if (args[0] == "one") return velmo_session(config_for(*s), kOne, 1);
        if (args[0] == "one-tls") return velmo_session(tls_config_for(*s), kOne, 1);
        return 2;
    });
}
