// PostgreSQL's TLS modes through the connection manager against the main test server (the test
// CA's certificate), one without TLS and one whose certificate has expired.

#include <cstdlib>

#include "engine_wiring/wired_manager.h"
#include "lib/file_io.h"
#include "lib/process_file.h"
#include "servers/stored_records.h"
#include "servers/test_servers.h"
#include "servers/tls_variants.h"
#include "storage/secrets.h"

namespace velmo::engine_wiring::testing {
namespace {

using storage::DbKind;
using storage::SecretKind;
using storage::SslMode;

// Reduces each TLS case to one line of text, "ok plain", "ok encrypted" or "open failed: " with
// the reason, so that the tests can compare it by prefix, by fragment or whole.
class PostgresTls : public WiredManagerTest {
  protected:
    std::string open(const test_servers::PostgresServer& pg, int port, std::string host,
                     storage::SslConfig ssl) {
        auto r = record("pg-tls-" + std::to_string(++count_), DbKind::Postgres);
        // Must come before the assignments below, which replace the address and database it may
        // have set with those of the case.
        test_servers::point_at(r, pg);
        r.port = static_cast<std::uint16_t>(port);
        r.host = std::move(host);
        // PostgreSQL creates this database when a cluster is set up, so one record fits the main
        // server and its variants alike.
        r.database = "postgres";
        r.ssl = std::move(ssl);
        store_password(r, pg.password);
        return open_outcome(r);
    }

  private:
    // Raised before use, so the first id in a test is pg-tls-1. A new id for each open keeps one
    // case from meeting the password or pool of an earlier one.
    int count_ = 0;
};

TEST_F(PostgresTls, EveryModeAgainstServersWithoutTlsAndWithAnExpiredCertificate) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    VELMO_REQUIRE_SERVER(plain, test_servers::variant_port("VELMO_TEST_PG_PLAIN_PORT"));
    VELMO_REQUIRE_SERVER(expired, test_servers::variant_port("VELMO_TEST_PG_EXPIRED_PORT"));
    const std::filesystem::path ca = pg.ca_file;
    // libpq opens its roots by path at each connect: the compiled-in ones are such a file.
    const auto ca_text = lib::read_existing_file(ca);
    ASSERT_TRUE(ca_text) << ca_text.error().describe(ca);
    // Holds the same certificate text as the CA file, so the row that uses it differs from a plain
    // path only in where libpq reads the roots.
    const auto process_ca = lib::process_file("test-ca.pem", *ca_text);
    ASSERT_TRUE(process_ca);
    struct Case {
        std::string_view what;
        int port;
        std::string host;
        // The rows fill this by position: mode, CA file, client certificate, private key.
        // Reordering the fields of SslConfig would change what the rows mean.
        storage::SslConfig ssl;
        std::string outcome;  // a prefix
    };
    // Rows work in pairs that differ in one thing. At "::1" with the same CA, verify_ca connects
    // and verify_identity does not, so the name is the cause. "required" connects to the expired
    // server, so the verifying modes' refusals there come from the certificate and not from an
    // unreachable port. "disabled" is given a CA file and must still stay plain.
    const Case cases[] = {
        {"preferred goes plain without TLS",
         plain,
         "127.0.0.1",
         {SslMode::Preferred, {}, {}, {}},
         "ok plain"},
        {"preferred encrypts with TLS",
         pg.port,
         "127.0.0.1",
         {SslMode::Preferred, {}, {}, {}},
         "ok encrypted"},
        {"disabled stays plain", pg.port, "127.0.0.1", {SslMode::Disabled, ca, {}, {}}, "ok plain"},
        {"required refuses a server without TLS",
         plain,
         "127.0.0.1",
         {SslMode::Required, {}, {}, {}},
         "open failed: "},
        {"required takes an expired certificate",
         expired,
         "127.0.0.1",
         {SslMode::Required, ca, {}, {}},
         "ok encrypted"},
        {"verify_ca refuses an expired certificate",
         expired,
         "127.0.0.1",
         {SslMode::VerifyCa, ca, {}, {}},
         "open failed: "},
        {"verify_identity refuses an expired certificate",
         expired,
         "localhost",
         {SslMode::VerifyIdentity, ca, {}, {}},
         "open failed: "},
        {"verify_ca ignores the host name",
         pg.port,
         "::1",
         {SslMode::VerifyCa, ca, {}, {}},
         "ok encrypted"},
        {"verify_identity checks the host name",
         pg.port,
         "::1",
         {SslMode::VerifyIdentity, ca, {}, {}},
         "open failed: "},
        {"verify_identity takes the CA from a file of this process alone",
         pg.port,
         "localhost",
         {SslMode::VerifyIdentity, *process_ca, {}, {}},
         "ok encrypted"},
        {"the public roots refuse the test CA",
         pg.port,
         "localhost",
         {SslMode::VerifyIdentity, {}, {}, {}},
         "open failed: "},
    };
    for (const auto& c : cases) {
        const std::string outcome = open(pg, c.port, c.host, c.ssl);
        EXPECT_TRUE(outcome.starts_with(c.outcome)) << c.what << ": " << outcome;
    }
}

// libpq says "certificate verify failed" for every refused chain; the hint still names the cause.
TEST_F(PostgresTls, TheHintNamesTheRealCauseOfARefusedCertificate) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    VELMO_REQUIRE_SERVER(expired, test_servers::variant_port("VELMO_TEST_PG_EXPIRED_PORT"));
    const std::filesystem::path ca = pg.ca_file;
    // Ends at the parenthesis, so the detail that follows it is not compared.
    const std::string expired_hint = "Server certificate has expired (";
    const std::string untrusted_hint = "Server certificate is not trusted";
    const std::string mismatch_hint = "Server certificate does not match host name";
    struct Case {
        std::string_view what;
        int port;
        std::string host;
        storage::SslConfig ssl;
        std::string hint;
    };
    // Each row leaves a single thing wrong, so only one hint can be right. The expired rows name
    // the correct CA, the untrusted rows name none and fall back on roots without the test CA, and
    // the last row has a good chain but a host the certificate does not cover.
    const Case cases[] = {
        {"verify_ca, expired", expired, "127.0.0.1", {SslMode::VerifyCa, ca, {}, {}}, expired_hint},
        {"verify_identity, expired",
         expired,
         "localhost",
         {SslMode::VerifyIdentity, ca, {}, {}},
         expired_hint},
        {"verify_identity, another CA",
         pg.port,
         "localhost",
         {SslMode::VerifyIdentity, {}, {}, {}},
         untrusted_hint},
        {"verify_ca, another CA",
         pg.port,
         "127.0.0.1",
         {SslMode::VerifyCa, {}, {}, {}},
         untrusted_hint},
        {"verify_identity, another name",
         pg.port,
         "::1",
         {SslMode::VerifyIdentity, ca, {}, {}},
         mismatch_hint},
    };
    for (const auto& c : cases) {
        const std::string outcome = open(pg, c.port, c.host, c.ssl);
        // Searches the whole text because the hint stands somewhere within a longer failure
        // message.
        EXPECT_NE(outcome.find(c.hint), std::string::npos) << c.what << ": " << outcome;
    }
}

