#pragma once

// The New Table form without a window: a table name and its columns (name, type, not null, part
// of the primary key), checked and turned into the dialect's CREATE TABLE statements.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "db/driver/sql_with_params.h"

namespace velmo::ui::object_ops {

struct NewColumn {
    std::string name;
    std::string type;
    bool not_null = false;
    bool primary_key = false;
};

// The statements in run order, or the error text the form shows.
std::expected<std::vector<db::driver::SqlWithParams>, std::string> create_table_statements(
    std::uint8_t dialect, const std::string& schema, const std::string& table,
    const std::vector<NewColumn>& columns);

// A first column that suits the dialect: an integer primary key named id.
NewColumn first_column(std::uint8_t dialect);

}  // namespace velmo::ui::object_ops
