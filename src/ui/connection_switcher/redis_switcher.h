#pragma once

// The switcher model of a Redis or Valkey workspace: one untitled section of numbered databases.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "ui/connection_switcher/switcher_model.h"

namespace velmo::ui::connection_switcher {

struct RedisDatabase {
    std::uint32_t number = 0;
    std::uint64_t keys = 0;
};

// Entries "db<N>", the current one marked, with "<count> keys" where the database holds keys.
// Choosing one hands its number to `switch_database`; no create entry, no error.
SwitcherModel redis_switcher_model(
    const std::vector<RedisDatabase>& databases, std::uint32_t current,
    std::function<void(std::uint32_t number, QWidget* window)> switch_database);

// The number of a "db<N>" value (a leading "+" accepted); nothing for anything else.
std::optional<std::uint32_t> parse_redis_database_value(std::string_view value);

}  // namespace velmo::ui::connection_switcher
