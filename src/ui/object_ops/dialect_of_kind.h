#pragma once

// The SQL dialect code of a connection kind, for statements built before a driver is open.

#include <cstdint>
#include <optional>

#include "storage/kind_dialect.h"

namespace velmo::ui::object_ops {

using storage::dialect_of_kind;

// The code passed on where one must be given: 255 for none.
constexpr std::uint8_t dialect_code(storage::DbKind kind) {
    return dialect_of_kind(kind).value_or(255);
}

}  // namespace velmo::ui::object_ops
