#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "db/redis/driver/redis_driver.h"
#include "servers/test_servers.h"
#include "test_support.h"

namespace velmo::db::redis::driver {
namespace {

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct TlsServer {
    EndpointConfig endpoint;
    std::string ca_file;
};

std::expected<TlsServer, std::string> tls_server(const test_servers::RedisServer& s) {
    const char* port = std::getenv("VELMO_TEST_REDIS_TLS_PORT");
    const char* ca = std::getenv("VELMO_TEST_REDIS_CA_FILE");
    if (!port || !ca)
        return std::unexpected("VELMO_TEST_REDIS_TLS_PORT or VELMO_TEST_REDIS_CA_FILE is not set");
    auto parsed = test_servers::parse_port("VELMO_TEST_REDIS_TLS_PORT", port);
    if (!parsed) return std::unexpected(parsed.error());
    TlsServer server{standalone_endpoint(s), ca};
    server.endpoint.port = static_cast<std::uint16_t>(*parsed);
    server.endpoint.tls.enabled = true;
    return server;
}

TEST(RedisTls, EncryptedConnectionsCheckTheCertificateWhenAsked) {
    VELMO_REQUIRE_SERVER(s, test_servers::redis());
    VELMO_REQUIRE_SERVER(tls, tls_server(s));

    // Required: encrypted without checks.
    auto plain_check = RedisDriver::connect(tls.endpoint);
    ASSERT_TRUE(plain_check) << plain_check.error().display();
    EXPECT_EQ((*plain_check)->tls_state(), TlsState::Encrypted);
    EXPECT_FALSE((*plain_check)->redis_version().value_or("").empty());

    // Verify identity with the issuing CA, by the name the certificate carries.
    auto verified = tls.endpoint;
    verified.tls.verify_peer = verified.tls.verify_host = true;
    verified.tls.root_pem = file_text(tls.ca_file);
    verified.host = "localhost";
    auto checked = RedisDriver::connect(verified);
    ASSERT_TRUE(checked) << checked.error().display();
    EXPECT_TRUE((*checked)->run_pipeline(0, {{"PING"}}));

    // The system roots do not know the test CA: the handshake fails, as a connection failure.
    auto unknown_ca = verified;
    unknown_ca.tls.root_pem.reset();
    auto refused = RedisDriver::connect(unknown_ca);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is_connection());

    // Roots that are no PEM certificates are a clear failure, not a crash.
    auto missing = verified;
    missing.tls.root_pem = "not a certificate";
    auto unreadable = RedisDriver::connect(missing);
    ASSERT_FALSE(unreadable);
    EXPECT_TRUE(unreadable.error().is_connection());

    // TLS toward the plain port fails without hanging past the time-out.
    auto plain_port = tls.endpoint;
    plain_port.port = static_cast<std::uint16_t>(s.port);
    plain_port.connect_timeout = std::chrono::seconds(2);
    EXPECT_FALSE(RedisDriver::connect(plain_port));
}

}  // namespace
}  // namespace velmo::db::redis::driver
