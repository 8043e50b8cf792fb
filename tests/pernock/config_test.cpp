// Which port a client dials when the connection names a port, an instance, both or neither, and
// the service name a Windows sign-in is made for.

#include "pernock/config.h"

#include <gtest/gtest.h>

namespace velmo::pernock {
namespace {

TEST(PernockConfig, EffectivePort) {
    struct Case {
        const char* name;
        std::optional<std::uint16_t> port;
        std::optional<std::string> instance;
        std::uint16_t want;
    };
    const Case cases[] = {
        {"neither", std::nullopt, std::nullopt, 1433},
        {"an instance without a port", std::nullopt, "SQLEXPRESS", 1434},
        {"an explicit port", 14330, std::nullopt, 14330},
        {"an explicit port with an instance", 1433, "SQLEXPRESS", 1433},
    };
    for (const auto& c : cases) {
        Config config;
        config.port = c.port;
        config.instance_name = c.instance;
        EXPECT_EQ(config.effective_port(), c.want) << c.name;
    }
}

TEST(PernockConfig, TheServicePrincipalNameIsTheEffectiveHostAndPort) {
    struct Case {
        std::string host;
        std::optional<std::uint16_t> port;
        std::optional<std::string> instance;
        const char* want;
    };
    const Case cases[] = {
        {"db.corp.example", std::nullopt, std::nullopt, "MSSQLSvc/db.corp.example:1433"},
        {"", std::nullopt, std::nullopt, "MSSQLSvc/localhost:1433"},
        {".", 14330, std::nullopt, "MSSQLSvc/localhost:14330"},
        {"10.0.0.5", std::nullopt, "SQLEXPRESS", "MSSQLSvc/10.0.0.5:1434"},
    };
    for (const auto& c : cases) {
        Config config;
        config.host = c.host;
        config.port = c.port;
        config.instance_name = c.instance;
        EXPECT_EQ(config.service_principal_name(), c.want) << c.host;
    }
}

}  // namespace
}  // namespace velmo::pernock
