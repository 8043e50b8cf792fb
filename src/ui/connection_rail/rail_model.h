#pragma once

// What one rail entry shows, decided without a window: the key hint of its position and its
// tooltip texts.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "storage/connection_record.h"

namespace velmo::ui::connection_rail {

inline constexpr std::uint8_t kStatusConnecting = 0;
inline constexpr std::uint8_t kStatusConnected = 1;
inline constexpr std::uint8_t kStatusFailed = 2;

struct RailItem {
    storage::StoredConnectionConfig record;
    std::size_t position = 0;  // in the host's list, counting connections the rail leaves out
    std::uint8_t status = kStatusConnected;
};

// "secondary-1" to "secondary-8" for the first eight positions, "secondary-9" for the last one
// when it lies further on, none otherwise.
std::optional<std::string> rail_key_hint(std::size_t position, std::size_t count);

// The entry's tooltip: the name, " · " and the summary line when it is not empty, then two blanks
// and the hint's display text when there is a hint.
std::string rail_tooltip(const storage::StoredConnectionConfig& record,
                         const std::optional<std::string>& hint_label);

// The display text of a keystroke ("secondary-3" gives "Ctrl+3").
std::string keystroke_label(const std::string& keystroke);

}  // namespace velmo::ui::connection_rail
