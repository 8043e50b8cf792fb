#pragma once

// The columns whose value the server gives a new row itself and a duplicated row leaves unset.

#include <cstdint>
#include <string>
#include <vector>

#include "db/driver/table_catalog.h"

namespace velmo::ui::content::editing {

// Auto-increment and identity columns, and the keys the server never lets be written (a
// collection's "_id"), since a copied value would be refused or collide.
std::vector<std::string> server_assigned_columns(
    std::uint8_t dialect, const std::vector<db::driver::ColumnDescription>& columns,
    const std::vector<std::string>& key_columns, const std::vector<std::string>& read_only_columns);

}  // namespace velmo::ui::content::editing
