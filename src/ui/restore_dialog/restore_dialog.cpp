/*
 * Puts a RestoreView into a task dialog frame, gives it the backup path and opens the dialog.
 */
#include "ui/restore_dialog/restore_dialog.h"

#include "ui/backup_dialog/view_parts.h"
#include "ui/kit/dialog.h"
#include "ui/restore_dialog/restore_view.h"

namespace velmo::ui::restore_dialog {

kit::Dialog* open_restore_dialog(SqlDatabaseTarget target, const std::string& path,
                                 RestoreDone done, QWidget* window) {
    auto* dialog =
        backup_dialog::task_dialog_frame(window, "restore-dialog", "admin.restore_dialog.title");
    auto* view = new RestoreView(std::move(target), std::move(done), false, dialog);
    // Set before the dialog opens, so the first page shown already names the file.
    view->set_backup_file(path);
    // The view only asks to be closed; the dialog does the closing. Using the dialog as context
    // ends the connection with it.
    QObject::connect(view, &RestoreView::close_requested, dialog, [dialog] { dialog->close(); });
    dialog->add_body(view);
    dialog->open();
    return dialog;
}

void open_for_database(SqlDatabaseTarget target, const std::string& path, RestoreDone done,
                       QWidget* window) {
    open_restore_dialog(std::move(target), path, std::move(done), window);
}

}  // namespace velmo::ui::restore_dialog
