/*
 * Exercises client_config, which answers with an error, with an empty optional when there is
 * nothing to build, or with a finished configuration. Some tests look only at that answer: its
 * verifier, its verification level or its error text. Others pass the configuration to handshake
 * with a chosen server side and check whether the two connect. Certificates come from
 * test_certificates, while files made up for one case are written through Folder.
 */
#include "db/tls/client_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "db/tls/crypto_provider.h"
#include "db/tls/public_roots.h"
#include "servers/test_servers.h"
#include "storage/temp_folder.h"
#include "test_certificates.h"

namespace velmo::db::tls {
namespace {

using testing::handshake;
using testing::ServerSide;
using testing::test_certificates;

class Folder {
  public:
    std::filesystem::path write(const std::string& name, const std::string& text) const {
        // The stream is a temporary, destroyed at the end of this statement, so the text is
        // flushed and the file closed before the path is handed out.
        std::ofstream(temp_ / name, std::ios::binary) << text;
        return temp_ / name;
    }
    std::filesystem::path operator/(const std::string& name) const { return temp_ / name; }

  private:
    storage::testing::TempFolder temp_;
};

std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // The empty braces are the end-of-stream iterator. A file that cannot be opened gives an empty
    // string, not an error.
    return {std::istreambuf_iterator<char>(in), {}};
}

SslConfig ssl(SslMode mode, std::optional<std::filesystem::path> ca = {},
              std::optional<std::filesystem::path> cert = {},
              std::optional<std::filesystem::path> key = {}) {
    return SslConfig{mode, std::move(ca), std::move(cert), std::move(key)};
}

// Flattens the result to one string, with a marker for success, so that table rows can compare
// plain text.
std::string error_of(const SslConfig& config) {
    auto built = client_config(config);
    if (built) return "(no error)";
    return built.error().display();
}

TEST(TlsClientConfig, PreferredBuildsNothingAndReadsNoFile) {
    // None of the three paths exists, so reading any of them would turn the result into an error.
    auto built =
        client_config(ssl(SslMode::Preferred, "/missing/ca", "/missing/crt", "/missing/key"));
    ASSERT_TRUE(built) << built.error().display();
    // Two layers are checked: the outer expected holds a value, and the optional inside it is
    // empty.
    EXPECT_FALSE(built->has_value());
}

TEST(TlsClientConfig, EachModeGetsItsVerifier) {
    VELMO_REQUIRE_SERVER(certs, test_certificates());
    struct Case {
        SslMode mode;
        bool with_ca;
        std::string_view verifier;
        Verification verification;
    };
    const Case cases[] = {
        {SslMode::Disabled, true, "NoVerification", Verification::None},
        {SslMode::Required, true, "NoVerification", Verification::None},
        {SslMode::VerifyCa, true, "SkipHostname", Verification::ChainOnly},
        {SslMode::VerifyIdentity, true, "WebPkiVerifier", Verification::Full},
        {SslMode::VerifyIdentity, false, "WebPkiVerifier", Verification::Full},
    };
    for (const auto& c : cases) {
        auto built =
            client_config(ssl(c.mode, c.with_ca ? std::optional(certs.ca()) : std::nullopt));
        // A fatal failure ends the whole test, not just this row, because the lines below
        // dereference the result. The mode is cast since a scoped enum has no stream output of its
        // own.
        ASSERT_TRUE(built && built->has_value()) << static_cast<int>(c.mode);
        const auto& config = **built;
        EXPECT_EQ(config->verifier().name(), c.verifier);
        EXPECT_EQ(config->verification(), c.verification);
        // Public roots are expected only where a chain is verified and no CA was given. Of the
        // rows above only the last qualifies: no CA and Full. The Disabled row gives false already
        // because it has a CA.
        EXPECT_EQ(config->uses_public_roots(), !c.with_ca && c.verification != Verification::None);
    }
}

TEST(TlsClientConfig, HandshakesAcceptAndRefuseByMode) {
    VELMO_REQUIRE_SERVER(certs, test_certificates());
    struct Case {
        std::string_view what;
        SslMode mode;
        bool with_ca;
        std::string server_certificate;
        std::string host;
        bool connects;
        std::string_view error;  // part of the client's reason
    };
    const Case cases[] = {
        {"disabled encrypts like required", SslMode::Disabled, false, "untrusted", "localhost",
         true, ""},
        {"required takes a self-signed certificate", SslMode::Required, false, "untrusted",
         "localhost", true, ""},
        {"required takes an expired one", SslMode::Required, true, "expired", "localhost", true,
         ""},
        {"verify_ca takes another host's certificate", SslMode::VerifyCa, true, "wrong-host",
         "localhost", true, ""},
        {"verify_ca refuses an expired certificate", SslMode::VerifyCa, true, "expired",
         "localhost", false, "expired"},
        {"verify_ca refuses another CA", SslMode::VerifyCa, true, "untrusted", "localhost", false,
         "self-signed"},
        {"verify_identity by name", SslMode::VerifyIdentity, true, "server", "localhost", true, ""},
        {"verify_identity by IP address", SslMode::VerifyIdentity, true, "server", "127.0.0.1",
         true, ""},
        {"verify_identity refuses another name", SslMode::VerifyIdentity, true, "wrong-host",
         "localhost", false, "mismatch"},
        {"verify_identity refuses an address the certificate lacks", SslMode::VerifyIdentity, true,
         "server", "::1", false, "mismatch"},
        {"verify_identity refuses an expired certificate", SslMode::VerifyIdentity, true, "expired",
         "localhost", false, "expired"},
        {"public roots refuse a private CA", SslMode::VerifyIdentity, false, "server", "localhost",
         false, "local issuer"},
    };
    for (const auto& c : cases) {
        auto built =
            client_config(ssl(c.mode, c.with_ca ? std::optional(certs.ca()) : std::nullopt));
        ASSERT_TRUE(built && built->has_value()) << c.what;
        // The three stars unwrap the expected, the optional and the pointer-like handle to the
        // configuration.
        const auto outcome = handshake(certs, ***built, c.host, ServerSide{c.server_certificate});
        EXPECT_EQ(outcome.connected, c.connects) << c.what << ": " << outcome.client_error;
        // Rows that connect have an empty error text, which find would match in any string, so the
        // reason is compared only for refusals.
        if (!c.connects) {
            EXPECT_NE(outcome.client_error.find(c.error), std::string::npos)
                << c.what << ": " << outcome.client_error;
        }
    }
}

TEST(TlsClientConfig, ClientCertificateIsPresentedInEveryTlsMode) {
    VELMO_REQUIRE_SERVER(certs, test_certificates());
    for (SslMode mode : {SslMode::Required, SslMode::VerifyCa, SslMode::VerifyIdentity}) {
        auto built = client_config(ssl(mode, certs.ca(), certs.crt("client"), certs.key("client")));
        // error() may be called only when there is no value, hence the condition inside the
        // message.
        ASSERT_TRUE(built && built->has_value()) << (built ? "" : built.error().display());
        const auto outcome = handshake(certs, ***built, "localhost", ServerSide{"server", true});
        EXPECT_TRUE(outcome.connected) << outcome.client_error;
        // Connecting alone would not prove that the certificate was sent, so the server's view is
        // checked too.
        EXPECT_TRUE(outcome.server_saw_client_certificate);
    }
    // Without one, a server that asks for it refuses.
    auto bare = client_config(ssl(SslMode::VerifyIdentity, certs.ca()));
    ASSERT_TRUE(bare && bare->has_value());
    EXPECT_FALSE(handshake(certs, ***bare, "localhost", ServerSide{"server", true}).connected);
}

TEST(TlsClientConfig, FileErrorsNameTheFileInTheOrderOfTheSteps) {
    VELMO_REQUIRE_SERVER(certs, test_certificates());
    Folder folder;
    const auto no_pem = folder.write("no-pem.crt", "just text\n");
    // The PEM framing is intact but the content is no certificate, so this file gets past the
    // search for a section and fails at parsing, with another message than no_pem.
    const auto bad_der = folder.write(
        "bad-der.crt", "-----BEGIN CERTIFICATE-----\naGVsbG8=\n-----END CERTIFICATE-----\n");
    const auto no_key = folder.write("no-key.pem", file_text(certs.crt("client")));
    // The certificate comes first, so the key is found only if the reader skips sections of other
    // kinds.
    const auto cert_then_key =
        folder.write("both.pem", file_text(certs.crt("client")) + file_text(certs.key("client")));
    const auto missing = folder / "missing.pem";
    const std::string prefix = "Connection failed: ";
    struct Case {
        std::string_view what;
        SslConfig config;
        std::string error;  // empty: builds
        // Set to false where the message ends in a library's own reason, whose wording is not
        // fixed here.
        bool whole = true;  // else a prefix
    };
    // Rows with two bad files pin the order of the steps. With no_pem as CA and no_key as key, the
    // CA is reported; with no_pem as client certificate and no_key as key, the key is. So the
    // order is CA, key, client chain.
    const Case cases[] = {
        {"CA file without certificate", ssl(SslMode::VerifyCa, no_pem),
         prefix + "No PEM certificate in " + no_pem.string()},
        {"missing CA file", ssl(SslMode::VerifyIdentity, missing),
         prefix + "Cannot read certificate " + missing.string() + ": No such file or directory"},
        {"CA section that is no certificate", ssl(SslMode::VerifyCa, bad_der),
         prefix + "Invalid CA certificate " + bad_der.string() + ": ", false},
        {"required never reads the CA file", ssl(SslMode::Required, missing), ""},
        {"only a certificate", ssl(SslMode::Required, {}, certs.crt("client")),
         prefix + "Client certificate and private key must be provided together"},
        {"only a key", ssl(SslMode::VerifyIdentity, certs.ca(), {}, certs.key("client")),
         prefix + "Client certificate and private key must be provided together"},
        {"key file without a key", ssl(SslMode::Required, {}, certs.crt("client"), no_key),
         prefix + "Cannot read private key " + no_key.string() + ": no items found"},
        {"key after a certificate section",
         ssl(SslMode::Required, {}, certs.crt("client"), cert_then_key), ""},
        {"missing key file", ssl(SslMode::Required, {}, certs.crt("client"), missing),
         prefix + "Cannot read private key " + missing.string() + ": No such file or directory"},
        {"certificate file without certificate",
         ssl(SslMode::Required, {}, no_pem, certs.key("client")),
         prefix + "No PEM certificate in " + no_pem.string()},
        {"a key of another certificate",
         ssl(SslMode::Required, {}, certs.crt("client"), certs.key("server")),
         prefix + "Client certificate does not match the private key: ", false},
        {"the CA file is reported before the key",
         ssl(SslMode::VerifyCa, no_pem, certs.crt("client"), no_key),
         prefix + "No PEM certificate in " + no_pem.string()},
        {"the key is reported before the chain", ssl(SslMode::Required, {}, no_pem, no_key),
         prefix + "Cannot read private key " + no_key.string() + ": no items found"},
    };
    for (const auto& c : cases) {
        const std::string got = error_of(c.config);
        if (c.error.empty()) {
            EXPECT_EQ(got, "(no error)") << c.what;
        } else if (c.whole) {
            EXPECT_EQ(got, c.error) << c.what;
        } else {
            // The length check demands that some reason follows the prefix; a message that stops
            // at the colon fails.
            EXPECT_TRUE(got.starts_with(c.error) && got.size() > c.error.size())
                << c.what << ": " << got;
        }
    }
}

TEST(TlsClientConfig, PublicRootsAreCompiledInAndWrittenForFileClients) {
    ASSERT_GT(public_roots().size(), 100u);
    const auto file = public_roots_file();
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(file_text(file), std::string(public_roots_pem()));
    // Masks the folder's permissions down to the bits for other users, which must all be clear;
    // owner and group bits are not checked.
    EXPECT_EQ(std::filesystem::status(file.parent_path()).permissions() &
                  std::filesystem::perms::others_all,
              std::filesystem::perms::none);
    // A second call must give the same path, not write another file.
    EXPECT_EQ(public_roots_file(), file);
#ifdef __linux__
    // No folder holds it, so no end of the process leaves it behind and no one can swap it.
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // A link count of zero while stat still succeeds means that the file has no directory entry
    // and exists only through an open descriptor.
    EXPECT_EQ(info.st_nlink, 0u) << file;
#endif
}

TEST(TlsClientConfig, ProviderInstallsOnceFromManyThreads) {
    std::vector<std::thread> threads;
    // Eight threads race for the first installation. There is no assertion on the calls
    // themselves: the test relies on each one returning normally.
    for (int i = 0; i < 8; ++i) threads.emplace_back([] { ensure_crypto_provider(); });
    // Destroying a thread that was not joined would terminate the process.
    for (auto& thread : threads) thread.join();
    // One more call after the race covers the case where the provider is already in place, and the
    // build below shows that it is usable.
    ensure_crypto_provider();
    auto built = client_config(ssl(SslMode::Required));
    EXPECT_TRUE(built && built->has_value());
}

}  // namespace
}  // namespace velmo::db::tls
