#include "db/redis/info_text.h"

#include <gtest/gtest.h>

namespace velmo::db::redis {
namespace {

TEST(InfoText, VersionAndProductLabel) {
    struct Case {
        std::string_view info;
        std::optional<std::string> version;  // none: "redis_version not found in INFO"
        std::optional<std::string> label;
    };
    const Case cases[] = {
        {"# Server\r\nredis_version:7.2.4\r\nserver_name:valkey\r\nvalkey_version:8.0.1\r\n", "7.2.4",
         "Valkey 8.0.1"},
        {"server_name:Valkey\r\nvalkey_version:8.0.1\r\nredis_version:7.2.4\r\n", "7.2.4", "Redis 7.2.4"},
        {"server_name:valkey\r\nredis_version:7.2.4\r\n", "7.2.4", "Redis 7.2.4"},
        {"redis_version:7.0.15\r\nvalkey_version:8.0.1\r\n", "7.0.15", "Redis 7.0.15"},
        {"redis_version: \t7.0.15 \r\n", "7.0.15", "Redis 7.0.15"},
        {"redis_version:\r\n", "", "Redis "},
        {"redis_version:1\nredis_version:2\n", "1", "Redis 1"},
        {"redis_versions:9\r\nxredis_version:9\r\n", std::nullopt, std::nullopt},
        {"server_name: valkey \r\nvalkey_version:8.1\r\n", std::nullopt, "Valkey 8.1"},
        {"", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto version = redis_version_of(c.info);
        const auto label = server_label_of(c.info);
        if (c.version) {
            EXPECT_EQ(version.value_or("?"), *c.version) << c.info;
        } else {
            ASSERT_FALSE(version) << c.info;
            EXPECT_EQ(version.error().display(), "Invalid data format: redis_version not found in INFO");
        }
        if (c.label) {
            EXPECT_EQ(label.value_or("?"), *c.label) << c.info;
        } else {
            ASSERT_FALSE(label) << c.info;
            EXPECT_TRUE(label.error().as<db::driver::DbError::InvalidData>()) << c.info;
        }
    }
}

}  // namespace
}  // namespace velmo::db::redis