// A broken file is reported as such before anything connects, in modes that use it.
TEST_F(PostgresTls, BadFilesAreNamedBeforeConnecting) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    const auto empty_ca = folder / "empty-ca.crt";
    storage::testing::write_file(empty_ca, "");
    const auto no_key = folder / "no.key";
    storage::testing::write_file(no_key, "not a key\n");
    // Compares the complete message: a failure from the server or from libpq would read
    // differently, so equality shows that the file was checked first.
    EXPECT_EQ(open(pg, pg.port, "localhost", {SslMode::VerifyIdentity, empty_ca, {}, {}}),
              "open failed: Connection failed: No PEM certificate in " + empty_ca.string());
    // The CA's certificate serves here as a readable client certificate, which leaves the key as
    // the only bad file for the error to name.
    EXPECT_EQ(open(pg, pg.port, "127.0.0.1", {SslMode::Required, {}, pg.ca_file, no_key}),
              "open failed: Connection failed: Cannot read private key " + no_key.string() +
                  ": no items found");
    // "preferred" reads none of them.
    EXPECT_EQ(open(pg, pg.port, "127.0.0.1", {SslMode::Preferred, empty_ca, {}, no_key}),
              "ok encrypted");
}

// libpq trusts ~/.postgresql/root.crt on its own and then checks certificates even in "require":
// a file there from another CA must not turn "required" or "preferred" into a refused check.
TEST_F(PostgresTls, FilesInTheUsersPostgresqlFolderChangeNothing) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    const auto home = folder / "home";
    std::filesystem::create_directories(home / ".postgresql");
    const auto ca = std::filesystem::path(pg.ca_file);
    // Relies on untrusted.crt lying beside the CA file. It becomes the root.crt that libpq would
    // pick up by default from the home folder.
    std::filesystem::copy_file(ca.parent_path() / "untrusted.crt",
                               home / ".postgresql" / "root.crt");
    const char* old_home = std::getenv("HOME");
    // Copies the value before setenv, which may invalidate the pointer from getenv. After that
    // old_home is only tested for null, to tell an unset HOME from an empty one.
    const std::string saved = old_home ? old_home : "";
    ::setenv("HOME", home.c_str(), 1);
    // All three opens run while HOME points at the prepared folder, and their results are checked
    // only after it is put back. HOME belongs to the whole process, so a changed value would reach
    // later tests.
    const auto required = open(pg, pg.port, "127.0.0.1", {SslMode::Required, {}, {}, {}});
    const auto preferred = open(pg, pg.port, "127.0.0.1", {SslMode::Preferred, {}, {}, {}});
    // Here the record names its own CA, which must win over the root.crt in the home folder; with
    // that other root the check would fail.
    const auto verified = open(pg, pg.port, "localhost", {SslMode::VerifyIdentity, ca, {}, {}});
    if (old_home)
        ::setenv("HOME", saved.c_str(), 1);
    else
        ::unsetenv("HOME");
    EXPECT_EQ(required, "ok encrypted");
    EXPECT_EQ(preferred, "ok encrypted");
    EXPECT_EQ(verified, "ok encrypted");
}

}  // namespace
}  // namespace velmo::engine_wiring::testing
