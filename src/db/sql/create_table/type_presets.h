#pragma once

// The usual column types of each dialect, offered beside a new column's type input, and the
// ClickHouse lists of the table forms' preset menus.

#include <cstdint>
#include <span>
#include <string_view>

namespace velmo::db::sql::create_table_form {

std::span<const std::string_view> type_presets(std::uint8_t dialect);
// The type of a new table's first column, by dialect.
std::string_view default_id_type(std::uint8_t dialect);

// ClickHouse: the table engines, the skip-index types and the MergeTree settings offered by the
// forms' preset menus, in menu order.
std::span<const std::string_view> engine_presets();
std::span<const std::string_view> skip_index_type_presets();
std::span<const std::string_view> setting_presets();

}  // namespace velmo::db::sql::create_table_form
