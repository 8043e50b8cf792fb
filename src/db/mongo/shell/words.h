#pragma once

// The names of the shell language, shared by the statement parser and the completion words.

#include <span>
#include <string_view>

namespace velmo::db::mongo::shell {

// In the order of the parser's refusal messages and of the completion lists.
std::span<const std::string_view> database_methods();    // 7
std::span<const std::string_view> collection_methods();  // 26
std::span<const std::string_view> cursor_methods();      // 15
// Query, update and pipeline operators (84 entries; "$size", "$push" and "$sort" repeat).
std::span<const std::string_view> operator_words();

bool is_database_method(std::string_view name);
bool is_collection_method(std::string_view name);
bool is_cursor_method(std::string_view name);

}  // namespace velmo::db::mongo::shell
