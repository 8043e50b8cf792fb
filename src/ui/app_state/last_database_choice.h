#pragma once

// Which database a freshly loaded object tree selects: the one remembered for the connection when
// the rules allow it, else a default per engine.

#include <optional>
#include <string>
#include <vector>

#include "storage/connection_enums.h"

namespace velmo::ui::app_state {

// The remembered database to switch to, or none: a configured database (not blank) always wins,
// and the remembered one must be among the candidates (exact comparison) and not current already.
std::optional<std::string> pick_remembered_database(const std::optional<std::string>& configured,
                                                    const std::optional<std::string>& remembered,
                                                    const std::optional<std::string>& current,
                                                    const std::vector<std::string>& candidates);

// The engine's default choice among the names just loaded, in list order; none to select nothing.
std::optional<std::string> default_schema(storage::DbKind kind,
                                          const std::optional<std::string>& configured,
                                          const std::vector<std::string>& names);

}  // namespace velmo::ui::app_state
