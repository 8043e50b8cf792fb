// ClickHouse's TLS modes through the connection manager: plain HTTP for "disabled" and
// "preferred", HTTPS with the TLS configuration's verifier for the others.

#include "engine_wiring/wired_manager.h"
#include "servers/test_servers.h"
#include "storage/secrets.h"

namespace velmo::engine_wiring::testing {
namespace {

using storage::DbKind;
using storage::SecretKind;
using storage::SslMode;

// Starts each case from a new record filled from the same server, so cases differ only in port,
// host and TLS settings.
class ClickHouseTls : public WiredManagerTest {
  protected:
    // "ok plain", "ok encrypted" or "open failed: <why>".
    std::string open(const test_servers::ClickHouseServer& ch, int port, std::string host,
                     storage::SslConfig ssl) {
        // The count goes up before use, giving "ch-tls-1" to "ch-tls-9" for the nine cases.
        // Nothing here disconnects, so a distinct id keeps a case apart from the connections
        // opened before it.
        auto r = record("ch-tls-" + std::to_string(++count_), DbKind::ClickHouse);
        r.host = std::move(host);
        r.port = static_cast<std::uint16_t>(port);
        r.user = ch.user;
        r.database = ch.database;
        r.ssl = std::move(ssl);
        // Has to come before the open, which logs in with it.
        store_password(r, ch.password);
        return open_outcome(r);
    }

  private:
    int count_ = 0;
};

TEST_F(ClickHouseTls, EachModeSpeaksTheSchemeAndChecksItPromises) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    const std::filesystem::path ca = ch.ca_file;
    // Exists but holds no certificate, so a mode that loads it fails as in the last row. Disabled
    // and Required still open when given it, which shows they don't depend on it.
    const auto empty_ca = folder / "empty-ca.crt";
    storage::testing::write_file(empty_ca, "");
    struct Case {
        std::string_view what;
        int port;
        std::string host;
        storage::SslConfig ssl;
        std::string outcome;  // a prefix
    };
    const Case cases[] = {
        {"preferred is plain HTTP",
         ch.port,
         "127.0.0.1",
         {SslMode::Preferred, {}, {}, {}},
         "ok plain"},
        {"preferred never tries HTTPS",
         ch.https_port,
         "127.0.0.1",
         {SslMode::Preferred, {}, {}, {}},
         "open failed: "},
        {"disabled reads no file",
         ch.port,
         "127.0.0.1",
         {SslMode::Disabled, empty_ca, {}, {}},
         "ok plain"},
        {"required encrypts without checks",
         ch.https_port,
         "127.0.0.1",
         {SslMode::Required, empty_ca, {}, {}},
         "ok encrypted"},
        {"verify_ca ignores the name",
         ch.https_port,
         "127.0.0.2",
         {SslMode::VerifyCa, ca, {}, {}},
         "ok encrypted"},
        {"verify_identity by name",
         ch.https_port,
         "localhost",
         {SslMode::VerifyIdentity, ca, {}, {}},
         "ok encrypted"},
        {"verify_identity refuses another name",
         ch.https_port,
         "127.0.0.2",
         {SslMode::VerifyIdentity, ca, {}, {}},
         "open failed: "},
        {"the public roots refuse the test CA",
         ch.https_port,
         "localhost",
         {SslMode::VerifyIdentity, {}, {}, {}},
         "open failed: "},
        {"a CA file without certificates is named",
         ch.https_port,
         "localhost",
         {SslMode::VerifyCa, empty_ca, {}, {}},
         "open failed: Connection failed: No PEM certificate in " + empty_ca.string()},
    };
    for (const auto& c : cases) {
        const std::string outcome = open(ch, c.port, c.host, c.ssl);
        // Compares only the start, as most failing rows leave the reason open; the last one spells
        // it out up to the file's path. A mismatch doesn't stop the remaining rows.
        EXPECT_TRUE(outcome.starts_with(c.outcome)) << c.what << ": " << outcome;
    }
}

}  // namespace
}  // namespace velmo::engine_wiring::testing
