/*
 * Builds a searchable list of extensions and wraps it in a dialog that hands the chosen name to a
 * callback. The choice is kept as a name, apart from the list widget, because each edit of the
 * search text clears the rows and builds them again. After a rebuild the row with that name is
 * highlighted again if it is still listed. The dialog's confirm handler reads the kept name and
 * not the list, so a choice hidden by the search still counts.
 */
#include "ui/object_ops/extension_picker.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/kit/dialog.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/text_color_sheet.h"
#include "ui/kit/theme.h"
#include "ui/kit/toast.h"
#include "ui/object_ops/form_models.h"

namespace velmo::ui::object_ops {
namespace {

QLabel* row_label(const std::string& text, bool muted, QWidget* parent) {
    auto* label = new QLabel(QString::fromStdString(text), parent);
    // Plain text keeps markup in a name or comment from being rendered, since QLabel otherwise
    // guesses the format.
    label->setTextFormat(Qt::PlainText);
    // Clicks go through to the list, which selects the row.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (muted) {
        kit::set_sheet_and_font(
            label, QStringLiteral("color: %1;").arg(kit::theme_css("muted.foreground")),
            kit::scaled_font(label->font(), 0.875));
    }
    return label;
}

// The name with its default version beside it, the comment below; both details small and muted.
QWidget* extension_row(const db::driver::ExtensionEntry& e, QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName(QString::fromStdString("extension-" + e.name));
    // The attribute covers this widget's own area, such as the margins and the stretch beside the
    // labels; the labels set it for themselves.
    row->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(kit::rem_px(0.5), kit::rem_px(0.25), kit::rem_px(0.5),
                               kit::rem_px(0.25));
    column->setSpacing(0);
    auto* line = new QHBoxLayout;
    line->setSpacing(kit::rem_px(0.5));
    line->addWidget(row_label(e.name, false, row));
    if (e.default_version) line->addWidget(row_label(*e.default_version, true, row));
    line->addStretch(1);
    column->addLayout(line);
    if (e.comment) {
        auto* comment = row_label(*e.comment, true, row);
        comment->setWordWrap(true);
        column->addWidget(comment);
    }
    return row;
}

}  // namespace

ExtensionPicker::ExtensionPicker(std::vector<db::driver::ExtensionEntry> extensions,
                                 QWidget* parent)
    : QWidget(parent), extensions_(std::move(extensions)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kit::rem_px(0.5));
    search_ = new QLineEdit(this);
    search_->setObjectName("extension-search");
    search_->setPlaceholderText(kit::tr("shell.object_ops.search_extensions_placeholder"));
    column->addWidget(search_);
    list_ = new QListWidget(this);
    list_->setObjectName("extension-list");
    list_->setFixedHeight(280);
    // At least 1 pixel, even where the scaled size comes out as 0.
    list_->setSpacing(std::max(1, kit::rem_px(0.125)));
    const auto radius = QString::number(kit::Theme::global().radius());
    list_->setStyleSheet(
        QStringLiteral("QListWidget::item { border-radius: %1px; } "
                       "QListWidget::item:hover { background: %2; } "
                       "QListWidget::item:selected { background: %3; }")
            .arg(radius, kit::theme_css("muted.background"), kit::theme_css("accent.background")));
    column->addWidget(list_);
    connect(search_, &QLineEdit::textChanged, this, [this] { render(); });
    // A click and the arrow, Home and End keys choose alike: the highlighted row is the choice.
    connect(list_, &QListWidget::itemSelectionChanged, this, [this] {
        const auto chosen = list_->selectedItems();
        // With signals blocked inside show_selection, restoring the highlight here does not call
        // this handler again.
        if (chosen.isEmpty()) {
            // There is no deselection: the chosen row stays highlighted.
            show_selection();
            return;
        }
        selected_ = kit::to_utf8(chosen.front()->data(Qt::UserRole).toString());
    });
    // No textChanged has fired yet, so the first fill is done by hand.
    render();
}

// Finds the row by the name stored under Qt::UserRole. With no choice made, the empty optional
// equals no name and nothing is highlighted; the same happens when the search has hidden the
// chosen row.
void ExtensionPicker::show_selection() {
    const QSignalBlocker block(list_);
    for (int row = 0; row < list_->count(); ++row) {
        auto* item = list_->item(row);
        if (selected_ != kit::to_utf8(item->data(Qt::UserRole).toString())) continue;
        list_->setCurrentItem(item);
        item->setSelected(true);
    }
}

void ExtensionPicker::render() {
    const auto query = kit::to_utf8(search_->text());
    // Clearing a list with a selected row would otherwise report an empty selection and run the
    // handler in the middle of the rebuild. The blocker in show_selection restores the state it
    // found, so signals stay blocked until this function returns.
    const QSignalBlocker block(list_);
    list_->clear();
    for (const auto& e : extensions_) {
        if (!extension_matches(query, e)) continue;
        auto* item = new QListWidgetItem(list_);
        item->setData(Qt::UserRole, QString::fromStdString(e.name));
        auto* row = extension_row(e, list_);
        // The list does not size an item from its widget, so the row's height has to be passed on.
        item->setSizeHint(row->sizeHint());
        list_->setItemWidget(item, row);
    }
    show_selection();
}

kit::Dialog* open_extension_picker_dialog(QWidget* window,
                                          std::vector<db::driver::ExtensionEntry> extensions,
                                          std::function<void(std::string)> on_install) {
    auto* dialog = new kit::Dialog(window);
    dialog->setObjectName("extension-picker");
    dialog->setMinimumWidth(560);
    dialog->set_title(kit::tr("shell.object_ops.install_extension_title"));
    auto* picker = new ExtensionPicker(std::move(extensions), dialog);
    dialog->add_body(picker);
    dialog->set_show_cancel(true);
    dialog->set_cancel_text(kit::tr("common.cancel"));
    dialog->set_confirm_text(kit::tr("shell.object_ops.install"));
    // QPointer turns null if the window is destroyed first, and the warning is then skipped.
    QPointer<QWidget> target(kit::window_of(window));
    dialog->set_confirm_handler([picker, on_install = std::move(on_install), target] {
        if (!picker->selected()) {
            if (target)
                kit::push_notification(
                    target, kit::make_notification(
                                kit::ToastKind::Warning,
                                kit::tr("shell.object_ops.select_extension_to_install")));
            // False keeps the dialog open, so the user can still choose a row.
            return false;
        }
        // Runs before the handler answers true, so the callback starts while the dialog is still
        // open.
        on_install(*picker->selected());
        return true;
    });
    dialog->open();
    picker->search()->setFocus();
    return dialog;
}

}  // namespace velmo::ui::object_ops
