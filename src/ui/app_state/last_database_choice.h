#pragma once

// Which database a freshly loaded object tree selects: the one remembered for the connection when
// the rules allow it, else a default per engine.

#include <optional>
#include <string>
#include <vector>

#include "storage/default_schema.h"

namespace velmo::ui::app_state {

// The remembered database to switch to, or none: a configured database (not blank) always wins,
// and the remembered one must be among the candidates (exact comparison) and not current already.
std::optional<std::string> pick_remembered_database(const std::optional<std::string>& configured,
                                                    const std::optional<std::string>& remembered,
                                                    const std::optional<std::string>& current,
                                                    const std::vector<std::string>& candidates);

using storage::default_schema;

}  // namespace velmo::ui::app_state
