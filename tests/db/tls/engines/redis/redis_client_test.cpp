// The Redis and Valkey client settings by TLS mode, and connections with them to the test
// servers: the Redis server's TLS port and the Redis and Valkey servers that ask for a client
// certificate of the test CA.

#include "db/tls/engines/redis_client.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "db/redis/driver/redis_driver.h"
#include "servers/test_servers.h"
#include "servers/tls_variants.h"
#include "storage/tls_hints.h"

namespace velmo::db::tls {
namespace {

// The host is the server's own; a test that checks certificate names overwrites it afterwards with
// the name it wants compared.
RedisEndpoint endpoint_at(const test_servers::RedisServer& s, int port, SslConfig ssl) {
    RedisEndpoint endpoint;
    endpoint.host = s.host;
    endpoint.port = static_cast<std::uint16_t>(port);
    endpoint.password = s.password;
    endpoint.ssl = std::move(ssl);
    endpoint.connect_timeout = std::chrono::seconds(5);
    return endpoint;
}

// "ok" after a PING, or the failure's text.
std::string ping(const RedisEndpoint& endpoint) {
    // Each stage that fails returns its own text, from building the settings to the reply, so a
    // caller compares with "ok" and gets the reason in the failure message otherwise.
    auto config = redis_connection_info(endpoint);
    if (!config) return config.error().display();
    auto driver = redis::driver::RedisDriver::connect(*config);
    if (!driver) return driver.error().display();
    // A server that answers over plain text must not count as "ok", so the state is checked before
    // the command is sent.
    if ((*driver)->tls_state() != redis::TlsState::Encrypted) return "not encrypted";
    auto pong = (*driver)->run_pipeline(0, {{"PING"}});
    return pong ? "ok" : pong.error().display();
}

// The CA path in every case names a file that does not exist, which turns it into a probe: a mode
// that opens the file fails with the system's text, and a mode that has no use for it still yields
// options. Required, for example, comes back enabled with both checks off and no root
// certificates.
TEST(RedisTlsSettings, ModesMapOntoTheClientsChecks) {
    struct Case {
        SslMode mode;
        bool enabled, verify_peer, verify_host, reads_ca;
    };
    const Case cases[] = {
        {SslMode::Preferred, false, false, false, false},
        {SslMode::Disabled, false, false, false, false},
        {SslMode::Required, true, false, false, false},
        {SslMode::VerifyCa, true, true, false, true},
        {SslMode::VerifyIdentity, true, true, true, true},
    };
    const std::filesystem::path missing = "/nonexistent/velmo/ca.crt";
    for (const auto& c : cases) {
        auto options = redis_tls_options(SslConfig{c.mode, missing, {}, {}});
        if (c.reads_ca) {
            ASSERT_FALSE(options) << static_cast<int>(c.mode);
            EXPECT_EQ(options.error().display(), "Connection failed: Cannot read " +
                                                     missing.string() +
                                                     ": No such file or directory");
            // There are no options to compare after a failure.
            continue;
        }
        ASSERT_TRUE(options) << options.error().display();
        EXPECT_EQ(options->enabled, c.enabled);
        EXPECT_EQ(options->verify_peer, c.verify_peer);
        EXPECT_EQ(options->verify_host, c.verify_host);
        // The path was given but not used, so no root certificates may turn up in the options.
        EXPECT_FALSE(options->root_pem);
    }
}

TEST(RedisTlsSettings, SignInTextsAndClusterSeeds) {
    RedisEndpoint endpoint;
    endpoint.user = "";
    endpoint.password = "";
    auto config = redis_connection_info(endpoint);
    ASSERT_TRUE(config);
    EXPECT_FALSE(config->user);
    EXPECT_FALSE(config->password);

    // The seeds come from the second argument, and an empty list is refused before there is any
    // deployment to look at.
    auto no_seeds = redis_cluster_client(endpoint, {});
    ASSERT_FALSE(no_seeds);
    EXPECT_EQ(no_seeds.error().display(), "Connection failed: No cluster seed node");
    auto cluster = redis_cluster_client(endpoint, {{"n1", 7000}, {"n2", 7001}});
    ASSERT_TRUE(cluster);
    // `deployment` is a variant; a list of seeds has to select its cluster alternative.
    ASSERT_TRUE(std::holds_alternative<redis::driver::Cluster>(cluster->deployment));

    // A key without its certificate is refused whether or not the mode checks the server. The
    // message is about the pair and not about a file that cannot be read, so the pair is checked
    // before the key file matters.
    for (SslMode mode : {SslMode::Required, SslMode::VerifyIdentity}) {
        endpoint.ssl = SslConfig{mode, {}, {}, "/some/client.key"};
        auto half = redis_connection_info(endpoint);
        ASSERT_FALSE(half);
        EXPECT_EQ(
            half.error().display(),
            "Connection failed: Client certificate and private key must be provided together");
    }
}

TEST(RedisTlsConnect, ModesAgainstTheTlsPort) {
    VELMO_REQUIRE_SERVER(s, test_servers::redis());
    VELMO_REQUIRE_SERVER(tls_port, test_servers::variant_port("VELMO_TEST_REDIS_TLS_PORT"));
    VELMO_REQUIRE_SERVER(ca_file, test_servers::variant_file("VELMO_TEST_REDIS_CA_FILE"));
    // "required" never opens its CA file, so a missing one does not matter.
    EXPECT_EQ(ping(endpoint_at(s, tls_port, {SslMode::Required, "/nonexistent/ca.crt", {}, {}})),
              "ok");
    // VerifyIdentity compares the host name, so the endpoint has to use one that the certificate
    // carries.
    auto by_name = endpoint_at(s, tls_port, {SslMode::VerifyIdentity, ca_file, {}, {}});
    by_name.host = "localhost";
    EXPECT_EQ(ping(by_name), "ok");
    EXPECT_EQ(ping(endpoint_at(s, tls_port, {SslMode::VerifyCa, ca_file, {}, {}})), "ok");
    // The client's default roots do not hold the test CA.
    EXPECT_NE(ping(endpoint_at(s, tls_port, {SslMode::VerifyCa, {}, {}, {}})), "ok");
    // A name the certificate lacks that still leads to 127.0.0.1, where the server listens ("127.1"
    // is that address to the resolver, but no address to a certificate check; this machine's own
    // name leads to 127.0.1.1 on an installed Debian): the failure says so, and the hint names it.
    auto by_other_name = endpoint_at(s, tls_port, {SslMode::VerifyIdentity, ca_file, {}, {}});
    by_other_name.host = "127.1";
    // Kept in a variable because the hint is worked out from this very text; had the connection
    // succeeded, it would be "ok".
    const std::string mismatch = ping(by_other_name);
    EXPECT_EQ(storage::ssl_failure_hint(mismatch, SslMode::VerifyIdentity),
              std::optional<std::string>(
                  "Server certificate does not match host name: switch to Verify CA mode"))
        << mismatch;
}

// The endpoints take their host and password from the main Redis server and change only the port,
// so the servers on both ports have to accept that password.
TEST(RedisTlsConnect, ServersThatAskForAClientCertificate) {
    VELMO_REQUIRE_SERVER(s, test_servers::redis());
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());  // the client certificate's paths
    VELMO_REQUIRE_SERVER(redis_port,
                         test_servers::variant_port("VELMO_TEST_REDIS_CLIENT_CERT_PORT"));
    VELMO_REQUIRE_SERVER(valkey_port,
                         test_servers::variant_port("VELMO_TEST_VALKEY_CLIENT_CERT_PORT"));
    for (int port : {redis_port, valkey_port}) {
        // Names the port in a failure, which tells the Redis server from the Valkey one.
        SCOPED_TRACE(port);
        auto with_cert = endpoint_at(
            s, port, {SslMode::VerifyIdentity, maria.ca_file, maria.client_cert, maria.client_key});
        with_cert.host = "localhost";
        EXPECT_EQ(ping(with_cert), "ok");
        // Required without a CA file does not check the server's certificate, yet the client's own
        // must still be presented.
        EXPECT_EQ(ping(endpoint_at(s, port,
                                   {SslMode::Required, {}, maria.client_cert, maria.client_key})),
                  "ok");
        // Differs from the connection above only in the missing client certificate, so the
        // server's demand for one is what fails it.
        EXPECT_NE(ping(endpoint_at(s, port, {SslMode::Required, {}, {}, {}})), "ok");
    }
}

// The connection speaks RESP2 and announces no library name or version.
TEST(RedisTlsConnect, ANodeSpeaksResp2AndAnnouncesNothing) {
    VELMO_REQUIRE_SERVER(s, test_servers::redis());
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    VELMO_REQUIRE_SERVER(valkey_port,
                         test_servers::variant_port("VELMO_TEST_VALKEY_CLIENT_CERT_PORT"));
    auto config = redis_connection_info(endpoint_at(
        s, valkey_port, {SslMode::VerifyCa, maria.ca_file, maria.client_cert, maria.client_key}));
    ASSERT_TRUE(config) << config.error().display();
    // Opens the client's connection directly, with the settings the driver derives from the same
    // configuration, so that the raw reply can be read.
    auto connection = redis::client::Connection::open(redis::driver::connect_info(*config),
                                                      std::chrono::seconds(5));
    ASSERT_TRUE(connection) << connection.error().text;
    // CLIENT INFO returns the server's own view of this connection as fields of the form
    // name=value separated by spaces.
    auto info = (*connection)->command({"CLIENT", "INFO"});
    ASSERT_TRUE(info);
    // Points into `info`, which must outlive it; a reply of another kind gives null.
    const auto* text = std::get_if<redis::RedisReply::Bulk>(&info->value);
    ASSERT_NE(text, nullptr);
    EXPECT_NE(text->bytes.find(" resp=2 "), std::string::npos) << text->bytes;
    // The space straight after the equals sign matches only an empty value: " lib-name=abc " would
    // not be found. It also needs another field to follow, which holds for the next check too.
    EXPECT_NE(text->bytes.find(" lib-name= "), std::string::npos) << text->bytes;
    EXPECT_NE(text->bytes.find(" lib-ver= "), std::string::npos) << text->bytes;
}

}  // namespace
}  // namespace velmo::db::tls
