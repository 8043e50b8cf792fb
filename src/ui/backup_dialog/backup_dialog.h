#pragma once

// The backup dialog's entry.

#include "ui/backup_dialog/sql_database_target.h"

class QWidget;

namespace velmo::ui::kit {
class Dialog;
}

namespace velmo::ui::backup_dialog {

// Opens the backup dialog of the target's database over `window`.
void open_for_database(SqlDatabaseTarget target, QWidget* window);
// The same, handing back the dialog (tests).
kit::Dialog* open_backup_dialog(SqlDatabaseTarget target, QWidget* window);

}  // namespace velmo::ui::backup_dialog
