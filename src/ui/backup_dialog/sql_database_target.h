#pragma once

// The SQL database a backup or restore works on.

#include <string>

#include "storage/connection_enums.h"
#include "storage/driver_opening.h"

namespace velmo::ui::backup_dialog {

struct SqlDatabaseTarget {
    std::string connection_name;
    std::string database;  // the database above the schemas, else the schema itself
    std::string schema;
    storage::DriverOpener opener;
    storage::DbKind kind = storage::DbKind::Sqlite;
    bool read_only = false;  // the connection's write protection
};

}  // namespace velmo::ui::backup_dialog
