#pragma once

// The names MongoDB takes for a database and a collection, checked before anything is sent, and
// the field names an update operator would read as something else.

#include <optional>
#include <string>
#include <string_view>

namespace velmo::db::mongo {

// The error text of an unusable name, none when it can be used.
std::optional<std::string> validate_database_name(std::string_view name);
// A space, '"', '$', '.', '/', '\\' or any other Unicode white space.
bool db_name_forbidden_char(char32_t c);
std::optional<std::string> validate_collection_name(std::string_view name);

// A field name with a dot or a leading '$': $set and $unset read it as a path or an operator,
// not as the field itself.
bool reads_as_path(std::string_view field);
// Why a change to such a field is refused.
std::string path_field_refusal(std::string_view field);

}  // namespace velmo::db::mongo
