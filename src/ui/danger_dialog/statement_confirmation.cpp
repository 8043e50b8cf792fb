/*
 * Turns a request into an open kit dialog whose body runs from the leading notices through the
 * extra view and the statement preview to the trailing notices. Confirm and cancel share one
 * wrapper, which hands the window to the caller's callback and then lets the dialog close.
 */
#include "ui/danger_dialog/statement_confirmation.h"

#include "db/sql_split/read_as.h"
#include "ui/kit/text.h"

namespace velmo::ui::danger_dialog {
namespace {

// Runs the caller's callback with the window, then lets the dialog close.
std::function<bool()> close_after_callback(DialogCallback callback,
                                           const QPointer<QWidget>& window) {
    // An empty callback is skipped and the dialog still closes. The guarded pointer gives null
    // once the window is destroyed, so a callback must expect that.
    return [callback = std::move(callback), window] {
        if (callback) callback(window.data());
        return true;
    };
}

}  // namespace

kit::Dialog* build_danger_dialog(DangerDialogRequest request, QWidget* window) {
    const QString cancel_label = request.cancel_label.value_or(kit::tr("common.cancel"));
    auto* dialog = new kit::Dialog(window);
    QPointer<QWidget> target(kit::window_of(window));
    dialog->set_title(request.title);
    dialog->set_description(request.description);
    for (const auto& notice : request.notices_before)
        dialog->add_body(statement_dialog::notice_line(notice, dialog));
    if (request.extra_view) dialog->add_body(request.extra_view);
    auto* preview =
        new statement_dialog::StatementPreview(QString::fromUtf8(request.preview_id), dialog);
    if (request.dialect) {
        // A quote or comment this engine reads otherwise than generic SQL must look as it runs.
        std::vector<std::vector<std::uint8_t>> kinds;
        for (const auto& statement : request.statements) {
            // One list per statement, added even when the reading yields no kinds, so that list i
            // belongs to statement i.
            auto& own = kinds.emplace_back();
            for (const auto kind :
                 db::sql_split::read_as(*request.dialect, statement.toUtf8().toStdString()))
                own.push_back(static_cast<std::uint8_t>(kind));
        }
        preview->set_statements(request.statements, kinds);
    } else {
        preview->set_statements(request.statements);
    }
    dialog->add_body(preview);
    for (const auto& notice : request.notices_after)
        dialog->add_body(statement_dialog::notice_line(notice, dialog));
    dialog->set_show_cancel(true);
    dialog->set_confirm_text(request.confirm_label);
    dialog->set_confirm_style(request.confirm_style);
    dialog->set_cancel_text(cancel_label);
    // The request was taken by value, so its callbacks can be moved into the handlers; they must
    // not be read from it afterwards.
    dialog->set_confirm_handler(close_after_callback(std::move(request.on_confirm), target));
    if (request.on_cancel)
        dialog->set_cancel_handler(close_after_callback(std::move(*request.on_cancel), target));
    dialog->open();
    return dialog;
}

}  // namespace velmo::ui::danger_dialog
