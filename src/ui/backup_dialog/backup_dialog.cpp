#include "ui/backup_dialog/backup_dialog.h"

#include "ui/backup_dialog/backup_view.h"
#include "ui/kit/dialog.h"
#include "ui/kit/text.h"

namespace velmo::ui::backup_dialog {

namespace {
constexpr int kWidth = 560;
}

kit::Dialog* open_backup_dialog(SqlDatabaseTarget target, QWidget* window) {
    auto* dialog = new kit::Dialog(window);
    dialog->setObjectName("backup-dialog");
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->set_title(kit::tr("admin.backup_dialog.title"));
    dialog->setMinimumWidth(kWidth);
    // The view's own footer starts, stops and closes.
    dialog->set_show_cancel(false);
    dialog->confirm_button()->hide();
    auto* view = new BackupView(std::move(target), dialog);
    QObject::connect(view, &BackupView::close_requested, dialog, [dialog] { dialog->close(); });
    dialog->set_cancel_handler([view] {
        if (!view->running()) return true;
        view->stop_backup();
        return false;
    });
    dialog->add_body(view);
    dialog->open();
    return dialog;
}

void open_for_database(SqlDatabaseTarget target, QWidget* window) {
    open_backup_dialog(std::move(target), window);
}

}  // namespace velmo::ui::backup_dialog
