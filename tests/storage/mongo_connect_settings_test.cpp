/*
 * Checks how stored MongoDB settings become a connection string and a set of client options,
 * without creating a client. The string carries hosts, scheme and extra options; credentials, TLS,
 * certificate files and time limits are read from the options. Each test starts from the same
 * helper and changes the fields its rule depends on, and refusals are compared by their full
 * message.
 */
#include "storage/mongo_connect_settings.h"

#include <gtest/gtest.h>

namespace velmo::storage {
namespace {

MongoConnectSettings settings(std::string host, std::uint16_t port = 27017) {
    MongoConnectSettings s;
    s.host = std::move(host);
    s.port = port;
    s.timeout = std::chrono::seconds(10);
    return s;
}

TEST(MongoConnectionString, HostsSchemeAndOptions) {
    struct Case {
        std::string host;
        bool srv;
        std::string options;
        std::string expected;
    };
    const Case cases[] = {
        {"db1", false, "", "mongodb://db1:27017/"},
        {" db1 ", false, "", "mongodb://db1:27017/"},
        {"::1", false, "", "mongodb://[::1]:27017/"},
        {"[::1]", false, "", "mongodb://[::1]:27017/"},
        {"a:1,b:2", false, "", "mongodb://a:1,b:2/"},
        {"db1", true, "??retryWrites=true", "mongodb+srv://db1/?retryWrites=true"},
        {"db1", false, " ??? ", "mongodb://db1:27017/"},
        {"db1", false, "   ", "mongodb://db1:27017/"},
        {"db1", false, "replicaSet=rs0&w=1", "mongodb://db1:27017/?replicaSet=rs0&w=1"},
    };
    for (const auto& c : cases) {
        auto s = settings(c.host);
        s.srv = c.srv;
        s.options = c.options;
        // Credentials are filled in for each row and appear in no expected string; they travel in
        // the options' credential instead.
        s.user = "never-in-the-string";
        s.password = "secret";
        EXPECT_EQ(mongo_connection_string(s), c.expected) << c.host << " " << c.options;
    }
}

TEST(MongoClientOptions, Refusals) {
    struct Case {
        std::string host;
        bool srv;
        bool tunnelled;
        std::string message;
    };
    // A tunnel leads to one forwarded address, so an SRV name and a host list are both refused
    // with it. The last row has no tunnel and fails on its blank host.
    const Case cases[] = {
        {"db1", true, true,
         "mongodb+srv:// cannot be used over SSH tunnel or with directConnection; use mongodb:// "
         "with host and port instead"},
        {"a,b", false, true,
         "Only a single host is supported over SSH tunnel; enter only one address in host field"},
        {"  ", false, false, "Host cannot be empty"},
    };
    for (const auto& c : cases) {
        auto s = settings(c.host);
        s.srv = c.srv;
        s.through_tunnel = c.tunnelled;
        const auto options = mongo_client_options(s);
        ASSERT_FALSE(options) << c.host;
        EXPECT_EQ(options.error().display(), "Connection failed: " + c.message);
    }
}

TEST(MongoClientOptions, CredentialSource) {
    struct Case {
        std::optional<std::string> auth_source;
        std::string options;
        std::optional<std::string> source;
    };
    // The auth source field wins over authSource in the options, but a blank field counts as
    // unset: `  ` with authSource=other gives `other`. With neither given, the source stays empty
    // and no default is filled in.
    const Case cases[] = {
        {std::nullopt, "authSource=other", "other"},
        {"  ", "authSource=other", "other"},
        {"admin", "authSource=other", "admin"},
        {" admin ", "", "admin"},
        {std::nullopt, "", std::nullopt},
    };
    for (const auto& c : cases) {
        auto s = settings("db1");
        // The blanks are there to be trimmed; the credential must hold `app`.
        s.user = " app ";
        s.password = "pw";
        s.auth_source = c.auth_source;
        s.options = c.options;
        const auto options = mongo_client_options(s);
        ASSERT_TRUE(options);
        ASSERT_TRUE(options->credential);
        EXPECT_EQ(options->credential->user, "app");
        EXPECT_EQ(options->credential->password, "pw");
        EXPECT_EQ(options->credential->source, c.source) << c.options;
    }
    auto anonymous = settings("db1");
    // A blank user name means no login, so no credential is built at all.
    anonymous.user = "  ";
    EXPECT_EQ(mongo_client_options(anonymous)->credential, std::nullopt);
}

TEST(MongoClientOptions, TlsByMode) {
    auto s = settings("db1");
    // The CA path stays set while the mode changes. Required encrypts without verifying, so it
    // must leave ca_file empty; VerifyIdentity must pass the same path on.
    s.tls.ca_path = "/ca.pem";
    s.tls.mode = SslMode::Required;
    auto options = mongo_client_options(s);
    ASSERT_TRUE(options);
    EXPECT_EQ(options->tls, MongoTls::AllowInvalid);
    EXPECT_EQ(options->ca_file, std::nullopt);

    s.tls.mode = SslMode::VerifyIdentity;
    options = mongo_client_options(s);
    EXPECT_EQ(options->tls, MongoTls::Verified);
    EXPECT_EQ(options->ca_file, std::filesystem::path("/ca.pem"));

    s.tls.mode = SslMode::Disabled;
    EXPECT_EQ(mongo_client_options(s)->tls, MongoTls::Off);
    // Preferred neither forces nor forbids TLS and leaves the choice to the connection string,
    // which is why the next test expects TLS for it with SRV and none without.
    s.tls.mode = SslMode::Preferred;
    EXPECT_EQ(mongo_client_options(s)->tls, MongoTls::AsUri);
}

// What the driver later reports as the session's TLS: an SRV seed list turns TLS on unless the
// mode switches it off explicitly.
TEST(MongoClientOptions, TlsInUseByModeAndSrv) {
    struct Case {
        SslMode mode;
        bool srv;
        bool in_use;
    };
    const Case cases[] = {
        {SslMode::Disabled, false, false},      {SslMode::Disabled, true, false},
        {SslMode::Preferred, false, false},     {SslMode::Preferred, true, true},
        {SslMode::Required, false, true},       {SslMode::VerifyCa, false, true},
        {SslMode::VerifyIdentity, false, true},
    };
    for (const auto& c : cases) {
        auto s = settings("db1");
        s.tls.mode = c.mode;
        s.srv = c.srv;
        auto options = mongo_client_options(s);
        ASSERT_TRUE(options);
        EXPECT_EQ(options->tls_in_use, c.in_use) << static_cast<int>(c.mode) << " srv=" << c.srv;
    }
}

TEST(MongoClientOptions, ClientCertificateMustShareTheKeyFile) {
    auto s = settings("db1");
    s.tls.mode = SslMode::VerifyCa;
    s.tls.cert_path = "/certs/client.pem";
    // The two paths differ as text but name the same place once the `.` is resolved, so they must
    // count as one file.
    s.tls.key_path = "/certs/./client.pem";
    auto options = mongo_client_options(s);
    ASSERT_TRUE(options);
    EXPECT_EQ(options->certificate_key_file, std::filesystem::path("/certs/client.pem"));

    // The options have a single certificate_key_file, so a key kept in a file of its own cannot be
    // passed on and is refused.
    s.tls.key_path = "/certs/client.key";
    options = mongo_client_options(s);
    ASSERT_FALSE(options);
    EXPECT_EQ(options.error().display(),
              "Connection failed: MongoDB client certificate and private key must be in the same "
              "PEM file");
}

TEST(MongoClientOptions, TunnelledUsesOneDirectAddressAndTheTimeLimit) {
    // This is the local end of a tunnel. A direct connection keeps the driver from discovering
    // other replica set members, whose addresses would not lead through the tunnel.
    auto s = settings("127.0.0.1", 40123);
    s.through_tunnel = true;
    const auto options = mongo_client_options(s);
    ASSERT_TRUE(options);
    EXPECT_EQ(options->single_host, "127.0.0.1:40123");
    EXPECT_TRUE(options->direct_connection);
    EXPECT_EQ(options->app_name, "Velmo");
    // The one timeout of ten seconds feeds both limits: finding a server and opening the socket.
    EXPECT_EQ(options->server_selection_timeout, std::chrono::seconds(10));
    EXPECT_EQ(options->connect_timeout, std::chrono::seconds(10));
}

}  // namespace
}  // namespace velmo::storage
