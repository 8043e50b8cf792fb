// Every TLS mode against the MariaDB test server through the record's own TLS options: the test
// CA's certificate for localhost and 127.0.0.1, an address it does not name (::1), another CA, and
// an account that requires the client's certificate.

#include <gtest/gtest.h>

#include <filesystem>

#include "db/mysql/server/mariadb_fixture.h"
#include "lib/file_io.h"
#include "lib/process_file.h"

namespace velmo::db::mysql::testing {
namespace {

using storage::SslMode;

ConnectOptions record_options(const test_servers::MariaDbServer& server,
                              const test_servers::MariaDbAccount& account, const std::string& host,
                              const storage::SslConfig& ssl) {
    auto options = options_for(server, account, ssl.mode);
    options.client.host = host;
    options.client.ssl = storage::mysql_ssl_opts(ssl);
    return options;
}

TEST(MariaDbTlsModes, EachModeAgainstTheTestCertificate) {
    VELMO_REQUIRE_SERVER(server, test_servers::mariadb());
    const std::filesystem::path ca = server.ca_file;
    const std::filesystem::path other_ca = ca.parent_path() / "untrusted.crt";
    // Connector/C opens its CA by path: the compiled-in roots are such a file of this process.
    const auto ca_text = lib::read_existing_file(ca);
    ASSERT_TRUE(ca_text) << ca_text.error().describe(ca);
    const auto process_ca = lib::process_file("test-ca.pem", *ca_text);
    ASSERT_TRUE(process_ca);
    const storage::SslConfig client_files{SslMode::VerifyIdentity, ca, server.client_cert,
                                          server.client_key};
    struct Case {
        const char* name;
        const test_servers::MariaDbAccount& account;
        std::string host;
        storage::SslConfig ssl;
        std::string
            expected;  // "" when it connects with TLS, "plain" without; else a piece of the error
    };
    auto with = [](SslMode mode, std::optional<std::filesystem::path> ca_path) {
        return storage::SslConfig{mode, std::move(ca_path), std::nullopt, std::nullopt};
    };
    const Case cases[] = {
        {"disabled", server.native_password, "127.0.0.1", with(SslMode::Disabled, std::nullopt),
         "plain"},
        {"preferred", server.require_ssl, "127.0.0.1", with(SslMode::Preferred, other_ca), ""},
        {"required, any host", server.require_ssl, "::1", with(SslMode::Required, std::nullopt),
         ""},
        {"verify CA", server.require_ssl, "127.0.0.1", with(SslMode::VerifyCa, ca), ""},
        // The chain alone, as through an SSH tunnel where the host is this machine.
        {"verify CA, a host the certificate does not name", server.require_ssl, "::1",
         with(SslMode::VerifyCa, ca), ""},
        {"verify CA, another CA", server.require_ssl, "127.0.0.1",
         with(SslMode::VerifyCa, other_ca), "TLS/SSL error"},
        {"verify identity", server.require_ssl, "127.0.0.1", with(SslMode::VerifyIdentity, ca), ""},
        {"verify identity, the CA in a file of this process alone", server.require_ssl, "127.0.0.1",
         with(SslMode::VerifyIdentity, *process_ca), ""},
        {"verify identity, wrong host", server.require_ssl, "::1",
         with(SslMode::VerifyIdentity, ca), "TLS/SSL error"},
        {"verify identity, another CA", server.require_ssl, "127.0.0.1",
         with(SslMode::VerifyIdentity, other_ca), "TLS/SSL error"},
        {"client certificate", server.require_x509, "127.0.0.1", client_files, ""},
        {"no client certificate", server.require_x509, "127.0.0.1",
         with(SslMode::VerifyIdentity, ca), "Access denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto driver = MysqlDriver::connect(record_options(server, c.account, c.host, c.ssl));
        if (c.expected.empty() || c.expected == "plain") {
            ASSERT_TRUE(driver) << driver.error().display();
            const auto reported = (*driver)->session_tls();
            ASSERT_TRUE(reported) << reported.error().display();
            const auto& tls = *reported;
            EXPECT_EQ(tls.has_value(), c.expected.empty());
        } else {
            ASSERT_FALSE(driver);
            EXPECT_NE(driver.error().display().find(c.expected), std::string::npos)
                << driver.error().display();
        }
    }
}

}  // namespace
}  // namespace velmo::db::mysql::testing
