#include "ui/restore_dialog/restore_dialog.h"

#include "ui/kit/dialog.h"
#include "ui/kit/text.h"
#include "ui/restore_dialog/restore_view.h"

namespace velmo::ui::restore_dialog {

namespace {
constexpr int kWidth = 560;
}

kit::Dialog* open_restore_dialog(SqlDatabaseTarget target, const std::string& path,
                                 RestoreDone done, QWidget* window) {
    auto* dialog = new kit::Dialog(window);
    dialog->setObjectName("restore-dialog");
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->set_title(kit::tr("admin.restore_dialog.title"));
    dialog->setMinimumWidth(kWidth);
    // The view's own footer starts, stops and closes.
    dialog->set_show_cancel(false);
    dialog->confirm_button()->hide();
    auto* view = new RestoreView(std::move(target), std::move(done), false, dialog);
    view->set_backup_file(path);
    QObject::connect(view, &RestoreView::close_requested, dialog, [dialog] { dialog->close(); });
    dialog->set_cancel_handler([view] {
        if (!view->running()) return true;
        view->stop_restore();
        return false;
    });
    dialog->add_body(view);
    dialog->open();
    return dialog;
}

void open_for_database(SqlDatabaseTarget target, const std::string& path, RestoreDone done,
                       QWidget* window) {
    open_restore_dialog(std::move(target), path, std::move(done), window);
}

}  // namespace velmo::ui::restore_dialog
