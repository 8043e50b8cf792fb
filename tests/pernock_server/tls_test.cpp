// Our TDS client's TLS against the TDS test server, whose TLS the real clients have checked first:
// inside PRELOGIN packets (for the sign-in only or for everything), TDS 8.0 strict, and the checks
// of the server's certificate.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "pernock/client.h"
#include "servers/test_servers.h"

namespace velmo::pernock {
namespace {

using E = EncryptionLevel;

// The tests share one running TDS server: SetUp fetches its address, ports and CA file, config()
// turns them into a sign-in for one port and encryption level, and rows_through() signs in, reads
// a large answer and gives the outcome as one string. A test then changes only the settings it is
// about.
class PernockTls : public ::testing::Test {
  protected:
    void SetUp() override {
        VELMO_REQUIRE_SERVER(s, test_servers::tds());
        server = s;
    }
    Config config(int port, E level) const {
        Config c;
        c.host = server.host;
        c.port = static_cast<std::uint16_t>(port);
        c.user = server.user;
        c.password = SecretText(server.password);
        c.database = server.database;
        c.encryption = level;
        c.auth = AuthMethod::SqlServer;
        // The test CA comes on top of the platform's roots, which stay on unless platform_roots is
        // cleared; tests about trust empty this list first.
        c.ca_certificates = {std::filesystem::path(server.ca_file)};
        return c;
    }
    // Signs in, then runs a batch whose rows fill many packets, so that TLS records and packets
    // straddle each other.
    static std::string rows_through(const Config& c, std::unique_ptr<Client>* kept = nullptr) {
        // A failure comes back as text with its stage in front, such as "connect: ...", so a
        // comparison with "2000 rows, last row 1999" that fails also shows the cause.
        auto client = Client::connect(c);
        if (!client) return "connect: " + error_display(client.error());
        auto stream = (*client)->simple_query("select 2000 rows");
        if (!stream) return "query: " + error_display(stream.error());
        auto sets = std::move(*stream).into_results();
        if (!sets) return "rows: " + error_display(sets.error());
        // Handed over only once everything was read; after an early return *kept is left as it
        // was, which is null in the caller that passes one.
        if (kept) *kept = std::move(*client);
        // Rows count from 0, so the last of 2000 holds "row 1999" in its second column; the count
        // and the last value together show a lost tail.
        return std::to_string(sets->at(0).size()) + " rows, last " +
               sets->at(0).back().data[1].text();
    }
    test_servers::TdsServer server;
};

// What the sign-in leaves unprotected is said in the program's log, each time and only then.
TEST_F(PernockTls, AnUnprotectedSignInIsWarnedOfInTheLog) {
    constexpr const char* kClear =
        "TLS encryption is not enabled. All traffic including the login credentials are not "
        "encrypted.";
    constexpr const char* kOff =
        "Turning TLS off after a login. All traffic from here on is not encrypted.";
    constexpr const char* kTrust = "Trusting the server certificate without validation.";
    struct Case {
        const char* name;
        int port;
        E level;
        bool trust;
        std::vector<const char*> warnings;
    };
    const std::vector<Case> cases = {
        {"no encryption", server.port, E::NotSupported, false, {kClear}},
        {"sign-in only", server.tls_port, E::Off, false, {kOff}},
        {"trusted without a check", server.tls_port, E::Required, true, {kTrust}},
        {"verified", server.tls_port, E::Required, false, {}},
        {"strict", server.tls_port, E::Strict, false, {}},
    };
    for (const auto& c : cases) {
        Config config_of_case = config(c.port, c.level);
        config_of_case.trust_cert = c.trust;
        // Without the test CA, only trust_cert can let this sign-in through.
        if (c.trust) config_of_case.ca_certificates.clear();
        ::testing::internal::CaptureStderr();
        auto client = Client::connect(config_of_case);
        // The capture ends before the first assertion, since a failed ASSERT_TRUE returns from the
        // test and would leave stderr captured.
        const std::string log = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(client) << c.name << ": " << error_display(client.error());
        for (const char* warning : {kClear, kOff, kTrust}) {
            // std::find compares addresses here, not text. That works because the table and the
            // loop use the same three constants; a literal repeated in the table need not match.
            const bool wanted =
                std::find(c.warnings.begin(), c.warnings.end(), warning) != c.warnings.end();
            const auto at = log.find(warning);
            EXPECT_EQ(at != std::string::npos, wanted) << c.name << ": " << warning << "\n" << log;
            if (at != std::string::npos) {
                EXPECT_NE(log.rfind("WARN", at), std::string::npos) << c.name << "\n" << log;
            }
        }
    }
}

// Pairs of client level and server port that work. Each signs in, reads the 2000 rows and then
// compares what the session reports about its encryption.
TEST_F(PernockTls, EachEncryptionLevelMeetsEachServerAnswer) {
    struct Case {
        const char* name;
        int port;
        E level;
        // The state after the sign-in: with sign-in-only TLS the connection has gone back to clear
        // by then, so false is expected although TLS was used.
        bool encrypted;
        const char* tls_version;
    };
    // The same E::Off gives two outcomes: clear traffic on tls_port, but TLS throughout on
    // forced_port, where the server's demand wins. TLS inside PRELOGIN packets reports 1.2, strict
    // reports 1.3.
    const Case cases[] = {
        {"no encryption, server supports none", server.port, E::NotSupported, false, ""},
        {"sign-in only", server.tls_port, E::Off, false, ""},
        {"never encrypt, server would", server.tls_port, E::NotSupported, false, ""},
        {"on", server.tls_port, E::On, true, "TLSv1.2"},
        {"required", server.tls_port, E::Required, true, "TLSv1.2"},
        {"sign-in only asked, server requires: everything", server.forced_port, E::Off, true,
         "TLSv1.2"},
        {"required of a server that requires it", server.forced_port, E::Required, true, "TLSv1.2"},
        {"strict", server.tls_port, E::Strict, true, "TLSv1.3"},
        {"strict, server that requires encryption", server.forced_port, E::Strict, true, "TLSv1.3"},
    };
    for (const auto& c : cases) {
        std::unique_ptr<Client> client;
        EXPECT_EQ(rows_through(config(c.port, c.level), &client), "2000 rows, last row 1999")
            << c.name;
        // The comparison above has already failed; going on spares a null dereference and lets the
        // other cases run.
        if (!client) continue;
        EXPECT_EQ(client->session().encrypted, c.encrypted) << c.name;
        EXPECT_EQ(client->session().tls_version, c.tls_version) << c.name;
    }
}

TEST_F(PernockTls, LevelsThatCannotMeetTheServerFailWithoutSigningIn) {
    struct Case {
        const char* name;
        int port;
        E level;
        // Protocol where the client itself turns down the server's answer, Io where the other side
        // hangs up during the attempt.
        TdsError::Variant variant;
        const char* text;
    };
    const Case cases[] = {
        {"required of a server without encryption", server.port, E::Required,
         TdsError::Variant::Protocol, "Server does not allow the requested encryption level."},
        // The sign-in goes into TLS or nowhere: the plain server reads the ClientHello as a bad
        // packet and hangs up.
        {"sign-in only asked, server supports none", server.port, E::Off, TdsError::Variant::Io,
         ""},
        // A client that never encrypts still tries TLS when the server wants it; this one has
        // already hung up.
        {"never encrypt, server requires it", server.forced_port, E::NotSupported,
         TdsError::Variant::Io, ""},
        // The plain server reads the ClientHello as a bad packet and hangs up.
        {"strict towards a server without TLS", server.port, E::Strict, TdsError::Variant::Io, ""},
    };
    for (const auto& c : cases) {
        auto cfg = config(c.port, c.level);
        // Five seconds at most, so a server that neither answers nor hangs up cannot hold up the
        // run.
        cfg.handshake_timeout = Millis(5000);
        auto client = Client::connect(cfg);
        ASSERT_FALSE(client) << c.name;
        EXPECT_EQ(client.error().variant, c.variant)
            << c.name << ": " << error_display(client.error());
        EXPECT_NE(error_display(client.error()).find(c.text), std::string::npos)
            << c.name << ": " << error_display(client.error());
    }
}

// Three faulty certificates against three levels, from sign-in-only TLS to strict: each of the
// nine sign-ins has to be refused by the check, and each server is then accepted once the check is
// off.
TEST_F(PernockTls, TheServerCertificateIsCheckedWhateverTheLevel) {
    struct Case {
        const char* name;
        int port;
        // The reason as it stands in the message, between the fixed opening and the advice, as in
        // "...handshake: certificate has expired. To connect anyway you can: ".
        const char* fault;
    };
    const Case cases[] = {
        {"wrong host", server.wrong_host_port, "IP address mismatch"},
        {"self-signed", server.untrusted_port, "self-signed certificate"},
        {"expired", server.expired_port, "certificate has expired"},
    };
    for (const auto& c : cases) {
        for (const E level : {E::Off, E::Required, E::Strict}) {
            auto client = Client::connect(config(c.port, level));  // host 127.0.0.1
            ASSERT_FALSE(client) << c.name;
            const auto& e = client.error();
            EXPECT_EQ(e.variant, TdsError::Variant::Tls) << c.name << ": " << error_display(e);
            EXPECT_TRUE(e.message.starts_with(
                std::string("the server's certificate was rejected during the TLS handshake: ") +
                c.fault + ". To connect anyway you can: "))
                << c.name << ": " << e.message;
        }
        // Without any check the same server is accepted.
        auto trusting = config(c.port, E::Required);
        trusting.ca_certificates.clear();
        trusting.trust_cert = true;
        EXPECT_EQ(rows_through(trusting), "2000 rows, last row 1999") << c.name;
    }
}

TEST_F(PernockTls, TheNameCheckedIsTheHostOrTheConfiguredServerName) {
    // The certificate names localhost and 127.0.0.1.
    for (const char* host : {"localhost", "127.0.0.1"}) {
        auto c = config(server.tls_port, E::Required);
        c.host = host;
        EXPECT_EQ(rows_through(c), "2000 rows, last row 1999") << host;
    }
    auto named = config(server.wrong_host_port, E::Required);
    // This server's certificate is for elsewhere.invalid; the connection still goes to the
    // configured host, and only the name checked changes.
    named.tls_server_name = "elsewhere.invalid";
    EXPECT_EQ(rows_through(named), "2000 rows, last row 1999");
    auto other = config(server.tls_port, E::Required);
    // The other way round: the certificate fits the host, but the configured name takes its place
    // in the check.
    other.tls_server_name = "elsewhere.invalid";
    auto refused = Client::connect(other);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message.find(": hostname mismatch."), std::string::npos)
        << refused.error().message;
    // A name that is no DNS name fails before any TLS byte; unchecked, a placeholder stands in.
    auto blank = config(server.tls_port, E::Required);
    blank.tls_server_name = "not a host";
    auto invalid = Client::connect(blank);
    ASSERT_FALSE(invalid);
    EXPECT_EQ(error_display(invalid.error()), "Error forming TLS connection: invalid dns name");
    blank.ca_certificates.clear();
    blank.trust_cert = true;
    EXPECT_EQ(rows_through(blank), "2000 rows, last row 1999");
}

TEST_F(PernockTls, TheTestCaIsTrustedBesideOrInsteadOfThePlatformRoots) {
    auto only_ca = config(server.tls_port, E::Required);
    only_ca.platform_roots = false;
    EXPECT_EQ(rows_through(only_ca), "2000 rows, last row 1999");
    // The platform's roots alone do not know the test CA.
    auto platform = config(server.tls_port, E::Required);
    platform.ca_certificates.clear();
    auto rejected = Client::connect(platform);
    ASSERT_FALSE(rejected);
    EXPECT_EQ(rejected.error().variant, TdsError::Variant::Tls) << error_display(rejected.error());
    // Nothing to trust at all.
    platform.platform_roots = false;
    // platform now has neither CA files nor platform roots, so there is no root to start a check
    // with. This ends as an I/O error, unlike the certificate refused above, which is a Tls error.
    auto nothing = Client::connect(platform);
    ASSERT_FALSE(nothing);
    EXPECT_EQ(error_display(nothing.error()),
              "An error occurred during the attempt of performing I/O: no usable CA certificates "
              "found in the platform trust store");
    // A CA file that is not there stops the connection before any TLS byte.
    auto missing = config(server.tls_port, E::Required);
    missing.ca_certificates = {std::filesystem::path("/nonexistent/ca.pem")};
    auto unread = Client::connect(missing);
    ASSERT_FALSE(unread);
    EXPECT_TRUE(
        unread.error().message.starts_with("Could not read certificate /nonexistent/ca.pem: "))
        << unread.error().message;
}

// The platform's store is read at each sign-in: a root added to it, or taken from it, counts from
// the next connection on.
TEST_F(PernockTls, ThePlatformStoreIsReadAtEachSignIn) {
    const char* saved = std::getenv("SSL_CERT_FILE");
    // A copy, because setenv may invalidate what getenv returned. Afterwards saved only tells
    // whether the variable was set at all.
    const std::string restore = saved ? saved : "";
    const auto store = std::filesystem::path(::testing::TempDir()) / "velmo-platform-roots.pem";
    const auto write_store = [&](const std::filesystem::path& from) {
        std::filesystem::copy_file(from, store, std::filesystem::copy_options::overwrite_existing);
    };
    // A readable certificate that did not sign the one on tls_port, so the store has content but
    // cannot vouch for that server.
    const auto untrusted = std::filesystem::path(server.ca_file).parent_path() / "untrusted.crt";
    ::setenv("SSL_CERT_FILE", store.c_str(), 1);
    auto platform = config(server.tls_port, E::Required);
    platform.ca_certificates.clear();
    write_store(untrusted);
    EXPECT_FALSE(Client::connect(platform));
    write_store(server.ca_file);
    EXPECT_EQ(rows_through(platform), "2000 rows, last row 1999");
    // Taking the root away again shows a real second read; a cache that only gained roots would
    // still accept the server.
    write_store(untrusted);
    EXPECT_FALSE(Client::connect(platform));
    // The checks above are EXPECT, not ASSERT, so a failed one still gets here and the variable
    // does not leak into later tests.
    if (saved)
        ::setenv("SSL_CERT_FILE", restore.c_str(), 1);
    else
        ::unsetenv("SSL_CERT_FILE");
    std::filesystem::remove(store);
}

TEST_F(PernockTls, AttentionAndInterruptWorkInsideTls) {
    for (const E level : {E::Required, E::Strict}) {
        auto client = Client::connect(config(server.tls_port, level));
        ASSERT_TRUE(client) << error_display(client.error());
        {
            // The stream is dropped without being read to its end, so the attention meets an
            // answer that is still open.
            auto stream = (*client)->simple_query("stall more rows");
            ASSERT_TRUE(stream);
            auto row = stream->next_row();
            ASSERT_TRUE(row && *row);
        }
        auto cancelled = (*client)->send_attention();
        EXPECT_TRUE(cancelled) << error_display(cancelled.error());
        // interrupt() comes from a second thread because simple_query("stall") blocks this one;
        // the 200 ms let it get into its wait first.
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            (*client)->interrupt();
        });
        auto slow = (*client)->simple_query("stall");
        // Joined before any ASSERT: returning with a joinable std::thread would end the program,
        // and the lambda uses client by reference.
        stopper.join();
        ASSERT_FALSE(slow);
        EXPECT_EQ(slow.error().io_kind, IoKind::Interrupted) << error_display(slow.error());
        // The interrupted connection must still serve the next query.
        auto next = (*client)->simple_query("select 1");
        ASSERT_TRUE(next) << error_display(next.error());
        auto sets = std::move(*next).into_results();
        ASSERT_TRUE(sets) << error_display(sets.error());
        EXPECT_EQ((*sets)[0][0].data[0].text(), "1");
    }
}

TEST_F(PernockTls, RpcAndTheSmallestPacketSizeInsideTls) {
    auto c = config(server.tls_port, E::Required);
    c.packet_size = 512;
    auto client = Client::connect(c);
    ASSERT_TRUE(client) << error_display(client.error());
    EXPECT_EQ((*client)->packet_size(), 512u);
    // 3000 characters take at least six packets of 512 bytes (five hold only 2560), so the request
    // and the echo are both split.
    const std::string long_text(3000, 'x');
    auto stream = (*client)->query("select echo", {i32_value(7), text_value(long_text)});
    ASSERT_TRUE(stream) << error_display(stream.error());
    auto sets = std::move(*stream).into_results();
    ASSERT_TRUE(sets) << error_display(sets.error());
    ASSERT_FALSE(sets->empty());
    const auto& row = sets->at(0).at(0).data;
    // Counted from the end, as the echoed parameters are the last two columns, whatever comes
    // before them.
    EXPECT_EQ(row.at(row.size() - 2).text(), "7");
    EXPECT_EQ(row.back().text(), long_text);
}

}  // namespace
}  // namespace velmo::pernock
