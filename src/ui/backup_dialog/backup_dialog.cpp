#include "ui/backup_dialog/backup_dialog.h"

#include "ui/ui_helpers/not_yet_available.h"

namespace velmo::ui::backup_dialog {

// The dialog itself is not part of the program yet.
void open_for_database(SqlDatabaseTarget /*target*/, QWidget* window) {
    notify_not_yet_available(window, "shell.table_ops.backup_dialog_name");
}

}  // namespace velmo::ui::backup_dialog
