// Which port a client dials when the connection names a port, an instance, both or neither.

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

}  // namespace
}  // namespace velmo::pernock
