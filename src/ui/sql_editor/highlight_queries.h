#pragma once

// The highlight queries of the built-in languages, in the tree-sitter query language. Patterns
// are in priority order: where two patterns capture the same bytes, the later one is shown.

#include <string_view>

namespace velmo::ui::sql_editor {

std::string_view json_highlight_query();
std::string_view sql_highlight_query();

}  // namespace velmo::ui::sql_editor
