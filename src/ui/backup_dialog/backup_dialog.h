#pragma once

// The backup dialog's entry.

#include "ui/backup_dialog/sql_database_target.h"

class QWidget;

namespace velmo::ui::backup_dialog {

// Opens the backup dialog of the target's database over `window`.
void open_for_database(SqlDatabaseTarget target, QWidget* window);

}  // namespace velmo::ui::backup_dialog
