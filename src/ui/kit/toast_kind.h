#pragma once

// The one kind of every notice a view or a flow raises; a toast shows it by its kind.

#include <cstdint>

namespace velmo::ui::kit {

enum class ToastKind : std::uint8_t { Info = 0, Success = 1, Warning = 2, Error = 3 };

}  // namespace velmo::ui::kit
