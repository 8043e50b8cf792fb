#pragma once

// The numbers in console and pub/sub tab titles, from which new tabs are numbered.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::db::redis {

// The number of a console title as "redis.tabs.console_title" writes it in Chinese or English
// ("Console 7", "Console +7"); none for any other title.
std::optional<std::uint32_t> console_tab_number(std::string_view title);
// The number of "Pub/Sub N"; none otherwise.
std::optional<std::uint32_t> pubsub_tab_number(std::string_view title);
// One more than the largest number, wrapping in 32 bits; 1 when none carries one.
std::uint32_t next_tab_number(const std::vector<std::optional<std::uint32_t>>& numbers);

}  // namespace velmo::db::redis
