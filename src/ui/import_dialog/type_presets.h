#pragma once

// The usual column types of each dialect, offered beside a new column's type input.

#include <cstdint>
#include <span>
#include <string_view>

namespace velmo::ui::import_dialog {

std::span<const std::string_view> type_presets(std::uint8_t dialect);

}  // namespace velmo::ui::import_dialog
