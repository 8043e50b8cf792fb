// Only a desktop with no Secret Service counts as having no keyring: one that runs and answers
// with an error is a keyring that fails, so a connection never signs in without its saved password.

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "servers/stored_records.h"
#include "servers/test_servers.h"
#include "session_bus.h"
#include "storage/secrets.h"
#include "ui/connect_flow/connect_flow.h"

namespace velmo::ui::connect_flow {
namespace {

enum class Bus { MissingSocket, NoOwner, FailingOwner };

struct BusCase {
    const char* name;
    Bus bus;
    bool unavailable;
    const char* says;
};

void PrintTo(const BusCase& c, std::ostream* out) {
    *out << c.name;
}

class KeyringOnBus : public testing::SessionBusTest, public ::testing::WithParamInterface<BusCase> {
  protected:
    void SetUp() override {
        SessionBusTest::SetUp();
        if (GetParam().bus == Bus::MissingSocket) {
            use_bus("unix:path=" + (folder / "no-bus").string());
            return;
        }
        bus_ = std::make_unique<testing::PrivateBus>(folder.path());
        ASSERT_TRUE(bus_->failure().empty()) << bus_->failure();
        // Set before the owner's connection starts GIO's thread.
        use_bus(bus_->address());
        if (GetParam().bus == Bus::FailingOwner) {
            // A name no library maps to an error of its own, as a vendor's keyring may answer.
            service_ = std::make_unique<testing::FailingSecretService>(
                bus_->address(), "org.freedesktop.Secret.Error.NoSession");
            ASSERT_TRUE(service_->failure().empty()) << service_->failure();
        }
    }

    void TearDown() override {
        forget_desktop_manager();
        service_.reset();
        bus_.reset();
        SessionBusTest::TearDown();
    }

  private:
    std::unique_ptr<testing::PrivateBus> bus_;
    std::unique_ptr<testing::FailingSecretService> service_;
};

TEST_P(KeyringOnBus, OnlyNoSecretServiceCountsAsNoKeyring) {
    platform::SecretServiceCredentialStore store;
    const auto read = store.read("Velmo", "velmo-keyring-bus");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().unavailable, GetParam().unavailable) << read.error().message;

    // A connection whose password is kept in the keyring never tries without it.
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    auto r = record("pg", storage::DbKind::Postgres);
    test_servers::point_at(r, pg);
    const auto opened = open_and_probe(desktop_manager(), r);
    ASSERT_FALSE(opened) << "signed in without the saved password";
    EXPECT_NE(opened.error().display().find(GetParam().says), std::string::npos)
        << opened.error().display();
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, KeyringOnBus,
    ::testing::Values(
        BusCase{"MissingSocket", Bus::MissingSocket, true, "keyring is not available"},
        BusCase{"NoOwner", Bus::NoOwner, true, "keyring is not available"},
        BusCase{"FailingOwner", Bus::FailingOwner, false, "Keyring operation failed"}),
    [](const ::testing::TestParamInfo<BusCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmo::ui::connect_flow
