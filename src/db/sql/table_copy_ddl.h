#pragma once

// Stored DDL rewritten for a copy of a table: the CREATE TABLE under a new name without its
// foreign keys, each CREATE INDEX under a new index and table name, and the names of the copied
// indexes kept unique and within the engine's length limit.

#include <cstddef>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver/db_error.h"

namespace velmo::db::sql {

std::expected<std::string, driver::DbError> rewrite_create_table(std::string_view create_table,
                                                                 std::string_view new_name);

std::expected<std::string, driver::DbError> rewrite_create_index(std::string_view create_index,
                                                                 std::string_view new_index_name,
                                                                 std::string_view new_table_name);

// The index name with the old table name (at "_" boundaries, any ASCII letter case) replaced by
// the new one; none when the old name does not stand in it.
std::optional<std::string> replace_table_in_name(std::string_view index_name,
                                                 std::string_view old_table,
                                                 std::string_view new_table);

constexpr std::size_t no_length_limit = std::numeric_limits<std::size_t>::max();

// name + suffix when it fits `limit` characters, else a shortened name with a hash of the
// whole name so that different long names stay different.
std::string fit_identifier(std::string_view name, std::string_view suffix, std::size_t limit);

// What a shortened name ends in: "_", a hash of the whole name in eight hex digits, the suffix.
std::string hashed_suffix(std::string_view name, std::string_view suffix);

std::string copy_index_name(std::string_view index_name, std::string_view old_table,
                            std::string_view new_table, std::size_t limit,
                            const std::vector<std::string>& existing_names);

}  // namespace velmo::db::sql
