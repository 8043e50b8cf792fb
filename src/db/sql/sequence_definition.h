#pragma once

// The definition text of a MariaDB or TiDB sequence, with the statement that puts it back at its
// current position.

#include <expected>
#include <string>
#include <string_view>

#include "db/driver/db_error.h"
#include "db/sql/mysql_connection.h"

namespace velmo::db::mysql {

std::expected<std::string, driver::DbError> sequence_definition(
    const sql::MySqlConnection& connection, sql::MySqlFlavor flavor, std::string_view schema,
    std::string_view sequence);

}  // namespace velmo::db::mysql
