/*
 * Checks how a MongoDB client is made and refused with no server running. Settings go either
 * through connect_mongo_client, which must reach a server to succeed, or through
 * mongo_client_options and mongo_client_from_options, which must not need one. A loopback port
 * that nobody listens on stands for the unreachable server.
 */
#include "storage/mongo_client.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velmo::storage {
namespace {

using namespace std::chrono_literals;

MongoConnectSettings settings_for(std::string host, std::uint16_t port) {
    MongoConnectSettings settings;
    settings.host = std::move(host);
    settings.port = port;
    // Bounds the wait when no server answers, so the failed connection ends quickly.
    settings.timeout = 300ms;
    return settings;
}

// A loopback port with nothing listening on it.
std::uint16_t closed_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The zeroed address asks for port 0, which lets the system pick a free port; getsockname then
    // tells which. No listen call follows, so connections to it are refused.
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

TEST(MongoClient, RefusalsComeBeforeTheLibrary) {
    auto srv_over_tunnel = settings_for("db1", 27017);
    srv_over_tunnel.srv = true;
    srv_over_tunnel.through_tunnel = true;
    // Blanks alone count as no host.
    auto blank = settings_for("  ", 27017);
    for (const auto& settings : {srv_over_tunnel, blank}) {
        auto client = connect_mongo_client(settings);
        ASSERT_FALSE(client);
        EXPECT_EQ(client.error().kind(), db::driver::DbErrorKind::Connection);
    }
}

TEST(MongoClient, MalformedOptionsAreAClearConnectionError) {
    auto settings = settings_for("db1", 27017);
    settings.options = "replicaSet=&&&=";
    auto client = connect_mongo_client(settings);
    ASSERT_FALSE(client);
    EXPECT_TRUE(client.error().display().starts_with("Connection failed: "))
        << client.error().display();
}

TEST(MongoClient, UnreachableServerFailsThePing) {
    auto client = connect_mongo_client(settings_for("127.0.0.1", closed_port()));
    ASSERT_FALSE(client);
    EXPECT_TRUE(client.error().display().starts_with("Connection failed: "))
        << client.error().display();
}

TEST(MongoClient, ClientIsCreatedWithoutContactingTheServer) {
    auto settings = settings_for("127.0.0.1", closed_port());
    settings.user = "reader";
    settings.password = "secret";
    settings.tls.mode = SslMode::Required;
    // The port is closed, yet both steps succeed: credentials and TLS are only recorded here, and
    // no connection is awaited.
    auto options = mongo_client_options(settings);
    ASSERT_TRUE(options);
    EXPECT_TRUE(mongo_client_from_options(*options));
}

}  // namespace
}  // namespace velmo::storage
