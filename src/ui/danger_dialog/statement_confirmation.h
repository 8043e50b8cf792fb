#pragma once

// The statement confirmation: title, optional description, notice lines, the statements in a
// read-only preview with a copy button, and a cancel and confirm button whose label and style the
// caller chooses.

#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "ui/kit/button.h"
#include "ui/kit/dialog.h"
#include "ui/statement_dialog/statement_preview.h"

namespace velmo::ui::danger_dialog {

using DialogCallback = std::function<void(QWidget* window)>;

struct DangerDialogRequest {
    QStringList statements;
    // SQL of this dialect is coloured as its engine reads it; none colours generic SQL.
    std::optional<std::uint8_t> dialect;
    std::vector<statement_dialog::StatementNotice> notices_before;
    std::vector<statement_dialog::StatementNotice> notices_after;
    QString title;
    QString description;  // shown only when not empty
    QString confirm_label;
    std::optional<QString> cancel_label;  // "Cancel" in the active language when absent
    const char* preview_id = "statement-preview";
    DialogCallback on_confirm;                // the dialog closes after it
    std::optional<DialogCallback> on_cancel;  // runs on every way of cancelling
    QWidget* extra_view = nullptr;            // between notices_before and the preview; taken over
    kit::ButtonStyle confirm_style = kit::ButtonStyle::Primary;
};

// Opens the dialog in `window` at once and hands it back (it deletes itself when closed).
kit::Dialog* build_danger_dialog(DangerDialogRequest request, QWidget* window);

}  // namespace velmo::ui::danger_dialog
