#pragma once

// The database or schema a connection works in when none is named: the sidebar selects it and the
// AI tools fall back to it.

#include <optional>
#include <string>
#include <vector>

#include "storage/connection_enums.h"

namespace velmo::storage {

// The engine's default choice among the names just loaded, in list order; none to select nothing.
std::optional<std::string> default_schema(DbKind kind, const std::optional<std::string>& configured,
                                          const std::vector<std::string>& names);

}  // namespace velmo::storage
