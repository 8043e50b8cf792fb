/*
 * Uses libssh as the client to check the SSH test server: the host key it shows, the sign-ins it
 * takes or refuses, and TCP forwarding. The tests connect through open_session, which hands back a
 * session only when the server's key matches known_hosts, and sign in afterwards where they need
 * to. Sessions, keys and channels sit in unique_ptr wrappers, so an ASSERT that leaves a test
 * early still frees them.
 */
#include <libssh/libssh.h>

#include <memory>

#include "servers/test_servers.h"

namespace velmo::test_servers {
namespace {

struct SessionCloser {
    void operator()(ssh_session s) const {
        ssh_disconnect(s);
        ssh_free(s);
    }
};
using Session = std::unique_ptr<ssh_session_struct, SessionCloser>;

struct KeyCloser {
    void operator()(ssh_key k) const { ssh_key_free(k); }
};
using Key = std::unique_ptr<ssh_key_struct, KeyCloser>;

// ssh_free also releases the channels of its session, so a Channel must be destroyed before its
// Session. Declaring it after the Session ensures that, as locals are destroyed in reverse order.
struct ChannelCloser {
    void operator()(ssh_channel c) const {
        ssh_channel_close(c);
        ssh_channel_free(c);
    }
};
using Channel = std::unique_ptr<ssh_channel_struct, ChannelCloser>;

// A connected session that has checked the server's host key against the known_hosts file;
// an empty session on failure, with the reason in `problem`.
Session open_session(const SshServer& server, std::string& problem) {
    Session session(ssh_new());
    const int port = server.port;
    const long timeout_s = 5;
    const int no = 0;
    // Keeps ssh_connect from reading the user's and the system's ssh configuration, which could
    // alter the connection from one machine to the next.
    ssh_options_set(session.get(), SSH_OPTIONS_PROCESS_CONFIG, &no);
    ssh_options_set(session.get(), SSH_OPTIONS_HOST, server.host.c_str());
    ssh_options_set(session.get(), SSH_OPTIONS_PORT, &port);
    ssh_options_set(session.get(), SSH_OPTIONS_USER, server.user.c_str());
    ssh_options_set(session.get(), SSH_OPTIONS_TIMEOUT, &timeout_s);
    ssh_options_set(session.get(), SSH_OPTIONS_KNOWNHOSTS, server.known_hosts_file.c_str());
    if (ssh_connect(session.get()) != SSH_OK) {
        // The error text belongs to the session, so it is copied before the return destroys that
        // session.
        problem = std::string("connect: ") + ssh_get_error(session.get());
        return nullptr;
    }
    // Has to follow ssh_connect, as the key arrives during the key exchange. An unknown host, a
    // changed key and an absent file all end here with the same message.
    if (ssh_session_is_known_server(session.get()) != SSH_KNOWN_HOSTS_OK) {
        problem = "host key not in " + server.known_hosts_file;
        return nullptr;
    }
    return session;
}

TEST(SshTestServer, ShowsTheHostKeyItsFilesName) {
    VELMO_REQUIRE_SERVER(server, ssh());
    std::string problem;
    Session session = open_session(server, problem);
    ASSERT_TRUE(session) << problem;
    ssh_key raw = nullptr;
    ASSERT_EQ(ssh_get_server_publickey(session.get(), &raw), SSH_OK);
    Key shown(raw);
    raw = nullptr;
    ASSERT_EQ(ssh_pki_import_pubkey_file(server.host_key_file.c_str(), &raw), SSH_OK);
    Key expected(raw);
    // 0 means equal. Only the public halves are compared, since a server never shows its private
    // one.
    EXPECT_EQ(ssh_key_cmp(shown.get(), expected.get(), SSH_KEY_CMP_PUBLIC), 0);
}

TEST(SshTestServer, SignsInByPasswordAndByKey) {
    VELMO_REQUIRE_SERVER(server, ssh());
    enum class Method { Password, KeyFile, FreshKey };
    struct Case {
        std::string_view name;
        Method method;
        std::string secret;  // password or private key file
        int result;
    };
    const Case cases[] = {
        {"password", Method::Password, server.password, SSH_AUTH_SUCCESS},
        {"wrong password", Method::Password, server.password + "x", SSH_AUTH_DENIED},
        {"ed25519 key", Method::KeyFile, server.key_file, SSH_AUTH_SUCCESS},
        {"RSA key", Method::KeyFile, server.rsa_key_file, SSH_AUTH_SUCCESS},
        {"key not authorised", Method::FreshKey, "", SSH_AUTH_DENIED},
    };
    for (const auto& c : cases) {
        std::string problem;
        // Each case needs a new session: one that is already signed in could not try the next
        // credential.
        Session session = open_session(server, problem);
        ASSERT_TRUE(session) << c.name << ": " << problem;
        int result = SSH_AUTH_ERROR;
        if (c.method == Method::Password) {
            result = ssh_userauth_password(session.get(), nullptr, c.secret.c_str());
        } else {
            ssh_key raw = nullptr;
            // No passphrase or callback is given, so the key files must be unencrypted. The
            // generated key is new on each run, so the server cannot have it among its authorised
            // keys.
            const int made =
                c.method == Method::KeyFile
                    ? ssh_pki_import_privkey_file(c.secret.c_str(), nullptr, nullptr, nullptr, &raw)
                    : ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &raw);
            ASSERT_EQ(made, SSH_OK) << c.name << ": " << c.secret;
            Key key(raw);
            result = ssh_userauth_publickey(session.get(), nullptr, key.get());
        }
        EXPECT_EQ(result, c.result) << c.name << ": " << ssh_get_error(session.get());
    }
}

TEST(SshTestServer, ForwardsATcpConnection) {
    VELMO_REQUIRE_SERVER(server, ssh());
    std::string problem;
    Session session = open_session(server, problem);
    ASSERT_TRUE(session) << problem;
    ASSERT_EQ(ssh_userauth_password(session.get(), nullptr, server.password.c_str()),
              SSH_AUTH_SUCCESS);
    // Through the tunnel to sshd's own port, whose greeting proves the bytes came back.
    Channel channel(ssh_channel_new(session.get()));
    // The server makes this connection, back to its own address. The last two arguments only
    // report where the connection came from.
    ASSERT_EQ(
        ssh_channel_open_forward(channel.get(), server.host.c_str(), server.port, "127.0.0.1", 0),
        SSH_OK)
        << ssh_get_error(session.get());
    char greeting[64] = {};
    // Reads at most 63 of the 64 zeroed bytes, so `greeting` stays terminated for the failure
    // message. The call waits up to 5000 ms.
    const int n = ssh_channel_read_timeout(channel.get(), greeting, sizeof greeting - 1, 0, 5000);
    ASSERT_GT(n, 0) << ssh_get_error(session.get());
    EXPECT_TRUE(std::string_view(greeting, static_cast<std::size_t>(n)).starts_with("SSH-2.0-"))
        << greeting;
}

}  // namespace
}  // namespace velmo::test_servers
