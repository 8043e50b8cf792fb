// A desktop with no keyring at all (no session bus, no Secret Service on it): a connection that
// keeps no secret there still connects, and one that needs its kept secret says the keyring is
// missing instead of failing every connect with the bus's error.

#include <gtest/gtest.h>

#include <fstream>

#include "servers/stored_records.h"
#include "servers/test_servers.h"
#include "session_bus.h"
#include "storage/secrets.h"
#include "ui/connect_flow/connect_flow.h"

namespace velmo::ui::connect_flow {
namespace {

using storage::DbKind;
using storage::SecretKind;

class NoKeyring : public testing::SessionBusTest {
  protected:
    void SetUp() override {
        SessionBusTest::SetUp();
        // A bus address nobody listens on, as on a desktop without a keyring daemon.
        use_bus("unix:path=" + (folder / "no-bus").string());
    }
};

TEST_F(NoKeyring, TheStoreSaysItIsUnavailable) {
    platform::SecretServiceCredentialStore store;
    const auto read = store.read("Velmo", "velmo-no-keyring");
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.error().unavailable) << read.error().message;
}

TEST_F(NoKeyring, ConnectionsThatKeepNoSecretConnect) {
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    const std::string user = "velmo_no_keyring_blank";
    const auto admin = mariadb_record(maria, "maria-admin");
    ASSERT_EQ(first_cell(admin, "CREATE OR REPLACE USER '" + user + "'@'%'"), "no rows");
    ASSERT_EQ(first_cell(admin, "GRANT SELECT ON `" + maria.database + "`.* TO '" + user + "'@'%'"),
              "no rows");

    auto blank = record("maria-blank", DbKind::MariaDb);
    blank.host = maria.host;
    blank.port = static_cast<std::uint16_t>(maria.port);
    blank.user = user;
    blank.database = maria.database;
    auto lite = record("lite", DbKind::Sqlite);
    lite.path = folder / "lite.db";
    std::ofstream{*lite.path};  // an empty file is an empty database

    for (const auto& r : {blank, lite}) {
        SCOPED_TRACE(r.id);
        const auto opened = open_and_probe(desktop_manager(), r);
        EXPECT_TRUE(opened) << opened.error().display();
        desktop_manager().disconnect(r.id);
    }
}

TEST_F(NoKeyring, AConnectionThatNeedsItsKeptSecretSaysTheKeyringIsMissing) {
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    auto maria_record = record("maria", DbKind::MariaDb);
    maria_record.host = maria.host;
    maria_record.port = static_cast<std::uint16_t>(maria.port);
    maria_record.user = maria.native_password.user;
    maria_record.database = maria.database;
    auto pg_record = record("pg", DbKind::Postgres);
    test_servers::point_at(pg_record, pg);

    for (const auto& r : {maria_record, pg_record}) {
        SCOPED_TRACE(r.id);
        const auto opened = open_and_probe(desktop_manager(), r);
        ASSERT_FALSE(opened) << "signed in without the password";
        EXPECT_TRUE(opened.error().keyring_unavailable()) << opened.error().display();
        EXPECT_NE(opened.error().display().find("The keyring is not available"), std::string::npos)
            << opened.error().display();
        // Saving the password is refused too: it is never kept anywhere else.
        const auto stored = desktop_manager().store_secret(
            storage::secret_entry_name(r.id, SecretKind::DatabasePassword), "typed");
        ASSERT_FALSE(stored);
        EXPECT_TRUE(stored.error().keyring_unavailable()) << stored.error().display();
    }
}

}  // namespace
}  // namespace velmo::ui::connect_flow
