// Session buses for keyring tests: the process's bus address kept and put back around each test,
// a private dbus-daemon, and an owner of the Secret Service name that answers every call with one
// D-Bus error.
#pragma once

#include <gio/gio.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "engine_wiring/wired_manager.h"
#include "platform/credential_store.h"

namespace velmo::ui::connect_flow::testing {

// GIO reads the address once per process, at the first connect: it is set in SetUp, before the
// test makes anything that starts a thread, and put back afterwards for the tests after it.
class SessionBusTest : public engine_wiring::testing::WiredManagerTest {
  protected:
    void SetUp() override {
        if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) saved_ = old;
    }
    void TearDown() override {
        forget_desktop_manager();
        if (saved_)
            ::setenv("DBUS_SESSION_BUS_ADDRESS", saved_->c_str(), 1);
        else
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    static void use_bus(const std::string& address) {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }

    // A manager on the desktop's own keyring, through whatever bus the test set.
    storage::ConnectionManager& desktop_manager() {
        if (!desktop_) {
            storage::ConnectionManagerServices services;
            services.credentials = std::make_shared<platform::SecretServiceCredentialStore>();
            services.openers =
                std::make_shared<const storage::EngineOpeners>(engine_wiring::engine_openers());
            services.known_hosts_path = known_hosts;
            desktop_ = std::make_unique<storage::ConnectionManager>(
                folder / "desktop-connections.json", std::move(services));
        }
        return *desktop_;
    }
    void forget_desktop_manager() { desktop_.reset(); }

  private:
    std::optional<std::string> saved_;
    std::unique_ptr<storage::ConnectionManager> desktop_;
};

// A dbus-daemon on a socket in `folder` with no service files, so no name can be activated.
class PrivateBus {
  public:
    explicit PrivateBus(const std::filesystem::path& folder);
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Empty when the daemon did not start.
    const std::string& address() const { return address_; }
    const std::string& failure() const { return failure_; }

  private:
    int pid_ = -1;
    std::string address_;
    std::string failure_;
};

// Owns org.freedesktop.secrets on `address` and answers every method call with `error_name`.
class FailingSecretService {
  public:
    FailingSecretService(const std::string& address, std::string error_name);
    ~FailingSecretService();
    FailingSecretService(const FailingSecretService&) = delete;
    FailingSecretService& operator=(const FailingSecretService&) = delete;

    // Empty once the name is owned.
    const std::string& failure() const { return failure_; }

  private:
    GDBusConnection* connection_ = nullptr;
    std::string error_name_;
    std::string failure_;
};

}  // namespace velmo::ui::connect_flow::testing
