#pragma once

// Carries column renames of an SQLite table rebuild into the saved SQL of its indexes, triggers
// and foreign keys.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver/table_definition.h"

namespace velmo::db::sql {

// Replaces every identifier of the text that denotes column `old_name` of `table_name` by
// `new_name` as a double-quoted identifier. Names compare ASCII case-insensitively; a change of
// letter case alone leaves the text as it is. Never fails.
std::string rename_in_sql(std::string_view sql, std::string_view table_name,
                          std::string_view old_name, std::string_view new_name);

// A column qualified this way can belong to `table_name`: no qualifier, the trigger row prefixes
// OLD and NEW, or the table's own name.
bool rename_qualifier_matches(const std::optional<std::string>& qualifier,
                              std::string_view table_name);

// Renames the key's own columns, and its referenced columns when it refers to its own table. Each
// entry changes at most once, by the first rename of its old name.
driver::ForeignKeyDef rename_fk_columns(driver::ForeignKeyDef key, std::string_view table_name,
                                        const std::vector<driver::ColumnRename>& renames);

}  // namespace velmo::db::sql
