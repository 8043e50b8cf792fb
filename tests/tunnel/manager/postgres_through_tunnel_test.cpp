#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "db/driver/exit_turns.h"
#include "engine_wiring/wired_manager.h"
#include "servers/test_servers.h"
#include "storage/secrets.h"
#include "support/loopback_listener.h"

namespace velmo::tunnel {
namespace {

using storage::SecretKind;

class PostgresThroughTunnel : public engine_wiring::testing::WiredManagerTest {
  protected:
    void SetUp() override { known_hosts = folder.path() / "profile" / ".ssh" / "known_hosts"; }

    storage::StoredConnectionConfig tunnelled(const test_servers::PostgresServer& pg,
                                              const test_servers::SshServer& ssh) {
        auto r = record("pg-ssh", storage::DbKind::Postgres);
        r.host = pg.host;
        r.port = static_cast<std::uint16_t>(pg.port);
        r.user = pg.user;
        r.database = pg.database;
        r.ssl.mode = storage::SslMode::Disabled;
        storage::SshConfig tunnel;
        tunnel.host = ssh.host;
        tunnel.port = static_cast<std::uint16_t>(ssh.port);
        tunnel.user = ssh.user;
        r.ssh = tunnel;
        EXPECT_TRUE(manager().store_secret(
            storage::secret_entry_name(r.id, SecretKind::DatabasePassword), pg.password));
        EXPECT_TRUE(manager().store_secret(storage::secret_entry_name(r.id, SecretKind::SshSecret),
                                           ssh.password));
        return r;
    }
};

TEST_F(PostgresThroughTunnel, AsksToTrustTheHostThenOpensThroughTheTunnel) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    VELMO_REQUIRE_SERVER(ssh, test_servers::ssh());
    const auto r = tunnelled(pg, ssh);

    auto first = manager().get_driver(r);
    ASSERT_FALSE(first);
    const auto* tunnel = std::get_if<storage::StorageError::Tunnel>(&first.error().value);
    ASSERT_NE(tunnel, nullptr) << first.error().display();
    ASSERT_TRUE(tunnel->unknown_host);
    // NOLINTNEXTLINE(bugprone-unchecked-optional-access): asserted just above
    const auto& unknown = *tunnel->unknown_host;
    EXPECT_EQ(unknown.port, ssh.port);
    EXPECT_TRUE(unknown.fingerprint.starts_with("SHA256:"));
    // The SSH password was not refused: it stays for the next attempt.
    EXPECT_TRUE(manager().secret(r, SecretKind::SshSecret));

    std::filesystem::create_directories(known_hosts.parent_path());
    std::ofstream(known_hosts) << "[" << ssh.host << "]:" << ssh.port << " " << unknown.key_line
                               << "\n";
    EXPECT_EQ(first_cell(r, "SELECT 40 + 2"), "42");
}

TEST_F(PostgresThroughTunnel, AChangedHostKeyIsRefusedWithItsReason) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    VELMO_REQUIRE_SERVER(ssh, test_servers::ssh());
    const auto r = tunnelled(pg, ssh);
    std::filesystem::create_directories(known_hosts.parent_path());
    // Another server's ed25519 key recorded for this host and port.
    std::ofstream(known_hosts)
        << "[" << ssh.host << "]:" << ssh.port
        << " ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl\n";
    auto refused = manager().get_driver(r);
    ASSERT_FALSE(refused);
    const auto text = refused.error().display();
    EXPECT_NE(text.find("does not match record"), std::string::npos) << text;
    const auto* tunnel = std::get_if<storage::StorageError::Tunnel>(&refused.error().value);
    ASSERT_NE(tunnel, nullptr);
    EXPECT_FALSE(tunnel->unknown_host);
}

// Cancelling an open whose SSH server never answers ends it at once as cancelled, rather than at
// the connect's own time limit, and nothing of it stays open.
TEST_F(PostgresThroughTunnel, CancellingTheOpenEndsTheTunnelsConnect) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    VELMO_REQUIRE_SERVER(ssh, test_servers::ssh());
    test::LoopbackListener silent;  // takes the connection, never says a word
    ASSERT_TRUE(silent.ok());
    auto server = ssh;
    server.host = "127.0.0.1";
    server.port = silent.port();
    const auto r = tunnelled(pg, server);
    std::expected<storage::DriverHandle, storage::StorageError> opened =
        std::unexpected(storage::StorageError::message("not run"));
    std::thread opener([&] { opened = manager().get_driver(r); });
    const int connected = ::accept(silent.fd(), nullptr, nullptr);
    manager().cancel_open(r.id);
    opener.join();
    if (connected >= 0) ::close(connected);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().display(), "Query cancelled");
}

// An approved change still running through a tunnel when the program quits finishes before the
// tunnel ends, though the connection uses no TLS: the quit waits for the change first.
TEST_F(PostgresThroughTunnel, AChangeRunningAtTheQuitFinishesThroughTheTunnel) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    VELMO_REQUIRE_SERVER(ssh, test_servers::ssh());
    const std::string token = "quit-" + std::to_string(::getpid());
    const auto trust = [&] {
        std::filesystem::create_directories(known_hosts.parent_path());
        std::filesystem::copy_file(ssh.known_hosts_file, known_hosts,
                                   std::filesystem::copy_options::overwrite_existing);
    };
    EXPECT_EXIT(
        {
            // All in the child: the tunnel's thread is the child's own.
            trust();
            const auto r = tunnelled(pg, ssh);
            auto driver = storage::open_logged_driver(manager(), r);
            if (!driver ||
                !(*driver)->execute(std::nullopt,
                                    "CREATE TABLE IF NOT EXISTS tunnel_quit_change (v text)", 1))
                std::_Exit(2);
            static int quit_begun[2];
            if (::pipe(quit_begun) != 0) std::_Exit(2);
            std::mutex mutex;
            std::condition_variable changed;
            bool held = false;
            std::thread([&, handle = *driver] {
                const auto turn = db::driver::take_exit_turn(true);  // as an approved change's
                {
                    std::lock_guard lock(mutex);
                    held = true;
                }
                changed.notify_all();
                char byte = 0;
                if (::read(quit_begun[0], &byte, 1) != 1) return;
                (void)handle->execute(std::nullopt,
                                      "INSERT INTO tunnel_quit_change VALUES ('" + token + "')", 1);
            }).detach();
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return held; });
            }
            // Registered last, so the first step of the exit: the change starts once it has begun.
            std::atexit([] { (void)!::write(quit_begun[1], "q", 1); });
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    trust();
    const auto r = tunnelled(pg, ssh);
    EXPECT_EQ(first_cell(r, "SELECT count(*) FROM tunnel_quit_change WHERE v = '" + token + "'"),
              "1");
}

}  // namespace
}  // namespace velmo::tunnel
