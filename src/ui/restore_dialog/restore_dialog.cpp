#include "ui/restore_dialog/restore_dialog.h"

#include "ui/ui_helpers/not_yet_available.h"

namespace velmo::ui::restore_dialog {

// The dialog itself is not part of the program yet.
void open_for_database(SqlDatabaseTarget /*target*/, const std::string& /*path*/,
                       RestoreDone /*done*/, QWidget* window) {
    notify_not_yet_available(window, "shell.table_ops.restore_dialog_name");
}

}  // namespace velmo::ui::restore_dialog
