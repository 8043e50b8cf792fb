#pragma once

// What the structure grid offers while a column definition is edited: suggestion lists per
// dialect (type names, default values, Extra attributes), default values narrowed to a type's
// family, and the narrowing of a list by the typed text. Pure functions; the structure view owns
// the draft they feed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver/sql_dialect.h"

namespace velmo::ui::content::grid::structure_cells {

enum class SuggestionKind : std::uint8_t { TypeNames = 0, DefaultValues = 1, ExtraAttributes = 2 };
enum class TypeFamily : std::uint8_t { Numeric = 0, Boolean = 1, DateTime = 2, Uuid = 3, Text = 4 };

// The dialect's list (MongoDB's 255 counts as MySQL's 0, as the structure view does).
std::vector<std::string> suggestions(SuggestionKind kind, db::driver::SqlDialect dialect);
std::optional<TypeFamily> type_family(std::string_view type);
bool default_fits_type_family(TypeFamily family, std::string_view default_text);
std::vector<std::string> keep_null_defaults(const std::vector<std::string>& texts);
std::vector<std::string> default_suggestions_for_type(db::driver::SqlDialect dialect,
                                                      std::string_view type);
std::vector<std::string> filter_suggestions(const std::vector<std::string>& options,
                                            std::string_view typed);
// A YES/NO cell's next text: "NO" after exactly "YES", "YES" after anything else.
std::string toggled_yes_no(std::string_view text);

}  // namespace velmo::ui::content::grid::structure_cells
