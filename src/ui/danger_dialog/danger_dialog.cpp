/*
 * Builds a kit dialog from the caller's texts, fills it by the alternative the content holds, and
 * opens it last, once the confirm handler and the body are in place.
 */
#include "ui/danger_dialog/danger_dialog.h"

#include "ui/kit/text.h"

namespace velmo::ui::danger_dialog {

kit::Dialog* confirm(QWidget* window, const QString& title, const QString& confirm_label,
                     Content content, OnConfirm on_confirm) {
    auto* dialog = new kit::Dialog(window);
    dialog->set_title(title);
    dialog->set_confirm_text(confirm_label);
    dialog->set_confirm_style(kit::ButtonStyle::Danger);
    dialog->set_cancel_text(kit::tr("common.cancel"));
    dialog->set_show_cancel(true);
    QPointer<QWidget> target(kit::window_of(window));
    // An empty action just closes the dialog; otherwise it receives the window, or null if that
    // was destroyed meanwhile.
    dialog->set_confirm_handler(
        [target, action = std::move(on_confirm)] { return action ? action(target.data()) : true; });
    if (const auto* message = std::get_if<QString>(&content)) {
        dialog->set_description(*message);
    } else if (const auto* builder = std::get_if<ContentBuilder>(&content)) {
        if (*builder) (*builder)(*dialog);
    }
    dialog->open();
    return dialog;
}

}  // namespace velmo::ui::danger_dialog
