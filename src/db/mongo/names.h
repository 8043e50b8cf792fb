#pragma once

// The names MongoDB takes for a database and a collection, checked before anything is sent.

#include <optional>
#include <string>
#include <string_view>

namespace velmo::db::mongo {

// The error text of an unusable name, none when it can be used.
std::optional<std::string> validate_database_name(std::string_view name);
// A space, '"', '$', '.', '/', '\\' or any other Unicode white space.
bool db_name_forbidden_char(char32_t c);
std::optional<std::string> validate_collection_name(std::string_view name);

}  // namespace velmo::db::mongo
