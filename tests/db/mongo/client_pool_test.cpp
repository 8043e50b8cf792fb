/*
 * Opens client pools from stored connection settings and checks how that fails when there is no
 * server to answer. The settings pass through storage::mongo_client_options, which may refuse
 * them, and on to ClientPool. Its connect contacts the server, while create only builds the pool.
 */
#include "db/mongo/client_pool.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "storage/mongo_connect_settings.h"

namespace velmo::db::mongo {
namespace {

using namespace std::chrono_literals;

storage::MongoConnectSettings settings_for(std::string host, std::uint16_t port) {
    storage::MongoConnectSettings settings;
    settings.host = std::move(host);
    settings.port = port;
    settings.timeout = 300ms;
    return settings;
}

// A loopback port with nothing listening on it.
std::uint16_t closed_port() {
    // The port stays 0, so bind lets the system choose a free one; getsockname has to read it back
    // before close gives it up.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

std::expected<ClientHandle, driver::DbError> connect(const storage::MongoConnectSettings& s) {
    auto options = storage::mongo_client_options(s);
    if (!options) return std::unexpected(options.error());
    return ClientPool::connect(*options);
}

TEST(MongoClientPool, MalformedOptionsAreAClearConnectionError) {
    auto settings = settings_for("db1", 27017);
    settings.options = "replicaSet=&&&=";
    auto pool = connect(settings);
    ASSERT_FALSE(pool);
    EXPECT_TRUE(pool.error().display().starts_with("Connection failed: "))
        << pool.error().display();
}

TEST(MongoClientPool, UnreachableServerFailsThePingWithinTheTimeLimit) {
    const auto started = std::chrono::steady_clock::now();
    auto pool = connect(settings_for("127.0.0.1", closed_port()));
    ASSERT_FALSE(pool);
    EXPECT_TRUE(pool.error().display().starts_with("Connection failed: Cannot connect to server: "))
        << pool.error().display();
    // The settings allow 300 ms. Five seconds leaves room for a slow machine and still catches a
    // fall back to the library's default of 30 seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST(MongoClientPool, PoolIsCreatedWithoutContactingTheServer) {
    auto settings = settings_for("127.0.0.1", closed_port());
    settings.user = "reader";
    settings.password = "secret";
    settings.tls.mode = storage::SslMode::Required;
    auto options = storage::mongo_client_options(settings);
    ASSERT_TRUE(options);
    // With a closed port, a sign-in and required TLS, any contact would fail, so success shows
    // there was none.
    EXPECT_TRUE(ClientPool::create(*options));
}

}  // namespace
}  // namespace velmo::db::mongo
