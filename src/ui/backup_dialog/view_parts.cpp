#include "ui/backup_dialog/view_parts.h"

#include <QPointer>
#include <QTimer>

#include "ui/kit/background_task.h"
#include "ui/kit/dialog.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/task_dialog/task_dialog.h"

namespace velmo::ui::backup_dialog {

namespace {
constexpr int kDialogWidth = 560;
}

kit::Dialog* task_dialog_frame(QWidget* window, const char* id, const char* title_key) {
    auto* dialog = new kit::Dialog(window);
    dialog->setObjectName(id);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->set_title(kit::tr(title_key));
    dialog->set_width_range(kDialogWidth, kDialogWidth);
    dialog->set_show_cancel(false);
    dialog->confirm_button()->hide();
    return dialog;
}

void cancel_running_statement(const std::shared_ptr<db::driver::CancelHandle>& handle) {
    if (!handle) return;
    // On the cancel pool: a Stop never waits behind the statements it means to stop. A cancel that
    // fails leaves the run to end at its next check of the stop flag.
    kit::run_cancel([handle] { (void)handle->cancel(); });
}

QLabel* text_label(const QString& text, double rem, std::string_view color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setStyleSheet(task_dialog::text_css(rem, color));
    return label;
}

QVBoxLayout* start_page(QVBoxLayout* column, QWidget*& page, QWidget* owner,
                        const SqlDatabaseTarget& target, const std::string& line_id,
                        bool show_target) {
    if (page) {
        column->removeWidget(page);
        page->hide();
        page->setParent(nullptr);
        page->deleteLater();
    }
    page = new QWidget(owner);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kit::rem_px(0.75));
    if (show_target) {
        layout->addWidget(
            task_dialog::target_line(target.kind, QString::fromStdString(target.connection_name),
                                     QString::fromStdString(target.database), line_id, page));
    }
    return layout;
}

void finish_page(QVBoxLayout* column, QWidget* page, const std::optional<std::string>& error,
                 QWidget* footer) {
    auto* layout = static_cast<QVBoxLayout*>(page->layout());
    // The page's parts at the top, its footer at the bottom.
    layout->addStretch(1);
    if (error) layout->addWidget(task_dialog::error_box(QString::fromStdString(*error), page));
    layout->addWidget(footer);
    column->addWidget(page);
    // A taller page (an error under the form, the done page) grows the dialog instead of
    // squeezing its lines together, within its screen and over its window as the dialog grows;
    // it never shrinks, so the running page does not jump.
    if (auto* dialog = qobject_cast<kit::Dialog*>(page->window())) {
        QTimer::singleShot(0, dialog, [dialog = QPointer<kit::Dialog>(dialog)] {
            if (dialog) dialog->grow_to_contents();
        });
    }
}

}  // namespace velmo::ui::backup_dialog
