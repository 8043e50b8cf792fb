/*
 * Builds the task dialog frame, puts a BackupView in it as its body and opens it; the view's close
 * request closes the dialog, and open_for_database is the same call without the returned pointer.
 */
#include "ui/backup_dialog/backup_dialog.h"

#include "ui/backup_dialog/backup_view.h"
#include "ui/backup_dialog/view_parts.h"
#include "ui/kit/dialog.h"

namespace velmo::ui::backup_dialog {

kit::Dialog* open_backup_dialog(SqlDatabaseTarget target, QWidget* window) {
    auto* dialog = task_dialog_frame(window, "backup-dialog", "admin.backup_dialog.title");
    auto* view = new BackupView(std::move(target), dialog);
    QObject::connect(view, &BackupView::close_requested, dialog, [dialog] { dialog->close(); });
    dialog->add_body(view);
    dialog->open();
    return dialog;
}

void open_for_database(SqlDatabaseTarget target, QWidget* window) {
    open_backup_dialog(std::move(target), window);
}

}  // namespace velmo::ui::backup_dialog
