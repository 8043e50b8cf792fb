/*
 * Builds the read-only dialog for one cell value; all of the work happens in the constructor. The
 * untouched value is kept in `full_text_`, from which the counts, the editor's text and the copy
 * are each taken, so the re-indented form lives in the editor alone. The dialog's confirm button
 * serves as Close.
 */
#include "ui/content/editing/cell_detail_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "lib/i18n.h"
#include "transfer/cell_text.h"
#include "ui/content/editing/cell_dialog_parts.h"
#include "ui/content/editing/copy_cell_text.h"
#include "ui/content/grid/value_view.h"
#include "ui/kit/button.h"
#include "ui/kit/sizes.h"

namespace velmo::ui::content::editing {

using lib::i18n::t;

CellDetailDialog::CellDetailDialog(const std::string& column_name, std::string full_text,
                                   QWidget* parent)
    : kit::Dialog(parent),
      full_text_(std::move(full_text)),
      editor_(new QPlainTextEdit(this)),
      counts_(new QLabel(this)),
      copy_(new kit::Button(kit::ButtonStyle::Secondary,
                            QString::fromStdString(t("table.action.copy")), this)) {
    set_title(QString::fromStdString(t("query.query_tab.cell_details_readonly")));
    // Equal minimum and maximum fix the width, so a long value cannot widen the dialog.
    setMinimumWidth(kCellDialogWidth);
    setMaximumWidth(kCellDialogWidth);
    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kit::rem_px(0.75));
    counts_->setText(QString::fromStdString(transfer::counts_text(full_text_)));
    layout->addWidget(
        cell_dialog_header(QString::fromStdString(column_name), nullptr, counts_, body));
    // `parse_value` gives a text for values it can lay out; for anything else the value is shown
    // as it is.
    const auto readable = grid::value_view::parse_value(full_text_);
    editor_->setPlainText(QString::fromStdString(readable.value_or(full_text_)));
    // Nothing in it can be changed: the value is shown, never edited.
    editor_->setReadOnly(true);
    editor_->setEnabled(false);
    layout->addWidget(cell_editor_box(editor_, body));
    add_body(body);

    copy_->setObjectName("copy-full-text-btn");
    copy_->set_icon_path(QStringLiteral("icons/copy.svg"));
    set_footer_start(copy_);
    // With nothing to change there is nothing to cancel, so a single button closes the dialog.
    set_show_cancel(false);
    set_confirm_text(QString::fromStdString(t("common.close")));
    set_confirm_style(kit::ButtonStyle::Secondary);
    confirm_button()->setObjectName("close-detail-modal-btn");
    // The handler reads the member when clicked; the constructor's parameter was moved from and
    // must not be used here.
    connect(copy_, &QPushButton::clicked, this,
            [this] { copy_cell_text(QString::fromStdString(full_text_), this); });
}

}  // namespace velmo::ui::content::editing
